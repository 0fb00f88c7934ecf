/*
 * Performs one HTTPS lookup per object: the constructor sends the GET and arms a single-shot
 * timer, and the result comes back through getServerFinished. Timeout, network error, redirect and
 * answer all meet in onFinished, since the timeout only aborts the reply and an aborted reply
 * still emits finished. m_reply marks the request as open and is cleared before anything is
 * reported.
 */
#include "connect/DravinGetZorServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace Zor::Vyr
{

DravinGetZorServer::DravinGetZorServer(const QString& server, const QString& accessToken,
                                       QNetworkAccessManager* manager, QObject* parent, int timeoutMs)
    : QObject(parent), m_manager(manager), m_timer(new QTimer(this))
{
    m_url.setScheme(QStringLiteral("https"));
    m_url.setHost(server, QUrl::DecodedMode);
    m_url.setPath(QStringLiteral("/spabackend/GetZorUrlDC"));

    // The token goes only to a verified server: the request keeps its peer verification.
    QNetworkRequest request(m_url);
    request.setRawHeader("Authorization", accessToken.toLocal8Bit());
    // A redirect is reported, never followed (it would take the token elsewhere).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);

    connect(m_timer, &QTimer::timeout, this, &DravinGetZorServer::replyTimeOut);
    m_timer->setSingleShot(true);
    m_timer->start(timeoutMs);
    connect(m_reply, &QNetworkReply::finished, this, &DravinGetZorServer::onFinished);
}

DravinGetZorServer::~DravinGetZorServer()
{
    if (m_reply)
    {
        // abort() emits finished at once, so without this disconnect the destructor would run
        // onFinished and report a failure.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool DravinGetZorServer::isPlatformHost(const QString& server, const QString& domain)
{
    const QString host = server.trimmed().toLower();
    const QString platform = domain.trimmed().toLower();
    if (platform.isEmpty() || host.contains(QLatin1String("portal")))
        return false;
    // The added dot keeps to whole labels: for "cloud.test", "a.cloud.test" matches and
    // "mycloud.test" does not.
    return host == platform || host.endsWith(QLatin1Char('.') + platform);
}

void DravinGetZorServer::replyTimeOut()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void DravinGetZorServer::onFinished()
{
    m_timer->stop();
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Not a plain delete, as this slot runs inside the reply's own signal.
    reply->deleteLater();
    m_reply = nullptr;
    const QString url = m_url.toString(QUrl::FullyEncoded);
    if (reply->error() != QNetworkReply::NoError)
    {
        emit getServerFinished(
            false, QString(),
            QStringLiteral("Get ZOR Server from %1 failed: %2").arg(url, reply->errorString()));
        return;
    }
    // Under the manual policy a redirect finishes without an error, so only the status tells.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308)
    {
        emit getServerFinished(false, QString(), QStringLiteral("Request of %1 was redirected").arg(url));
        return;
    }
    // Broken JSON, a missing key or a non-string value all give an empty address, still with
    // succeeded true.
    const QJsonValue address = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable()))
                                   .object()
                                   .value(QLatin1String("ZorAddress"));
    emit getServerFinished(true, address.isString() ? address.toString() : QString(), QString());
}

} // namespace Zor::Vyr
