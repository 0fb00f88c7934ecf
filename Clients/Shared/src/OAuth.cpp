/*
 * Runs an OAuth 2 authorization-code login and token refresh on top of Qt's flow and reports how
 * each attempt ends. A login goes from onGrant through the loopback listener and the browser to
 * the token reply; a refresh starts in onRefreshAccessToken and needs neither listener nor
 * browser. Both end in onGranted or onError, which stop the timer, close the listener and use up
 * m_bNotifyResult, so one attempt is reported to listeners once. Tokens, codes and the client
 * secret pass through the OAuthLogText helpers before they are logged.
 */
#include <Zor/Vyr/OAuth.h>

#include <Zor/String.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/OAuthNetworkAccessManager.h>
#include <Zor/Vyr/OAuthReplyHandler.h>
#include <Zor/Vyr/OAuthToken.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace Zor::Vyr
{

namespace
{

// The switch has no default label, so a compiler can warn when an enumerator has no case; a value
// that matches none ends up as UNKNOWN.
QString statusName(QAbstractOAuth::Status status)
{
    switch (status)
    {
    case QAbstractOAuth::Status::NotAuthenticated:
        return QStringLiteral("NotAuthenticated");
    case QAbstractOAuth::Status::TemporaryCredentialsReceived:
        return QStringLiteral("TemporaryCredentialsReceived");
    case QAbstractOAuth::Status::Granted:
        return QStringLiteral("Granted");
    case QAbstractOAuth::Status::RefreshingToken:
        return QStringLiteral("RefreshingToken");
    }
    return QStringLiteral("UNKNOWN");
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// The flow is constructed with m_manager, so m_manager must stay declared before m_codeFlow in the
// class: members are initialised in declaration order. A manager created here is a child of this
// object.
OAuth::OAuth(OAuthNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager ? manager : new OAuthNetworkAccessManager(this)),
      m_codeFlow(new MyOAuth2AuthorizationCodeFlow(m_manager, this))
{
    setUp();
}

// Delegates with a null manager, so this object makes its own, and setUp has finished before the
// URLs are set. An empty secret or scope is left unset in the flow.
OAuth::OAuth(const QString& authorizationUrl, const QString& accessTokenUrl, const QString& clientId,
             const QString& clientSecret, const QString& scope, QObject* parent)
    : OAuth(nullptr, parent)
{
    m_codeFlow->setAuthorizationUrl(QUrl(authorizationUrl, QUrl::TolerantMode));
    m_codeFlow->setAccessTokenUrl(QUrl(accessTokenUrl, QUrl::TolerantMode));
    m_codeFlow->setClientIdentifier(clientId);
    if (!clientSecret.isEmpty())
        m_codeFlow->setClientIdentifierSharedKey(clientSecret);
    if (!scope.isEmpty())
        m_codeFlow->setScope(scope);
}

OAuth::~OAuth() = default;

void OAuth::setUp()
{
    // Port 0 lets the system pick a free port whenever the handler listens, so the redirect URL is
    // known only once the listener is up.
    m_replyHandler = new MyQOAuthHttpServerReplyHandler(0, this);
    m_codeFlow->setReplyHandler(m_replyHandler);

    connect(m_codeFlow, &QAbstractOAuth2::error, this, &OAuth::onError);
    connect(m_codeFlow, &QAbstractOAuth::statusChanged, this, &OAuth::onStatusChanged);
    connect(m_codeFlow, &QAbstractOAuth2::authorizationCallbackReceived, this,
            &OAuth::onAuthorizationCallbackReceived);
    connect(m_codeFlow, &QAbstractOAuth::granted, this, &OAuth::onGranted);
    // A direct connection makes openBrowser run inside the emission, so a browser that cannot be
    // opened is reported before the emitting call returns.
    connect(m_codeFlow, &QAbstractOAuth::authorizeWithBrowser, this, &OAuth::openBrowser,
            Qt::DirectConnection);
    // The handler emits this before its base class processes the reply, which is why
    // onReceivedReply still finds the body unread.
    connect(m_replyHandler, &MyQOAuthHttpServerReplyHandler::replyReceived, this, &OAuth::onReceivedReply);

    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &OAuth::onTimeout);
}

Zor::LogObject* OAuth::logObject()
{
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("OAuth")));
    return m_logger.ptr();
}

// The manager applies the options even when it returns false, so a failure here is logged and does
// not stop later requests.
void OAuth::setTlsOptions(const QString& caFile, bool insecureSkipVerification)
{
    QString error;
    if (!m_manager->setTlsOptions(caFile, insecureSkipVerification, &error))
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << error << "; only the system's certificate authorities are trusted";
}

void OAuth::setBrowserOpener(BrowserOpener opener)
{
    m_browserOpener = std::move(opener);
}

// The token request carries codes, refresh tokens and the client secret, so plain http is accepted
// for a loopback host alone. An unset URL has an empty scheme and is refused too.
bool OAuth::isTokenUrlAcceptable() const
{
    const QUrl url = m_codeFlow->accessTokenUrl();
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

// Read afresh on each call, because the flow replaces its tokens. Entries may be empty; redacted
// skips those.
QStringList OAuth::knownSecrets() const
{
    return {m_codeFlow->token(), m_codeFlow->refreshToken(), m_codeFlow->clientIdentifierSharedKey()};
}

void OAuth::onGrant()
{
    // Set before the checks, since onError emits errorOccured only while this flag is set.
    m_bNotifyResult = true;
    if (!isTokenUrlAcceptable())
    {
        onError(QStringLiteral("insecure_token_url"),
                QStringLiteral("The access-token URL must use https (plain http only to this machine)."),
                m_codeFlow->accessTokenUrl());
        return;
    }
    // Qt's grant would only warn, and the listener would stay open.
    if (!m_codeFlow->authorizationUrl().isValid() || m_codeFlow->authorizationUrl().isRelative())
    {
        onError(QStringLiteral("invalid_request"),
                QStringLiteral("There is no authorization URL to log in at."), QUrl());
        return;
    }
    // The listener is up before the authorization URL is built: the URL names its port.
    if (!m_replyHandler->listenOnLoopback())
    {
        onError(QStringLiteral("listener_failed"),
                QStringLiteral("Cannot listen on the loopback address for the authorization redirect."),
                QUrl());
        return;
    }
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "requesting new tokens from " << OAuthLogText::maskedUrl(m_codeFlow->buildAuthenticateUrl());
    // No time-out runs while the user is at the login page; onReceivedReply starts it when the
    // token reply arrives.
    m_codeFlow->grant();
}

void OAuth::onRefreshAccessToken()
{
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "refreshing accesstoken with refreshtoken "
        << OAuthToken{m_codeFlow->refreshToken(), QDateTime()}.toString();
    // The running request keeps its report and its time-out; the flow would refuse anyway.
    if (m_codeFlow->status() == QAbstractOAuth::Status::RefreshingToken)
    {
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "A refresh is running already; no second one is sent";
        return;
    }
    // Set only after the check for a running refresh, so the failures below reach listeners
    // through onError.
    m_bNotifyResult = true;
    // Without a refresh token the flow would send nothing and only the time-out would tell.
    if (m_codeFlow->refreshToken().isEmpty())
    {
        onError(QStringLiteral("invalid_request"),
                QStringLiteral("There is no refresh token to refresh with."), m_codeFlow->accessTokenUrl());
        return;
    }
    if (!isTokenUrlAcceptable())
    {
        onError(QStringLiteral("insecure_token_url"),
                QStringLiteral("The access-token URL must use https (plain http only to this machine)."),
                m_codeFlow->accessTokenUrl());
        return;
    }
    // Started before the request: a failure reported from inside refreshAccessToken then stops the
    // timer in onError, whereas a later start would let it outlive that failure.
    m_timeoutTimer.start(m_nTimeoutMs);
    m_codeFlow->refreshAccessToken();
    // Qt 6.4 sets RefreshingToken without telling anyone: report it, so that the status that
    // listeners keep is the flow's.
    if (m_codeFlow->status() == QAbstractOAuth::Status::RefreshingToken &&
        m_reportedStatus != QAbstractOAuth::Status::RefreshingToken)
        onStatusChanged(QAbstractOAuth::Status::RefreshingToken);
}

// A missing opener and one that returns false are treated alike: onError ends the login and closes
// the listener, as no redirect will come.
void OAuth::openBrowser(const QUrl& url)
{
    if (m_browserOpener && m_browserOpener(url))
        return;
    onError(QStringLiteral("browser_unavailable"),
            QStringLiteral("The authorization page could not be opened."), QUrl());
}

void OAuth::onStatusChanged(QAbstractOAuth::Status status)
{
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Status changed: " << statusName(status);
    // Stored before the signal goes out, so a slot that starts a refresh at once compares against
    // the current status.
    m_reportedStatus = status;
    emit statusChanged(status);
}

// The common end of a failed attempt, reached from the flow's error signal, the checks, the
// browser, a failed reply and the time-out. Listeners get the redacted description as well.
void OAuth::onError(const QString& error, const QString& errorDescription, const QUrl& uri)
{
    const QStringList secrets = knownSecrets();
    const QString description = OAuthLogText::redacted(errorDescription, secrets);
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Error: " << OAuthLogText::redacted(error, secrets) << "; Description: " << description
        << "; from Url: " << QVariant(QUrl(OAuthLogText::maskedUrl(uri)));
    m_timeoutTimer.stop();
    m_bGranted = false;
    m_replyHandler->close();
    // Qt's flow stays in RefreshingToken after a failed refresh and then refuses every further
    // refresh: put it back first, so that whoever hears of the error may try again at once.
    if (m_codeFlow->status() == QAbstractOAuth::Status::RefreshingToken)
        m_codeFlow->setStatus(QAbstractOAuth::Status::NotAuthenticated);
    // Copied and cleared before emitting, because a slot may start a new attempt that sets the
    // flag again; clearing it afterwards would silence that attempt. A second error of the same
    // attempt finds it false and is only logged.
    const bool notify = m_bNotifyResult;
    m_bNotifyResult = false;
    if (notify)
        emit errorOccured(error, description, uri);
}

void OAuth::onAuthorizationCallbackReceived(const QVariantMap& data)
{
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Authorization callback received " << OAuthLogText::maskedCallbackData(data);
}

// The flag is taken before the signal, as in onError, so a slot may start another attempt from
// within granted.
void OAuth::onGranted()
{
    m_timeoutTimer.stop();
    m_bGranted = true;
    m_replyHandler->close();
    const bool notify = m_bNotifyResult;
    m_bNotifyResult = false;
    if (notify)
        emit granted();
}

void OAuth::onReceivedReply(QNetworkReply* reply)
{
    // Without a response the status attribute is empty, and the text is just "HTTP " followed by
    // the network error.
    QString status =
        QStringLiteral("HTTP ") + reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed)
        status += QStringLiteral("; error: ") + QString::number(static_cast<int>(reply->error())) +
                  QLatin1Char(' ') + reply->errorString();

    // Peek: the flow reads the body after this. A cancelled reply has none.
    const QByteArray body = reply->isOpen() ? reply->peek(reply->bytesAvailable()) : QByteArray();
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "received network reply " << status << "; " << OAuthLogText::maskedReplyBody(body, knownSecrets())
        << " from " << OAuthLogText::maskedUrl(reply->url());

    // A request cancelled after its time-out has reported already.
    if (reply->property(OAuthNetworkAccessManager::s_cancelledProperty).toBool())
        return;
    if (!failed)
    {
        // The flow now reads the reply; onGranted stops the timer.
        m_timeoutTimer.start(m_nTimeoutMs);
        return;
    }
    // A body that is not JSON yields an empty object and so the error "unknown";
    // {"error":"invalid_grant"} yields "invalid_grant" with an empty description.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QLatin1String("error"));
    const QJsonValue description = object.value(QLatin1String("error_description"));
    onError(error.isString() ? error.toString() : QStringLiteral("unknown"),
            description.isString() ? description.toString() : QString(), reply->url());
}

// Reports first and cancels second. Aborting finishes the reply at once, and it comes back through
// onReceivedReply, where the cancelled property stops it from being handled as a new failure.
void OAuth::onTimeout()
{
    onError(QStringLiteral("timeout"), QStringLiteral("OAuth-server did not respond in time."), QUrl());
    // A request that never ends would hold its connection, and later refreshes would queue
    // behind it: cancel it.
    m_manager->cancelRequests(m_codeFlow->accessTokenUrl());
}

} // namespace Zor::Vyr
