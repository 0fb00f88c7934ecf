#pragma once

#include "ReplayServer/RSExportResult.h"
#include "ReplayServer/ReplayClientSettings.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/ReplayMessages.h>

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QTimer;
class QWebSocket;

namespace Zor::Vyr
{

// What the client takes from the service around it: the data folder, where its key and
// certificate lie by default, and Connection/TlsCaFile.
struct ReplayClientFiles
{
    QString dataFolder;
    QString caFile;
};

// What a replay client needs to know; fromSettings fills it from the service's settings.
struct ReplayClientOptions
{
    QString host;
    int port = 4040;
    QString licenseId;
    // ReplayClient/ReconnectAttempts: the budget, refilled by every successful login.
    int reconnectAttempts = 5;
    // FileExport/ReconnectAttempts: only the total shown in the reconnect log line.
    int reconnectTotal = 5;
    // FileExport/MaxWaitTime: guard time of connecting and of answers, in ms.
    int maxWaitMs = 5000;
    // FileExport/RSMaxExportTime: how long one export may take from its load command, in ms.
    int exportTimeoutMs = 600000;
    // FileExport/RSDeleteOnSuccess.
    bool deleteOnSuccess = true;
    // Connection/TlsCaFile: the authorities the replay server's certificate must chain to
    // (empty: the system's).
    QString caFile;
    // The client key (PEM, RSA) and certificate chain (PEM): ReplayClient/KeyFile and
    // ReplayClient/CertificateFile, by default "crypto/ssl.key" and "crypto/ssl.crt" in the data
    // folder.
    QString keyFile;
    QString certificateFile;
    // ReplayClient/User and ReplayClient/Password: the login's user and password.
    QString user = QStringLiteral("Nominal");
    QString password = QStringLiteral("Nominal");

    // The values from the service's INI file and global settings (defaults as above).
    static ReplayClientOptions fromSettings(const QString& host, int port, const QString& licenseId,
                                            const ReplayClientFiles& files);
};

// The export service's client of the replay server: a secure websocket at /ws, version and
// login on every connection, then one load-conversation command per exportCurrent; the result
// event becomes the HTTPS download URL handed to the result callback. Lives in its own thread
// once init has run; everything after init runs there.
class ReplayClient : public QObject
{
    Q_OBJECT

public:
    using ResultCallback = std::function<void(const RSExportResult&)>;

    ReplayClient(const ReplayClientOptions& options, ResultCallback resultCallback);
    ~ReplayClient() override;

    // Builds the socket and the timers and queues the first connection attempt, which starts in
    // the thread the client lives in by then; call once, before the client moves into its thread.
    Q_INVOKABLE void init();
    // Sends one load-conversation command; the outcome arrives through the result callback.
    Q_INVOKABLE void exportCurrent(const QString& conversationId, QQueue<Zor::Vyr::RSRecordings> recordings,
                                   const QString& videoRecordingId,
                                   Zor::Vyr::ModelExportFormat::ExportFormats exportFormat,
                                   Zor::Vyr::ModelWaveCompression::WaveCompression compression,
                                   bool forceMono, bool withAudio);

    // Makes a client for the export worker, calls its init and returns it.
    using Factory = std::function<QObject*(const ReplayClientSettings&, ResultCallback)>;
    // The export worker's factory of replay clients; settings and `files` are read at each
    // creation.
    static Factory factory(std::function<ReplayClientFiles()> files);

    // For tests and diagnostics.
    bool isLoggedIn() const { return m_loggedIn; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    QUrl communicationUrl() const;
    QUrl downloadUrl(const QString& filename) const;
    // The whitelist, kind, replay type and audio format a request would carry.
    struct Selection
    {
        QStringList whitelist;
        int recordingKind = 0;
        int recordingReplayType = 0;
        QString audioFormat;
    };
    static Selection selectRecordings(ModelExportFormat::ExportFormats exportFormat,
                                      ModelWaveCompression::WaveCompression compression,
                                      const QQueue<RSRecordings>& recordings, const QString& videoRecordingId,
                                      bool withAudio);
    // The error text of a failed load result.
    static QString loadErrorText(const ReceivedMessage& message);

signals:
    void exportFinished(const QUrl& uri, bool succeeded, bool retry = true, const QString& error = QString());
    // Logged in (true) or the login was refused (false).
    void loginResult(bool ok);

private slots:
    void onConnected();
    void onDisconnected();
    void onTimeout();
    void onExportTimeout();
    void onError(QAbstractSocket::SocketError error);
    void onTextMessageReceived(const QString& message);
    void onBinaryMessageReceived(const QByteArray& message);
    // Counts a received frame into the message in work; beyond the bound the connection is closed.
    void onFrameReceived(qsizetype bytes, bool isLastFrame);

private:
    struct SslSetup
    {
        bool enabled = false;
        QSslConfiguration configuration;
    };
    SslSetup initSslConfiguration();
    void open();
    void logout();
    void sendMessage(const QByteArray& frame);
    void reportFailure(const QString& error);
    void connectionLost();
    void attemptEnded();
    void finishExport(const RSExportResult& result);

    QWebSocket* m_socket = nullptr;
    QTimer* m_timeoutTimer = nullptr;
    QTimer* m_exportTimer = nullptr;
    bool m_stopping = false;
    bool m_loggedIn = false;
    bool m_exportRunning = false;
    // Connection attempts made, and the last one whose end was handled.
    int m_attempt = 0;
    int m_downAttempt = 0;
    // Bytes of the received message in work; whether this connection was closed for a message
    // beyond the bound.
    quint64 m_incomingBytes = 0;
    bool m_closedForSize = false;
    ReplayClientOptions m_options;
    int m_reconnectAttempts = 0;
    uint32_t m_messageCounter = 0;
    int m_clientId = -1;
    QString m_pendingSessionId;
    QStringList m_recordingWhitelist;
    ResultCallback m_resultCallback;
};

} // namespace Zor::Vyr
