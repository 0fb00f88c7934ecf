/*
 * Drives a WebSocket connection to a replay server through version message, login, export requests
 * and reconnects. Results go to a callback, and lost connections and timeouts also to a signal.
 * init() builds the socket and timers and queues open(); onConnected() sends version and login;
 * exportCurrent() sends its request once the login is accepted and no other export is in work.
 * Waiting is done with timers and queued calls, so the thread is not blocked. m_attempt numbers
 * the connection attempts, so that a queued call left over from an earlier attempt is recognised
 * and dropped.
 */
#include "ReplayServer/ReplayClient.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ReplayTls.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <atomic>

namespace Zor::Vyr
{

namespace
{

// Shared by the clients of the process. Atomic, so that clients initialised in different threads
// still draw different numbers, beginning with 0.
std::atomic<int> s_clientCounter{0};

// Every line goes to the logger named after the writing thread (the client's owner thread).
LogMessage log(Zor::LogSeverity severity = Zor::LOG_ALWAYS, Zor::LogEntryType type = Zor::LOG_TYPE_INFO)
{
    const QString name = QThread::currentThread()->objectName();
    Zor::LogObject* logger = nullptr;
    // A thread without an object name skips the lookup and passes a null logger on.
    if (!name.isEmpty())
    {
        // The registry keeps the logger; the reference here only lives for the lookup.
        Zor::IRefObject<Zor::LogObject> found(
            Zor::LogObject::getLogObject(Zor::String(name.toUtf8().constData())));
        logger = found.ptr();
    }
    return LogMessage(logger, Zor::String(), severity, type);
}

// The last characters stay readable, so that log lines can still be matched up.
QString masked(const QString& id)
{
    // right(4) would show an id of four characters or fewer whole, so such an id is hidden
    // completely: "1234" becomes "****", while "ABC12345" becomes "****2345".
    if (id.size() <= 4)
        return QStringLiteral("****");
    return QStringLiteral("****") + id.right(4);
}

// The log copy of a frame: passwords and the licence id hidden, and no more than an excerpt.
QByteArray logCopy(const QByteArray& frame)
{
    // The prefix in front of the JSON is cut off, otherwise the text could not be parsed below.
    // mid() yields a separate array, so the masking does not touch the frame that is sent.
    QByteArray copy = maskPasswords(frame.mid(ReplayFramePrefixSize));
    if (copy.contains("\"licenseId\""))
    {
        // Text that holds the key but is not valid JSON parses to an empty object, so its log copy
        // shrinks to an empty "message" object.
        QJsonObject root = QJsonDocument::fromJson(copy).object();
        QJsonObject body = root.value(QLatin1String("message")).toObject();
        const QJsonValue licence = body.value(QLatin1String("licenseId"));
        if (licence.isString())
            body.insert(QStringLiteral("licenseId"), masked(licence.toString()));
        // QJsonObject has value semantics: body is a copy, and the masked id reaches the log only
        // when body is put back into root.
        root.insert(QStringLiteral("message"), body);
        copy = QJsonDocument(root).toJson(QJsonDocument::Compact);
    }
    return replayLogExcerpt(copy);
}

} // namespace

// Host, port, licence id and CA file come from the caller, the rest from the application's
// settings with the default given at each call. Without an Application the remaining options keep
// the defaults of ReplayClientOptions.
ReplayClientOptions ReplayClientOptions::fromSettings(const QString& host, int port, const QString& licenseId,
                                                      const ReplayClientFiles& files)
{
    ReplayClientOptions options;
    options.host = host;
    options.port = port;
    options.licenseId = licenseId;
    if (Application* application = Application::instance())
    {
        options.reconnectAttempts =
            application->setting(QStringLiteral("ReplayClient/ReconnectAttempts"), 5).toInt();
        // Serves the "Attempt x/y" log line in onDisconnected(); the budget that counts down is
        // reconnectAttempts.
        options.reconnectTotal =
            application->setting(QStringLiteral("FileExport/ReconnectAttempts"), 5).toInt();
        // Both times are milliseconds: by default five seconds for a connect or a login answer,
        // and ten minutes for an export.
        options.maxWaitMs = application->setting(QStringLiteral("FileExport/MaxWaitTime"), 5000).toInt();
        options.exportTimeoutMs =
            application->setting(QStringLiteral("FileExport/RSMaxExportTime"), 600000).toInt();
        options.deleteOnSuccess =
            application->setting(QStringLiteral("FileExport/RSDeleteOnSuccess"), true).toBool();
        options.user = application->setting(QStringLiteral("ReplayClient/User"), options.user).toString();
        options.password =
            application->setting(QStringLiteral("ReplayClient/Password"), options.password).toString();
        const QString& folder = files.dataFolder;
        options.keyFile =
            application
                ->setting(QStringLiteral("ReplayClient/KeyFile"), folder + QStringLiteral("/crypto/ssl.key"))
                .toString();
        options.certificateFile = application
                                      ->setting(QStringLiteral("ReplayClient/CertificateFile"),
                                                folder + QStringLiteral("/crypto/ssl.crt"))
                                      .toString();
    }
    // Set outside the branch above, so it holds even when there is no Application.
    options.caFile = files.caFile;
    return options;
}

// Stores the options only; socket and timers exist after init(). m_reconnectAttempts is the
// running budget, while m_options keeps the full value to which an accepted login resets it.
ReplayClient::ReplayClient(const ReplayClientOptions& options, ResultCallback resultCallback)
    : m_options(options), m_reconnectAttempts(options.reconnectAttempts),
      m_resultCallback(std::move(resultCallback))
{
}

// Raises m_stopping first, so that open(), onDisconnected() and a waiting exportCurrent() return
// early from then on. Also works when init() never ran, since the timers and the socket are then
// null.
ReplayClient::~ReplayClient()
{
    log(Zor::LOG_TRACE) << "ReplayClient::~ReplayClient()";
    if (!m_stopping)
    {
        m_stopping = true;
        log(Zor::LOG_TRACE) << "stopping";
    }
    // Deleting the timers also ends the socket's connections to them. disconnect(this) below does
    // not cover those, because their receiver is the timer and not the client.
    delete m_timeoutTimer;
    m_timeoutTimer = nullptr;
    delete m_exportTimer;
    m_exportTimer = nullptr;
    if (m_socket)
    {
        // No more slots: the socket's last signals must not reach a half-destroyed client.
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        delete m_socket;
        m_socket = nullptr;
    }
    m_loggedIn = false;
    m_resultCallback = nullptr;
}

// Returns a function that creates and initialises a client. The files function is called anew for
// each client, so it can supply current paths every time; when it is empty, default-constructed
// files are used. The client is returned as a raw pointer and belongs to the caller.
ReplayClient::Factory ReplayClient::factory(std::function<ReplayClientFiles()> files)
{
    return
        [files = std::move(files)](const ReplayClientSettings& settings, ResultCallback callback) -> QObject*
    {
        ReplayClientOptions options = ReplayClientOptions::fromSettings(
            settings.host, settings.port, settings.licenseId, files ? files() : ReplayClientFiles{});
        // The count passed with the settings argument replaces the one fromSettings() has read.
        // This must come before the constructor, which copies it into the running budget.
        options.reconnectAttempts = settings.reconnectAttempts;
        auto* client = new ReplayClient(options, std::move(callback));
        client->init();
        return client;
    };
}

// Call once, before the client is used. Socket and timers become children of the client, so they
// move along when the client is moved to another thread before the queued open() runs.
void ReplayClient::init()
{
    // Queued signals copy their arguments through Qt's meta-type system, so the types must be
    // registered before such a signal is delivered.
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    registerReplayMetaTypes();
    qRegisterMetaType<RSExportResult>("RSExportResult");

    m_clientId = s_clientCounter.fetch_add(1);
    log() << "Client ID is " << QString::number(m_clientId) << "connect to " << m_options.host << ":"
          << QString::number(m_options.port) << " with license id " << masked(m_options.licenseId);

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Qt takes up to 2 GiB per message; a peer that goes beyond any message of the protocol is
    // cut off (close code 1009) instead of filling the memory. Qt refuses a frame beyond the bound
    // at its header. Messages are counted in onFrameReceived: Qt's own cut of a message reads its
    // rest as protocol errors and reports those instead. Qt's message bound stays as a backstop.
    m_socket->setMaxAllowedIncomingFrameSize(ReplayMaxMessageSize);
    // A sum still within the limit can grow by one allowed frame at most, so onFrameReceived()
    // catches an oversized message at no more than twice the limit. A lower bound here would let
    // Qt's own check come first.
    m_socket->setMaxAllowedIncomingMessageSize(2 * ReplayMaxMessageSize);
    connect(m_socket, &QWebSocket::binaryFrameReceived, this,
            [this](const QByteArray& frame, bool isLastFrame)
            { onFrameReceived(frame.size(), isLastFrame); });
    // A QString is counted in UTF-16 units, which are never more than the UTF-8 bytes on the wire.
    connect(m_socket, &QWebSocket::textFrameReceived, this,
            [this](const QString& frame, bool isLastFrame) { onFrameReceived(frame.size(), isLastFrame); });
    // A frame refused at its header is closed by Qt itself.
    connect(m_socket, &QWebSocket::aboutToClose, this,
            [this]
            {
                // A message already caught by onFrameReceived() closes with the same code, and the
                // flag keeps it from being logged a second time.
                if (m_closedForSize || m_socket->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData)
                    return;
                m_closedForSize = true;
                log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                    << "A frame from ReplayServer "
                    << QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port) << " exceeds "
                    << QString::number(ReplayMaxMessageSize) << " bytes; closing the connection (1009)";
            });
    // This timer guards connecting, login and logout; m_exportTimer below guards an export in
    // work. Both are single-shot, so each new wait has to start its timer again.
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(m_options.maxWaitMs);
    connect(m_timeoutTimer, &QTimer::timeout, this, &ReplayClient::onTimeout);
    m_exportTimer = new QTimer(this);
    m_exportTimer->setSingleShot(true);
    m_exportTimer->setInterval(m_options.exportTimeoutMs);
    connect(m_exportTimer, &QTimer::timeout, this, &ReplayClient::onExportTimeout);

    // Any sign of life stops the guard timer; these come before the handlers below.
    connect(m_socket, &QWebSocket::connected, m_timeoutTimer, &QTimer::stop);
    connect(m_socket, &QWebSocket::disconnected, m_timeoutTimer, &QTimer::stop);
    connect(m_socket, &QWebSocket::textMessageReceived, m_timeoutTimer, &QTimer::stop);
    connect(m_socket, &QWebSocket::binaryMessageReceived, m_timeoutTimer, &QTimer::stop);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_timeoutTimer,
            &QTimer::stop);

    // The configuration must be on the socket before open() starts the handshake.
    const SslSetup ssl = initSslConfiguration();
    m_socket->setSslConfiguration(ssl.configuration);

    // Direct connections run in the order they were made. The guard timer is therefore stopped
    // first, and onConnected() or onBinaryMessageReceived() can start it again for the next wait.
    // In the reverse order that restart would be cancelled at once.
    connect(m_socket, &QWebSocket::connected, this, &ReplayClient::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &ReplayClient::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ReplayClient::onTextMessageReceived);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &ReplayClient::onBinaryMessageReceived);
    // Handled after the socket's own signal has returned (closing inside it re-enters the TLS
    // layer), and only while the attempt it belongs to is still the current one.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error)
            {
                const int attempt = m_attempt;
                QPointer<ReplayClient> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self, attempt, error]
                    {
                        // After the last attempt no new one raises m_attempt, so the first
                        // comparison alone is not enough. m_downAttempt tells whether
                        // onDisconnected() has already handled the end of this attempt.
                        if (self && self->m_attempt == attempt && self->m_downAttempt != attempt)
                            self->onError(error);
                    },
                    Qt::QueuedConnection);
            });
    // The server is verified: certificate errors end the handshake; they are only logged.
    connect(m_socket, &QWebSocket::sslErrors, this,
            [](const QList<QSslError>& errors)
            {
                for (const QSslError& error : errors)
                    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "TLS error: " << error.errorString();
            });
    // The first attempt starts in the thread the client lives in by then. Started here, its
    // timers would move with the client, and Qt's queued re-registration of them is lost (and
    // leaks) when that thread is told to end before its loop ran.
    QMetaObject::invokeMethod(this, &ReplayClient::open, Qt::QueuedConnection);
}

ReplayClient::SslSetup ReplayClient::initSslConfiguration()
{
    const ReplayTlsSetup tls = replayTlsConfiguration(
        m_options.keyFile, m_options.certificateFile, m_options.caFile,
        [](const QString& warning) { log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << warning; });
    return {tls.enabled, tls.configuration};
}

// Used to open the socket and also named to the server in the login message. DecodedMode takes the
// configured host as plain text, so a percent sign in it is not read as an escape.
QUrl ReplayClient::communicationUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(m_options.host, QUrl::DecodedMode);
    url.setPort(m_options.port);
    url.setPath(QStringLiteral("/ws"));
    return url;
}

// Builds the address from our own host and port, and takes no more than the path from the server's
// file name. split() returns at least one entry even for an empty path, so parts.last() exists in
// every case.
QUrl ReplayClient::downloadUrl(const QString& filename) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_options.host, QUrl::DecodedMode);
    url.setPort(m_options.port);
    url.setPath(QStringLiteral("/download/"));
    const QStringList parts =
        QUrl(filename, QUrl::TolerantMode).path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    // Only the session and the file name come from the server; host and port stay ours. A
    // name without folders is a file of the session-less form.
    QUrlQuery query;
    // A leading slash yields an empty first entry, so three entries mean one folder.
    // "/abc/call.mp3" splits into "", "abc" and "call.mp3" and gives sessionId=abc; "/call.mp3"
    // has two entries and gives the file alone.
    if (parts.size() >= 3)
        query.addQueryItem(QStringLiteral("sessionId"), parts.at(parts.size() - 2));
    query.addQueryItem(QStringLiteral("file"), parts.last());
    if (m_options.deleteOnSuccess)
        query.addQueryItem(QStringLiteral("deleteOnSuccess"), QStringLiteral("true"));
    url.setQuery(query);
    return url;
}

// Starts one connection attempt: the first one from init(), later ones from onDisconnected(). The
// guard timer runs before the socket opens, so a connect that hangs ends in onTimeout(). Raising
// m_attempt makes queued calls of the previous attempt void, and the byte count and size flag
// start over because they belong to one connection.
void ReplayClient::open()
{
    if (m_stopping)
        return;
    log() << "Connecting to " << QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
    m_timeoutTimer->start();
    ++m_attempt;
    m_incomingBytes = 0;
    m_closedForSize = false;
    log(Zor::LOG_TRACE) << "Communication Url: " << communicationUrl().toString();
    m_socket->open(communicationUrl());
}

void ReplayClient::sendMessage(const QByteArray& frame)
{
    log() << "Sending binary message " << logCopy(frame) << " to ReplayServer ";
    m_socket->sendBinaryMessage(frame);
}

// Adds up the frames of one message and starts again from 0 after its last frame. With a limit of
// 100, for example, frames of 60 and 30 make 90 and pass; frames of 60 and 50 make 110, which sets
// the flag and queues the close.
void ReplayClient::onFrameReceived(qsizetype bytes, bool isLastFrame)
{
    // Frames that still arrive before the queued close runs are not counted, so one oversized
    // message is logged and closed once.
    if (m_closedForSize)
        return;
    m_incomingBytes += static_cast<quint64>(bytes);
    if (m_incomingBytes <= ReplayMaxMessageSize)
    {
        if (isLastFrame)
            m_incomingBytes = 0;
        return;
    }
    m_closedForSize = true;
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Message from ReplayServer " << QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port)
        << " exceeds " << QString::number(ReplayMaxMessageSize) << " bytes; closing the connection (1009)";
    // Closed after the socket's signal has returned: closing inside it goes on reading there.
    const int attempt = m_attempt;
    QPointer<ReplayClient> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, attempt]
        {
            // By the time the queued call runs, the connection may have ended or been replaced by
            // a new attempt, which must not be closed for its predecessor's message.
            if (self && self->m_attempt == attempt &&
                self->m_socket->state() == QAbstractSocket::ConnectedState)
                self->m_socket->close(QWebSocketProtocol::CloseCodeTooMuchData,
                                      QStringLiteral("Message too big"));
        },
        Qt::QueuedConnection);
}

void ReplayClient::onConnected()
{
    log() << QStringLiteral("Connected to ReplayServer %1:%2").arg(m_options.host).arg(m_options.port);
    // The connected signal has just stopped the timer; it runs again because the next wait is for
    // the login answer. m_loggedIn stays false until that answer arrives, which holds back
    // exportCurrent().
    m_timeoutTimer->start();
    // The counter is not reset on a reconnect, so message numbers go on rising through the life of
    // the client.
    VersionControlMessage version(m_messageCounter++, QStringLiteral("VersionControlCommand"));
    version.versionHigh = 80;
    version.versionLow = 5;
    sendMessage(version.toBytes());
    LoginMessage login(m_messageCounter++, QStringLiteral("LoginCommand"));
    login.licenseId = m_options.licenseId;
    login.primaryUser = login.observerLogin = m_options.user;
    login.primaryUserPassword = login.observerPassword = m_options.password;
    login.SSO = false;
    login.communicationURL = communicationUrl().toString();
    sendMessage(login.toBytes());
}

// Handles one complete message. An accepted login sets m_loggedIn, which a waiting exportCurrent()
// sees at its next retry; a load result ends the export through finishExport(). The guard timer is
// already stopped on entry, so a wait that goes on has to start it again.
void ReplayClient::onBinaryMessageReceived(const QByteArray& message)
{
    log() << "Received message " << logCopy(message) << " from "
          << QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
    ReceivedMessage received;
    received.frame = message;
    if (!received.parseReplayMessage())
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to parse message";
        // Only an export in work can fail by it; otherwise there is nobody to tell.
        if (m_exportRunning)
            finishExport({QUrl(), false, true, QStringLiteral("Failed to parse message")});
        return;
    }
    // Until the login is answered the guard timer keeps running: other answers do not count.
    if (!m_loggedIn && received.messageType != ModelRSMessageType::LoginCommandResultEvent &&
        received.messageType != ModelRSMessageType::LogoutCommandResultEvent)
        m_timeoutTimer->start();
    switch (received.messageType)
    {
    case ModelRSMessageType::LoginCommandResultEvent:
        log() << "LoginCommandResultEvent received";
        if (received.resultCode == ModelRSResultCode::RC_OK)
        {
            m_loggedIn = true;
            // The budget limits attempts in a row without a login, not those over the client's
            // life: with 5 allowed, three failures followed by an accepted login leave 5 again.
            m_reconnectAttempts = m_options.reconnectAttempts;
            emit loginResult(true);
        }
        else
        {
            // With m_loggedIn false, logout() sends no logout command but closes the socket. The
            // disconnect then leads to onDisconnected(), which uses up one reconnect attempt.
            m_loggedIn = false;
            emit loginResult(false);
            logout();
        }
        break;
    case ModelRSMessageType::LogoutCommandResultEvent:
        log() << "LogoutCommandResultEvent received";
        // Second half of the logout: the first call sent the command, and this one, with
        // m_loggedIn false, closes the socket.
        m_loggedIn = false;
        logout();
        break;
    case ModelRSMessageType::LoadConversationCommandResultEvent:
    {
        log() << "LoadConversationCommandResultEvent received";
        // A result that no export waits for, or one for an earlier request (the server names
        // the replay session it answers), is not ours to report.
        const QString answered = QJsonDocument::fromJson(message.mid(ReplayFramePrefixSize))
                                     .object()
                                     .value(QLatin1String("message"))
                                     .toObject()
                                     .value(QLatin1String("replaySessionId"))
                                     .toString();
        // An answer without a session id cannot be compared and counts for the export in work; one
        // with a different id is dropped.
        if (!m_exportRunning || (!answered.isEmpty() && answered != m_pendingSessionId))
        {
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << "Result without pending export ignored";
            break;
        }
        // The values stand for uri, succeeded, retry and error, in that order. A positive answer
        // without a file name is a failure that may be tried again; for a refusal the retry value
        // of the message decides.
        if (received.resultCode == ModelRSResultCode::RC_OK && !received.filename.isEmpty())
            finishExport({downloadUrl(received.filename), true, true, QString()});
        else if (received.resultCode == ModelRSResultCode::RC_OK)
            finishExport({QUrl(), false, true,
                          QStringLiteral("Load conversation failed due to missing download url")});
        else
            finishExport({QUrl(), false, received.retry, loadErrorText(received)});
        break;
    }
    case ModelRSMessageType::VersionControlCommand:
        log() << "VersionControlCommand received";
        break;
    case ModelRSMessageType::DigitalSignatureChecksumUpdateEvent:
        log() << "DigitalSignatureChecksumUpdateEvent received";
        break;
    case ModelRSMessageType::ExportProgressEvent:
        log() << "ExportProgressEvent received";
        break;
    default:
        log() << "Received unknown message; ignore";
        break;
    }
}

// Builds the error text from whatever the message carries, with a replacement for each part that
// is missing.
QString ReplayClient::loadErrorText(const ReceivedMessage& message)
{
    bool isNumber = false;
    const int additional = message.additionalMessage.toInt(&isNumber);
    // The first usable number wins: errorCode 12 gives 12, errorCode 0 with the additional message
    // "7" gives 7, and errorCode 0 with "abc" gives 99999.
    const int code =
        message.errorCode >= 1 ? message.errorCode : (isNumber && additional >= 1 ? additional : 99999);
    return QStringLiteral("Load conversation failed with Error code '%1': Error Id '%2': ErrorMessage '%3'")
        .arg(code)
        .arg(message.errorId.isEmpty() ? QStringLiteral("UNKNWON_ERROR_ID") : message.errorId)
        .arg(message.errorMessage.isEmpty() ? replayErrorText(isNumber ? additional : 0)
                                            : message.errorMessage);
}

// Ends the export in work. All state is cleared before the callback runs, so a callback that
// requests the next export at once finds the client free, and the new export's timer and session
// id are not wiped afterwards.
void ReplayClient::finishExport(const RSExportResult& result)
{
    m_exportRunning = false;
    m_pendingSessionId.clear();
    m_exportTimer->stop();
    if (m_resultCallback)
        m_resultCallback(result);
}

// Reports a failure that may be tried again, first by the signal and then by the callback. The
// signal goes out even when no export is in work.
void ReplayClient::reportFailure(const QString& error)
{
    const RSExportResult result{QUrl(), false, true, error};
    emit exportFinished(result.uri, result.succeeded, result.retry, result.error);
    finishExport(result);
}

// Reached when the reconnect budget is used up. An export in work has been reported by
// onDisconnected() before this, and one still waiting in exportCurrent() reports itself at its
// next retry, so the signal is enough here.
void ReplayClient::connectionLost()
{
    // The failure goes to the callback only while an export waits for it.
    const QString error = QStringLiteral("Connection with RS failed");
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error;
    emit exportFinished(QUrl(), false, true, error);
}

// Sends the request for one conversation, or calls itself again later while the login is missing
// or another export is in work. Before the first open() m_attempt is 0, so a socket that has not
// been opened yet is not mistaken for a lost connection. The outcome arrives through the callback.
void ReplayClient::exportCurrent(const QString& conversationId, QQueue<RSRecordings> recordings,
                                 const QString& videoRecordingId,
                                 ModelExportFormat::ExportFormats exportFormat,
                                 ModelWaveCompression::WaveCompression compression, bool forceMono,
                                 bool withAudio)
{
    // No budget left and no attempt under way: the connection is gone for good.
    if (m_attempt > 0 && m_reconnectAttempts < 1 && !m_loggedIn &&
        m_socket->state() == QAbstractSocket::UnconnectedState)
    {
        reportFailure(QStringLiteral("Connection with RS failed"));
        return;
    }
    if (!m_loggedIn || m_exportRunning)
    {
        // Ends the chain of retries, since no login will come any more.
        if (m_stopping)
            return;
        // Wait for the login (or the export in work) without blocking the thread.
        QPointer<ReplayClient> self(this);
        // The lambda captures copies of the arguments, because the references passed in may be
        // gone when it runs 100 ms later.
        QTimer::singleShot(100, this,
                           [=]
                           {
                               if (self)
                                   self->exportCurrent(conversationId, recordings, videoRecordingId,
                                                       exportFormat, compression, forceMono, withAudio);
                           });
        return;
    }
    // Set before anything is sent, so that a further call waits until finishExport() clears it.
    m_exportRunning = true;
    const Selection selection =
        selectRecordings(exportFormat, compression, recordings, videoRecordingId, withAudio);
    m_recordingWhitelist = selection.whitelist;
    LoadConversationMessage load(m_messageCounter++, QStringLiteral("LoadConversationCommand"));
    load.conversationIds = QStringList{conversationId};
    load.recordingWhitelist = m_recordingWhitelist;
    load.replaySessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    load.conversationType = ModelRSConversationType::Conversation;
    load.recordingReplayType = selection.recordingReplayType;
    load.audioFormat = selection.audioFormat;
    load.forceMono = forceMono;
    // The answer is compared with this id, so it must be stored before the request goes out. The
    // id is new for each request, which tells a late answer to an earlier one apart.
    m_pendingSessionId = load.replaySessionId;
    m_exportTimer->start();
    sendMessage(load.toBytes());
}

// Derives the whitelist, replay type and audio format of a request. Only MP4 fills the whitelist;
// for other formats it stays empty. recordingKind links the steps: the loops set it, and both
// choices below read it.
ReplayClient::Selection ReplayClient::selectRecordings(ModelExportFormat::ExportFormats exportFormat,
                                                       ModelWaveCompression::WaveCompression compression,
                                                       const QQueue<RSRecordings>& recordings,
                                                       const QString& videoRecordingId, bool withAudio)
{
    Selection s;
    if (exportFormat == ModelExportFormat::MP4)
    {
        // A given video id takes the place of the queue's recordings of types 5 and 1; only a null
        // id means that none was given. With id V and a queue of A (type 0) and S (type 1),
        // withAudio yields V, A; without an id the same queue yields A, S.
        if (!videoRecordingId.isNull())
        {
            s.whitelist << videoRecordingId;
            s.recordingKind = 5;
        }
        for (const RSRecordings& recording : recordings)
        {
            if ((recording.recordingType == 5 || recording.recordingType == 1) && videoRecordingId.isNull())
            {
                s.whitelist << recording.recordingId;
                s.recordingKind = 5;
            }
            else if (recording.recordingType == 0 && withAudio)
                s.whitelist << recording.recordingId;
        }
    }
    else
    {
        // The first recording of type 2 or 4 decides, and later ones are not looked at.
        for (const RSRecordings& recording : recordings)
        {
            if (recording.recordingType == 2 || recording.recordingType == 4)
            {
                s.recordingKind = recording.recordingType;
                break;
            }
        }
    }
    // The MP4 case has to be tested first, because kind 5 would otherwise end in the Video branch.
    // Without a matching kind the request falls through to Audio.
    if (exportFormat == ModelExportFormat::MP4 && s.recordingKind == 5)
        s.recordingReplayType = ModelRSRecordingReplayType::All;
    else if (s.recordingKind == 1)
        s.recordingReplayType = ModelRSRecordingReplayType::Screen;
    else if (s.recordingKind == 2)
        s.recordingReplayType = ModelRSRecordingReplayType::Text;
    else if (s.recordingKind == 4)
        s.recordingReplayType = ModelRSRecordingReplayType::Chat;
    else if (s.recordingKind == 5)
        s.recordingReplayType = ModelRSRecordingReplayType::Video;
    else
        s.recordingReplayType = ModelRSRecordingReplayType::Audio;

    // The requested format and compression count for kind 0 only: MP3 gives "mp3" whatever the
    // compression is, and another format with ALAW gives "alaw". Kinds 5 and 1 are fixed to mp4,
    // kinds 4 and 2 to xml.
    if (s.recordingKind == 0)
    {
        if (exportFormat == ModelExportFormat::MP3)
            s.audioFormat = QStringLiteral("mp3");
        else if (compression == ModelWaveCompression::ALAW)
            s.audioFormat = QStringLiteral("alaw");
        else if (compression == ModelWaveCompression::MLAW)
            s.audioFormat = QStringLiteral("mulaw");
        else
            s.audioFormat = QStringLiteral("pcm");
    }
    else if (s.recordingKind == 5 || s.recordingKind == 1)
        s.audioFormat = QStringLiteral("mp4");
    else if (s.recordingKind == 4 || s.recordingKind == 2)
        s.audioFormat = QStringLiteral("xml");
    else
        s.audioFormat = QStringLiteral("pcm");
    return s;
}

// Ends the connection in the way its state allows: a logged-in client sends the logout command and
// waits, a connected one without login closes the socket, and one still connecting aborts. A
// socket that is closed or closing is left alone.
void ReplayClient::logout()
{
    m_timeoutTimer->stop();
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ClosingState)
        return;
    if (m_loggedIn)
    {
        // Cleared before the answer arrives, so that the next call closes the socket instead of
        // sending the command again. The timer started below covers a server that does not answer.
        m_loggedIn = false;
        m_timeoutTimer->start();
        LogoutMessage message(m_messageCounter++, QStringLiteral("LogoutCommand"));
        sendMessage(message.toBytes());
        return;
    }
    log() << "Closing socket";
    // An attempt still connecting (or failing its handshake) is given up at once: a close frame
    // there would only run into the same failure again.
    if (state != QAbstractSocket::ConnectedState)
    {
        m_socket->abort();
        attemptEnded();
        return;
    }
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

// What happens depends on how far the connection has come. A connected socket without login,
// whether its login or its logout went unanswered, is aborted here; one still connecting is
// aborted by logout().
void ReplayClient::onTimeout()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "client timed out after " << QString::number(m_timeoutTimer->interval()) << " ms";
    // The logout itself timed out: give the connection up.
    if (!m_loggedIn && m_socket->state() == QAbstractSocket::ConnectedState)
    {
        log() << "Closing socket";
        m_socket->abort();
        attemptEnded();
        return;
    }
    logout();
}

void ReplayClient::onExportTimeout()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "export timed out after " << QString::number(m_exportTimer->interval()) << " ms";
    // Reported before the abort: this clears m_exportRunning, so the disconnect that follows does
    // not report the same export again.
    reportFailure(QStringLiteral("Loading conversation timed out"));
    // The server may still be busy with it: start afresh on a new connection.
    m_loggedIn = false;
    m_socket->abort();
}

void ReplayClient::onError(QAbstractSocket::SocketError error)
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << QStringLiteral("Error %1 occurred: %2").arg(static_cast<int>(error)).arg(m_socket->errorString());
    // When the socket is already unconnected, logout() returns without doing anything, and the
    // attempt has to be ended below. In the other states logout() starts the close itself.
    logout();
    if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_loggedIn)
        attemptEnded();
}

// Queues onDisconnected() for the current attempt. Several ends may be queued for one attempt, or
// the socket may emit disconnected as well: the first one handled sets m_downAttempt, and the
// others are dropped either by the attempt check here or by the one in onDisconnected().
void ReplayClient::attemptEnded()
{
    // A connection attempt that fails before it is established never emits disconnected.
    const int attempt = m_attempt;
    QPointer<ReplayClient> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, attempt]
        {
            if (self && self->m_attempt == attempt)
                self->onDisconnected();
        },
        Qt::QueuedConnection);
}

void ReplayClient::onDisconnected()
{
    // Both a failed attempt's error and the socket's own disconnected may lead here: once per
    // connection attempt.
    if (m_stopping || m_downAttempt == m_attempt)
        return;
    // Recorded before the failure is reported and before open() raises m_attempt, so it names the
    // attempt that has just ended.
    m_downAttempt = m_attempt;
    m_loggedIn = false;
    log() << QStringLiteral("Disconnected from ReplayServer %1:%2").arg(m_options.host).arg(m_options.port);
    // The export in work is lost with the connection; it can be tried again.
    if (m_exportRunning)
        reportFailure(QStringLiteral("Loading conversation failed"));
    // With a budget and a total of 5, the retries are logged as 1/5 (5 - 5 + 1) to 5/5 (5 - 1 +
    // 1). The next failure finds the budget at 0 and ends in connectionLost(), after six attempts
    // including the first.
    if (m_reconnectAttempts >= 1)
    {
        const int total = m_options.reconnectTotal;
        log() << "Try reconnect. Attempt " << QString::number(total - m_reconnectAttempts + 1) << "/"
              << QString::number(total);
        --m_reconnectAttempts;
        open();
    }
    else
        connectionLost();
}

// Text messages are logged only: they are not parsed, and they neither finish an export nor change
// the login state.
void ReplayClient::onTextMessageReceived(const QString& message)
{
    log() << "Received text message " << replayLogExcerpt(maskPasswords(message.toUtf8())) << " from "
          << QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port) << "; currently not supported";
}

} // namespace Zor::Vyr
