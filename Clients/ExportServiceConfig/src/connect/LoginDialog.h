#pragma once

#include "connect/ZorWebService.h"
#include "widgets/Dialog.h"

#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QTabWidget;
class QTimer;
class QDateTime;

namespace Zor::Vyr
{

class ConnectionWait;
class DravinGetZorServer;
class OAuth;
class WebServiceCall;
struct WebServiceResult;

// What the login needs besides its fields: how to reach the web service, the partner cloud
// platform's domain and the limits of the browser grant and of the server lookup.
struct LoginOptions
{
    WebServiceOptions webService;
    // Hosts of this domain (or the domain itself) have their recording system looked up; empty:
    // no lookup.
    QString partnerCloudDomain;
    int lookupTimeoutMs = 30000;
    // How long the browser login may take before the attempt fails.
    int grantTimeoutMs = 300000;
};

// The start-up login to the recording system: server, credentials, proxy and OAuth on three
// pages. Connect tests the login at once and accepts only when the web service took it.
class LoginDialog : public Dialog
{
    Q_OBJECT

public:
    LoginDialog(QWidget* parent, const QString& title, const QString& settingsName);
    ~LoginDialog() override;

    void setOptions(const LoginOptions& options) { m_options = options; }

    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* server() const { return m_server; }
    QLineEdit* port() const { return m_port; }
    QLineEdit* username() const { return m_username; }
    QLineEdit* password() const { return m_password; }
    // Connection/TlsCaFile: further certificate authorities of the recording system.
    QLineEdit* tlsCaFile() const { return m_tlsCaFile; }
    QLineEdit* proxyServer() const { return m_proxyServer; }
    QLineEdit* proxyPort() const { return m_proxyPort; }
    QLineEdit* proxyUsername() const { return m_proxyUsername; }
    QLineEdit* proxyPassword() const { return m_proxyPassword; }
    QCheckBox* useOAuth() const { return m_useOAuth; }
    QLineEdit* oauthAuthorizationUrl() const { return m_oauthAuthorizationUrl; }
    QLineEdit* oauthAccessTokenUrl() const { return m_oauthAccessTokenUrl; }
    QLineEdit* oauthClientId() const { return m_oauthClientId; }
    QLineEdit* oauthClientSecret() const { return m_oauthClientSecret; }
    QLineEdit* oauthScope() const { return m_oauthScope; }
    // The OAuth client of the last attempt (its tokens after a grant); null without one.
    OAuth* oauthClient() const { return m_oauthClient; }
    // True while a connect waits for the web service.
    bool isWaiting() const;

public slots:
    void onOK() override;
    void onGranted();
    void onGetServerFinished(bool succeeded, const QString& server, const QString& error);

private slots:
    void onOAuthError(const QString& error, const QString& errorDescription);
    void onGrantTimeout();
    void onChooseTlsCaFile();

private:
    void testConnection();
    // Tests the login beside the dialog (with the token when one is given); the dialog shows
    // that it waits, and Cancel ends the wait.
    void startTest(const QString& bearerToken);
    void onTestFinished(const WebServiceResult& result);
    // Shows that the dialog waits, with Cancel (which runs `cancelled`).
    void showWait(const QString& what, std::function<void()> cancelled);
    void endWaiting();
    // The options with the dialog's own file of authorities.
    WebServiceOptions webServiceOptions() const;
    // A failure box: the connection failed (or, with that key, was not tried) for the reason.
    void showFailure(const QString& text, const char* messageKey = "messageFRWConfigurationConnectionFailed");
    void dropOAuthClient();
    QLineEdit* addField(QWidget* page, int row, const QString& labelKey, const QString& name,
                        bool secret = false);

    LoginOptions m_options;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_tlsCaFile = nullptr;
    QLineEdit* m_proxyServer = nullptr;
    QLineEdit* m_proxyPort = nullptr;
    QLineEdit* m_proxyUsername = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
    QCheckBox* m_useOAuth = nullptr;
    QLineEdit* m_oauthAuthorizationUrl = nullptr;
    QLineEdit* m_oauthAccessTokenUrl = nullptr;
    QLineEdit* m_oauthClientId = nullptr;
    QLineEdit* m_oauthClientSecret = nullptr;
    QLineEdit* m_oauthScope = nullptr;
    QTimer* m_grantTimer = nullptr;

    OAuth* m_oauthClient = nullptr;
    QPointer<DravinGetZorServer> m_serverLookup;
    QPointer<WebServiceCall> m_call;
    QPointer<ConnectionWait> m_wait;
};

// Sets up a client for a browser grant of the configuration program: the server checks, the
// desktop's browser, and no "scope" parameter at all when no scope is configured (the flow would
// send an empty one).
void prepareBrowserGrant(OAuth* client, const QString& caFile, bool insecureSkipVerification);

// The expiry to store for a granted token, in milliseconds since 1970 (UTC): the flow's when it
// lies more than 10 seconds ahead, else now plus one hour.
qint64 grantedTokenExpiry(const QDateTime& expirationAt, const QDateTime& nowUtc);

} // namespace Zor::Vyr
