// The main window's start-up login and connection tests.

#include "window/FerrowConfigGUI.h"

#include "config/GuiSettings.h"
#include "connect/LoginDialog.h"
#include "connect/ReplayClient.h"
#include "connect/WebServiceCall.h"
#include "connect/ZorWebService.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/OAuth.h>

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace Zor::Vyr
{

// Feeds the connection fields of the settings pages into a start-up login dialog and into tests of
// the web service, the replay server and the OAuth grant. The login fills its dialog from the
// pages or the saved settings and, once accepted, copies the values back and records them as login
// values rather than edits. The button-driven tests run asynchronously: they keep their worker
// object in a member, open a shared wait whose cancel callback destroys that worker, and close the
// wait before showing a result. A granted OAuth login, at start-up or in a test, also stores its
// tokens and saves the configuration.
WebServiceOptions FerrowConfigGUI::webServiceOptions() const
{
    WebServiceOptions options;
    options.tls.caFile = m_tlsCaFileField->text().toStdString();
    options.tls.insecureSkipVerification = m_insecureSkipTlsVerification;
    options.connectTimeout = m_connectTimeout->value();
    options.sendTimeout = m_sendTimeout->value();
    options.receiveTimeout = m_receiveTimeout->value();
    return options;
}

// Combines the web service options of the page with three values that exist only in the GUI
// settings. The login dialog takes the whole set, while the OAuth test reads just the grant limit
// from it.
LoginOptions FerrowConfigGUI::loginOptions() const
{
    LoginOptions options;
    options.webService = webServiceOptions();
    const QSettings& settings = guiSettings();
    options.partnerCloudDomain =
        settings.value(QStringLiteral("Login/PartnerCloudDomain"), QString()).toString();
    // The defaults, 30000 ms (30 seconds) here and 300000 ms (5 minutes) for the grant, apply only
    // when the key is absent. An entry that is present but not a number becomes 0 through toInt().
    options.lookupTimeoutMs = settings.value(QStringLiteral("Login/ServerLookupTimeoutMs"), 30000).toInt();
    options.grantTimeoutMs = settings.value(QStringLiteral("Login/OAuthGrantTimeoutMs"), 300000).toInt();
    return options;
}

// Runs modally and either ends with loginDone set or schedules the window to close. The order
// matters: fill the dialog, execute it, copy the result to the pages, take the snapshot of login
// values, then save or reload.
void FerrowConfigGUI::startUpLogin()
{
    auto dialog = std::make_unique<LoginDialog>(
        nullptr, labelText(QStringLiteral("dialogHeadlineFRWConfigurationLogin")),
        QStringLiteral("LoginDialog"));
    dialog->setOptions(loginOptions());

    const bool savedOAuth = savedSettings.contains(QStringLiteral("OAuthUseOAuth")) &&
                            savedSettings.value(QStringLiteral("OAuthUseOAuth")).toBool();
    // Pairs each OAuth field of the dialog with its counterpart on the page, so one table serves
    // both directions: filling before the dialog runs and copying back after it. The first
    // pointers belong to the dialog and are usable only while it exists.
    const std::pair<QLineEdit*, QLineEdit*> oauthFields[] = {
        {dialog->oauthAuthorizationUrl(), m_oauthAuthorizationUrl},
        {dialog->oauthAccessTokenUrl(), m_oauthAccessTokenUrl},
        {dialog->oauthClientId(), m_oauthClientId},
        {dialog->oauthClientSecret(), m_oauthClientSecret},
        {dialog->oauthScope(), m_oauthScope},
    };
    // Saved OAuth values are used only when the saved settings turn OAuth on and the page does
    // not. They are looked up by the object name of the page field, which is also its settings
    // key. In all other cases the page is the source, even if OAuth is off there.
    if (savedOAuth && !m_oauthUseOAuth->isChecked())
    {
        dialog->useOAuth()->setChecked(true);
        for (const auto& [field, pageField] : oauthFields)
            field->setText(savedSettings.value(pageField->objectName()).toString());
    }
    else
    {
        dialog->useOAuth()->setChecked(m_oauthUseOAuth->isChecked());
        for (const auto& [field, pageField] : oauthFields)
            field->setText(pageField->text());
    }
    // Server and port are taken from the same source as a pair. With an empty server on the page
    // and a saved one present, the saved port is used even if the page holds a port, so a host is
    // not combined with a port meant for another.
    if (savedSettings.contains(QStringLiteral("Server")) && m_server->text().isEmpty())
    {
        dialog->server()->setText(savedSettings.value(QStringLiteral("Server")).toString());
        dialog->port()->setText(savedSettings.value(QStringLiteral("Port")).toString());
    }
    else
    {
        dialog->server()->setText(m_server->text());
        dialog->port()->setText(m_port->text());
    }
    // The user the configuration names (the service's login); the password is always typed.
    dialog->username()->setText(m_username->text());
    dialog->tlsCaFile()->setText(m_tlsCaFileField->text());
    dialog->proxyServer()->setText(m_proxyServer->text());
    dialog->proxyPort()->setText(m_proxyPort->text());
    dialog->proxyUsername()->setText(m_proxyUsername->text());
    dialog->proxyPassword()->setText(m_proxyPassword->text());
    if (dialog->useOAuth()->isChecked())
        dialog->tabs()->setCurrentIndex(2);
    else
    {
        // The typing starts where something is missing: the user name or the password.
        for (QLineEdit* field : {dialog->server(), dialog->port(), dialog->username(), dialog->password()})
        {
            // The first empty field in list order wins, and the password ends the search whether
            // or not it is empty. With server and port filled and no user name, the focus goes to
            // the user name; with all three filled, it goes to the password.
            if (field->text().isEmpty() || field == dialog->password())
            {
                field->setFocus();
                break;
            }
        }
    }

    if (dialog->exec() != QDialog::Accepted)
    {
        // The program cannot be used without a login: it ends once the event loop runs.
        QTimer::singleShot(0, this, &FerrowConfigGUI::close);
        return;
    }

    // Reached only after an accepted dialog, so a cancelled login leaves the page fields as they
    // were.
    m_server->setText(dialog->server()->text());
    m_port->setText(dialog->port()->text());
    m_username->setText(dialog->username()->text());
    m_password->setText(dialog->password()->text());
    m_tlsCaFileField->setText(dialog->tlsCaFile()->text());
    m_proxyServer->setText(dialog->proxyServer()->text());
    m_proxyPort->setText(dialog->proxyPort()->text());
    m_proxyUsername->setText(dialog->proxyUsername()->text());
    m_proxyPassword->setText(dialog->proxyPassword()->text());
    m_oauthUseOAuth->setChecked(dialog->useOAuth()->isChecked());
    for (const auto& [field, pageField] : oauthFields)
        pageField->setText(field->text());
    // What the login used is no edit of the pages: the apply settings button stays as the file
    // left it, and the next save stores the login with whatever is edited.
    const QWidget* loginFields[] = {m_server,
                                    m_port,
                                    m_tlsCaFileField,
                                    m_username,
                                    m_password,
                                    m_proxyServer,
                                    m_proxyPort,
                                    m_proxyUsername,
                                    m_proxyPassword,
                                    m_oauthUseOAuth,
                                    m_oauthAuthorizationUrl,
                                    m_oauthAccessTokenUrl,
                                    m_oauthClientId,
                                    m_oauthClientSecret,
                                    m_oauthScope};
    // The snapshot is read from currentSettings, so it has to follow the copying above. Keys are
    // the object names of the widgets, and a field without an entry in currentSettings is left out
    // instead of being stored as an invalid value. Clearing first drops what an earlier login
    // recorded.
    m_loginSettings.clear();
    for (const QWidget* field : loginFields)
        if (currentSettings.contains(field->objectName()))
            m_loginSettings.insert(field->objectName(), currentSettings.value(field->objectName()));
    m_savedAtLogin = savedSettings;
    emit settingsChanged();
    if (dialog->useOAuth()->isChecked())
    {
        // The client comes from the dialog, so its tokens are taken while the dialog is still
        // alive, and they are handed over before the save. A login with user name and password
        // saves nothing at this point.
        storeGrantedTokens(dialog->oauthClient());
        saveConfiguration(false, Zor::Section());
    }
    loginDone = true;
    if (configurationMissing)
    {
        loadConfiguration(true);
        // That reading took the saved values as the edited ones; the page still holds the login.
        for (QWidget* field : std::initializer_list<QWidget*>{
                 m_server, m_port, m_tlsCaFileField, m_username, m_password, m_proxyServer, m_proxyPort,
                 m_proxyUsername, m_proxyPassword, m_oauthUseOAuth, m_oauthAuthorizationUrl,
                 m_oauthAccessTokenUrl, m_oauthClientId, m_oauthClientSecret, m_oauthScope})
        {
            // Only keys that the reload produced are overwritten, each with the value its widget
            // shows now. The second settingsChanged() is needed because the map has changed since
            // the first one.
            if (currentSettings.contains(field->objectName()))
                currentSettings.insert(field->objectName(), settingWidgetValue(field->objectName()));
        }
        emit settingsChanged();
    }
}

// Takes over the access token, the refresh token and the expiry of a finished grant. A null client
// is accepted and leaves the stored tokens untouched.
void FerrowConfigGUI::storeGrantedTokens(const OAuth* client)
{
    if (!client)
        return;
    // The expiry is worked out against the current time in UTC, so the local time zone has no
    // influence, and it is passed on as decimal text.
    const qint64 expiry =
        grantedTokenExpiry(client->codeFlow()->expirationAt(), QDateTime::currentDateTimeUtc());
    setGrantedTokens(client->codeFlow()->token(), client->codeFlow()->refreshToken(),
                     QString::number(expiry));
}

// Copies the page into a plain value, so a call that runs later works with the fields as they were
// when the test began. A port that is empty or not a number turns into 0; nothing is checked here,
// which is why the button handlers ask connectionInputError() first.
WebServiceRequest FerrowConfigGUI::webServiceRequest() const
{
    WebServiceRequest request;
    request.username = m_username->text();
    request.password = m_password->text();
    request.server = m_server->text();
    request.port = m_port->text().toInt();
    request.options = webServiceOptions();
    request.proxyHost = m_proxyServer->text();
    request.proxyPort = static_cast<int>(m_proxyPort->text().toUInt());
    request.proxyUser = m_proxyUsername->text();
    request.proxyPassword = m_proxyPassword->text();
    return request;
}

// An empty result means the addresses can be used; otherwise the text is the reason shown to the
// user.
QString FerrowConfigGUI::connectionInputError() const
{
    return ZorWebService::inputError(m_server->text(), m_port->text(), m_proxyServer->text(),
                                     m_proxyPort->text());
}

// Makes the call directly and returns only when it is done, unlike the button handler, which uses
// WebServiceCall.
bool FerrowConfigGUI::testWebServiceConnection(QString& error)
{
    const WebServiceRequest request = webServiceRequest();
    ZorWebService webService(request.username, request.password, request.server, request.port,
                             request.options);
    webService.setProxy(request.proxyHost, request.proxyPort, request.proxyUser, request.proxyPassword);
    // The test is skipped when the context is not ready. The error is read afterwards in either
    // case, so it covers both a failed set-up and a failed call.
    const bool succeeded = webService.isContextReady() && webService.testWebService();
    error = webService.lastError();
    return succeeded;
}

// Fetches the licence id synchronously. If the context is not ready, licenseId keeps the value the
// caller gave it, and no error is reported.
void FerrowConfigGUI::requestUserConfiguration(QString& licenseId)
{
    const WebServiceRequest request = webServiceRequest();
    ZorWebService webService(request.username, request.password, request.server, request.port,
                             request.options);
    webService.setProxy(request.proxyHost, request.proxyPort, request.proxyUser, request.proxyPassword);
    if (webService.isContextReady())
        webService.getUserConfiguration(licenseId);
}

bool FerrowConfigGUI::isTestWaiting() const
{
    return !m_connectionWait.isNull();
}

void FerrowConfigGUI::startWaiting(const QString& what, std::function<void()> cancelled)
{
    // Cancel, Escape and the close button all end the wait.
    openConnectionWait(m_connectionWait, this, what, std::move(cancelled));
}

void FerrowConfigGUI::endWaiting()
{
    endConnectionWait(m_connectionWait, this);
}

void FerrowConfigGUI::onTestServerConnection()
{
    const QString inputError = connectionInputError();
    if (!inputError.isEmpty())
    {
        MessageBox::warning(
            this, applicationTitle(),
            withArgument(labelText(QStringLiteral("messageFRWConfigurationConnectionNotTried")), inputError));
        return;
    }
    // The call runs beside the window; its answer comes back here.
    delete m_webServiceCall;
    // The handler captures this pointer itself, so it disposes of the call that answered, whatever
    // the member points to by then.
    auto* call = new WebServiceCall(webServiceRequest(), this);
    m_webServiceCall = call;
    connect(call, &WebServiceCall::finished, this,
            [this, call](const WebServiceResult& result)
            {
                endWaiting();
                // The handler runs inside a signal of the call, so the object may only be deleted
                // once control is back in the event loop.
                call->deleteLater();
                if (result.succeeded)
                    MessageBox::information(
                        this, applicationTitle(),
                        labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
                else
                    MessageBox::warning(
                        this, applicationTitle(),
                        withArgument(labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")),
                                     result.errorText()));
            });
    startWaiting(m_server->text() + QLatin1Char(':') + m_port->text(),
                 [this]
                 {
                     // Deleting the call also removes its connection, so no result box can appear
                     // after a cancel.
                     delete m_webServiceCall;
                     m_webServiceCall = nullptr;
                 });
    // Started last, so that the handler and the wait are in place before an answer can arrive.
    call->start();
}

// Works in two stages under one wait: the web service is asked for the licence id, then the replay
// client logs in with it. onRSLoggedIn() closes the wait and reports the outcome.
void FerrowConfigGUI::onTestRServerConnection()
{
    // The earlier client goes with the next turn of the event loop; it reports nothing more.
    if (m_replayClient)
        m_replayClient->disconnect(this);
    m_replayClient.reset();
    // An earlier call still under way would otherwise start a replay client of its own when it
    // answered.
    delete m_webServiceCall;
    const auto startReplayClient = [this](const QString& licenseId)
    {
        // The deleter is deleteLater, because the pointer may be reset while the client is still
        // emitting a signal. Address, port and CA file are read when this lambda runs, which can
        // be after the web service has answered.
        m_replayClient = QSharedPointer<ReplayClient>(
            new ReplayClient(m_replayServerIP->text(), licenseId, m_replayServerPort->text().toInt(),
                             ReplayTestOptions::fromServiceSettings(m_tlsCaFileField->text())),
            &QObject::deleteLater);
        connect(m_replayClient.data(), &ReplayClient::loggedIn, this, &FerrowConfigGUI::onRSLoggedIn);
        m_replayClient->open();
    };
    startWaiting(m_replayServerIP->text() + QLatin1Char(':') + m_replayServerPort->text(),
                 [this]
                 {
                     // The cancel can come in either stage, so it clears both the call and the
                     // client.
                     delete m_webServiceCall;
                     m_webServiceCall = nullptr;
                     if (m_replayClient)
                         m_replayClient->disconnect(this);
                     m_replayClient.reset();
                 });
    // The licence id comes from the web service; without a usable address the login goes without it.
    if (!connectionInputError().isEmpty())
    {
        startReplayClient(QString());
        return;
    }
    WebServiceRequest request = webServiceRequest();
    request.operation = WebServiceRequest::Operation::UserConfiguration;
    auto* call = new WebServiceCall(request, this);
    m_webServiceCall = call;
    connect(call, &WebServiceCall::finished, this,
            [call, startReplayClient](const WebServiceResult& result)
            {
                call->deleteLater();
                // A failed lookup is not reported and does not end the test: the login goes on
                // with an empty licence id. The wait stays open here because the second stage
                // still needs it.
                startReplayClient(result.succeeded ? result.licenseId : QString());
            });
    call->start();
}

void FerrowConfigGUI::onRSLoggedIn(bool loggedIn)
{
    endWaiting();
    // The cast gives null when the slot was not invoked by a ReplayClient signal; the failure
    // message then carries an empty reason.
    const auto* client = qobject_cast<const ReplayClient*>(sender());
    if (loggedIn)
        MessageBox::information(this, applicationTitle(),
                                labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
    else
        MessageBox::warning(this, applicationTitle(),
                            withArgument(labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")),
                                         client ? client->errorText() : QString()));
}

void FerrowConfigGUI::onTestOAuthConnection()
{
    // An earlier attempt is dropped together with its timer and connections, so it cannot report
    // into the new one.
    delete m_oauthClient;
    m_oauthClient =
        new OAuth(m_oauthAuthorizationUrl->text(), m_oauthAccessTokenUrl->text(), m_oauthClientId->text(),
                  m_oauthClientSecret->text(), m_oauthScope->text(), this);
    prepareBrowserGrant(m_oauthClient, m_tlsCaFileField->text(), m_insecureSkipTlsVerification);
    connect(m_oauthClient, &OAuth::granted, this, &FerrowConfigGUI::onOAuthGranted);
    connect(m_oauthClient, &OAuth::errorOccured, this,
            [this](const QString& error, const QString& description, const QUrl&)
            {
                endWaiting();
                MessageBox::warning(
                    this, applicationTitle(),
                    withArgument(labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")),
                                 description.isEmpty() ? error : error + QStringLiteral(": ") + description));
            });
    // Queued, so the grant begins only after this function has returned and the limit and the wait
    // exist. If the client is deleted before that, the pending call is discarded with it.
    QMetaObject::invokeMethod(m_oauthClient, "onGrant", Qt::QueuedConnection);
    // A browser that never comes back ends the attempt at the limit; its listener closes with it.
    auto* limit = new QTimer(m_oauthClient);
    limit->setSingleShot(true);
    connect(m_oauthClient, &OAuth::granted, limit, &QTimer::stop);
    connect(m_oauthClient, &OAuth::errorOccured, limit, &QTimer::stop);
    connect(limit, &QTimer::timeout, this,
            [this]
            {
                endWaiting();
                // The timer that is emitting is a child of the client, so deleting the client
                // directly would destroy the sender in the middle of its own signal.
                m_oauthClient->deleteLater();
                m_oauthClient = nullptr;
                MessageBox::warning(
                    this, applicationTitle(),
                    withArgument(labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")),
                                 QStringLiteral("timeout: the browser login did not finish in time")));
            });
    // The limit is read from the settings at the start of each test, so a changed value applies to
    // the next attempt.
    limit->start(loginOptions().grantTimeoutMs);
    // Cancel ends the attempt: an abandoned grant can never report.
    startWaiting(QUrl(m_oauthAuthorizationUrl->text()).host(),
                 [this]
                 {
                     delete m_oauthClient;
                     m_oauthClient = nullptr;
                 });
}

void FerrowConfigGUI::onChooseTlsCaFile()
{
    const QString path = FileDialog::getOpenFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationChooseTlsCaFile")),
        m_tlsCaFileField->text(), QStringLiteral("PEM (*.pem *.crt *.cer);;* (*)"));
    // A cancelled file dialog returns an empty path, and the previous file then stays in the
    // field.
    if (!path.isEmpty())
        m_tlsCaFileField->setText(path);
}

// A successful test also changes the configuration: the tokens are stored and saved by the same
// calls as after an OAuth login at start-up.
void FerrowConfigGUI::onOAuthGranted()
{
    endWaiting();
    MessageBox::information(this, applicationTitle(),
                            labelText(QStringLiteral("messageFRWConfigurationAuthenticationSucceeded")));
    storeGrantedTokens(m_oauthClient);
    saveConfiguration(false, Zor::Section());
}

// Keeps the state and rewrites the status text. The server name is the one in the field at this
// moment, which may already differ from the saved one.
void FerrowConfigGUI::onConnectionStatusChanged(bool connectionStatus_)
{
    connectionStatus = connectionStatus_;
    const QString key = connectionStatus ? QStringLiteral("labelFRWConfigurationServerStatusConnected")
                                         : QStringLiteral("labelFRWConfigurationServerStatusDisconnected");
    m_connectionStatus->setText(withArgument(labelText(key), m_server->text()));
}

} // namespace Zor::Vyr
