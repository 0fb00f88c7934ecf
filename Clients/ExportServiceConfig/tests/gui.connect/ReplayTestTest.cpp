// The replay-server test against the scripted replay server of tests/peers.

#include "ConnectPeers.h"
#include "GuiTestEnvironment.h"
#include "LogLineCapture.h"
#include "LoginFixture.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"

#include "config/DataFolder.h"
#include "connect/ReplayClient.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ConnectTest::kWaitMs;
using ConnectTest::LinePeer;

namespace
{

// Drives ReplayClient against one scripted replay server that runs as a peer process for the whole
// suite. A test sets a scenario, builds a client, attaches a spy to loggedIn and then calls
// open(); the result comes back through the event loop, and what the server saw is read from its
// event list. That list carries over from test to test, so most checks take a count beforehand and
// compare with it afterwards. The last test goes through the main window's button instead and
// reads the message box.
class ReplayTest : public testing::Test
{
protected:
    // One replay server for the suite; each test sets its scenario.
    static void SetUpTestSuite()
    {
        // A failed start leaves its reason in s_error, and SetUp() turns that into a failure of
        // each test, since a fatal assertion in SetUp() keeps the test body from running.
        s_peer = new LinePeer;
        if (!s_peer->start(QStringLiteral("replay-server/server.js"), {}, &s_error))
            return;
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        // The key as the service keeps it: readable by its owner (and group) only.
        QFile::setPermissions(clientKey(), QFile::ReadOwner | QFile::WriteOwner);
        // The server outlives the test, so an empty scenario is sent first; otherwise a setting
        // such as requireClientCert could reach into the next test.
        scenario({});
    }

    // Reads one text entry of the object the server announced at its start. A missing name gives
    // an empty string, not an error.
    QString ready(const char* name) const { return peer.ready().value(QLatin1String(name)).toString(); }
    QString clientKey() const { return ready("clientKey"); }

    // The complete set with which a login can succeed. Tests copy it and spoil or replace one
    // entry, so a failure can be put down to that entry.
    ReplayTestOptions options() const
    {
        ReplayTestOptions result;
        result.caFile = ready("ca");
        result.keyFile = clientKey();
        result.certificateFile = ready("clientCert");
        result.user = QStringLiteral("replay-user");
        result.password = QStringLiteral("replay-pw");
        return result;
    }
    void scenario(const QJsonObject& value)
    {
        ASSERT_TRUE(peer.command({{QStringLiteral("scenario"), value}}));
    }
    void login(const QString& answer) { scenario({{QStringLiteral("login"), answer}}); }

    // Any negative port stands for the peer's own port. The client is only constructed here: the
    // caller attaches its QSignalSpy before open(), so no early result is lost.
    std::unique_ptr<ReplayClient> client(const ReplayTestOptions& with, int port = -1)
    {
        return std::make_unique<ReplayClient>(QStringLiteral("localhost"), QStringLiteral("lic-42"),
                                              port < 0 ? peer.port() : port, with);
    }

    static LinePeer* s_peer;
    static QString s_error;
    // Bound when the fixture object is constructed, which gtest does for each test after
    // SetUpTestSuite(), so s_peer is already set.
    LinePeer& peer = *s_peer;
};

LinePeer* ReplayTest::s_peer = nullptr;
QString ReplayTest::s_error;

TEST_F(ReplayTest, AnAcceptedLoginReportsOnceAndKeepsItsSecretsOutOfTheLog)
{
    // Capturing starts before the client exists, so lines written by its constructor are searched
    // for secrets too.
    LogCapture log;
    login(QStringLiteral("twice"));
    const qsizetype messages = peer.events(QStringLiteral("message")).size();
    auto replay = client(options());
    QSignalSpy results(replay.get(), &ReplayClient::loggedIn);
    replay->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() > 0; }, kWaitMs));
    // The second RC_OK arrives, and nothing more is reported.
    ASSERT_TRUE(peer.waitFor([&] { return peer.events(QStringLiteral("message")).size() == messages + 1; }));
    // The event loop keeps running for 300 ms, so a second loggedIn caused by the repeated answer
    // would be in the spy before the size is checked.
    QTest::qWait(300);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().first().toBool());
    EXPECT_TRUE(replay->isEncryptionEnabled());
    EXPECT_TRUE(
        peer.events(QStringLiteral("connection")).first().value(QStringLiteral("clientCert")).toBool());

    // The login frame as the server parsed it: a header with the message type and a message object
    // with the fields.
    const QJsonObject sent =
        peer.events(QStringLiteral("message")).first().value(QStringLiteral("json")).toObject();
    const QJsonObject message = sent.value(QStringLiteral("message")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("header")).toObject().value(QStringLiteral("messageType")).toString(),
              QStringLiteral("LoginCommand"));
    EXPECT_EQ(message.value(QStringLiteral("licenseId")).toString(), QStringLiteral("lic-42"));
    EXPECT_EQ(message.value(QStringLiteral("primaryUser")).toString(), QStringLiteral("replay-user"));
    EXPECT_EQ(message.value(QStringLiteral("observerPassword")).toString(), QStringLiteral("replay-pw"));
    EXPECT_EQ(message.value(QStringLiteral("communicationURL")).toString(),
              QStringLiteral("wss://localhost:%1/ws").arg(peer.port()));
    // The key must be present with an explicit JSON null. For an absent key QJsonObject::value()
    // gives Undefined, and isNull() is false for that.
    EXPECT_TRUE(message.value(QStringLiteral("language")).isNull());
    for (const QString& line : log.lines())
        for (const char* secret : {"replay-pw", "replay-user", "lic-42"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}

TEST_F(ReplayTest, EveryOtherAnswerFailsAndClosesNormally)
{
    for (const char* answer : {"refuse", "changed", "unknown"})
    {
        SCOPED_TRACE(answer);
        login(QLatin1String(answer));
        // Earlier rows and tests have left closed events behind, so this row's close is recognised
        // by the count growing past this value.
        const qsizetype closedBefore = peer.events(QStringLiteral("closed")).size();
        auto replay = client(options());
        QSignalSpy results(replay.get(), &ReplayClient::loggedIn);
        replay->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() > 0; }, kWaitMs));
        EXPECT_FALSE(results.first().first().toBool());
        ASSERT_TRUE(
            peer.waitFor([&] { return peer.events(QStringLiteral("closed")).size() > closedBefore; }));
        // 1000 is the WebSocket code for a normal closure: the client ends the session properly
        // after a refusal instead of dropping the connection.
        EXPECT_EQ(peer.events(QStringLiteral("closed")).last().value(QStringLiteral("code")).toInt(), 1000);
        // The close itself must not produce another result, so the loop runs a little longer
        // before the reports are counted.
        QTest::qWait(100);
        EXPECT_EQ(results.size(), 1);
    }
}

TEST_F(ReplayTest, SilenceStrayFramesAnEarlyCloseAndNoServerFail)
{
    struct Case
    {
        const char* login;
        int port;
    };
    // A port of -1 makes client() use the peer's port. The last row takes a port on which nothing
    // listens, so its "ok" scenario never comes into play and the connection itself has to fail.
    const Case cases[] = {{"silent", -1}, {"short", -1}, {"close", -1}, {"ok", ZorTest::freeLoopbackPort()}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.port < 0 ? row.login : "nothing listening");
        login(QLatin1String(row.login));
        auto replay = client(options(), row.port);
        QSignalSpy results(replay.get(), &ReplayClient::loggedIn);
        replay->open();
        // The answer timer is 5 seconds; anything clearly beyond it is a hang.
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() > 0; }, kWaitMs));
        EXPECT_FALSE(results.first().first().toBool());
    }
}

TEST_F(ReplayTest, AServerOfAnotherAuthorityFailsWithTheTlsErrorsText)
{
    // Only the authority file is exchanged, for that of the recording system, which did not issue
    // the replay server's certificate. Without a recording system the path stays empty, and the
    // client then falls back to Qt's default authorities.
    ReplayTestOptions other = options();
    other.caFile = ZorTest::LoginFixture::recordingSystem()
                       ? QString::fromStdString(ZorTest::LoginFixture::recordingSystem()->caFile())
                       : QString();
    const qsizetype connections = peer.events(QStringLiteral("connection")).size();
    auto replay = client(other);
    QSignalSpy results(replay.get(), &ReplayClient::loggedIn);
    replay->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() > 0; }, kWaitMs));
    EXPECT_FALSE(results.first().first().toBool());
    EXPECT_FALSE(replay->errorText().isEmpty());
    // The handshake breaks off on the client's side, so the server must not have recorded a
    // further connection.
    EXPECT_EQ(peer.events(QStringLiteral("connection")).size(), connections);
}

TEST_F(ReplayTest, WithoutItsKeyTheClientShowsNoCertificateAndIsRefused)
{
    LogCapture log;
    // The server now insists on a client certificate, which makes the missing key visible as a
    // refusal and not just as a flag in the client.
    scenario({{QStringLiteral("requireClientCert"), true}});
    const qsizetype refused = peer.events(QStringLiteral("refused")).size();
    ReplayTestOptions missing = options();
    missing.keyFile = peer.folder() + QStringLiteral("/missing.key");
    auto replay = client(missing);
    // The key file is judged in the constructor: the flag is off and the log line is written
    // before open() is called.
    EXPECT_FALSE(replay->isEncryptionEnabled());
    EXPECT_EQ(log.linesWith(QStringLiteral("Cryptography Key was not found at Location: ") + missing.keyFile +
                            QStringLiteral(" DISABLING Encryption"))
                  .size(),
              1);
    QSignalSpy results(replay.get(), &ReplayClient::loggedIn);
    replay->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() > 0; }, kWaitMs));
    EXPECT_FALSE(results.first().first().toBool());
    ASSERT_EQ(peer.events(QStringLiteral("refused")).size(), refused + 1);

    // A key that everyone may read is not used either.
    QFile::setPermissions(clientKey(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The path is right this time and only the permissions differ. SetUp() narrows them again
    // before the next test.
    EXPECT_FALSE(client(options())->isEncryptionEnabled());
}

TEST_F(ReplayTest, TheCertificateFileIsTheLocalChainAndTheAuthoritiesAreTheCaFilesOnly)
{
    const QString chain = peer.folder() + QStringLiteral("/chain.crt");
    // The client's certificate goes first because Qt takes the first entry of the local chain as
    // the local certificate. writeBundle() leaves its result in bundle.pem, a name the button test
    // uses as well, so the chain is moved to a name of its own.
    ConnectTest::writeBundle(peer.folder(), {ready("clientCert"), ready("ca"), ready("otherCert")});
    QFile::rename(peer.folder() + QStringLiteral("/bundle.pem"), chain);
    ReplayTestOptions three = options();
    three.certificateFile = chain;
    auto replay = client(three);
    ASSERT_TRUE(replay->isEncryptionEnabled());
    const QList<QSslCertificate> inFile = QSslCertificate::fromPath(chain);
    ASSERT_EQ(inFile.size(), 3);
    EXPECT_EQ(replay->sslConfiguration().localCertificate(), inFile.first());
    EXPECT_EQ(replay->sslConfiguration().localCertificateChain(), inFile);
    // Equality, not containment: the system's authorities must not be added to those of the file.
    EXPECT_EQ(replay->sslConfiguration().caCertificates(), QSslCertificate::fromPath(ready("ca")));
    EXPECT_EQ(replay->sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);

    // An empty authority path is the one case in which Qt's default authorities apply.
    ReplayTestOptions systemAuthorities = options();
    systemAuthorities.caFile.clear();
    EXPECT_EQ(client(systemAuthorities)->sslConfiguration().caCertificates(),
              QSslConfiguration::defaultConfiguration().caCertificates());
}

TEST_F(ReplayTest, TheAllowedCiphersAreWorkedOutOncePerProcess)
{
    LogCapture log;
    const QRegularExpression pattern(QLatin1String(ReplayClient::s_defaultCipherFilter));
    auto first = client(options());
    auto second = client(options());
    // At most one line, not exactly one: if an earlier test in this process already built a
    // client, the list exists and nothing is logged here.
    EXPECT_LE(log.linesWith(QStringLiteral("Allowed ciphers: ")).size(), 1);
    const QList<QSslCipher> allowed = ReplayClient::allowedCiphers();
    ASSERT_FALSE(allowed.isEmpty());
    for (const QSslCipher& cipher : allowed)
        EXPECT_FALSE(pattern.match(cipher.name()).hasMatch()) << cipher.name().toStdString();
    EXPECT_EQ(first->sslConfiguration().ciphers(), allowed);
    // Counts the supported ciphers whose names match the filter. Allowed and left out must add up
    // to all supported ones, so nothing is dropped for another reason: with 30 supported and 12
    // matching, 18 have to be allowed.
    int leftOut = 0;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers())
        leftOut += pattern.match(cipher.name()).hasMatch() ? 1 : 0;
    EXPECT_EQ(allowed.size() + leftOut, QSslConfiguration::supportedCiphers().size());
}

// The connection page's button: the licence id from the web service, the service's own files.
TEST_F(ReplayTest, TheTestButtonUsesTheServicesFilesAndShowsOneBox)
{
    ZorTest::FakeRecordingSystem* fake = ZorTest::LoginFixture::recordingSystem();
    ASSERT_NE(fake, nullptr);
    QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
    {
        // The inner scope matters: QSettings writes its values to the file when it is destroyed,
        // which has to happen before the window is opened.
        QSettings service(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.Ferrow.ini")),
                          QSettings::IniFormat);
        service.setValue(QStringLiteral("ReplayClient/KeyFile"), clientKey());
        service.setValue(QStringLiteral("ReplayClient/CertificateFile"), ready("clientCert"));
    }
    // The replay server's authority, as the job configuration names it.
    const QString caFile =
        ConnectTest::writeBundle(peer.folder(), {ready("ca"), QString::fromStdString(fake->caFile())});
    QFile config(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<?xml version=\"1.0\"?><Configuration><ExportOptions/><Connection Server=\"localhost\" "
                     "Port=\"%1\" TlsCaFile=\"%2\"/><Jobs/></Configuration>\n")
                     .arg(fake->port())
                     .arg(caFile)
                     .toUtf8());
    // Closing flushes the file; the window must find the complete configuration when it starts.
    config.close();
    // Requiring a client certificate proves that the key and certificate named in the service's
    // settings are used. The doubled answer checks that a second RC_OK brings no second box.
    scenario(
        {{QStringLiteral("login"), QStringLiteral("twice")}, {QStringLiteral("requireClientCert"), true}});

    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    window->findChild<QLineEdit*>(QStringLiteral("ReplayServerIP"))->setText(QStringLiteral("localhost"));
    window->findChild<QLineEdit*>(QStringLiteral("ReplayServerPort"))->setText(QString::number(peer.port()));
    // Forgets boxes from opening the window, so that the wait below ends on the box of this click.
    ZorTest::MessageBoxSeam::reset();
    window->findChild<QPushButton*>(QStringLiteral("TestRServerConnection"))->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !ZorTest::MessageBoxSeam::boxes().isEmpty(); }, kWaitMs));
    QTest::qWait(300);
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(ZorTest::MessageBoxSeam::boxes().first().text,
              labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
    const QJsonObject message = peer.events(QStringLiteral("message"))
                                    .last()
                                    .value(QStringLiteral("json"))
                                    .toObject()
                                    .value(QStringLiteral("message"))
                                    .toObject();
    // The licence id is the one the recording system hands out, not the "lic-42" of the direct
    // tests, so it was fetched for this login.
    EXPECT_EQ(message.value(QStringLiteral("licenseId")).toString(), QStringLiteral("license-0001"));
    EXPECT_EQ(message.value(QStringLiteral("primaryUser")).toString(), QStringLiteral("Nominal"));
    EXPECT_EQ(message.value(QStringLiteral("observerPassword")).toString(), QStringLiteral("Nominal"));

    // A failure says why, beside the shipped text.
    const int closedPort = ZorTest::freeLoopbackPort();
    const struct
    {
        const char* login;
        int port;
        QString reason;
    } failures[] = {
        {"refuse", peer.port(),
         labelText(QStringLiteral("messageFRWConfigurationCauseReplayLoginRefused"))
             .arg(QStringLiteral("RC_FAILED"))},
        {"ok", closedPort,
         labelText(QStringLiteral("messageFRWConfigurationCauseRefused"))
             .arg(QStringLiteral("localhost:%1").arg(closedPort))},
    };
    // The same window is used again for each row, so this also shows that a finished test leaves
    // the button usable. The expected text is built in two steps: "RC_FAILED" goes into the cause,
    // and the cause into the general failure message.
    for (const auto& row : failures)
    {
        SCOPED_TRACE(row.login);
        scenario({{QStringLiteral("login"), QLatin1String(row.login)},
                  {QStringLiteral("requireClientCert"), true}});
        window->findChild<QLineEdit*>(QStringLiteral("ReplayServerPort"))->setText(QString::number(row.port));
        ZorTest::MessageBoxSeam::reset();
        window->findChild<QPushButton*>(QStringLiteral("TestRServerConnection"))->click();
        ASSERT_TRUE(QTest::qWaitFor([] { return !ZorTest::MessageBoxSeam::boxes().isEmpty(); }, kWaitMs));
        const QString shown = ZorTest::MessageBoxSeam::boxes().first().text;
        EXPECT_EQ(shown, labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")).arg(row.reason))
            << shown.toStdString();
        // By the time the box is recorded the window must have left its waiting state.
        EXPECT_FALSE(window->isTestWaiting());
    }
}

} // namespace
