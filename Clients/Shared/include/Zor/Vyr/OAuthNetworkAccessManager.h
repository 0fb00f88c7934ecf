#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace Zor::Vyr
{

// The network access manager of the OAuth client. Every HTTPS request it makes checks the
// server's certificate chain and host name against the system's certificate authorities plus
// those of a configured PEM file (the same settings as the web-service connection), since the
// flow creates its requests itself and cannot be given a TLS configuration per request. It also
// keeps the requests that are still running, so that one that timed out can be cancelled instead
// of holding a connection for ever.
class OAuthNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit OAuthNetworkAccessManager(QObject* parent = nullptr);
    ~OAuthNetworkAccessManager() override;

    // Trusts the system's certificate authorities plus those in the PEM file `caFile` (empty: the
    // system's only). With `insecureSkipVerification` the server is not checked at all (a warning
    // is logged for every request). False with the reason in `error` when the CA file cannot be
    // read or holds no certificate: the system's authorities alone are trusted then.
    bool setTlsOptions(const QString& caFile, bool insecureSkipVerification, QString* error = nullptr);

    // Cancels every unfinished request to the URL (every request for an empty URL); returns how
    // many were cancelled. Each cancelled reply carries the property s_cancelledProperty.
    int cancelRequests(const QUrl& url = QUrl());
    // The name of the property set on a reply that cancelRequests cancelled.
    static const char* const s_cancelledProperty;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    // The "OAuth" logger, found on first use.
    Zor::LogObject* logObject();

    Zor::IRefObject<Zor::LogObject> m_logger;
    QSslConfiguration m_sslConfiguration;
    bool m_insecure = false;
    QString m_caFile;
    QList<QPointer<QNetworkReply>> m_running;
};

} // namespace Zor::Vyr
