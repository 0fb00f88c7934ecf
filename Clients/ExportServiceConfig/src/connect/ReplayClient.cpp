/*
 * Tests a replay server by logging in to it over a secure WebSocket and reports the outcome
 * through loggedIn. open() starts the connection, onConnected sends the login command and
 * onBinaryMessageReceived judges the answer, while a timeout, a socket error, a refusal or an
 * early disconnect ends in fail(). One cause can raise several signals, so m_answered and
 * m_failureReported keep a failure from being reported twice, and m_errorText holds the first
 * reason that fail() finds. One timer limits first the connecting and then the wait for the
 * answer.
 */
#include "connect/ReplayClient.h"

#include "config/DataFolder.h"
#include "connect/ZorWebService.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/ReplayTls.h>
#include <Zor/Vyr/SetupConfigData.h>

#include <QDir>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>

namespace Zor::Vyr
{

// Names the ciphers to leave out, not those to use, and an alternative without an anchor matches
// anywhere in the name. "ECDHE-RSA-AES128-SHA" falls to "SHA$" and "ECDHE-RSA-AES128-SHA256" to
// "AES128-SHA256", while "ECDHE-RSA-AES256-GCM-SHA384" matches nothing and stays.
const char* const ReplayClient::s_defaultCipherFilter =
    "^PSK|^RSA-PSK|^AES|SHA$|AES128-SHA256|CBC-SHA|^ECDHE-RSA-AES256-SHA384$|^ECDHE-ECDSA-AES256-SHA384$|"
    "^DHE-RSA-AES256-SHA256$";

namespace
{

// The statics are set up at the first message, not at program start, and are shared by all later
// ones.
LogMessage log(Zor::LogSeverity severity = Zor::LOG_ALWAYS, Zor::LogEntryType type = Zor::LOG_TYPE_INFO)
{
    static const Zor::String header;
    static Zor::IRefObject<Zor::LogObject> logger(Zor::LogObject::getLogObject(Zor::String("ReplayClient")));
    return LogMessage(logger.ptr(), header, severity, type);
}

} // namespace

// The authority file comes from the caller; the key, the certificate and the account come from the
// service's settings, so the test shows the server what the service is configured with.
ReplayTestOptions ReplayTestOptions::fromServiceSettings(const QString& caFile)
{
    ReplayTestOptions options;
    options.caFile = caFile;
    const QDir folder(dataFolderPath());
    // Read only: the service owns its settings file.
    const QSettings service(folder.absoluteFilePath(QStringLiteral("Zor.Ferrow.ini")), QSettings::IniFormat);
    // The folder's own file is only the fallback for a missing key; a path in the settings is
    // taken as written.
    options.keyFile = service
                          .value(QStringLiteral("ReplayClient/KeyFile"),
                                 folder.absoluteFilePath(QStringLiteral("crypto/ssl.key")))
                          .toString();
    options.certificateFile = service
                                  .value(QStringLiteral("ReplayClient/CertificateFile"),
                                         folder.absoluteFilePath(QStringLiteral("crypto/ssl.crt")))
                                  .toString();
    // The value already in options is the fallback, so a missing key keeps the default, while a
    // key that is present but empty replaces it.
    options.user = service.value(QStringLiteral("ReplayClient/User"), options.user).toString();
    options.password = service.value(QStringLiteral("ReplayClient/Password"), options.password).toString();
    return options;
}

// Works the list out once per process and returns that result from then on, so a filter changed
// later has no effect until a restart. The mutex lets clients in several threads share the
// statics.
QList<QSslCipher> ReplayClient::allowedCiphers()
{
    static QMutex lock;
    static bool worked = false;
    static QList<QSslCipher> allowed;
    QMutexLocker locker(&lock);
    if (worked)
        return allowed;
    worked = true;
    const SetupConfigData* setup = Application::setupConfig();
    // Both a missing setup and an empty filter in it lead to the default filter.
    QString filter = setup ? setup->cipherFilter() : QString();
    if (filter.isEmpty())
        filter = QLatin1String(s_defaultCipherFilter);
    const QRegularExpression pattern(filter);
    if (!pattern.isValid())
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The cipher filter is no valid pattern; no cipher is left out";
    QStringList names;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers())
    {
        // A match leaves the cipher out. With an invalid pattern the first test is false, so every
        // supported cipher is kept.
        if (pattern.isValid() && pattern.match(cipher.name()).hasMatch())
            continue;
        allowed.append(cipher);
        names.append(cipher.name());
    }
    log() << "Allowed ciphers: " << names.join(QLatin1Char(':'));
    return allowed;
}

ReplayClient::ReplayClient(const QString& host, const QString& licenseId, int port,
                           const ReplayTestOptions& options, QObject* parent)
    : QObject(parent), m_socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, this)), m_host(host),
      m_licenseId(licenseId), m_port(port), m_answerTimer(new QTimer(this)), m_options(options)
{
    // The socket's error signal is delivered queued below, and Qt must know the argument types of
    // a signal to store them until delivery.
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");

    // Nothing of the protocol's login answer comes near this; a peer sending more is cut off.
    m_socket->setMaxAllowedIncomingMessageSize(ReplayMaxMessageSize);
    m_socket->setMaxAllowedIncomingFrameSize(ReplayMaxMessageSize);

    // The timer is shared: open() starts it for the connection and onConnected starts it again for
    // the login answer, so each phase has the full answerTimeoutMs.
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(m_options.answerTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, &ReplayClient::onTimeout);
    // Only the connection and the login's answer stop the timer: a stray frame must not end the
    // test without a word.
    connect(m_socket, &QWebSocket::connected, m_answerTimer, &QTimer::stop);
    connect(m_socket, &QWebSocket::disconnected, m_answerTimer, &QTimer::stop);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_answerTimer,
            &QTimer::stop);

    const ReplayTlsSetup tls = replayTlsConfiguration(
        m_options.keyFile, m_options.certificateFile, m_options.caFile,
        [](const QString& warning) { log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << warning; });
    m_sslConfiguration = tls.configuration;
    m_encryption = tls.enabled;
    const QList<QSslCipher> ciphers = allowedCiphers();
    // An empty list is not set: the configuration then keeps the ciphers it came with.
    if (!ciphers.isEmpty())
        m_sslConfiguration.setCiphers(ciphers);
    // The server is verified whether or not the client has a certificate to show.
    m_socket->setSslConfiguration(m_sslConfiguration);

    // This must stay behind the connection that stops the timer on connected. Slots run in the
    // order they were connected, so onConnected restarts the timer last; the other way round the
    // wait for the login answer would have no limit.
    connect(m_socket, &QWebSocket::connected, this, &ReplayClient::onConnected);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &ReplayClient::onBinaryMessageReceived);
    connect(m_socket, &QWebSocket::disconnected, this, &ReplayClient::onDisconnected);
    // After the socket's own signal has returned: closing inside it re-enters the TLS layer.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &ReplayClient::onError, Qt::QueuedConnection);
    // The errors are recorded and not ignored, so the handshake still fails. The text is kept now
    // because onError arrives later and prefers it to the socket's general message.
    connect(m_socket, &QWebSocket::sslErrors, this,
            [this](const QList<QSslError>& errors)
            {
                QStringList texts;
                for (const QSslError& error : errors)
                    texts.append(error.errorString());
                m_errorText = texts.join(QStringLiteral("; "));
                log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "TLS error: " << m_errorText;
            });
}

ReplayClient::~ReplayClient()
{
    m_loggedIn = false;
    m_answerTimer->stop();
    // Cut before close(), which could otherwise call onDisconnected and report a failure from an
    // object that is being destroyed.
    m_socket->disconnect(this);
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

QUrl ReplayClient::communicationUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(m_host, QUrl::DecodedMode);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/ws"));
    return url;
}

void ReplayClient::open()
{
    log() << "Testing the replay server at " << communicationUrl().toString();
    // Started before the socket opens, so a host that never responds still ends in onTimeout.
    m_answerTimer->start();
    m_socket->open(communicationUrl());
}

void ReplayClient::onConnected()
{
    // Tells onDisconnected that the connection did come up, so that a later end counts as the
    // server's doing and not as a failed connect.
    m_connected = true;
    m_answerTimer->start();
    LoginMessage login(m_messageCounter++, QStringLiteral("LoginCommand"));
    login.licenseId = m_licenseId;
    login.communicationURL = communicationUrl().toString();
    // The one configured account fills both the primary user's and the observer's fields.
    login.primaryUser = login.observerLogin = m_options.user;
    login.primaryUserPassword = login.observerPassword = m_options.password;
    login.SSO = false;
    // Neither the login nor the licence id goes to the log.
    log() << "Connected; sending the login command";
    m_socket->sendBinaryMessage(login.toBytes());
}

void ReplayClient::onBinaryMessageReceived(const QByteArray& message)
{
    ReceivedMessage received;
    received.frame = message;
    // A message that cannot be parsed is skipped with the timer still running, so a server that
    // sends nothing else ends in onTimeout.
    if (!received.parseReplayMessage())
        return;
    if (received.messageType == ModelRSMessageType::LoginCommandResultEvent)
    {
        m_answerTimer->stop();
        // Set for acceptance and refusal alike: the disconnect that follows is then no failure of
        // its own.
        m_answered = true;
        if (received.resultCode == ModelRSResultCode::RC_OK)
        {
            // A repeated acceptance is swallowed here, so loggedIn(true) is not emitted again.
            if (!m_loggedIn)
            {
                m_loggedIn = true;
                log() << "The replay server accepted the login";
                emit loggedIn(true);
            }
            return;
        }
        // The shipped text alone would say nothing: the result code and whatever the server
        // added are the reason.
        const QMetaEnum codes = QMetaEnum::fromType<ModelRSResultCode::ResultCode>();
        const char* codeName = codes.valueToKey(received.resultCode);
        // A code the enum does not know appears as its number: code 77 with the additional message
        // "locked" and no error message becomes "77; locked". Each server text is cut to 1024
        // characters to keep the message readable.
        QStringList reason{codeName ? QString::fromLatin1(codeName) : QString::number(received.resultCode)};
        for (const QString& text : {received.additionalMessage, received.errorMessage})
            if (!text.isEmpty())
                reason.append(text.left(1024));
        const QString refused = labelText(QStringLiteral("messageFRWConfigurationCauseReplayLoginRefused"));
        const QString joined = reason.join(QStringLiteral("; "));
        // arg() needs a place marker to fill; a text without "%1" is therefore used as it stands.
        fail(refused.contains(QLatin1String("%1")) ? refused.arg(joined) : refused);
    }
    else if (received.messageType == ModelRSMessageType::LogoutCommandResultEvent)
    {
        // m_answered is left alone, so a logout result that comes before any login result still
        // ends as a failure once the socket has closed.
        m_loggedIn = false;
        m_answerTimer->stop();
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    }
}

QString ReplayClient::peerText() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

QString ReplayClient::socketErrorText() const
{
    using Kind = Soap::FailureCause::Kind;
    Soap::FailureCause cause;
    // Three frequent causes get the program's own wording with host and port; any other error
    // keeps the text that Qt supplies.
    switch (m_socket->error())
    {
    case QAbstractSocket::ConnectionRefusedError:
        cause.kind = Kind::Refused;
        break;
    case QAbstractSocket::HostNotFoundError:
        cause.kind = Kind::HostNotFound;
        break;
    case QAbstractSocket::RemoteHostClosedError:
        cause.kind = Kind::Closed;
        break;
    default:
        return m_socket->errorString();
    }
    return causeText(cause, peerText(), false);
}

void ReplayClient::onTimeout()
{
    Soap::FailureCause cause;
    cause.kind = Soap::FailureCause::Kind::NoAnswer;
    // Rounds up to whole seconds: 1500 ms becomes 2 and 300 ms becomes 1, so a short limit is not
    // shown as 0 seconds.
    cause.seconds = (m_options.answerTimeoutMs + 999) / 1000;
    fail(causeText(cause, peerText(), false));
}

void ReplayClient::onError()
{
    // A TLS text recorded by the sslErrors handler names the real cause, so the socket's error is
    // used only when there is none.
    if (m_errorText.isEmpty())
        m_errorText = socketErrorText();
    fail(m_errorText);
}

void ReplayClient::onDisconnected()
{
    if (m_answered)
        return;
    // The first queued call is posted before the error's and posts the second one behind it.
    // onError thus runs between them and sets m_answered, and endWithoutAnswer does nothing unless
    // no error came.
    if (!m_connected)
    {
        // A connection that never came up ends here, and its error (which names the cause, and
        // reaches onError queued) is emitted just after: look again once that has arrived.
        QMetaObject::invokeMethod(
            this,
            [this]
            { QMetaObject::invokeMethod(this, &ReplayClient::endWithoutAnswer, Qt::QueuedConnection); },
            Qt::QueuedConnection);
        return;
    }
    endWithoutAnswer();
}

void ReplayClient::endWithoutAnswer()
{
    // Asked again because an answer or an error may have been handled while this call was queued.
    if (m_answered)
        return;
    // The server ended the connection before it answered: it refused the test.
    Soap::FailureCause cause;
    cause.kind = Soap::FailureCause::Kind::Closed;
    fail(causeText(cause, peerText(), false));
}

void ReplayClient::fail(const QString& reason)
{
    // The state is settled before the socket is closed: close() can lead straight to
    // onDisconnected, which then returns at once.
    m_answered = true;
    m_loggedIn = false;
    m_answerTimer->stop();
    // The first reason is kept, as later signals tend to describe only the consequences.
    if (m_errorText.isEmpty())
        m_errorText = reason;
    if (m_failureReported)
        return;
    m_failureReported = true;
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
        << "The replay-server test failed"
        << (m_errorText.isEmpty() ? QString() : QStringLiteral(": ") + m_errorText);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    // Emitted last, when the flags are set and the socket has been told to close, so the receiver
    // sees a finished test.
    emit loggedIn(false);
}

} // namespace Zor::Vyr
