#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Zor::Vyr
{

// Asks the partner cloud platform for the recording system's address: one HTTPS GET to
// "https://<server>/spabackend/GetZorUrlDC" with the access token, answered by a JSON object
// whose "ZorAddress" names the address. The server's certificate and host name are checked.
class DravinGetZorServer : public QObject
{
    Q_OBJECT

public:
    // The default time the platform has to answer.
    static constexpr int s_nDefaultTimeoutMs = 30000;

    // Sends the request at once over the manager (not owned).
    DravinGetZorServer(const QString& server, const QString& accessToken, QNetworkAccessManager* manager,
                       QObject* parent = nullptr, int timeoutMs = s_nDefaultTimeoutMs);
    // A request still running is aborted.
    ~DravinGetZorServer() override;

    // The lookup's host is the configured platform domain or a host below it ("x.<domain>");
    // never with "portal" in it. An empty domain matches nothing.
    static bool isPlatformHost(const QString& server, const QString& domain);

    const QUrl& requestUrl() const { return m_url; }

signals:
    void getServerFinished(bool succeeded, const QString& server, const QString& error);

private slots:
    void replyTimeOut();
    void onFinished();

private:
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager* m_manager;
    QTimer* m_timer;
    QUrl m_url;
};

} // namespace Zor::Vyr
