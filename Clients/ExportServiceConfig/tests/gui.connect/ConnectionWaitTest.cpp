// The connection tests as an administrator meets them in the window: what a failure says, a
// server that never answers, an address that cannot be used, and a private certificate authority.

#include "ConnectPeers.h"
#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "LoginFixture.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "SilentPeer.h"

#include "connect/LoginDialog.h"
#include "connect/WebServiceCall.h"
#include "connect/ZorWebService.h"
#include "window/FerrowConfigGUI.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::LoginFixture;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

namespace
{

// Upper bound in milliseconds for waits on a box or a peer. qWaitFor returns as soon as its
// condition holds, so a passing run doesn't spend the minute. It must stay well above the 2-second
// timeouts that the first test sets on the page.
constexpr int kConnectionWaitMs = 60000;
// The password typed in the child's login: it must never reach its standard streams.
const char* const kMarkerPassword = "marker-Pa55-7f3e";

// The text of a box after a call that was made and failed. With an empty reason it yields the bare
// lead-in, which the tests use as a prefix, so the label has to keep its placeholder at the end.
QString failedText(const QString& reason)
{
    return labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")).arg(reason);
}

// The text of a box for a call that was refused before it started. Its label differs from that of
// failedText, so comparing with it also checks that the window didn't claim a failed connection.
QString notTriedText(const QString& reason)
{
    return labelText(QStringLiteral("messageFRWConfigurationConnectionNotTried")).arg(reason);
}

// Looks up a label by a plain Latin-1 key. A label with placeholders comes back with them
// unfilled, so the callers add the arg calls.
QString text(const char* key)
{
    return labelText(QLatin1String(key));
}

using ZorTest::Liveliness;
using ZorTest::pressCancel;
using ZorTest::SilentServer;

// A web server without TLS on the port: it answers the client's TLS greeting with a plain HTTP
// error, as a web server does.
class PlainHttpServer
{
public:
    // Listens on a port that the system picks, because no port is given to listen. The slots run
    // in the thread of the test, so the server answers just while that thread runs its event loop,
    // as it does inside qWaitFor.
    PlainHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection,
                         [this]
                         {
                             // Several connections may be waiting by the time the slot runs, so
                             // the loop takes them until nextPendingConnection returns null.
                             while (QTcpSocket* socket = m_server.nextPendingConnection())
                             {
                                 socket->setParent(&m_server);
                                 QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                                  [socket]
                                                  {
                                                      // The greeting is read and dropped without being
                                                      // parsed; whatever arrives gets the same answer.
                                                      socket->readAll();
                                                      socket->write("HTTP/1.1 400 Bad Request\r\n"
                                                                    "Content-Length: 0\r\n"
                                                                    "Connection: close\r\n\r\n");
                                                      // disconnectFromHost first sends what write has
                                                      // queued and then closes, so the client gets the
                                                      // whole answer. An abort here could drop it.
                                                      socket->disconnectFromHost();
                                                  });
                             }
                         });
    }
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Drives the page's connection test and the login dialog against peers on loopback. The tests fill
// the fields by object name, press the button and read the recorded boxes. The recording system is
// borrowed from LoginFixture and not deleted here, so a scenario set by one test has to be undone
// before the next.
class ConnectionWaitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fake = LoginFixture::recordingSystem();
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(fake->setScenario(LoginFixture::defaultScenario()));
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, so the pointer may still be
        // null here.
        if (fake)
            fake->setScenario(LoginFixture::defaultScenario());
    }

    static void setField(FerrowConfigGUI& window, const char* name, const QString& value)
    {
        // The assertion leaves this helper alone, not the calling test, which goes on with the
        // failure recorded. setText doesn't apply a validator, so values such as "abc" for a port
        // reach the page as they are.
        auto* field = window.findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(field, nullptr) << name;
        field->setText(value);
    }
    // Presses the connection page's web-service test and returns the text of its box.
    static QString testFromPage(FerrowConfigGUI& window)
    {
        // The old boxes go before the click. Otherwise the wait below would end at once on the box
        // of the previous run.
        MessageBoxSeam::reset();
        window.findChild<QPushButton*>(QStringLiteral("TestServerConnection"))->click();
        // The text returned after a timeout matches no label, so a comparison by the caller fails
        // with a readable value instead of hanging.
        if (!QTest::qWaitFor([] { return !MessageBoxSeam::boxes().isEmpty(); }, kConnectionWaitMs))
            return QStringLiteral("(no box)");
        return MessageBoxSeam::boxes().last().text;
    }

    ZorTest::FakeRecordingSystem* fake = nullptr;
};

// Runs one window through a table of failures, each with its own peer, and compares the box with
// the expected cause. The rows share the window and its fields, so each of them writes all six
// address and proxy fields; a value left out would carry over from the row before.
TEST_F(ConnectionWaitTest, AFailedTestNamesItsCauseBesideItsNumber)
{
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    // A server whose authority nobody here trusts.
    ConnectTest::LinePeer otherAuthority;
    QString error;
    ASSERT_TRUE(otherAuthority.start(QStringLiteral("replay-server/server.js"), {}, &error))
        << error.toStdString();
    SilentServer silent;
    PlainHttpServer plain;
    ZorTest::Tinyproxy guardedProxy;
    std::string proxyError;
    ASSERT_TRUE(guardedProxy.start("puser", "ppw", proxyError)) << proxyError;
    // Two ports without a listener: a connection to them is refused at once, in contrast to the
    // silent server, which takes the connection and says nothing.
    const int refusedPort = ZorTest::freeLoopbackPort();
    const int refusedProxyPort = ZorTest::freeLoopbackPort();
    // Two seconds keep the silent row short. The same 2 is part of the reason expected in that
    // row, so both have to change together.
    window->findChild<QSpinBox*>(QStringLiteral("ConnectTimeout"))->setValue(2);
    window->findChild<QSpinBox*>(QStringLiteral("ReceiveTimeout"))->setValue(2);
    const QString proxyLabel = text("labelFRWConfigurationProxyServer");

    struct Case
    {
        const char* name;
        QString server;
        int port;
        QString proxyServer;
        QString proxyPort;
        QString proxyPassword;
        // A null scenario stands for the default one, in which the recording system accepts the
        // login.
        const char* scenario;
        // The reason after "The connection failed:": all of it, its start, or its end after
        // gSOAP's number.
        QString reason;
        // How the box is compared. Whole is the default, so a row that leaves the last member out
        // demands the exact text.
        enum
        {
            Whole,
            Start,
            AfterNumber
        } match = Whole;
    };
    // The table is built after the peers have started because their ports are part of the expected
    // text. With a refused port of 40001, for example, the second row expects "28; " followed by
    // the cause filled with "localhost:40001".
    const Case cases[] = {
        {"untrusted certificate",
         QStringLiteral("localhost"),
         otherAuthority.port(),
         {},
         {},
         {},
         nullptr,
         QStringLiteral("30; ") + text("messageFRWConfigurationCauseCertificate").arg(QString()),
         Case::Start},
        {"refused port",
         QStringLiteral("localhost"),
         refusedPort,
         {},
         {},
         {},
         nullptr,
         QStringLiteral("28; ") + text("messageFRWConfigurationCauseRefused")
                                      .arg(QStringLiteral("localhost:%1").arg(refusedPort))},
        {"silent server",
         QStringLiteral("127.0.0.1"),
         silent.port(),
         {},
         {},
         {},
         nullptr,
         QStringLiteral("28; ") + text("messageFRWConfigurationCauseNoAnswer")
                                      .arg(QStringLiteral("127.0.0.1:%1").arg(silent.port()))
                                      .arg(2)},
        // The server's address in words, without gSOAP's number.
        {"plain HTTP on the port",
         QStringLiteral("127.0.0.1"),
         plain.port(),
         {},
         {},
         {},
         nullptr,
         text("messageFRWConfigurationCauseNotTls").arg(QStringLiteral("127.0.0.1:%1").arg(plain.port()))},
        {"login refused with a fault",
         QStringLiteral("localhost"),
         fake->port(),
         {},
         {},
         {},
         R"({"operations": {"testWebService": {"fault": {"faultcode": "SOAP-ENV:Client",
                                                          "faultstring": "Invalid user name or password"}}}})",
         text("messageFRWConfigurationCauseLoginRefused")
             .arg(QStringLiteral("Invalid user name or password")),
         Case::AfterNumber},
        // tinyproxy answers a CONNECT without its login with 401 (others with 407).
        {"proxy login refused", QStringLiteral("localhost"), fake->port(), QStringLiteral("127.0.0.1"),
         QString::number(guardedProxy.port()), QStringLiteral("wrong"), nullptr,
         QStringLiteral("401; ") +
             text("messageFRWConfigurationCauseProxyLogin")
                 .arg(proxyLabel + QStringLiteral(" 127.0.0.1:%1").arg(guardedProxy.port()))
                 .arg(401)},
        {"refused proxy port",
         QStringLiteral("localhost"),
         fake->port(),
         QStringLiteral("127.0.0.1"),
         QString::number(refusedProxyPort),
         {},
         nullptr,
         QStringLiteral("28; ") +
             text("messageFRWConfigurationCauseRefused")
                 .arg(proxyLabel + QStringLiteral(" 127.0.0.1:%1").arg(refusedProxyPort))},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Set anew for each row, so the fault of the login row doesn't reach the proxy rows after
        // it.
        ASSERT_TRUE(fake->setScenario(row.scenario ? row.scenario : LoginFixture::defaultScenario()));
        setField(*window, "Server", row.server);
        setField(*window, "Port", QString::number(row.port));
        setField(*window, "ProxyServer", row.proxyServer);
        setField(*window, "ProxyPort", row.proxyPort);
        // A row without a proxy gets an empty proxy user too. For the guarded proxy the user name
        // is the right one and the password "wrong", so the password is what gets refused.
        setField(*window, "ProxyUsername", row.proxyServer.isEmpty() ? QString() : QStringLiteral("puser"));
        setField(*window, "ProxyPassword", row.proxyPassword);
        const QString shown = testFromPage(*window);
        EXPECT_EQ(MessageBoxSeam::boxes().last().icon, QMessageBox::Warning);
        if (row.match == Case::Start)
        {
            // The expected reason was filled with an empty argument, which leaves the fixed start
            // of the sentence. The certificate's details follow it and vary, so the text is
            // compared up to there.
            EXPECT_TRUE(shown.startsWith(failedText(row.reason))) << shown.toStdString();
            // The refused certificate and who issued it.
            EXPECT_TRUE(shown.contains(QStringLiteral("issued by"))) << shown.toStdString();
        }
        else if (row.match == Case::AfterNumber)
        {
            // gSOAP's number of a fault, then the fault's own words.
            const QString prefix = failedText(QString());
            // An assertion rather than an expectation, since the cut below is meaningful just when
            // the box starts with this prefix.
            ASSERT_TRUE(shown.startsWith(prefix)) << shown.toStdString();
            const QString reason = shown.mid(prefix.size());
            // Splits the number from the words. For "12; refused" the separator is at 2, left(2)
            // gives "12" and mid(4) gives "refused". Without a separator the index is -1, left
            // returns the whole text, and isNumber stays false for words.
            const qsizetype separator = reason.indexOf(QStringLiteral("; "));
            bool isNumber = false;
            reason.left(separator).toInt(&isNumber);
            EXPECT_TRUE(isNumber) << shown.toStdString();
            EXPECT_EQ(reason.mid(separator + 2), row.reason);
        }
        else
            EXPECT_EQ(shown, failedText(row.reason)) << shown.toStdString();
    }
}

// Covers the checks made on the fields themselves: an empty server, one with a scheme, one with a
// space, then an empty, a non-numeric and a too large port, and last the two proxy fields. The
// reason must carry the label of the field at fault.
TEST_F(ConnectionWaitTest, AnAddressThatCannotBeUsedIsRefusedBeforeAnyCallNamingItsField)
{
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    // Drops what the login sent, so the check at the end sees just what the rows below caused.
    fake->clearRequests();
    const QString invalidServer = text("messageFRWConfigurationInvalidServer");
    const QString invalidPort = text("messageFRWConfigurationInvalidPort");
    // The two proxy rows have a usable server and port, so the proxy field is the one thing the
    // window can object to. An empty proxy server in the other rows means a direct connection.
    struct Case
    {
        QString server, port, proxyServer, proxyPort;
        QString reason;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("443"), {}, {}, invalidServer.arg(text("labelFRWConfigurationServer"))},
        {QStringLiteral("https://localhost"),
         QStringLiteral("443"),
         {},
         {},
         invalidServer.arg(text("labelFRWConfigurationServer"))},
        {QStringLiteral("local host"),
         QStringLiteral("443"),
         {},
         {},
         invalidServer.arg(text("labelFRWConfigurationServer"))},
        {QStringLiteral("localhost"), QString(), {}, {}, invalidPort.arg(text("labelFRWConfigurationPort"))},
        {QStringLiteral("localhost"),
         QStringLiteral("abc"),
         {},
         {},
         invalidPort.arg(text("labelFRWConfigurationPort"))},
        {QStringLiteral("localhost"),
         QStringLiteral("70000"),
         {},
         {},
         invalidPort.arg(text("labelFRWConfigurationPort"))},
        {QStringLiteral("localhost"), QStringLiteral("443"), QStringLiteral("proxy"), QStringLiteral("x"),
         invalidPort.arg(text("labelFRWConfigurationProxyPort"))},
        {QStringLiteral("localhost"), QStringLiteral("443"), QStringLiteral("a/b"), QStringLiteral("3128"),
         invalidServer.arg(text("labelFRWConfigurationProxyServer"))},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.server.toStdString() + " " + row.port.toStdString());
        setField(*window, "Server", row.server);
        setField(*window, "Port", row.port);
        setField(*window, "ProxyServer", row.proxyServer);
        setField(*window, "ProxyPort", row.proxyPort);
        // Nothing was tried: the box says so, as a warning.
        EXPECT_EQ(testFromPage(*window), notTriedText(row.reason));
        EXPECT_EQ(MessageBoxSeam::boxes().last().icon, QMessageBox::Warning);
        // A refused address must not leave the window in the waiting state, or the next row's
        // click would meet a test still in progress.
        EXPECT_FALSE(window->isTestWaiting());
    }
    EXPECT_TRUE(fake->requests().empty());
}

// Run as a child process by the test below, which reads its standard output and error.
TEST_F(ConnectionWaitTest, DISABLED_ChildConnectsWithAnEmptyServer)
{
    // The login dialog, Return pressed four times as an administrator did.
    ModalDriver::whenShown<LoginDialog>(
        [](LoginDialog* dialog)
        {
            // The good values go in first and are then spoilt: fillLogin writes the fields, so the
            // emptied server and the marker password have to come after it.
            LoginFixture::fillLogin(dialog);
            dialog->server()->clear();
            dialog->password()->setText(QLatin1String(kMarkerPassword));
            for (int i = 0; i < 4; ++i)
                LoginFixture::pressConnect(dialog);
            // A good login ends the dialog. The window's constructor runs the dialog, so without
            // this the test would not get past the construction below.
            LoginFixture::fillLogin(dialog);
            LoginFixture::pressConnect(dialog);
        });
    ZorTest::prepareDataFolder();
    auto window = std::make_unique<FerrowConfigGUI>();
    window->show();
    ASSERT_TRUE(window->isLoggedIn());
    // One box for each of the four presses. The final good login adds none.
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 4);
    // The page's test, and the client itself, with the server emptied.
    setField(*window, "Server", QString());
    setField(*window, "Password", QLatin1String(kMarkerPassword));
    // Just the arrival of a box counts here, not its words; this run exists for what it leaves on
    // the standard streams.
    EXPECT_NE(testFromPage(*window), QStringLiteral("(no box)"));
    for (const QString& server : {QString(), QStringLiteral("a b")})
    {
        // Calls the client without the dialog or the page in between, so their checks of the
        // server field can't stop the call first. Both an empty name and one with a space have to
        // fail in the client itself.
        ZorWebService direct(QStringLiteral("u"), QLatin1String(kMarkerPassword), server, 443);
        EXPECT_FALSE(direct.testWebService());
        QString licenseId;
        EXPECT_FALSE(direct.getUserConfiguration(licenseId));
    }
}

TEST_F(ConnectionWaitTest, AnEmptyServerWritesNothingToTheStandardStreams)
{
    // The check needs a process of its own: read from outside, its streams hold everything written
    // to them, including what a library prints directly.
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    // The filter repeats the full name of the child test, so a rename has to be made in both
    // places. The second argument is needed because the DISABLED_ prefix keeps the child test out
    // of ordinary runs.
    child.setArguments(
        {QStringLiteral("--gtest_filter=ConnectionWaitTest.DISABLED_ChildConnectsWithAnEmptyServer"),
         QStringLiteral("--gtest_also_run_disabled_tests")});
    child.start();
    // Three minutes for the whole child. If it takes longer the assertion ends the test, and the
    // destructor of QProcess kills the child.
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    // An exit code of 0 isn't enough, because a filter that matches nothing can also end with 0.
    // This line shows that one test ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    // Besides the password, the start of an HTTP request and the name of the SOAP envelope are
    // looked for: a printed request would show them even with the password left out.
    for (const QByteArray& stream : {out, err})
    {
        EXPECT_FALSE(stream.contains(kMarkerPassword)) << stream.toStdString();
        EXPECT_FALSE(stream.contains("POST /")) << stream.toStdString();
        EXPECT_FALSE(stream.contains("Envelope")) << stream.toStdString();
    }
}

TEST_F(ConnectionWaitTest, ASilentServerLeavesTheLoginDialogWorkingAndCancelEndsTheWait)
{
    SilentServer silent;
    // Filled inside the dialog's callback and checked after the window is gone. Several start
    // values are ones the checks reject (waiting false, stillWaiting true, boxesAfterCancel -1),
    // so a callback that didn't run fails the test.
    struct Seen
    {
        bool waiting = false;
        bool waitShown = false;
        int ticks = 0;
        int paints = 0;
        bool stillWaiting = true;
        bool waitGone = false;
        qint64 cancelMs = -1;
        int boxesAfterCancel = -1;
    } seen;
    ModalDriver::whenShown<LoginDialog>(
        [&seen, &silent](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            dialog->server()->setText(QStringLiteral("127.0.0.1"));
            dialog->port()->setText(QString::number(silent.port()));
            // Counts the timer ticks and repaints of the dialog from here on, before the click, so
            // a dialog blocked by the call would show as missing counts.
            Liveliness live(dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
            // Read straight after the click: the click has to return while the call is still under
            // way.
            seen.waiting = dialog->isWaiting();
            // The server has taken the connection, so from here the client waits for an answer and
            // no longer for the connect.
            QTest::qWaitFor([&silent] { return silent.taken() > 0; }, kConnectionWaitMs);
            // The dialog keeps working while the server says nothing: its timer ticks and it repaints.
            dialog->update();
            // The checks below name what did not come.
            (void)QTest::qWaitFor([&live] { return live.ticks > 5 && live.paints > 0; }, kConnectionWaitMs);
            // Copied out because the counter object ends with this callback.
            seen.ticks = live.ticks;
            seen.paints = live.paints;
            auto* wait = dialog->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
            seen.waitShown = wait && wait->isVisible();
            QElapsedTimer clock;
            clock.start();
            if (wait)
                pressCancel(wait);
            // Read directly after the press, so Cancel itself has to end the waiting state. The
            // elapsed time would grow to the length of a timeout if Cancel waited for the blocked
            // call.
            seen.stillWaiting = dialog->isWaiting();
            seen.cancelMs = clock.elapsed();
            // Leaves time for a late result of the cancelled call to turn up as a box. The count
            // taken below must still be 0.
            QTest::qWait(300);
            // A wait dialog that has been deleted and one that is merely hidden both count as
            // gone.
            seen.waitGone =
                !dialog->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait")) ||
                !dialog->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"))->isVisible();
            seen.boxesAfterCancel = MessageBoxSeam::boxes().size();
            // The dialog is as it was: a good login goes through.
            LoginFixture::fillLogin(dialog);
            LoginFixture::pressConnect(dialog);
        });
    ZorTest::prepareDataFolder();
    QElapsedTimer total;
    total.start();
    {
        // The block makes the window's destructor part of the measured time, which is where
        // waiting for the abandoned call would show.
        FerrowConfigGUI window;
        EXPECT_TRUE(window.isLoggedIn());
    }
    EXPECT_TRUE(seen.waiting);
    EXPECT_TRUE(seen.waitShown);
    EXPECT_GT(seen.ticks, 5) << "the event loop ran while the server was silent";
    EXPECT_GT(seen.paints, 0) << "the dialog repainted while the server was silent";
    EXPECT_FALSE(seen.stillWaiting);
    EXPECT_LT(seen.cancelMs, 5000);
    EXPECT_TRUE(seen.waitGone);
    EXPECT_EQ(seen.boxesAfterCancel, 0) << "a cancelled test reports nothing";
    // The abandoned call's connection was shut down: the window's end did not wait for the
    // connect timeout (60 s).
    EXPECT_LT(total.elapsed(), 50000);
}

// The same course as in the login dialog, now from the page of an open window: the click returns,
// the window stays alive, Cancel ends the wait without a box, and a second test can follow.
TEST_F(ConnectionWaitTest, ASilentServerLeavesTheWindowWorkingAndCancelEndsTheTest)
{
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    SilentServer silent;
    setField(*window, "Server", QStringLiteral("127.0.0.1"));
    setField(*window, "Port", QString::number(silent.port()));
    ZorTest::showPageOf(*window, window->findChild<QLineEdit*>(QStringLiteral("Server")));
    MessageBoxSeam::reset();
    Liveliness live(window.get());
    window->findChild<QPushButton*>(QStringLiteral("TestServerConnection"))->click();
    EXPECT_TRUE(window->isTestWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&silent] { return silent.taken() > 0; }, kConnectionWaitMs));
    window->update();
    // The checks below name what did not come.
    (void)QTest::qWaitFor([&live] { return live.ticks > 5 && live.paints > 0; }, kConnectionWaitMs);
    EXPECT_GT(live.ticks, 5);
    EXPECT_GT(live.paints, 0);
    auto* wait = window->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    // The wait dialog names the address being tried, port included.
    EXPECT_TRUE(wait->labelText().contains(QStringLiteral("127.0.0.1:%1").arg(silent.port())));
    pressCancel(wait);
    EXPECT_FALSE(window->isTestWaiting());
    // A box from the cancelled call would have to arrive within this time to be seen.
    QTest::qWait(300);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // The next test runs as usual.
    setField(*window, "Server", QStringLiteral("localhost"));
    setField(*window, "Port", QString::number(fake->port()));
    // A success here shows that the cancelled call left no state behind that blocks or answers for
    // the next one.
    EXPECT_EQ(testFromPage(*window), text("messageFRWConfigurationConnectionSucceeded"));
    QElapsedTimer clock;
    clock.start();
    // Destroys the window while the cancelled call may still be winding down, and measures how
    // long that holds it up.
    window.reset();
    EXPECT_LT(clock.elapsed(), 30000) << "the abandoned call ended with its connection";
}

// Tries the login twice in one dialog, without and then with the authority's file, and goes on to
// the page to see the same setting used and saved. The process runs on throughout, so trust has to
// follow the setting at each call.
TEST_F(ConnectionWaitTest, APrivateAuthorityNamedInTheLoginDialogIsTrustedWithoutARestart)
{
    // A recording system whose authority is neither the system's nor the suite's fake's.
    ZorTest::FakeRecordingSystem privateSystem;
    std::string error;
    ASSERT_TRUE(privateSystem.start(LoginFixture::defaultScenario(), error)) << error;
    const QString authority = QString::fromStdString(privateSystem.caFile());
    QString firstTry;
    ModalDriver::whenShown<LoginDialog>(
        [&](LoginDialog* dialog)
        {
            LoginFixture::fillLogin(dialog);
            // fillLogin aims at the shared recording system; the port then leads to the private
            // one, whose certificate the client can't verify yet.
            dialog->port()->setText(QString::number(privateSystem.port()));
            LoginFixture::pressConnect(dialog);
            firstTry = MessageBoxSeam::boxes().isEmpty() ? QString() : MessageBoxSeam::boxes().last().text;
            // Chosen with the file chooser.
            ZorTest::FileDialogSeam::setNextPath(authority);
            dialog->findChild<QPushButton*>(QStringLiteral("ChooseTlsCaFile"))->click();
            LoginFixture::pressConnect(dialog);
        });
    ZorTest::prepareDataFolder();
    FerrowConfigGUI window;
    window.show();
    // The same number that the untrusted certificate gives in the table of the first test.
    EXPECT_TRUE(firstTry.startsWith(failedText(QStringLiteral("30; ")))) << firstTry.toStdString();
    ASSERT_TRUE(window.isLoggedIn());
    // The page holds the file, the next save writes it, and the page's test uses what it shows.
    EXPECT_EQ(window.settingWidgetValue(QStringLiteral("TlsCaFile")).toString(), authority);
    EXPECT_EQ(testFromPage(window), text("messageFRWConfigurationConnectionSucceeded"));
    // With the field emptied the test has to fail again, which shows that the earlier success
    // wasn't remembered. Putting the path back makes it succeed once more before the save.
    setField(window, "TlsCaFile", QString());
    EXPECT_TRUE(testFromPage(window).startsWith(failedText(QStringLiteral("30; "))));
    setField(window, "TlsCaFile", authority);
    EXPECT_EQ(testFromPage(window), text("messageFRWConfigurationConnectionSucceeded"));
    window.findChild<QPushButton*>(QStringLiteral("ApplySettings"))->click();
    QFile saved(
        QDir(ZorTest::GuiTestEnvironment::dataFolder()).absoluteFilePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    // The path is escaped because characters such as the dot have a meaning in a regular
    // expression. Blanks around the equals sign are allowed, so the check doesn't depend on the
    // writer's layout.
    EXPECT_TRUE(QString::fromUtf8(content).contains(QRegularExpression(
        QStringLiteral("TlsCaFile\\s*=\\s*\"%1\"").arg(QRegularExpression::escape(authority)))))
        << content.toStdString();
}

// Opens the three sections in a window of fixed size. The growth must go into the scroll area: the
// window keeps its height and the Apply button stays inside it.
TEST_F(ConnectionWaitTest, OpeningEverySectionOfTheConnectionPageScrollsInsteadOfGrowingTheWindow)
{
    auto window = ZorTest::openMainWindow();
    window->resize(1000, 750);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("ConnectionScroll"));
    ASSERT_NE(scroll, nullptr);
    ZorTest::showPageOf(*window, scroll);
    QTest::qWait(50);
    for (const char* section :
         {"dialogHeadlineFRWConfigurationTimeoutSettings", "dialogHeadlineFRWConfigurationProxySettings",
          "dialogHeadlineFRWConfigurationOAuthSettings"})
    {
        // The sections carry their label keys as object names, and the first button found inside
        // one is pressed to open it.
        QWidget* expandable = window->findChild<QWidget*>(QLatin1String(section));
        ASSERT_NE(expandable, nullptr) << section;
        auto* toggle = expandable->findChild<QAbstractButton*>();
        ASSERT_NE(toggle, nullptr) << section;
        toggle->click();
    }
    // Gives the sections time to open and the layout time to settle before anything is measured.
    QTest::qWait(800);
    QApplication::processEvents();
    EXPECT_LE(window->height(), 750);
    // The height alone could look right while the layout already asks for more, so the smallest
    // size the window wants is checked too.
    EXPECT_LE(window->minimumSizeHint().height(), 750);
    auto* apply = window->findChild<QPushButton*>(QStringLiteral("ApplySettings"));
    // Maps the lower edge of the button into the window. A button 30 high placed at 700 ends at
    // 730, which lies inside a window of 750.
    EXPECT_LE(apply->mapTo(window.get(), QPoint(0, apply->height())).y(), window->height());
    // A maximum of 0 would mean that all the content fits and nothing scrolls.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page scrolls";
}

} // namespace
