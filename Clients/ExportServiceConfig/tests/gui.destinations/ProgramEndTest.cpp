// The program's end while a connection test waits: closed, or sent SIGTERM, the program runs as
// main runs it (in a child process) and must end at once, also after share logins that were
// cancelled before, and also when work is left in a call that nothing can cut short.

#include "LoginFixture.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "SilentShareLogin.h"
#include "WaitLimit.h"

#include "app/MainWindowRun.h"
#include "connect/BackgroundWork.h"
#include "dialogs/NetworkShareDialog.h"
#include "window/FerrowConfigGUI.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{

using Zor::Vyr::FerrowConfigGUI;
using Zor::Vyr::NetworkShareDialog;

// What the child prints the moment before it is closed or signalled.
const char* const s_pEndingMarker = "ending the program now\n";
// The program must end within this many milliseconds of its close: one that no longer waits on
// anything ends in a fraction of it, one that waits for an abandoned login lasts minutes.
constexpr int s_nProgramEndBoundMs = 10000;

FerrowConfigGUI* runningWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FerrowConfigGUI*>(top))
            return window;
    return nullptr;
}

} // namespace

// Run as a child process by the test below: the window as main runs it, with a test waiting when
// the window is closed (ZOR_TEST_END_BY=close) or when the marker is printed for the parent's
// SIGTERM (=signal). ZOR_TEST_END_WAIT=share: the job's share dialog with ZOR_TEST_END_CYCLES
// logins started and cancelled and one waiting (at the server, when none came before); =stuck:
// work of the window in a call that no cancel reaches (as a name lookup is).
TEST(ProgramEndTest, DISABLED_ChildEndsWhileATestWaits)
{
    const int cycles = qEnvironmentVariableIntValue("ZOR_TEST_END_CYCLES");
    const bool bySignal = qgetenv("ZOR_TEST_END_BY") == "signal";
    const bool stuck = qgetenv("ZOR_TEST_END_WAIT") == "stuck";
    ZorTest::SilentServer silent;
    const auto ending = [bySignal]
    {
        std::fputs(s_pEndingMarker, stdout);
        std::fflush(stdout);
        if (!bySignal)
            runningWindow()->close();
    };
    ZorTest::prepareDataFolder();
    ZorTest::LoginFixture::loginWhenAsked();
    ZorTest::ModalDriver::whenShown<NetworkShareDialog>(
        [&](NetworkShareDialog* dialog)
        {
            ZorTest::aimAtSilentServer(*dialog, silent);
            auto* connectButton =
                ZorTest::ModalDriver::child<QPushButton>(dialog, QStringLiteral("OkButton"));
            for (int i = 0; i < cycles; ++i)
            {
                connectButton->click();
                ZorTest::pressCancel(dialog->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait")));
            }
            connectButton->click();
            ASSERT_TRUE(dialog->isTesting());
            if (cycles == 0)
            {
                ASSERT_TRUE(QTest::qWaitFor([&] { return silent.taken() > 0; }, ZorTest::s_nWaitLimitMs));
            }
            ending();
        });
    // Once the window runs its loop, the test starts.
    auto* opener = new QTimer(ZorTest::ModalDriver::pendingDrivers());
    QObject::connect(opener, &QTimer::timeout, opener,
                     [&, opener]
                     {
                         FerrowConfigGUI* window = runningWindow();
                         if (!window || !window->isVisible() || !window->isLoggedIn() ||
                             QApplication::activeModalWidget())
                             return;
                         opener->stop();
                         if (!stuck)
                         {
                             window->findChild<QPushButton*>(QStringLiteral("ExportShareButton"))->click();
                             return;
                         }
                         // Reads from a pipe that nobody writes to.
                         int never[2];
                         ASSERT_EQ(::pipe(never), 0);
                         std::thread work(
                             [fd = never[0]]
                             {
                                 char byte = 0;
                                 [[maybe_unused]] const ssize_t got = ::read(fd, &byte, 1);
                             });
                         Zor::Vyr::WorkThreads::add(std::move(work), nullptr, [] { return false; });
                         ending();
                     });
    opener->start(20);
    const int result = Zor::Vyr::MainWindowRun::runMainWindow();
    EXPECT_EQ(result, bySignal ? 128 + SIGTERM : 0);
    EXPECT_EQ(runningWindow(), nullptr);
}

TEST(ProgramEndTest, ClosedOrSignalledDuringATestTheProgramEndsAtOnce)
{
    const struct
    {
        const char* what;
        const char* wait;
        int cycles;
        bool bySignal;
    } cases[] = {
        {"closed while a share login waits", "share", 0, false},
        {"closed after three share logins started and cancelled", "share", 3, false},
        {"SIGTERM while a share login waits", "share", 0, true},
        {"closed while work is stuck in a call", "stuck", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool stuck = QLatin1String(c.wait) == QLatin1String("stuck");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZOR_TEST_END_WAIT"), QLatin1String(c.wait));
        env.insert(QStringLiteral("ZOR_TEST_END_CYCLES"), QString::number(c.cycles));
        env.insert(QStringLiteral("ZOR_TEST_END_BY"),
                   c.bySignal ? QStringLiteral("signal") : QStringLiteral("close"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ProgramEndTest.DISABLED_ChildEndsWhileATestWaits"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        QByteArray out;
        QElapsedTimer clock;
        const bool marked = QTest::qWaitFor(
            [&]
            {
                out += child.readAllStandardOutput();
                return out.contains(s_pEndingMarker) || child.state() == QProcess::NotRunning;
            },
            ZorTest::s_nWaitLimitMs * 3);
        clock.start();
        ASSERT_TRUE(marked && out.contains(s_pEndingMarker))
            << out.toStdString() << child.readAllStandardError().toStdString();
        if (c.bySignal)
            ::kill(pid_t(child.processId()), SIGTERM);
        const bool ended = child.waitForFinished(s_nProgramEndBoundMs);
        const qint64 took = clock.elapsed();
        if (!ended)
        {
            child.kill();
            child.waitForFinished(ZorTest::s_nWaitLimitMs);
        }
        out += child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        EXPECT_TRUE(ended) << "the program still ran " << took << " ms after its end began";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
        if (stuck)
        {
            // Nothing cuts the call short: the program ends without its destructors, with the
            // exit code of its closed window.
            EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
            EXPECT_TRUE(err.contains("Ending without waiting for a connection test")) << err.toStdString();
        }
        else
            EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString() << err.toStdString();
    }
}
