/*
 * Runs a login attempt as a chain of asynchronous steps that starts in onOK. Without OAuth it goes
 * straight to startTest; with OAuth the browser grant comes first, then, for hosts of the partner
 * platform, a lookup that replaces the server field, and then startTest with the token. Each
 * failing step ends the wait before it shows its message, and the dialog keeps its values for
 * another attempt. m_oauthClient, m_serverLookup and m_call hold the objects behind these steps,
 * and cancelling works by deleting them.
 */
#include "connect/LoginDialog.h"

#include "connect/DravinGetZorServer.h"
#include "connect/WebServiceCall.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/OAuth.h>
#include <Zor/Vyr/OAuthNetworkAccessManager.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace Zor::Vyr
{

// Has to run before the grant starts, because the flow uses these settings while it builds its
// requests.
void prepareBrowserGrant(OAuth* client, const QString& caFile, bool insecureSkipVerification)
{
    client->setTlsOptions(caFile, insecureSkipVerification);
    client->setBrowserOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    client->codeFlow()->setModifyParametersFunction(
        [](QAbstractOAuth::Stage, QMultiMap<QString, QVariant>* parameters)
        {
            // The stage is ignored, so the rule holds for every request of the flow; a scope with
            // text in it passes unchanged.
            if (parameters->contains(QStringLiteral("scope")) &&
                parameters->value(QStringLiteral("scope")).toString().isEmpty())
                parameters->remove(QStringLiteral("scope"));
        });
}

qint64 grantedTokenExpiry(const QDateTime& expirationAt, const QDateTime& nowUtc)
{
    const qint64 now = nowUtc.toMSecsSinceEpoch();
    // With now at 1,000,000 ms, an expiry of 1,010,001 is kept, while 1,010,000 is not more than
    // 10 seconds ahead and gives 4,600,000 instead. An invalid time, as when the server named no
    // lifetime, takes the same fallback.
    if (expirationAt.isValid() && expirationAt.toMSecsSinceEpoch() - 10000 > now)
        return expirationAt.toMSecsSinceEpoch();
    return now + 3600 * 1000;
}

LoginDialog::LoginDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName), m_grantTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("LoginDialog"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("LoginTabs"));

    // The pages are made without a parent; addTab below hands them to the tab widget, which then
    // owns them.
    auto* serverPage = new QWidget();
    serverPage->setLayout(new QGridLayout());
    m_server =
        addField(serverPage, 0, QStringLiteral("labelFRWConfigurationServer"), QStringLiteral("Server"));
    m_port = addField(serverPage, 1, QStringLiteral("labelFRWConfigurationPort"), QStringLiteral("Port"));
    m_username =
        addField(serverPage, 2, QStringLiteral("labelFRWConfigurationUsername"), QStringLiteral("Username"));
    m_password = addField(serverPage, 3, QStringLiteral("labelFRWConfigurationPassword"),
                          QStringLiteral("Password"), true);
    m_tlsCaFile = addField(serverPage, 4, QStringLiteral("labelFRWConfigurationTlsCaFile"),
                           QStringLiteral("TlsCaFile"));
    auto* chooseTlsCaFile =
        new QPushButton(labelText(QStringLiteral("buttonFRWConfigurationChooseTlsCaFile")), serverPage);
    chooseTlsCaFile->setObjectName(QStringLiteral("ChooseTlsCaFile"));
    // Not the default button: Return still connects.
    chooseTlsCaFile->setAutoDefault(false);
    // Column 2 of row 4 puts the button beside the TlsCaFile field, as addField uses columns 0 and
    // 1. A change of that field's row has to be made here too.
    static_cast<QGridLayout*>(serverPage->layout())->addWidget(chooseTlsCaFile, 4, 2);
    connect(chooseTlsCaFile, &QPushButton::clicked, this, &LoginDialog::onChooseTlsCaFile);

    auto* proxyPage = new QWidget();
    proxyPage->setLayout(new QGridLayout());
    m_proxyServer = addField(proxyPage, 0, QStringLiteral("labelFRWConfigurationProxyServer"),
                             QStringLiteral("ProxyServer"));
    m_proxyPort =
        addField(proxyPage, 1, QStringLiteral("labelFRWConfigurationProxyPort"), QStringLiteral("ProxyPort"));
    m_proxyUsername = addField(proxyPage, 2, QStringLiteral("labelFRWConfigurationProxyUsername"),
                               QStringLiteral("ProxyUsername"));
    m_proxyPassword = addField(proxyPage, 3, QStringLiteral("labelFRWConfigurationProxyPassword"),
                               QStringLiteral("ProxyPassword"), true);

    auto* oauthPage = new QWidget();
    auto* oauthLayout = new QGridLayout(oauthPage);
    m_useOAuth = new QCheckBox(labelText(QStringLiteral("labelFRWConfigurationUseOAuth")), oauthPage);
    m_useOAuth->setObjectName(QStringLiteral("OAuthUseOAuth"));
    oauthLayout->addWidget(m_useOAuth, 0, 1);
    m_oauthAuthorizationUrl =
        addField(oauthPage, 1, QStringLiteral("labelFRWConfigurationOAuthAuthorizationUrl"),
                 QStringLiteral("OAuthAuthorizationUrl"));
    m_oauthAccessTokenUrl = addField(oauthPage, 2, QStringLiteral("labelFRWConfigurationOAuthAccessTokenUrl"),
                                     QStringLiteral("OAuthAccessTokenUrl"));
    m_oauthClientId = addField(oauthPage, 3, QStringLiteral("labelFRWConfigurationOAuthClientId"),
                               QStringLiteral("OAuthClientId"));
    m_oauthClientSecret = addField(oauthPage, 4, QStringLiteral("labelFRWConfigurationOAuthClientSecret"),
                                   QStringLiteral("OAuthClientSecret"), true);
    m_oauthScope = addField(oauthPage, 5, QStringLiteral("labelFRWConfigurationOAuthScope"),
                            QStringLiteral("OAuthScope"));

    m_tabs->addTab(serverPage, labelText(QStringLiteral("dialogHeadlineFRWConfigurationServerSettings")));
    m_tabs->addTab(proxyPage, labelText(QStringLiteral("dialogHeadlineFRWConfigurationProxySettings")));
    m_tabs->addTab(oauthPage, labelText(QStringLiteral("dialogHeadlineFRWConfigurationOAuthSettings")));
    m_contentLayout->addWidget(m_tabs, 0, 0);
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setText(labelText(QStringLiteral("buttonFRWConfigurationConnect")));

    m_grantTimer->setSingleShot(true);
    connect(m_grantTimer, &QTimer::timeout, this, &LoginDialog::onGrantTimeout);
    connectButtons();
}

// The grant timer and a running lookup are children of the dialog, so QObject's destructor removes
// them, and the lookup then aborts its own request.
LoginDialog::~LoginDialog()
{
    // A test still running reports nothing more; its thread ends on its own.
    delete m_call;
}

// Looks at m_call alone, so the browser grant and the server lookup that come before the test do
// not count as waiting.
bool LoginDialog::isWaiting() const
{
    return !m_call.isNull() && m_call->isRunning();
}

WebServiceOptions LoginDialog::webServiceOptions() const
{
    // Works on a copy: m_options keeps the authority file it was given, and the field's text
    // applies to this one request.
    WebServiceOptions options = m_options.webService;
    options.tls.caFile = m_tlsCaFile->text().toStdString();
    return options;
}

void LoginDialog::onChooseTlsCaFile()
{
    const QString path = FileDialog::getOpenFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationChooseTlsCaFile")), m_tlsCaFile->text(),
        QStringLiteral("PEM (*.pem *.crt *.cer);;* (*)"));
    // An empty path means that the chooser was cancelled; the file named so far then stays.
    if (!path.isEmpty())
        m_tlsCaFile->setText(path);
}

// Both ways of logging in end here, so the fields are checked at this point, after a lookup may
// have changed the server. An empty token selects the username and password.
void LoginDialog::startTest(const QString& bearerToken)
{
    const QString inputError = ZorWebService::inputError(m_server->text(), m_port->text(),
                                                         m_proxyServer->text(), m_proxyPort->text());
    if (!inputError.isEmpty())
    {
        // The OAuth path arrives with its wait still open, which has to end before the message
        // appears.
        endWaiting();
        showFailure(inputError, "messageFRWConfigurationConnectionNotTried");
        return;
    }
    // One call at a time: deleting the former one also cuts its connection to onTestFinished, so
    // an old result cannot be taken for the new one.
    delete m_call;
    WebServiceRequest request;
    // The request carries either the token or the username and password, never both.
    request.username = bearerToken.isEmpty() ? m_username->text() : QString();
    request.password = bearerToken.isEmpty() ? m_password->text() : QString();
    request.server = m_server->text();
    request.port = m_port->text().toInt();
    request.options = webServiceOptions();
    request.proxyHost = m_proxyServer->text();
    // Text that is empty or no number converts to 0, so a proxy port left blank is passed on as 0.
    request.proxyPort = static_cast<int>(m_proxyPort->text().toUInt());
    request.proxyUser = m_proxyUsername->text();
    request.proxyPassword = m_proxyPassword->text();
    request.bearerToken = bearerToken;
    m_call = new WebServiceCall(request, this);
    connect(m_call, &WebServiceCall::finished, this, &LoginDialog::onTestFinished);

    // The wait opens before start(), so even a call that ends quickly finds it there to close.
    // Cancelling deletes the call, m_call clears itself as a QPointer, and no result arrives any
    // more.
    showWait(m_server->text() + QLatin1Char(':') + m_port->text(), [this] { delete m_call; });
    m_call->start();
}

void LoginDialog::showWait(const QString& what, std::function<void()> cancelled)
{
    // Cancel, Escape and the close button end the wait; the dialog stays open with its values.
    openConnectionWait(m_wait, this, what, std::move(cancelled));
}

void LoginDialog::endWaiting()
{
    endConnectionWait(m_wait, this);
}

void LoginDialog::onTestFinished(const WebServiceResult& result)
{
    endWaiting();
    // This slot runs inside the call's own signal, so the call is deleted later; the pointer is
    // cleared now to let the next attempt start without it.
    if (m_call)
        m_call->deleteLater();
    m_call = nullptr;
    if (result.contextReady && result.succeeded)
    {
        // accept() has to come before close(): QDialog treats the closing of a dialog that is
        // still visible as a rejection.
        accept();
        close();
        return;
    }
    showFailure(result.errorText());
}

QLineEdit* LoginDialog::addField(QWidget* page, int row, const QString& labelKey, const QString& name,
                                 bool secret)
{
    // The cast is unchecked, so the page must have its QGridLayout before its first field is
    // added.
    auto* layout = static_cast<QGridLayout*>(page->layout());
    auto* label = new QLabel(labelText(labelKey), page);
    auto* field = new QLineEdit(page);
    field->setObjectName(name);
    // This only masks what is displayed; text() still returns the characters typed.
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    layout->addWidget(label, row, 0);
    layout->addWidget(field, row, 1);
    return field;
}

// messageKey selects the message through labelText, and text is put in as its argument, so a new
// kind of failure needs a key of its own and no new method.
void LoginDialog::showFailure(const QString& text, const char* messageKey)
{
    MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                        withArgument(labelText(QLatin1String(messageKey)), text));
}

// May be called with no attempt in progress, as onOK does: stopping an idle timer and deleting a
// null pointer do nothing.
void LoginDialog::dropOAuthClient()
{
    m_grantTimer->stop();
    // The lookup goes before the client because its request runs on the client's network manager.
    if (m_serverLookup)
        delete m_serverLookup;
    // Deleting it closes its listener: an abandoned grant can never report.
    delete m_oauthClient;
    // A plain pointer does not clear itself, and onGranted and testConnection rely on null to see
    // that the attempt was dropped.
    m_oauthClient = nullptr;
}

void LoginDialog::onOK()
{
    if (m_useOAuth->isChecked())
    {
        // Each attempt gets a new client, since the client takes the field values in its
        // constructor and they may have changed.
        dropOAuthClient();
        m_oauthClient =
            new OAuth(m_oauthAuthorizationUrl->text(), m_oauthAccessTokenUrl->text(), m_oauthClientId->text(),
                      m_oauthClientSecret->text(), m_oauthScope->text(), this);
        prepareBrowserGrant(m_oauthClient, m_tlsCaFile->text(),
                            m_options.webService.tls.insecureSkipVerification);
        connect(m_oauthClient, &OAuth::granted, this, &LoginDialog::onGranted);
        connect(m_oauthClient, &OAuth::errorOccured, this,
                [this](const QString& error, const QString& description, const QUrl&)
                { onOAuthError(error, description); });
        // Queued, so the browser login begins only once control is back in the event loop, after
        // the signals are connected. If the client is deleted before that, Qt discards the call.
        // The slot is found by name at run time, so renaming it would still compile here.
        QMetaObject::invokeMethod(m_oauthClient, "onGrant", Qt::QueuedConnection);
        // The browser may never come back: the attempt ends, and its listener closes, at the limit.
        m_grantTimer->start(m_options.grantTimeoutMs);
        // Cancel ends the attempt: an abandoned grant can never report.
        showWait(QUrl(m_oauthAuthorizationUrl->text()).host(), [this] { dropOAuthClient(); });
        return;
    }

    startTest(QString());
}

void LoginDialog::onGranted()
{
    // The grant limit covers the browser part alone; a lookup that follows has its own limit in
    // lookupTimeoutMs.
    m_grantTimer->stop();
    if (!m_oauthClient)
        return;
    const QString server = m_server->text();
    // A platform host is asked where the recording system is; any other host is taken to be the
    // recording system itself.
    if (DravinGetZorServer::isPlatformHost(server, m_options.partnerCloudDomain))
    {
        m_serverLookup =
            new DravinGetZorServer(server, m_oauthClient->codeFlow()->token(),
                                   m_oauthClient->networkAccessManager(), this, m_options.lookupTimeoutMs);
        connect(m_serverLookup, &DravinGetZorServer::getServerFinished, this,
                &LoginDialog::onGetServerFinished);
        return;
    }
    testConnection();
}

void LoginDialog::onGetServerFinished(bool succeeded, const QString& server, const QString& error)
{
    Q_UNUSED(error);
    // The lookup is still emitting when this slot runs, so it is deleted later, while the cleared
    // pointer keeps dropOAuthClient from touching it.
    if (m_serverLookup)
        m_serverLookup->deleteLater();
    m_serverLookup = nullptr;
    if (!succeeded)
    {
        endWaiting();
        showFailure(QStringLiteral("Can't receive ZOR server address"));
        return;
    }
    // Only the server is replaced; the port stays as typed. The next Connect starts from this
    // address, so isPlatformHost then judges it and not the host entered first.
    m_server->setText(server);
    testConnection();
}

void LoginDialog::onOAuthError(const QString& error, const QString& errorDescription)
{
    // The client is not deleted here, inside its own signal; the next onOK with OAuth drops it. An
    // error "access_denied" with the description "refused" is shown as "access_denied: refused",
    // and without a description the error stands alone.
    m_grantTimer->stop();
    endWaiting();
    showFailure(errorDescription.isEmpty() ? error : error + QStringLiteral(": ") + errorDescription);
}

void LoginDialog::onGrantTimeout()
{
    // The client is dropped before the message appears, so a browser that answers while it is on
    // screen can no longer start a test.
    dropOAuthClient();
    endWaiting();
    showFailure(QStringLiteral("timeout: the browser login did not finish in time"));
}

void LoginDialog::testConnection()
{
    // Without a client there is no token, and an empty one would make startTest log in with the
    // username and password instead.
    if (!m_oauthClient)
        return;
    startTest(m_oauthClient->codeFlow()->token());
}

} // namespace Zor::Vyr
