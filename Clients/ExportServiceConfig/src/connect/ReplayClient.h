#pragma once

#include <Zor/Vyr/ReplayMessages.h>

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

class QTimer;
class QWebSocket;

namespace Zor::Vyr
{

// What the configuration program's replay client uses besides host, licence id and port: the
// service's own TLS files and login, so that the test uses exactly what the service will use.
struct ReplayTestOptions
{
    // Connection/TlsCaFile of the job configuration (empty: the system's authorities).
    QString caFile;
    // The client key and certificate chain (PEM).
    QString keyFile;
    QString certificateFile;
    // The login's placeholder user and password.
    QString user = QStringLiteral("Nominal");
    QString password = QStringLiteral("Nominal");
    // How long the connection and then the answer may take.
    int answerTimeoutMs = 5000;

    // ReplayClient/KeyFile, CertificateFile, User and Password of the service's "Zor.Ferrow.ini"
    // in the data folder; defaults as the service's ("crypto/ssl.key", "crypto/ssl.crt" there).
    static ReplayTestOptions fromServiceSettings(const QString& caFile);
};

// The configuration program's replay-server client, cut down to the login test: it opens the
// secure websocket, sends the login command and reports whether the server accepted it.
class ReplayClient : public QObject
{
    Q_OBJECT

public:
    ReplayClient(const QString& host, const QString& licenseId, int port,
                 const ReplayTestOptions& options = ReplayTestOptions(), QObject* parent = nullptr);
    // Closes the socket (1000); no report follows.
    ~ReplayClient() override;

    // Starts the answer timer and opens the socket at the communication URL.
    void open();
    // "wss://<host>:<port>/ws".
    QUrl communicationUrl() const;
    // The TLS settings the socket uses; encrypted when the key and chain could be used.
    const QSslConfiguration& sslConfiguration() const { return m_sslConfiguration; }
    bool isEncryptionEnabled() const { return m_encryption; }
    bool isLoggedIn() const { return m_loggedIn; }
    // Why the last test failed, when there is more to say than that it did (TLS errors).
    const QString& errorText() const { return m_errorText; }
    // The ciphers the clients may use, worked out once per process from the setup file's filter.
    static QList<QSslCipher> allowedCiphers();
    // The pattern of the ciphers left out when the setup file names none.
    static const char* const s_defaultCipherFilter;

signals:
    void loggedIn(bool loggedIn);

private slots:
    void onConnected();
    void onTimeout();
    void onError();
    void onBinaryMessageReceived(const QByteArray& message);
    void onDisconnected();

private:
    void fail(const QString& reason);
    void endWithoutAnswer();
    // The socket's error in words, naming the server.
    QString socketErrorText() const;
    QString peerText() const;

    QWebSocket* m_socket;
    QString m_host;
    QString m_licenseId;
    uint32_t m_messageCounter = 0;
    int m_port;
    QTimer* m_answerTimer;
    bool m_loggedIn = false;
    // A login result (or a failure) was reported: a later close is no news.
    bool m_answered = false;
    bool m_failureReported = false;
    bool m_connected = false;
    ReplayTestOptions m_options;
    QSslConfiguration m_sslConfiguration;
    bool m_encryption = false;
    QString m_errorText;
};

} // namespace Zor::Vyr
