#include "oauth/OAuthMonitor.h"

#include "config/JobConfiguration.h"

#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/OAuth.h>
#include <Zor/Vyr/OAuthNetworkAccessManager.h>
#include <Zor/Vyr/Soap/SoapTransport.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QMetaObject>
#include <QMutexLocker>

#include <limits>

namespace Zor::Vyr
{

namespace
{

const char* const s_useOAuth = "Connection/OAuthUseOAuth";
const char* const s_pollInterval = "Connection/OAuthPollInterval";
const char* const s_accessTokenUrl = "Connection/OAuthAccessTokenUrl";
const char* const s_authorizationUrl = "Connection/OAuthAuthorizationUrl";
const char* const s_clientId = "Connection/OAuthClientId";
const char* const s_clientSecret = "Connection/OAuthClientSecret";
const char* const s_scope = "Connection/OAuthScope";
const char* const s_refreshToken = "Connection/OAuthRefreshToken";
const char* const s_accessToken = "Connection/OAuthAccessToken";
const char* const s_expirationAt = "Connection/OAuthExpirationAt";
const char* const s_dateTimeFormat = "ExportOptions/DateTimeFormat";

// A grant whose expiry is unknown or this close is taken to last an hour.
constexpr qint64 s_nMinimumLifetimeMs = 10000;
constexpr qint64 s_nAssumedLifetimeMs = 3600 * 1000;

QString timeText(const QDateTime& time, const QString& format)
{
    if (format.isEmpty() || format.compare(QLatin1String("ISO"), Qt::CaseInsensitive) == 0)
        return time.toString(Qt::ISODateWithMs);
    return time.toString(format);
}

} // namespace

OAuthMonitor::OAuthMonitor(std::unique_ptr<OAuthMonitorSettings> settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_pollTimer(new QTimer(this))
{
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, &OAuthMonitor::poll);
}

// The client and its manager are children of the monitor and go with it.
OAuthMonitor::~OAuthMonitor() = default;

Zor::LogObject* OAuthMonitor::logObject()
{
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("OAuthMonitor")));
    return m_logger.ptr();
}

const Zor::String& OAuthMonitor::logHeader()
{
    static const Zor::String header;
    return header;
}

LogMessage OAuthMonitor::log(Zor::LogSeverity severity, Zor::LogEntryType type)
{
    return LogMessage(logObject(), logHeader(), severity, type);
}

QString OAuthMonitor::setting(const char* name) const
{
    return m_settings->getSetting(QLatin1String(name), QVariant()).toString();
}

int OAuthMonitor::pollIntervalMs() const
{
    // Below a second the timer would spin.
    const qint64 seconds = m_settings->getSetting(QLatin1String(s_pollInterval), 5).toString().toLongLong();
    return static_cast<int>(std::clamp<qint64>(seconds, 1, std::numeric_limits<int>::max() / 1000) * 1000);
}

void OAuthMonitor::startMonitoring()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Start monitoring";
    m_pollTimer->start(pollIntervalMs());
}

void OAuthMonitor::poll()
{
    checkToken();
    m_pollTimer->start(pollIntervalMs());
}

QString OAuthMonitor::tokenDescription() const
{
    const QByteArray digest =
        QCryptographicHash::hash(setting(s_accessToken).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(setting(s_expirationAt).toLongLong(), Qt::UTC);
    const QString format = setting(s_dateTimeFormat);
    return QStringLiteral("Access token '%1' expires at (UTC) '%2'; (local time) '%3'")
        .arg(QString::fromLatin1(digest), timeText(expiry, format), timeText(expiry.toLocalTime(), format));
}

void OAuthMonitor::createOAuth()
{
    m_networkAccessManager = new OAuthNetworkAccessManager(this);
    m_oauth = new OAuth(m_networkAccessManager, this);
    connect(m_oauth, &OAuth::granted, this, &OAuthMonitor::onOAuthGranted);
    connect(m_oauth, &OAuth::errorOccured, this, &OAuthMonitor::onOAuthError);
    connect(m_oauth, &OAuth::statusChanged, this, &OAuthMonitor::onOAuthStatusChanged);
}

void OAuthMonitor::configureFlow()
{
    OAuth::MyOAuth2AuthorizationCodeFlow* flow = m_oauth->codeFlow();
    flow->setAccessTokenUrl(QUrl(setting(s_accessTokenUrl), QUrl::TolerantMode));
    flow->setAuthorizationUrl(QUrl(setting(s_authorizationUrl), QUrl::TolerantMode));
    flow->setClientIdentifier(setting(s_clientId));
    flow->setClientIdentifierSharedKey(setting(s_clientSecret));
    flow->setScope(setting(s_scope));
    flow->setRefreshToken(setting(s_refreshToken));
}

void OAuthMonitor::checkToken()
{
    // A configuration that never had OAuth lacks the key: no warning line for it every few seconds.
    if (!m_settings->hasSetting(QLatin1String(s_useOAuth)) ||
        !JobConfiguration::isTrue(m_settings->getSetting(QLatin1String(s_useOAuth), QVariant())))
        return;
    log(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Check access token: '" << tokenDescription() << "'";
    retryUnsavedTokens();
    if (!m_oauth)
        createOAuth();
    configureFlow();

    // Refreshed ahead of its expiry, so no web-service call goes out with a token that expires on
    // the way (the checks are OAuthPollInterval apart).
    const qint64 expiresAt = setting(s_expirationAt).toLongLong();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (expiresAt > now + s_nRefreshMarginMs)
        return;
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << tokenDescription() << "; refreshing token";
    if (m_lastStatus == QAbstractOAuth::Status::RefreshingToken)
        return;
    // The web-service connection's server checks (the same settings, read the same way) apply to
    // the token endpoint too.
    const QString caFile = m_settings->hasSetting(QLatin1String(Soap::SettingTlsCaFile))
                               ? setting(Soap::SettingTlsCaFile)
                               : QString();
    const bool insecure = m_settings->hasSetting(QLatin1String(Soap::SettingInsecureSkipTlsVerification)) &&
                          JobConfiguration::isTrue(setting(Soap::SettingInsecureSkipTlsVerification));
    m_oauth->setTlsOptions(caFile, insecure);
    QMetaObject::invokeMethod(m_oauth, "onRefreshAccessToken", Qt::QueuedConnection);
    emit refreshRequested();
}

void OAuthMonitor::onOAuthGranted()
{
    OAuth::MyOAuth2AuthorizationCodeFlow* flow = m_oauth->codeFlow();
    const qint64 now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    const QDateTime expiry = flow->expirationAt();
    const qint64 expiresAt = expiry.isValid() && expiry.toMSecsSinceEpoch() > now + s_nMinimumLifetimeMs
                                 ? expiry.toMSecsSinceEpoch()
                                 : now + s_nAssumedLifetimeMs;
    bool persisted = false;
    {
        // Stored and written under one lock: a reload reads either the old file with the old
        // tokens or the new file, and never replaces the new tokens with ones the server has
        // rotated out; a reader never uses a token that the side file does not hold.
        QMutexLocker locker(&m_settings->mutex());
        m_settings->setSetting(QLatin1String(s_accessToken), flow->token());
        m_settings->setSetting(QLatin1String(s_refreshToken), flow->refreshToken());
        m_settings->setSetting(QLatin1String(s_expirationAt), QString::number(expiresAt));
        persisted = m_settings->writeTokens();
    }
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Received new access token: '" << tokenDescription() << "'";
    // The server may have rotated the old refresh token out already: the new ones are used even
    // when the file could not take them, and the next checks try to write them again before a
    // reload of the old file can bring the old ones back.
    m_unsavedAccessToken = persisted ? QString() : flow->token();
    if (!persisted)
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "The new tokens are not in the side file yet; writing them is tried again at the next check";
    emit tokensStored(persisted);
}

void OAuthMonitor::retryUnsavedTokens()
{
    if (m_unsavedAccessToken.isEmpty())
        return;
    bool persisted = false;
    {
        QMutexLocker locker(&m_settings->mutex());
        // A reload has replaced them with what the file holds (perhaps a new login): that stays.
        if (setting(s_accessToken) != m_unsavedAccessToken)
        {
            m_unsavedAccessToken.clear();
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "The configuration was read again before the new tokens could be written; the "
                   "tokens of the side file are used";
            return;
        }
        persisted = m_settings->writeTokens();
    }
    if (!persisted)
        return;
    m_unsavedAccessToken.clear();
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "The new tokens are in the side file now";
    emit tokensStored(true);
}

void OAuthMonitor::onOAuthError(QString error, QString errorDescription, QUrl uri)
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "OAuth error '" << error << "'; description: '" << errorDescription << "'; uri: '"
        << uri.toString(QUrl::RemovePassword) << "'";
    emit refreshFailed(error, errorDescription);
}

void OAuthMonitor::onOAuthStatusChanged(QAbstractOAuth::Status status)
{
    m_lastStatus = status;
}

} // namespace Zor::Vyr
