/*
 * A network access manager that puts its own TLS settings on https requests and remembers the
 * replies still running, so that they can be cancelled by URL. setTlsOptions affects requests
 * created after it, since createRequest copies the configuration into each https request.
 */
#include <Zor/Vyr/OAuthNetworkAccessManager.h>

#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/LogMessage.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslSocket>

namespace Zor::Vyr
{

// Dynamic property that cancelRequests sets on a reply, so that a handler of its finish can tell a
// deliberate abort from a network failure.
const char* const OAuthNetworkAccessManager::s_cancelledProperty = "zorOAuthCancelled";

OAuthNetworkAccessManager::OAuthNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent), m_sslConfiguration(QSslConfiguration::defaultConfiguration())
{
    m_sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

OAuthNetworkAccessManager::~OAuthNetworkAccessManager() = default;

// Starts from Qt's default configuration each time, so a call replaces the earlier options instead
// of adding to them. If the CA file gives no certificate the result is false, yet the rest is
// applied with the system's authorities; error may be null.
bool OAuthNetworkAccessManager::setTlsOptions(const QString& caFile, bool insecureSkipVerification,
                                              QString* error)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    bool ok = true;
    if (!caFile.isEmpty())
    {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
        {
            ok = false;
            if (error)
                *error =
                    QStringLiteral("The CA file %1 cannot be read or holds no PEM certificate").arg(caFile);
        }
        authorities += extra;
    }
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(insecureSkipVerification ? QSslSocket::VerifyNone
                                                             : QSslSocket::VerifyPeer);
    m_sslConfiguration = configuration;
    m_insecure = insecureSkipVerification;
    m_caFile = caFile;
    return ok;
}

Zor::LogObject* OAuthNetworkAccessManager::logObject()
{
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("OAuth")));
    return m_logger.ptr();
}

// Returns the number of replies aborted. An empty URL matches every running one, and a trailing
// slash is ignored, so "/token" and "/token/" count as equal.
int OAuthNetworkAccessManager::cancelRequests(const QUrl& url)
{
    int cancelled = 0;
    // Iterates over a copy: abort emits finished synchronously, and a slot that starts a request
    // would change m_running in createRequest during the loop.
    const QList<QPointer<QNetworkReply>> running = m_running;
    for (const QPointer<QNetworkReply>& reply : running)
    {
        // The QPointer turns null when a reply is deleted, which a slot may do while this loop
        // runs.
        if (!reply || reply->isFinished())
            continue;
        if (!url.isEmpty() && reply->request().url().adjusted(QUrl::StripTrailingSlash) !=
                                  url.adjusted(QUrl::StripTrailingSlash))
            continue;
        // Must precede abort, because the finished handlers run inside it and read the property.
        reply->setProperty(s_cancelledProperty, true);
        reply->abort();
        ++cancelled;
    }
    return cancelled;
}

QNetworkReply* OAuthNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& original,
                                                        QIODevice* outgoingData)
{
    QNetworkRequest request(original);
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
    {
        request.setSslConfiguration(m_sslConfiguration);
        if (m_insecure)
            LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "TLS server verification is switched off (Connection/InsecureSkipTlsVerification): "
                   "the certificate and host name of "
                << request.url().host() << " are not checked";
    }
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    // Finished and deleted replies are dropped on each new request, which keeps the list from
    // growing with the number of requests made.
    m_running.removeIf([](const QPointer<QNetworkReply>& entry)
                       { return entry.isNull() || entry->isFinished(); });
    m_running.append(QPointer<QNetworkReply>(reply));
    return reply;
}

} // namespace Zor::Vyr
