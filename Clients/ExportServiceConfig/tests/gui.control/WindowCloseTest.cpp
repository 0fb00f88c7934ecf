// The main window closed while something waits for a server that never answers or for systemd:
// the close goes through (it is not lost behind the wait), and the wait, the dialog over the
// window and the work itself end with it. Also when the close comes from an X11 window manager,
// which Qt would drop while the wait blocks the window.

#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "ServiceFakes.h"
#include "SilentShareLogin.h"
#include "WaitLimit.h"

#include "app/MainWindowRun.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/NetworkShareDialog.h"
#include "service/ServicePanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace
{

using Zor::Vyr::AzureStorageDialog;
using Zor::Vyr::FerrowConfigGUI;
using Zor::Vyr::NetworkShareDialog;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

// Work that nothing cuts short ends far later than this: its server or systemctl would hold it
// for its whole limit (systemctl's is 10 s).
constexpr int s_nWorkEndBoundMs = 5000;

QProgressDialog* visibleWait()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* wait = qobject_cast<QProgressDialog*>(widget))
            if (wait->objectName() == QLatin1String("ConnectionWait") && wait->isVisible())
                return wait;
    return nullptr;
}

// Waits for the wait over the window, then closes the window.
void closeWhileWaiting(FerrowConfigGUI* window, const std::function<bool()>& working)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWait() && working(); }, ZorTest::s_nWaitLimitMs));
    window->close();
}

// The same from a dialog's test; a dialog left open by the close is rejected after a while, so
// that the test goes on.
void closeWhileDialogWaits(FerrowConfigGUI* window, QDialog* dialog, const std::function<bool()>& working)
{
    QTimer::singleShot(s_nWorkEndBoundMs, dialog,
                       [dialog]
                       {
                           ADD_FAILURE() << "the dialog stayed open after the close";
                           dialog->reject();
                       });
    closeWhileWaiting(window, working);
}

// What an X11 window manager sends when its close button of the window is pressed.
void sendWindowManagersClose(QWidget* window)
{
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto atom = [connection](const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

FerrowConfigGUI* shownMainWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FerrowConfigGUI*>(top); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

TEST(WindowClose, ClosingDuringAWaitEndsTheWaitAndItsWorkAndClosesTheWindow)
{
    ZorTest::SilentServer silent;
    ZorTest::ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    const struct
    {
        const char* what;
        // Starts the work and closes the window while it waits.
        std::function<void(FerrowConfigGUI*)> closeDuringWait;
        // True once the work has ended.
        std::function<bool()> ended;
    } cases[] = {
        {"a pending start of the service",
         [&](FerrowConfigGUI* window)
         {
             // The state read at the start is in.
             auto* panel = window->findChild<Zor::Vyr::ServicePanel*>();
             ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->busy(); }, ZorTest::s_nWaitLimitMs));
             fakes.hangSystemctl();
             window->findChild<QPushButton*>(QStringLiteral("StartService"))->click();
             closeWhileWaiting(window, [&] { return !fakes.hungPids().isEmpty(); });
         },
         [&]
         {
             const QList<qint64> pids = fakes.hungPids();
             return !pids.isEmpty() && ZorTest::processGone(pids.last());
         }},
        {"the web-service test",
         [&](FerrowConfigGUI* window)
         {
             window->findChild<QLineEdit*>(QStringLiteral("Server"))->setText(QStringLiteral("127.0.0.1"));
             window->findChild<QLineEdit*>(QStringLiteral("Port"))->setText(QString::number(silent.port()));
             window->findChild<QSpinBox*>(QStringLiteral("ReceiveTimeout"))->setValue(600);
             // The edited page is not saved.
             MessageBoxSeam::setNextAnswer(QMessageBox::Discard);
             const int taken = silent.taken();
             window->findChild<QPushButton*>(QStringLiteral("TestServerConnection"))->click();
             closeWhileWaiting(window, [&] { return silent.taken() > taken; });
         },
         [&] { return silent.open() == 0; }},
        {"the share dialog's test",
         [&](FerrowConfigGUI* window)
         {
             ModalDriver::whenShown<NetworkShareDialog>(
                 [&](NetworkShareDialog* dialog)
                 {
                     ZorTest::aimAtSilentServer(*dialog, silent);
                     const int taken = silent.taken();
                     ModalDriver::child<QPushButton>(dialog, QStringLiteral("OkButton"))->click();
                     closeWhileDialogWaits(window, dialog, [&] { return silent.taken() > taken; });
                 });
             window->findChild<QPushButton*>(QStringLiteral("ExportShareButton"))->click();
         },
         [&] { return silent.open() == 0; }},
        {"the Azure dialog's test",
         [&](FerrowConfigGUI* window)
         {
             ModalDriver::whenShown<AzureStorageDialog>(
                 [&](AzureStorageDialog* dialog)
                 {
                     dialog->setBlobEndpoint(
                         QStringLiteral("https://127.0.0.1:%1/account").arg(silent.port()));
                     dialog->accountName->setText(QStringLiteral("account"));
                     dialog->accountKey->setText(QString::fromLatin1(QByteArray(64, 'k').toBase64()));
                     dialog->container->setText(QStringLiteral("calls"));
                     const int taken = silent.taken();
                     ModalDriver::child<QPushButton>(dialog, QStringLiteral("OkButton"))->click();
                     closeWhileDialogWaits(window, dialog, [&] { return silent.taken() > taken; });
                 });
             window->findChild<QPushButton*>(QStringLiteral("ExportAzureButton"))->click();
         },
         [&] { return silent.open() == 0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FerrowConfigGUI> window = ZorTest::openMainWindow();
        ASSERT_TRUE(window->isLoggedIn());
        MessageBoxSeam::reset();
        c.closeDuringWait(window.get());
        EXPECT_FALSE(window->isVisible()) << "the close was lost";
        EXPECT_EQ(visibleWait(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor(c.ended, s_nWorkEndBoundMs)) << "the work goes on after the close";
        for (const MessageBoxSeam::Shown& box : MessageBoxSeam::boxes())
            EXPECT_EQ(box.icon, QMessageBox::Question) << box.text.toStdString();
        fakes.releaseSystemctl();
    }
    EXPECT_TRUE(fakes.controlCalls().isEmpty()) << "the start given up was sent";
}

// Run as a child process on an X server by the test below: the window as main runs it, a start of
// the service pending (ZOR_TEST_CLOSE_WAIT=service) or the share dialog's test waiting (=share),
// and the window manager's close of the main window.
TEST(WindowClose, DISABLED_ChildGetsTheWindowManagersClose)
{
    const bool share = qgetenv("ZOR_TEST_CLOSE_WAIT") == "share";
    ZorTest::SilentServer silent;
    ZorTest::ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ZorTest::prepareDataFolder();
    ZorTest::LoginFixture::loginWhenAsked();
    const auto closeWhenWaiting = [&](const std::function<bool()>& working)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWait() && working(); }, ZorTest::s_nWaitLimitMs));
        FerrowConfigGUI* window = shownMainWindow();
        sendWindowManagersClose(window);
        // A close that is lost fails here, instead of leaving the program waiting.
        QTimer::singleShot(s_nWorkEndBoundMs, window,
                           []
                           {
                               ADD_FAILURE() << "the window manager's close was lost";
                               QCoreApplication::exit(1);
                           });
    };
    ModalDriver::whenShown<NetworkShareDialog>(
        [&](NetworkShareDialog* dialog)
        {
            ZorTest::aimAtSilentServer(*dialog, silent);
            ModalDriver::child<QPushButton>(dialog, QStringLiteral("OkButton"))->click();
            closeWhenWaiting([&] { return silent.taken() > 0; });
        });
    auto* opener = new QTimer(ModalDriver::pendingDrivers());
    QObject::connect(opener, &QTimer::timeout, opener,
                     [&, opener]
                     {
                         FerrowConfigGUI* window = shownMainWindow();
                         auto* panel = window ? window->findChild<Zor::Vyr::ServicePanel*>() : nullptr;
                         if (!window || !window->isLoggedIn() || QApplication::activeModalWidget() ||
                             panel->busy())
                             return;
                         opener->stop();
                         if (share)
                         {
                             window->findChild<QPushButton*>(QStringLiteral("ExportShareButton"))->click();
                             return;
                         }
                         fakes.hangSystemctl();
                         window->findChild<QPushButton*>(QStringLiteral("StartService"))->click();
                         closeWhenWaiting([&] { return !fakes.hungPids().isEmpty(); });
                     });
    opener->start(20);
    EXPECT_EQ(Zor::Vyr::MainWindowRun::runMainWindow(), 0);
    if (share)
        EXPECT_TRUE(QTest::qWaitFor([&] { return silent.open() == 0; }, s_nWorkEndBoundMs));
    else
        EXPECT_TRUE(QTest::qWaitFor([&] { return ZorTest::processGone(fakes.hungPids().value(0)); },
                                    s_nWorkEndBoundMs));
    fakes.releaseSystemctl();
    EXPECT_TRUE(fakes.controlCalls().isEmpty());
}

TEST(WindowClose, TheWindowManagersCloseDuringAWaitIsNotLost)
{
    // An X server of the test's own, on a display number it picks.
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(ZorTest::s_nWaitLimitMs)) << "Xvfb (package xvfb) is needed";
    QByteArray display;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            display += server.readAllStandardOutput();
            return display.endsWith('\n') || server.state() != QProcess::Running;
        },
        ZorTest::s_nWaitLimitMs));
    ASSERT_TRUE(display.endsWith('\n')) << server.readAllStandardError().toStdString();
    for (const char* wait : {"service", "share"})
    {
        SCOPED_TRACE(wait);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
        env.insert(QStringLiteral("ZOR_TEST_CLOSE_WAIT"), QLatin1String(wait));
        QProcess child;
        child.setProcessEnvironment(env);
        // The test main asks for the offscreen platform; the command line comes first.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowClose.DISABLED_ChildGetsTheWindowManagersClose"),
                     QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("-platform"),
                     QStringLiteral("xcb")});
        const bool ended = child.waitForFinished(ZorTest::s_nWaitLimitMs * 3);
        if (!ended)
            child.kill();
        child.waitForFinished(ZorTest::s_nWaitLimitMs);
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString() << err.toStdString();
    }
    server.terminate();
    server.waitForFinished(ZorTest::s_nWaitLimitMs);
}
