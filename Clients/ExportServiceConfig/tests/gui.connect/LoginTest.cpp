// The start-up login: the real login dialog and main window against the fake recording system,
// the OAuth mock (with a stand-in browser) and the partner-lookup fake.

#include "ConnectPeers.h"
#include "GuiTestEnvironment.h"
#include "LogLineCapture.h"
#include "LoginFixture.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "OAuthPeers.h"
#include "Screenshot.h"

#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "connect/LoginDialog.h"
#include "widgets/MessageBox.h"
#include "window/JobTabBar.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/OAuth.h>
#include <Zor/Vyr/OAuthReplyHandler.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ConnectTest::kWaitMs;
using ZorTest::LoginFixture;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

// The system browser in the tests: requests the authorization page and follows its redirect to
// the loopback listener, as a browser would after the user logged in.
class StandInBrowser : public QObject
{
    Q_OBJECT

public:
    // Replaces the list of authorities with those of the given file, so that the mock's https page
    // is accepted. The application's default configuration isn't touched.
    explicit StandInBrowser(const QString& caFile)
    {
        m_trust.setCaCertificates(QSslCertificate::fromPath(caFile));
    }

    // How many pages it was asked to open; pages with a number in `held` are never answered.
    int opened = 0;
    // Counted from 1, because open raises the counter before it looks here: {2} holds back the
    // second page and lets the first and third through.
    QList<int> held;
    // What the hook below returned at the latest call of open.
    QStringList listenersSeen;
    // The address the authorization page last redirected to. Its query carries the code, which the
    // log test treats as a secret.
    QUrl redirect;
    // An optional hook called while the page is being opened; left empty, it is skipped.
    std::function<QStringList()> listeners;

public slots:
    // QDesktopServices calls this by its name, "open", so it has to stay a slot of that name
    // taking a URL. It starts the request and returns; the rest happens in the reply's signal once
    // the event loop runs.
    void open(const QUrl& url)
    {
        ++opened;
        // Asked at this moment because the login is now waiting for the browser, so its listener
        // must be open. After the login it may be closed.
        if (listeners)
            listenersSeen = listeners();
        // The page has been counted by now, so a test can wait for `opened` and know that the
        // login has reached the browser even though no answer will come.
        if (held.contains(opened))
            return;
        QNetworkRequest page(url);
        page.setSslConfiguration(m_trust);
        // Qt must not follow the redirect itself: the target is needed here, both to be kept and
        // to be requested separately.
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_browser.get(page);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply]
                {
                    reply->deleteLater();
                    redirect = reply->header(QNetworkRequest::LocationHeader).toUrl();
                    // This request delivers the code to the loopback listener. It doesn't use the
                    // mock's trust settings, and its reply deletes itself when finished.
                    QNetworkReply* callback = m_browser.get(QNetworkRequest(redirect));
                    connect(callback, &QNetworkReply::finished, callback, &QObject::deleteLater);
                });
    }

private:
    QSslConfiguration m_trust = QSslConfiguration::defaultConfiguration();
    QNetworkAccessManager m_browser;
};

namespace
{

// Path of a file in the program's data folder. The file need not exist.
QString dataFile(const char* name)
{
    return QDir(dataFolderPath()).absoluteFilePath(QLatin1String(name));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates missing parent folders, because opening a file for writing doesn't. An existing file
    // is replaced.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs real windows against peers. A test first starts the peers, then writes a configuration that
// names their authorities, then registers what to do in the dialog, and builds the window last,
// since its constructor runs the login. The recording system and the usual OAuth mock are shared
// between tests; the browser belongs to one test.
class LoginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fake = LoginFixture::recordingSystem();
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(fake->setScenario(LoginFixture::defaultScenario()));
        // Without this, a check of the last request could find one from an earlier test.
        fake->clearRequests();
        QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
        ZorTest::prepareDataFolder();
    }
    void TearDown() override
    {
        // The handler points to the browser member, which is destroyed with the fixture after this
        // method, so it has to be taken out first. The proxy factory and the environment variable
        // are process-wide as well and would reach later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        qunsetenv("ZOR_FERROW_CONFIG_SETUP_FILE");
        if (fake)
            fake->setScenario(LoginFixture::defaultScenario());
    }

    // A job configuration naming the fake and trusting the authorities of the files.
    void writeConfiguration(const QStringList& authorities, const QString& extra = QString())
    {
        QStringList files = authorities;
        // The configuration has room for one authority file, so the recording system's authority
        // is joined with those the test asks for.
        files.append(QString::fromStdString(fake->caFile()));
        const QString bundle = ConnectTest::writeBundle(ZorTest::GuiTestEnvironment::testFolder(), files);
        // The last arg call takes the path and the extra attributes together. Both are filled in
        // one pass, so a percent sign with a digit in the path can't be mistaken for the third
        // placeholder.
        writeFile(
            dataFile("Config.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\"?><Configuration><ExportOptions/><Connection Server=\"localhost\" "
                "Port=\"%1\" TlsCaFile=\"%2\" %3/><Jobs/></Configuration>\n")
                .arg(fake->port())
                .arg(bundle, extra)
                .toUtf8());
    }

    // The OAuth mock (one for the suite unless the test needs other options), with the stand-in
    // browser installed for https.
    void startOAuth(const QStringList& arguments = {})
    {
        QString error;
        // Any argument gives the test a mock of its own, which ends with the fixture. Without
        // arguments the shared one is started at its first use and kept for the suite.
        if (!arguments.isEmpty())
        {
            m_ownOAuth = std::make_unique<OAuthTest::NodePeer>();
            ASSERT_TRUE(m_ownOAuth->start(QStringLiteral("server.mjs"), &error, arguments))
                << error.toStdString();
            m_oauth = m_ownOAuth.get();
        }
        else
        {
            if (!s_oauth)
            {
                s_oauth = new OAuthTest::NodePeer;
                ASSERT_TRUE(s_oauth->start(QStringLiteral("server.mjs"), &error)) << error.toStdString();
            }
            m_oauth = s_oauth;
            // The shared mock keeps what an earlier test commanded, such as a lifetime of 5
            // seconds, so the usual hour is set again.
            ASSERT_TRUE(m_oauth->command({{QStringLiteral("expiresIn"), 3600}}));
        }
        browser = std::make_unique<StandInBrowser>(m_oauth->caFile());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), browser.get(), "open");
        // The default scenario gives way because the access token isn't known before the grant has
        // been made.
        ASSERT_TRUE(fake->setScenario("{}")) << "any bearer token";
    }
    void fillOAuth(LoginDialog* dialog, const QString& secret = QStringLiteral("ferrow-test-secret"),
                   const QString& scope = QString())
    {
        dialog->useOAuth()->setChecked(true);
        // The mock listens on a port known just at run time, so both addresses are built from it.
        const QString issuer = QStringLiteral("https://localhost:%1").arg(m_oauth->port());
        dialog->oauthAuthorizationUrl()->setText(issuer + QStringLiteral("/authorize"));
        dialog->oauthAccessTokenUrl()->setText(issuer + QStringLiteral("/token"));
        dialog->oauthClientId()->setText(QStringLiteral("ferrow-test"));
        dialog->oauthClientSecret()->setText(secret);
        dialog->oauthScope()->setText(scope);
    }
    // The issuer and client id of the window's OAuth section, for its test button.
    void fillOAuthPage(QWidget* window)
    {
        // Leaves the secret and the OAuth box as they are; a test that needs them sets them
        // itself.
        const QString issuer = QStringLiteral("https://localhost:%1").arg(m_oauth->port());
        window->findChild<QLineEdit*>(QStringLiteral("OAuthAuthorizationUrl"))
            ->setText(issuer + QStringLiteral("/authorize"));
        window->findChild<QLineEdit*>(QStringLiteral("OAuthAccessTokenUrl"))
            ->setText(issuer + QStringLiteral("/token"));
        window->findChild<QLineEdit*>(QStringLiteral("OAuthClientId"))
            ->setText(QStringLiteral("ferrow-test"));
    }
    // Reads a member of the latest answer the mock gave at its token endpoint, by default the
    // access token. Empty when no token has been issued. With the shared mock the events of
    // earlier tests are there too, which is why the last one is taken.
    QString issuedToken(const char* name = "access_token") const
    {
        const QList<QJsonObject> tokens = OAuthTest::eventsOf(m_oauth->events(), QStringLiteral("token"));
        return tokens.isEmpty() ? QString()
                                : tokens.last()
                                      .value(QStringLiteral("response"))
                                      .toObject()
                                      .value(QLatin1String(name))
                                      .toString();
    }

    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also holds when no test needed the mock. Setting it
        // to null lets a repeated run of the suite start a new one.
        delete s_oauth;
        s_oauth = nullptr;
    }

    ZorTest::FakeRecordingSystem* fake = nullptr;
    // Shared by the tests of the suite and owned by TearDownTestSuite.
    static OAuthTest::NodePeer* s_oauth;
    std::unique_ptr<OAuthTest::NodePeer> m_ownOAuth;
    // Points to the test's own mock or to the shared one and owns neither. Null until startOAuth
    // has run.
    OAuthTest::NodePeer* m_oauth = nullptr;
    std::unique_ptr<StandInBrowser> browser;
};

OAuthTest::NodePeer* LoginTest::s_oauth = nullptr;

// Opens the login dialog three times, with just the setup file, with a configuration beside that
// file, and with a configuration alone. It notes what the dialog shows before it logs in to the
// recording system.
TEST_F(LoginTest, TheDialogIsPrefilledFromThePageOrTheSetupDefaults)
{
    const QString setupFile = ZorTest::GuiTestEnvironment::testFolder() + QStringLiteral("/Setup.xml");
    writeFile(setupFile, "<Setup><Settings><APIServer ip=\"setup.example:7443\"/><OAuth enabled=\"true\" "
                         "authorizationURL=\"https://setup/auth\" accessTokenURL=\"https://setup/token\" "
                         "clientIdentifier=\"setup-client\" clientIdentifierSharedKey=\"\" scope=\"s\"/>"
                         "</Settings></Setup>");
    qputenv("ZOR_FERROW_CONFIG_SETUP_FILE", QFile::encodeName(setupFile));
    // A copy of the dialog's state at the moment it appeared. The two widget pointers are compared
    // with each other after the dialog is gone, so they must not be dereferenced.
    struct Seen
    {
        bool oauth = false;
        int tab = -1;
        QString server, port, user, password, clientId;
        QWidget* focus = nullptr;
        QWidget* passwordField = nullptr;
    };
    // Registers the reading for the next dialog. The callback writes through the pointer, so the
    // object has to outlive the construction of the window that follows.
    const auto look = [](Seen* seen)
    {
        ModalDriver::whenShown<LoginDialog>(
            [seen](LoginDialog* dialog)
            {
                *seen = {dialog->useOAuth()->isChecked(),
                         dialog->tabs()->currentIndex(),
                         dialog->server()->text(),
                         dialog->port()->text(),
                         dialog->username()->text(),
                         dialog->password()->text(),
                         dialog->oauthClientId()->text(),
                         dialog->focusWidget(),
                         dialog->password()};
                // Then a plain login to the fake.
                dialog->useOAuth()->setChecked(false);
                dialog->server()->clear();
                LoginFixture::fillLogin(dialog);
                LoginFixture::pressConnect(dialog);
            });
    };

    // No configuration: the page is empty, the setup file gives server, port and OAuth.
    Seen fromSetup;
    look(&fromSetup);
    {
        // The constructor runs the login, and the block closes the window before the next
        // configuration is written.
        FerrowConfigGUI window;
        EXPECT_TRUE(window.isLoggedIn());
    }
    EXPECT_TRUE(fromSetup.oauth);
    EXPECT_EQ(fromSetup.tab, 2) << "the OAuth page is shown";
    // The setup file gives "setup.example:7443" as one value, which has to arrive split between
    // the server and the port field.
    EXPECT_EQ(fromSetup.server, QStringLiteral("setup.example"));
    EXPECT_EQ(fromSetup.port, QStringLiteral("7443"));
    EXPECT_EQ(fromSetup.clientId, QStringLiteral("setup-client"));
    EXPECT_TRUE(fromSetup.user.isEmpty() && fromSetup.password.isEmpty());

    // A configuration with a server and a user: the page's values, never the setup file's, the
    // user name it holds and never a password.
    QFile::remove(dataFile("Config.xml"));
    // The setup file is still in force here. This configuration switches OAuth on without giving a
    // client id, so an id in the dialog could just come from a mix of the two sources.
    writeConfiguration({},
                       QStringLiteral("Username=\"%1\" OAuthUseOAuth=\"true\"").arg(LoginFixture::s_user));
    Seen fromPage;
    look(&fromPage);
    {
        FerrowConfigGUI window;
    }
    EXPECT_EQ(fromPage.server, QStringLiteral("localhost"));
    EXPECT_EQ(fromPage.port, QString::number(fake->port()));
    EXPECT_TRUE(fromPage.oauth) << "the page's box";
    EXPECT_TRUE(fromPage.clientId.isEmpty()) << "the page's (empty) client id, not the setup file's";
    EXPECT_EQ(fromPage.user, QLatin1String(LoginFixture::s_user));
    EXPECT_TRUE(fromPage.password.isEmpty());

    // Without OAuth the typing starts at the password.
    qunsetenv("ZOR_FERROW_CONFIG_SETUP_FILE");
    // The login of the previous window may have left a configuration behind; the third case starts
    // from a new one without OAuth.
    QFile::remove(dataFile("Config.xml"));
    writeConfiguration({}, QStringLiteral("Username=\"%1\"").arg(LoginFixture::s_user));
    Seen plain;
    look(&plain);
    {
        FerrowConfigGUI window;
    }
    EXPECT_EQ(plain.tab, 0);
    EXPECT_EQ(plain.user, QLatin1String(LoginFixture::s_user));
    EXPECT_EQ(plain.focus, plain.passwordField);
}

// Gives a wrong password and then the right one in the same dialog. The first attempt must cost
// one box and keep the dialog, the second must end it and carry its values to the page.
TEST_F(LoginTest, ARefusedLoginKeepsTheDialogAnAcceptedOneFillsThePage)
{
    bool stayed = false;
    ModalDriver::whenShown<LoginDialog>(
        [&stayed](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            dialog->password()->setText(QStringLiteral("wrong"));
            LoginFixture::pressConnect(dialog);
            // Taken between the two attempts. An accepted dialog would have its result set, so
            // both the visibility and the result are looked at.
            stayed = dialog->isVisible() && dialog->result() != QDialog::Accepted;
            LoginFixture::fillLogin(dialog);
            LoginFixture::pressConnect(dialog);
        });
    FerrowConfigGUI window;
    EXPECT_TRUE(stayed);
    // One box for the refusal; the accepted login adds none.
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, labelText(QStringLiteral("labelFRWConfigurationApplicationName")));
    EXPECT_EQ(
        box.text,
        labelText(QStringLiteral("messageFRWConfigurationConnectionFailed"))
            .arg(QStringLiteral("4; ") +
                 labelText(QStringLiteral("messageFRWConfigurationResultCodeLoginInvalidCredentials"))));

    EXPECT_TRUE(window.isLoggedIn());
    EXPECT_EQ(window.settingWidgetValue(QStringLiteral("Server")).toString(), QStringLiteral("localhost"));
    EXPECT_EQ(window.settingWidgetValue(QStringLiteral("Port")).toString(), QString::number(fake->port()));
    EXPECT_EQ(window.settingWidgetValue(QStringLiteral("Username")).toString(),
              QLatin1String(LoginFixture::s_user));
    EXPECT_EQ(window.settingWidgetValue(QStringLiteral("Password")).toString(),
              QLatin1String(LoginFixture::s_password));
    // There was no configuration: the reading after the login made the first job and saved it,
    // the password going to the side file only.
    EXPECT_EQ(window.findChild<QTabWidget*>(QStringLiteral("JobTabs"))->count(), 1);
    QFile saved(dataFile("Config.xml"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The configuration is searched as raw bytes, so the password would be found in whatever
    // attribute it stood.
    EXPECT_FALSE(saved.readAll().contains(LoginFixture::s_password));
}

// After Cancel the object exists but isn't logged in, and it closes itself. The exact file list
// then shows that no Config.xml was made; one more file of any name would fail it too.
TEST_F(LoginTest, CancelClosesTheWindowThroughTheEventLoopAndWritesNothing)
{
    ModalDriver::whenShown<LoginDialog>([](LoginDialog* dialog) { LoginFixture::pressCancel(dialog); });
    FerrowConfigGUI window;
    window.show();
    EXPECT_FALSE(window.isLoggedIn());
    // The window goes when events are handled, so the test waits for it instead of looking once
    // after the show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
    // Only the program's own settings (the dialog's geometry); no configuration.
    EXPECT_EQ(QDir(dataFolderPath()).entryList(QDir::Files),
              QStringList({QStringLiteral("Global.xml"), QStringLiteral("Languages.xml"),
                           QStringLiteral("Zor.FerrowConfig.ini")}));
}

TEST_F(LoginTest, AnOAuthLoginStoresTheTokensAndSavesThemEnciphered)
{
    startOAuth();
    // Has to follow startOAuth, which sets an hour. Five seconds is below the limit at which a
    // granted expiry is kept, so the login falls back to an hour from now.
    ASSERT_TRUE(m_oauth->command({{QStringLiteral("expiresIn"), 5}}));
    // The token endpoint's authority comes with the job configuration; no ".oauth" file yet.
    writeConfiguration({m_oauth->caFile()});
    QStringList listeners;
    // Runs inside the browser's open, while the window is still in its constructor and the test
    // has no handle on it. The reply handlers are therefore looked for below all top-level
    // widgets. One more listening address than the loopback one would make the comparison fail.
    browser->listeners = [&]
    {
        QStringList all;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* handler : top->findChildren<MyQOAuthHttpServerReplyHandler*>())
                all += OAuthTest::listeningAddresses(handler->port());
        return all;
    };
    ModalDriver::whenShown<LoginDialog>(
        [this](LoginDialog* dialog)
        {
            // Just server and port are filled in, no user name or password, so the token is what
            // has to carry the login.
            dialog->server()->setText(QStringLiteral("localhost"));
            dialog->port()->setText(QString::number(fake->port()));
            fillOAuth(dialog);
            LoginFixture::pressConnect(dialog);
        });
    // Taken before the login, so it is a lower bound for the moment from which the hour is
    // counted.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    FerrowConfigGUI window;
    ASSERT_TRUE(window.isLoggedIn());
    const QString token = issuedToken();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(browser->listenersSeen, QStringList{QStringLiteral("127.0.0.1")})
        << "the loopback address only";

    // The token the mock issued has to be the one the recording system received.
    EXPECT_EQ(fake->lastRequest("testWebService").headers["authorization"], "Bearer " + token.toStdString());
    const QSettingsMap& saved = window.savedSettingsMap();
    EXPECT_EQ(saved.value(QStringLiteral("OAuthAccessToken")).toString(), token);
    EXPECT_EQ(saved.value(QStringLiteral("OAuthRefreshToken")).toString(), issuedToken("refresh_token"));
    const qint64 expiry = saved.value(QStringLiteral("OAuthExpirationAt")).toLongLong();
    // With `before` at 1,000,000 the expiry must be at least 4,598,000, that is an hour later less
    // 2 seconds of tolerance. The granted 5 seconds would give about 1,005,000 and fail.
    EXPECT_GE(expiry, before + 3600 * 1000 - 2000) << "5 seconds ahead counts as none: now plus an hour";
    EXPECT_LE(expiry, QDateTime::currentMSecsSinceEpoch() + 3600 * 1000 + 2000);

    ASSERT_TRUE(QFile::exists(dataFile("Config.xml")));
    QFile sideFile(dataFile("Config.xml") + QStringLiteral(".oauth"));
    ASSERT_TRUE(sideFile.open(QIODevice::ReadOnly)) << "the tokens' side file";
    const QByteArray enciphered = sideFile.readAll();
    // The token is known in the clear from the mock, so finding its bytes in the file would mean
    // that it was stored unenciphered.
    EXPECT_FALSE(enciphered.contains(token.toUtf8()));
    EXPECT_FALSE(enciphered.contains("ferrow-test-secret"));
}

// The connection page's OAuth test: the box first, then the silent save; a refusal stores nothing.
TEST_F(LoginTest, TheOAuthTestButtonShowsItsBoxBeforeItSaves)
{
    startOAuth();
    writeConfiguration({m_oauth->caFile()});
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    window->findChild<QCheckBox*>(QStringLiteral("OAuthUseOAuth"))->setChecked(true);
    fillOAuthPage(window.get());
    window->findChild<QLineEdit*>(QStringLiteral("OAuthClientSecret"))
        ->setText(QStringLiteral("ferrow-test-secret"));
    const QString sideFile = dataFile("Config.xml") + QStringLiteral(".oauth");

    // Refused: the failure box, nothing stored.
    ASSERT_TRUE(m_oauth->command(
        {{QStringLiteral("tokenErrors"),
          QJsonArray{
              QJsonObject{{QStringLiteral("status"), 400},
                          {QStringLiteral("body"),
                           QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")}}}}}}}));
    // The mock holds one error, which answers the token request of the click below; the second
    // click further down then gets a token.
    MessageBoxSeam::reset();
    window->findChild<QPushButton*>(QStringLiteral("TestOAuthConnection"))->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !MessageBoxSeam::boxes().isEmpty(); }, kWaitMs));
    EXPECT_EQ(MessageBoxSeam::boxes().first().text,
              labelText(QStringLiteral("messageFRWConfigurationConnectionFailed"))
                  .arg(QStringLiteral("invalid_grant")));
    // The box has been shown by now, so a save made along with the refusal would have left its
    // file.
    EXPECT_FALSE(QFile::exists(sideFile));
    EXPECT_TRUE(window->savedSettingsMap().value(QStringLiteral("OAuthAccessToken")).toString().isEmpty());

    // Granted: the success box while no side file exists yet, then the save.
    bool savedBeforeBox = true;
    QStringList texts;
    // The order can be seen just while the box is up, so the answerer looks for the side file at
    // that moment. After the click both the box and the file would be there. savedBeforeBox starts
    // as true, so a success box that didn't come fails the check as well.
    MessageBox::setAnswerer(
        [&](const MessageBox::Shown& box)
        {
            texts.append(box.text);
            if (box.text == labelText(QStringLiteral("messageFRWConfigurationAuthenticationSucceeded")))
                savedBeforeBox = QFile::exists(sideFile);
            return QMessageBox::Ok;
        });
    window->findChild<QPushButton*>(QStringLiteral("TestOAuthConnection"))->click();
    // The file is the last step, so waiting for it means that the boxes before it have been
    // recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(sideFile); }, kWaitMs));
    EXPECT_EQ(texts,
              QStringList{labelText(QStringLiteral("messageFRWConfigurationAuthenticationSucceeded"))});
    EXPECT_FALSE(savedBeforeBox);
    EXPECT_EQ(window->savedSettingsMap().value(QStringLiteral("OAuthAccessToken")).toString(), issuedToken());
}

// The browser is asked for the page and stays silent. The login has to give up after the set
// second, report it once and close its listener, while the dialog stays open until the test
// cancels it.
TEST_F(LoginTest, ABrowserThatNeverComesBackFailsAtTheLimitAndClosesTheListener)
{
    startOAuth();
    writeConfiguration({m_oauth->caFile()});
    // Set before the window is built, since the login starts in its constructor. One second
    // replaces the usual limit to keep the test short.
    guiSettings().setValue(QStringLiteral("Login/OAuthGrantTimeoutMs"), 1000);
    browser->held = {1};
    int port = 0;
    bool listenerGone = false;
    ModalDriver::whenShown<LoginDialog>(
        [&, this](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            fillOAuth(dialog);
            LoginFixture::pressConnect(dialog);
            // The callback has to return so that the dialog's own event loop can carry the login
            // on; a timer owned by the dialog does the watching. The dialog pointer is copied into
            // the slot because the callback's parameter is gone when the timer fires.
            auto* poll = new QTimer(dialog);
            QObject::connect(
                poll, &QTimer::timeout, dialog,
                [&, dialog]
                {
                    // The port is noted while the reply handler exists, because it can't be asked
                    // for once the attempt is over.
                    if (port == 0 && dialog->oauthClient() && dialog->oauthClient()->replyHandler())
                        port = dialog->oauthClient()->replyHandler()->port();
                    if (!MessageBoxSeam::boxes().isEmpty())
                    {
                        // A port of 0 means that no listener was ever seen, which must not pass
                        // for one that was closed.
                        listenerGone = port != 0 && OAuthTest::listeningAddresses(port).isEmpty();
                        // The dialog would stay open after the failure, and with it the
                        // constructor of the window below.
                        LoginFixture::pressCancel(dialog);
                    }
                });
            poll->start(20);
        });
    FerrowConfigGUI window;
    EXPECT_FALSE(window.isLoggedIn());
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_TRUE(MessageBoxSeam::boxes().first().text.contains(QStringLiteral("timeout")));
    EXPECT_NE(port, 0);
    EXPECT_TRUE(listenerGone);
}

// The same limit applied to the button on the page. No secret is filled in, because a grant
// without a browser answer doesn't get as far as the token endpoint.
TEST_F(LoginTest, TheOAuthTestButtonGivesUpOnABrowserThatNeverComesBack)
{
    startOAuth();
    writeConfiguration({m_oauth->caFile()});
    guiSettings().setValue(QStringLiteral("Login/OAuthGrantTimeoutMs"), 1000);
    auto window = ZorTest::openMainWindow();
    browser->held = {1};
    fillOAuthPage(window.get());
    MessageBoxSeam::reset();
    window->findChild<QPushButton*>(QStringLiteral("TestOAuthConnection"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->opened == 1; }, kWaitMs));
    // Read while the grant is still waiting; the box comes at the limit a second later, and the
    // client may be gone by then.
    const quint16 port = window->oauthTestClient()->replyHandler()->port();
    ASSERT_TRUE(QTest::qWaitFor([] { return !MessageBoxSeam::boxes().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(MessageBoxSeam::boxes().first().text.contains(QStringLiteral("timeout")));
    // The listener may close a little after the box has appeared, so this waits instead of
    // checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return OAuthTest::listeningAddresses(port).isEmpty(); }, kWaitMs));
}

// Ends the wait by hand while the browser is held. The window has to leave the waiting state
// within the click and show no box; the listener may follow a moment later.
TEST_F(LoginTest, CancelEndsAnOAuthTestThatWaitsForTheBrowser)
{
    startOAuth();
    writeConfiguration({m_oauth->caFile()});
    auto window = ZorTest::openMainWindow();
    browser->held = {1};
    fillOAuthPage(window.get());
    MessageBoxSeam::reset();
    window->findChild<QPushButton*>(QStringLiteral("TestOAuthConnection"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->opened == 1; }, kWaitMs));
    EXPECT_TRUE(window->isTestWaiting());
    const quint16 port = window->oauthTestClient()->replyHandler()->port();
    auto* wait = window->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
    ASSERT_NE(wait, nullptr);
    const QList<QPushButton*> buttons = wait->findChildren<QPushButton*>();
    // The wait dialog has one button, which is taken for Cancel without relying on its translated
    // text.
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->click();
    EXPECT_FALSE(window->isTestWaiting());
    // The window must let go of the client at once, so a late answer of the browser has nothing to
    // report to.
    EXPECT_EQ(window->oauthTestClient(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OAuthTest::listeningAddresses(port).isEmpty(); }, kWaitMs))
        << "the abandoned grant's listener is closed";
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

// After a login, closing asks about the unsaved login first; Discard leaves every file as it was,
// a Save whose save fails keeps the window open.
TEST_F(LoginTest, ClosingAfterALoginAsksAndASaveThatFailsKeepsTheWindow)
{
    writeConfiguration({});
    // Maps the name of each readable file in the data folder to its bytes. Comparing two of these
    // finds changed contents as well as added or removed files.
    const auto snapshot = []
    {
        QMap<QString, QByteArray> files;
        const QDir folder(dataFolderPath());
        for (const QString& name : folder.entryList(QDir::Files))
        {
            QFile file(folder.absoluteFilePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.insert(name, file.readAll());
        }
        return files;
    };
    {
        auto window = ZorTest::openMainWindow();
        ASSERT_TRUE(window->isLoggedIn());
        // A saved job with an unsaved change, and an unsaved global setting.
        window->findChild<QPushButton*>(QStringLiteral("NewJob"))->click();
        auto* jobs = window->findChild<JobTabWidget*>(QStringLiteral("JobTabs"));
        ASSERT_EQ(jobs->count(), 1);
        // Sends the signal of the tab bar directly, as if a colour had been picked. That makes the
        // job differ from its saved state, which the enabled SaveJob button confirms below.
        emit jobs->jobTabBar()->tabColorChanged(0, QStringLiteral("#ff0000"));
        window->findChild<QLineEdit*>(QStringLiteral("Username"))->setText(QStringLiteral("someone-else"));
        ASSERT_TRUE(window->findChild<QPushButton*>(QStringLiteral("SaveJob"))->isEnabled());
        // Taken after the edits and before the close, so whatever creating the job wrote is
        // already included.
        const QMap<QString, QByteArray> before = snapshot();
        MessageBoxSeam::reset();
        // Two answers are lined up for two questions, one for the global settings and one for the
        // jobs.
        MessageBoxSeam::setNextAnswer(QMessageBox::Discard);
        MessageBoxSeam::setNextAnswer(QMessageBox::Discard);
        EXPECT_TRUE(window->close()) << "Discard at every question";
        // The global settings are asked about first, then the jobs.
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
        EXPECT_EQ(MessageBoxSeam::boxes().at(0).text,
                  labelText(QStringLiteral("messageFRWConfigurationSaveConfiguration")));
        EXPECT_EQ(MessageBoxSeam::boxes().at(1).text,
                  labelText(QStringLiteral("messageFRWConfigurationSaveJobs")));
        EXPECT_EQ(snapshot(), before);
    }

    auto window = ZorTest::openMainWindow();
    // An unsaved change is needed for the window to ask; the answer Save then leads to the save
    // that has to fail.
    window->findChild<QLineEdit*>(QStringLiteral("Username"))->setText(QStringLiteral("someone-else"));
    // Another writer holds the configuration's lock longer than a save waits for it.
    QProcess holder;
    // The command prints a word once it has the lock, so waiting for that output ensures that the
    // lock is held before the window tries to save. It then sleeps for 30 seconds to keep it.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-x"), dataFile("Config.xml") + QStringLiteral(".lock"),
                  QStringLiteral("-c"), QStringLiteral("echo held; sleep 30")});
    ASSERT_TRUE(holder.waitForReadyRead(kWaitMs));
    MessageBoxSeam::reset();
    MessageBoxSeam::setNextAnswer(QMessageBox::Save);
    // A failed save must refuse the close, or the change would be lost together with the window.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    holder.kill();
    holder.waitForFinished(kWaitMs);
}

TEST(GrantedTokenExpiryTest, AnExpiryMoreThanTenSecondsAheadIsKeptAnythingElseIsAnHour)
{
    // A fixed time makes the limits exact: an hour after 1700000000000 is 1700003600000.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    const qint64 hour = now.toMSecsSinceEpoch() + 3600 * 1000;
    EXPECT_EQ(grantedTokenExpiry(now.addSecs(7200), now), now.addSecs(7200).toMSecsSinceEpoch());
    // The limit itself lies on the side of the hour: 11 seconds ahead are kept, exactly 10 are
    // not. Short, past and invalid times give the hour as well.
    EXPECT_EQ(grantedTokenExpiry(now.addSecs(11), now), now.addSecs(11).toMSecsSinceEpoch());
    EXPECT_EQ(grantedTokenExpiry(now.addSecs(10), now), hour);
    EXPECT_EQ(grantedTokenExpiry(now.addSecs(5), now), hour);
    EXPECT_EQ(grantedTokenExpiry(now.addSecs(-60), now), hour);
    EXPECT_EQ(grantedTokenExpiry(QDateTime(), now), hour);
}

// Logs in with an empty secret and an empty scope. The mock records what was sent, so the test
// sees what the requests held and not just that the login worked.
TEST_F(LoginTest, APublicClientSendsNoSecretAndAnEmptyScopeIsLeftOut)
{
    // The empty value makes this a client without a secret. Because of the arguments the mock is
    // the test's own, so its events start empty and the counts of 1 below are exact.
    startOAuth({QStringLiteral("--client-secret"), QString()});
    writeConfiguration({m_oauth->caFile()});
    ModalDriver::whenShown<LoginDialog>(
        [this](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            fillOAuth(dialog, QString(), QString());
            LoginFixture::pressConnect(dialog);
        });
    FerrowConfigGUI window;
    ASSERT_TRUE(window.isLoggedIn());
    const QList<QJsonObject> tokens = OAuthTest::eventsOf(m_oauth->events(), QStringLiteral("token"));
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_FALSE(tokens.first().value(QStringLiteral("clientSecretSent")).toBool());
    const QList<QJsonObject> authorize = OAuthTest::eventsOf(m_oauth->events(), QStringLiteral("authorize"));
    ASSERT_EQ(authorize.size(), 1);
    EXPECT_FALSE(authorize.first().value(QStringLiteral("scopeSent")).toBool());
}

// Presses Connect three times in one dialog: the first grant is refused, the second hangs in the
// browser, and the third is started over it and succeeds. One box in all shows that the replaced
// attempt stayed silent.
TEST_F(LoginTest, ARefusedGrantIsShownAndOnlyTheLastOfTwoAttemptsReports)
{
    startOAuth();
    ASSERT_TRUE(m_oauth->command(
        {{QStringLiteral("tokenErrors"),
          QJsonArray{QJsonObject{
              {QStringLiteral("status"), 400},
              {QStringLiteral("body"),
               QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                           {QStringLiteral("error_description"), QStringLiteral("code expired")}}}}}}}));
    writeConfiguration({m_oauth->caFile()});
    // The second attempt's browser never comes back; the third one logs in.
    browser->held = {2};
    // Counts the presses made so far. The timer uses it to decide which press comes next.
    int step = 0;
    ModalDriver::whenShown<LoginDialog>(
        [&, this](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            fillOAuth(dialog);
            LoginFixture::pressConnect(dialog);
            ++step;
            // Watches from the dialog's event loop, because the grants go on after the callback
            // has returned.
            auto* retry = new QTimer(dialog);
            QObject::connect(retry, &QTimer::timeout, dialog,
                             [&, dialog, retry]
                             {
                                 if (step == 1 && !MessageBoxSeam::boxes().isEmpty())
                                 {
                                     // Raised before the press, so that a timer tick during the
                                     // press can't start the same attempt again.
                                     ++step;
                                     LoginFixture::pressConnect(dialog);
                                 }
                                 else if (step == 2 && browser->opened == 2)
                                 {
                                     // The second page has been opened and is held back, so the
                                     // attempt is known to be waiting when the third one replaces
                                     // it. No further press is due, so the timer stops.
                                     ++step;
                                     retry->stop();
                                     LoginFixture::pressConnect(dialog);
                                 }
                             });
            retry->start(20);
        });
    FerrowConfigGUI window;
    ASSERT_TRUE(window.isLoggedIn());
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().text,
              labelText(QStringLiteral("messageFRWConfigurationConnectionFailed"))
                  .arg(QStringLiteral("invalid_grant: code expired")));
    // All three attempts got as far as the browser, so the single box doesn't come from an attempt
    // that failed to start.
    EXPECT_EQ(browser->opened, 3);
    // What is saved must be the token of the third attempt, the last one the mock issued.
    EXPECT_EQ(window.savedSettingsMap().value(QStringLiteral("OAuthAccessToken")).toString(), issuedToken());
}

// Types a server of the partner's domain and checks whether the lookup service is asked for the
// real address. Three rows cover a lookup that answers, one that fails, and a host name for which
// no lookup is made.
TEST_F(LoginTest, ThePlatformsServerIsLookedUpBeforeTheTest)
{
    startOAuth();
    ConnectTest::LinePeer lookup;
    QString error;
    ASSERT_TRUE(lookup.start(QStringLiteral("partner-lookup/server.js"),
                             {QStringLiteral("--hosts"), QStringLiteral("partner.example,x.partner.example")},
                             &error))
        << error.toStdString();
    ASSERT_TRUE(lookup.command({{QStringLiteral("scenario"),
                                 QJsonObject{{QStringLiteral("answer"), QStringLiteral("string")},
                                             {QStringLiteral("address"), QStringLiteral("localhost")}}}}));
    // The login talks to two https peers besides the recording system, so both of their
    // authorities go into the bundle.
    writeConfiguration({m_oauth->caFile(), lookup.ready().value(QStringLiteral("ca")).toString()});
    guiSettings().setValue(QStringLiteral("Login/PartnerCloudDomain"), QStringLiteral("partner.example"));
    guiSettings().setValue(QStringLiteral("Login/ServerLookupTimeoutMs"), 5000);
    // Sends requests for hosts of the partner's domain through the lookup peer's relay port, so
    // those names don't have to be resolved. Other hosts are reached directly.
    class Relay : public QNetworkProxyFactory
    {
    public:
        explicit Relay(int port) : m_port(port) {}
        QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
        {
            if (query.peerHostName().endsWith(QLatin1String("partner.example")))
                return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                      static_cast<quint16>(m_port))};
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        int m_port;
    };
    // Qt takes ownership of the factory and deletes it when another is set, which TearDown does
    // with null.
    QNetworkProxyFactory::setApplicationProxyFactory(
        new Relay(lookup.ready().value(QStringLiteral("relayPort")).toInt()));

    // The failure member has three meanings: null for a login that succeeds, an empty text for one
    // that fails with whatever words, and any other text for the exact reason in the box.
    const struct
    {
        const char* server;
        const char* answer;
        bool lookedUp;
        const char* failure;
    } cases[] = {
        {"x.partner.example", "string", true, nullptr},
        {"x.partner.example", "error", true, "Can't receive ZOR server address"},
        {"PORTAL.partner.example", "string", false, ""},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.server + std::string(" ") + row.answer);
        ASSERT_TRUE(lookup.command({{QStringLiteral("scenario"),
                                     QJsonObject{{QStringLiteral("answer"), QLatin1String(row.answer)}}}}));
        MessageBoxSeam::reset();
        // The peer runs on through the rows, so its events add up. The number before the login is
        // kept and subtracted afterwards: 1 before and 2 after means one lookup in this row.
        const qsizetype requests = lookup.events(QStringLiteral("request")).size();
        ModalDriver::whenShown<LoginDialog>(
            [&, this](LoginDialog* dialog)
            {
                LoginFixture::fillLogin(dialog);
                fillOAuth(dialog);
                // Comes after the fill helpers, so the typed partner host replaces the recording
                // system's address.
                dialog->server()->setText(QLatin1String(row.server));
                LoginFixture::pressConnect(dialog);
                // A successful login ends the dialog by itself. After a failure it stays open, and
                // the construction of the window below would not return.
                if (row.failure)
                {
                    // Waits for the box, then gives up.
                    auto* poll = new QTimer(dialog);
                    QObject::connect(poll, &QTimer::timeout, dialog,
                                     [dialog]
                                     {
                                         if (!MessageBoxSeam::boxes().isEmpty())
                                             LoginFixture::pressCancel(dialog);
                                     });
                    poll->start(20);
                }
            });
        FerrowConfigGUI window;
        EXPECT_EQ(lookup.events(QStringLiteral("request")).size() - requests, row.lookedUp ? 1 : 0);
        if (!row.failure)
        {
            EXPECT_TRUE(window.isLoggedIn());
            // The page has to show the address that was looked up, not the host that was typed.
            EXPECT_EQ(window.settingWidgetValue(QStringLiteral("Server")).toString(),
                      QStringLiteral("localhost"));
            // The lookup carries the access token as its authorization, so the grant has to come
            // before it.
            EXPECT_EQ(lookup.events(QStringLiteral("request"))
                          .last()
                          .value(QStringLiteral("authorization"))
                          .toString(),
                      issuedToken());
        }
        else
        {
            EXPECT_FALSE(window.isLoggedIn());
            ASSERT_FALSE(MessageBoxSeam::boxes().isEmpty());
            // For an empty failure text the arrival of a box is enough.
            if (*row.failure)
            {
                EXPECT_EQ(MessageBoxSeam::boxes().first().text,
                          labelText(QStringLiteral("messageFRWConfigurationConnectionFailed"))
                              .arg(QLatin1String(row.failure)));
            }
        }
    }
}

// Makes one login with a password and one with OAuth under the same capture, then searches the log
// for each secret that was in play.
TEST_F(LoginTest, NoSecretOfEitherLoginReachesTheLog)
{
    // Created before the first window so that the lines of both logins are collected.
    LogCapture log;
    {
        auto window = ZorTest::openMainWindow();
        ASSERT_TRUE(window->isLoggedIn());
    }
    startOAuth();
    writeConfiguration({m_oauth->caFile()});
    ModalDriver::whenShown<LoginDialog>(
        [this](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            fillOAuth(dialog);
            LoginFixture::pressConnect(dialog);
        });
    FerrowConfigGUI window;
    ASSERT_TRUE(window.isLoggedIn());
    QStringList secrets = {QLatin1String(LoginFixture::s_password), QStringLiteral("ferrow-test-secret"),
                           issuedToken(), issuedToken("refresh_token")};
    const QString code = QUrlQuery(browser->redirect).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());
    secrets.append(code);
    // An empty log would pass the search below without showing anything.
    ASSERT_FALSE(log.lines().isEmpty());
    // An empty text is contained in every line, so a secret that turned out empty is left out of
    // the comparison.
    for (const QString& line : log.lines())
        for (const QString& secret : secrets)
            EXPECT_FALSE(!secret.isEmpty() && line.contains(secret)) << line.toStdString();
}

// Puts the window into the connected state, switches the language and expects the status to be
// written anew, still with the server's name in it.
TEST_F(LoginTest, TheStatusFieldFollowsTheLanguage)
{
    auto window = ZorTest::openMainWindow();
    auto* status = window->findChild<QLineEdit*>(QStringLiteral("ConnectionStatus"));
    ASSERT_NE(status, nullptr);
    // Called by its name, so the text has to match the slot. The window lives in this thread,
    // which makes the call direct: the status is up to date on the next line.
    QMetaObject::invokeMethod(window.get(), "onConnectionStatusChanged", Q_ARG(bool, true));
    // The text names the server.
    const QString server = window->findChild<QLineEdit*>(QStringLiteral("Server"))->text();
    ASSERT_FALSE(server.isEmpty());
    EXPECT_EQ(status->text(),
              labelText(QStringLiteral("labelFRWConfigurationServerStatusConnected")).arg(server));
    auto* language = window->findChild<QComboBox*>(QStringLiteral("Language"));
    ASSERT_NE(language, nullptr);
    // Picks an entry other than the current one, because a combo box reports no change when the
    // same index is set again.
    language->setCurrentIndex(language->currentIndex() == 0 ? 1 : 0);
    // The expression is the same as before the switch, but the label is looked up again, now in
    // the new language. A status left in the old language would differ from it.
    EXPECT_EQ(status->text(),
              labelText(QStringLiteral("labelFRWConfigurationServerStatusConnected")).arg(server));
    EXPECT_NE(currentLanguage(), QString());
}

// Takes a picture of each page of the dialog as it stands with an installed configuration, and
// then logs in so that the window can finish its construction.
TEST_F(LoginTest, ScreenshotsOfTheThreePages)
{
    // The dialog as an installation opens it, with the configuration's server, proxy and user
    // name, and the password typed; the login itself then goes to the fake.
    ZorTest::writeInstalledConfiguration();
    // In the order of the dialog's tabs, since the page number below is also the index into this
    // list.
    const char* names[] = {"login-server", "login-proxy", "login-oauth"};
    ModalDriver::whenShown<LoginDialog>(
        [&names](LoginDialog* dialog)
        {
            EXPECT_EQ(dialog->server()->text(), "rec.example.com");
            EXPECT_EQ(dialog->proxyServer()->text(), "proxy.example.com");
            EXPECT_EQ(dialog->username()->text(), "export-service");
            QTest::keyClicks(dialog->password(), QStringLiteral("export-password"));
            for (int page = 0; page < 3; ++page)
            {
                dialog->tabs()->setCurrentIndex(page);
                // Lets the page just chosen be laid out and painted before it is captured.
                QApplication::processEvents();
                EXPECT_TRUE(ZorTest::saveScreenshot(dialog, QLatin1String(names[page])));
            }
            // Goes back to the first page, then replaces the installation's login values with
            // those of the recording system.
            dialog->tabs()->setCurrentIndex(0);
            LoginFixture::fillLogin(dialog);
            LoginFixture::pressConnect(dialog);
        });
    FerrowConfigGUI window;
    EXPECT_TRUE(window.isLoggedIn());
}

} // namespace

#include "LoginTest.moc"
