#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>

#include <QAbstractOAuth>
#include <QOAuth2AuthorizationCodeFlow>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QNetworkReply;

namespace Zor::Vyr
{

class MyQOAuthHttpServerReplyHandler;
class OAuthNetworkAccessManager;

// The OAuth 2 client of both programs: the authorization-code flow of Qt's network
// authorization module with a loopback reply handler, a reply time-out and logging in which no
// token, code or secret appears. The configuration program gets the first tokens through the
// browser (onGrant); the export service only refreshes them (onRefreshAccessToken). Each request
// reports one outcome by signal: granted or errorOccured.
class OAuth : public QObject
{
    Q_OBJECT

public:
    // The flow, with the protected parts the client needs made reachable.
    class MyOAuth2AuthorizationCodeFlow : public QOAuth2AuthorizationCodeFlow
    {
    public:
        using QOAuth2AuthorizationCodeFlow::buildAuthenticateUrl;
        using QOAuth2AuthorizationCodeFlow::QOAuth2AuthorizationCodeFlow;
        using QOAuth2AuthorizationCodeFlow::setStatus;
    };

    // Opens the authorization page for the user; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl& url)>;

    // Reply time-out in milliseconds.
    static constexpr int s_nDefaultTimeoutMs = 10000;

    // A client over the manager (null: one of its own, a child of the client).
    explicit OAuth(OAuthNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    // A client with its settings (the configuration program): the URLs are read tolerantly; an
    // empty secret or scope is not set at all.
    OAuth(const QString& authorizationUrl, const QString& accessTokenUrl, const QString& clientId,
          const QString& clientSecret, const QString& scope, QObject* parent = nullptr);
    ~OAuth() override;

    // The flow: the caller sets its URLs, client id, secret, scope and refresh token and reads
    // token, refreshToken and expirationAt after granted.
    MyOAuth2AuthorizationCodeFlow* codeFlow() const { return m_codeFlow; }
    // The manager the flow works over.
    OAuthNetworkAccessManager* networkAccessManager() const { return m_manager; }
    // The loopback listener of the grant.
    MyQOAuthHttpServerReplyHandler* replyHandler() const { return m_replyHandler; }

    // Server checks of the token endpoint (see OAuthNetworkAccessManager::setTlsOptions); a CA file
    // that cannot be used is logged.
    void setTlsOptions(const QString& caFile, bool insecureSkipVerification);
    // What opens the authorization page (the configuration program: the desktop's browser). Without
    // one a grant ends in an error at once.
    void setBrowserOpener(BrowserOpener opener);
    // The reply time-out (ms).
    void setTimeout(int milliseconds) { m_nTimeoutMs = milliseconds; }
    int timeout() const { return m_nTimeoutMs; }
    // True when the last request ended with a grant.
    bool isGranted() const { return m_bGranted; }

    // The "OAuth" logger, found or created on first use.
    virtual Zor::LogObject* logObject();

signals:
    // The flow has obtained a token (once per request).
    void granted();
    // The request failed (once per request).
    void errorOccured(QString error, QString errorDescription, QUrl uri);
    // The flow's status changed.
    void statusChanged(QAbstractOAuth::Status status);

public slots:
    // Starts the first grant through the browser; the loopback listener opens for it.
    void onGrant();
    // Asks the token endpoint for a new access token with the flow's refresh token.
    void onRefreshAccessToken();

private slots:
    void onStatusChanged(QAbstractOAuth::Status status);
    void onError(const QString& error, const QString& errorDescription, const QUrl& uri);
    void onAuthorizationCallbackReceived(const QVariantMap& data);
    void onGranted();
    void onReceivedReply(QNetworkReply* reply);
    void onTimeout();

private:
    void setUp();
    void openBrowser(const QUrl& url);
    // The access-token URL may carry the client secret and the tokens: only over HTTPS, or over
    // plain HTTP to this machine.
    bool isTokenUrlAcceptable() const;
    // The secrets the client holds, masked wherever a server's text repeats them.
    QStringList knownSecrets() const;

    Zor::IRefObject<Zor::LogObject> m_logger;
    int m_nTimeoutMs = s_nDefaultTimeoutMs;
    OAuthNetworkAccessManager* m_manager;
    MyOAuth2AuthorizationCodeFlow* m_codeFlow;
    MyQOAuthHttpServerReplyHandler* m_replyHandler = nullptr;
    bool m_bGranted = false;
    bool m_bNotifyResult = true;
    // The last status reported by statusChanged.
    QAbstractOAuth::Status m_reportedStatus = QAbstractOAuth::Status::NotAuthenticated;
    QTimer m_timeoutTimer;
    BrowserOpener m_browserOpener;
};

} // namespace Zor::Vyr
