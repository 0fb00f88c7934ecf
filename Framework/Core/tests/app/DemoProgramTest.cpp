/*
 * Runs the demo program as a child process and checks what shows from outside: exit code, output
 * lines, files in its working folder and datagrams to a notification socket. One-shot cases call
 * run() on a Demo and inspect the DemoResult. Cases that act on a living program call start(),
 * wait for the line "demo init", send a signal and then collect the result with finish(). The
 * absence of that same line proves that a refused start stopped before initialisation. Many cases
 * also look at the pid file, which exists and is locked while the program runs and is gone after
 * an orderly end.
 */
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using AppTest::Demo;
using AppTest::DemoResult;

// Relative on purpose: the program resolves it in its working folder and prints it unchanged in
// its messages, while demo.path() gives the tests the full path.
const QString kPidFile = QStringLiteral("Zor.Demo.pid");

// Lets the flock tool try the lock without waiting and run "true" under it: exit code 0 means the
// lock was free, anything else that it was held or the file could not be opened. A free lock is
// taken for a moment by the probe itself, and flock creates a missing file. If the tool does not
// start or finish in time the answer is false.
bool isLockedByOthers(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
    return probe.waitForFinished(ZorTest::s_nWaitLimitMs) && probe.exitCode() != 0;
}

// Exit code 0 together with no "demo init" and no pid file shows that the help is answered before
// any start-up work.
TEST(DemoProgram, HelpPrintsTheParametersAndStopsBeforeInit)
{
    Demo demo;
    const DemoResult result = demo.run({QStringLiteral("-h")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.hasLine(QStringLiteral("Help:")));
    EXPECT_TRUE(result.hasLine(QStringLiteral("-t, --throw         <KIND>")))
        << "the program's own parameter";
    EXPECT_TRUE(result.hasLine(QStringLiteral("-status             Show status of the service")));
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
    EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
}

TEST(DemoProgram, HelpIsPlainTextWithoutLogColumns)
{
    Demo demo;
    const DemoResult result = demo.run({QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    // Compared as whole lines: a help line with a date or logger column in front of it would not
    // be found in this list.
    const QStringList lines = result.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Help:"))) << result.output.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("-status             Show status of the service")))
        << result.output.toStdString();
    // Log lines start with their date ("26-12-15 10:04:29,200   I [GLOBAL ...").
    EXPECT_FALSE(result.output.contains(
        QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d "), QRegularExpression::MultilineOption)))
        << "no log lines: " << result.output.toStdString();
}

// A word no parameter takes stops the program with the bad-parameter code and names the word on
// standard error with the way to the help.
TEST(DemoProgram, UnknownOptionsAndStrayWordsAreNamedAndStopTheProgram)
{
    // Each row gives the words of one command line and the first output line expected for them.
    // "-kb" is a known parameter, so in the fourth row the complaint is about "-x", and the "1"
    // behind it is not reported any more. In the last row the stray word comes first and is named
    // although a valid parameter follows.
    const struct
    {
        QStringList words;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "Unknown option '--bogus'"},
        {{QStringLiteral("-help")}, "Unknown option '-help'"},
        {{QStringLiteral("/?")}, "Unexpected argument '/?'"},
        {{QStringLiteral("-kb"), QStringLiteral("-x"), QStringLiteral("1")}, "Unknown option '-x'"},
        {{QStringLiteral("stray"), QStringLiteral("-kb")}, "Unexpected argument 'stray'"},
    };
    for (const auto& testCase : cases)
    {
        // A new Demo for each row, so that no row sees files left by the one before.
        Demo demo;
        const DemoResult result = demo.run(testCase.words);
        SCOPED_TRACE(testCase.message);
        EXPECT_EQ(result.exitCode, 2);
        // Equality with the full list, not a search: exactly two lines come out, so a second
        // complaint or a log line would fail the case too.
        EXPECT_EQ(result.lines(),
                  (QStringList{QLatin1String(testCase.message), QStringLiteral("Try --help.")}))
            << result.output.toStdString();
        EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
    }
}

// Two checks in one loop: the version words must print one line and nothing else, and all four
// words must leave the working folder as it was. The folder listing includes hidden entries, so a
// dot file left behind would be noticed as well.
TEST(DemoProgram, VersionIsOnePlainLineAndQuestionsCreateNothing)
{
    for (const char* word : {"--version", "-v", "-h", "--bogus"})
    {
        SCOPED_TRACE(word);
        Demo demo;
        const DemoResult result = demo.run({QLatin1String(word)});
        // Picks "--version" and "-v"; neither "-h" nor "--bogus" contains the letter v.
        if (QLatin1String(word).contains(QLatin1String("v")))
        {
            EXPECT_EQ(result.exitCode, 0);
            // The whole output is compared, with its line end, so nothing may be printed before or
            // after the version.
            EXPECT_EQ(result.output, QStringLiteral("Zor Demo 80.05.00\n"));
        }
        EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
        // No settings file, pid file or log: the working folder holds only the machine configuration.
        EXPECT_EQ(QDir(demo.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("conf")})
            << result.output.toStdString();
    }
}

// Here the parameter is known but its value is empty. That counts as a usage error with the same
// code 2 as an unknown word, and not as a failed start.
TEST(DemoProgram, BadParameterStopsWithAFailureCode)
{
    Demo demo;
    const DemoResult result = demo.run({QStringLiteral("-p"), QString()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.hasLine(QStringLiteral("No pid file defined")));
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
}

// For each of the three signals the program must log the signal, close, report its end and remove
// its pid file, in that order, and leave with code 0.
TEST(DemoProgram, ClosingSignalsEndTheProgramInOrder)
{
    // The first element spells out std::pair because the type of the list is deduced from it; the
    // plain braces after it are converted to that type.
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
    {
        SCOPED_TRACE(name);
        Demo demo;
        ASSERT_TRUE(demo.start({}));
        // The signal is sent only after this line, so that it meets a program whose start-up is
        // over and whose pid file can be examined.
        ASSERT_TRUE(demo.waitForLine(QStringLiteral("demo init")));
        // Read while the process runs: QProcess reports 0 once it has ended, and the number is
        // needed again for the last log line.
        const qint64 pid = demo.process().processId();
        QFile pidFile(demo.path(kPidFile));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        // The file holds the decimal process id and one line feed, nothing more.
        EXPECT_EQ(pidFile.readAll(), QByteArray::number(pid) + '\n');
        EXPECT_TRUE(isLockedByOthers(demo.path(kPidFile)));

        ::kill(static_cast<pid_t>(pid), signal);
        const DemoResult result = demo.finish();
        // The default action of these signals would kill the process, which QProcess reports as a
        // crash; a normal exit shows that the program handled the signal.
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0);
        const QStringList lines = result.lines();
        // Index of the first line that ends with the text, or -1. Matching the end ignores the log
        // columns in front of the message.
        const auto indexOf = [&](const QString& text)
        {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].endsWith(text))
                    return i;
            return -1;
        };
        const int closing = indexOf(QStringLiteral("Closing by signal: ") + QLatin1String(name));
        const int close = indexOf(QStringLiteral("demo close"));
        const int end = indexOf(QStringLiteral("service end with pid %1.").arg(pid));
        // Only the first index needs a check against 0. With closing at 5, a missing "demo close"
        // gives -1, which is not greater than 5, so the next comparison fails by itself.
        EXPECT_GE(closing, 0) << result.output.toStdString();
        EXPECT_GT(close, closing);
        EXPECT_GT(end, close);
        EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
    }
}

// The lock is held here by a process that is no instance of the program, so this covers the
// refusal that has no process id to report.
TEST(DemoProgram, APidFileHeldElsewhereRefusesTheStart)
{
    Demo demo;
    QProcess holder;
    // The holder waits for the lock: the probe below takes it for a moment, and a holder that
    // gave up at once (-n) in that moment would leave the file unlocked. It holds the lock until
    // it is killed below.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-w"), QStringLiteral("60"), demo.path(kPidFile),
                                           QStringLiteral("sleep"), QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted(ZorTest::s_nWaitLimitMs));
    // A started holder has not necessarily got the lock yet, so the lock itself is polled. flock
    // creates the file, so it need not exist before.
    QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
    while (!isLockedByOthers(demo.path(kPidFile)) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(isLockedByOthers(demo.path(kPidFile)));

    // Runs while the holder still has the lock; the holder is killed before the expectations, so
    // it is stopped whether or not they pass.
    const DemoResult result = demo.run({});
    holder.kill();
    holder.waitForFinished(ZorTest::s_nWaitLimitMs);
    // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
    EXPECT_EQ(result.exitCode, 255) << "main returns -1";
    // flock writes nothing into the file, so the message has no process id, unlike the one for a
    // second instance, which names the first.
    EXPECT_TRUE(result.hasLine(QStringLiteral("service can not start with pid file 'Zor.Demo.pid'")))
        << result.output.toStdString();
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
}

// Nobody can create folders under /proc, not even root, so the case works for any user. The code
// is 1 and not 255, which keeps a file that cannot be made apart from a lock held by someone else.
TEST(DemoProgram, APidFileThatCannotBeMadeRefusesTheStart)
{
    Demo demo;
    const DemoResult result = demo.run({QStringLiteral("-p"), QStringLiteral("/proc/zor-nowhere/demo.pid")});
    EXPECT_EQ(result.exitCode, 1); // a failed start-up, which systemd tries again
    EXPECT_TRUE(
        result.hasLine(QStringLiteral("service can not start with pid file '/proc/zor-nowhere/demo.pid'")))
        << result.output.toStdString();
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
}

TEST(DemoProgram, TheIniSwitchNamesTheSettingsFileAndThePidSwitchThePidFile)
{
    Demo demo;
    // The folder exists before the start, so the case depends on the switch alone and not on the
    // making of folders.
    ASSERT_TRUE(QDir(demo.dir()).mkdir(QStringLiteral("run")));
    ASSERT_TRUE(demo.start({QStringLiteral("-i"), QStringLiteral("other.ini"), QStringLiteral("-p"),
                            QStringLiteral("run/demo.pid")}));
    ASSERT_TRUE(demo.waitForLine(QStringLiteral("demo init")));
    EXPECT_TRUE(QFileInfo::exists(demo.path(QStringLiteral("run/demo.pid"))));
    ::kill(static_cast<pid_t>(demo.process().processId()), SIGTERM);
    EXPECT_EQ(demo.finish().exitCode, 0);
    // Read after finish(), when the program has ended and its settings are on disk. The key shows
    // that the program wrote this file, and the next check that it did not also write one under
    // the default name.
    EXPECT_TRUE(QSettings(demo.path(QStringLiteral("other.ini")), QSettings::IniFormat)
                    .contains(QStringLiteral("Loglevel/Console")));
    EXPECT_FALSE(QFileInfo::exists(demo.path(QStringLiteral("Zor.Demo.ini"))));
    EXPECT_FALSE(QFileInfo::exists(demo.path(QStringLiteral("run/demo.pid"))));
}

// Three programs share one working folder in turn: the first holds the lock, the second is
// refused, and the third starts over the file that the killed first one left.
TEST(DemoProgram, ASecondInstanceNamesTheFirstAndAKilledHolderLeavesNoLock)
{
    Demo first;
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("demo init")));
    const qint64 firstPid = first.process().processId();

    Demo second;
    // The pid file name is relative, so only the same working folder makes both instances compete
    // for the same file. The same holds for the third one below.
    second.process().setWorkingDirectory(first.dir());
    const DemoResult refused = second.run({});
    EXPECT_EQ(refused.exitCode, 255);
    // The second instance can know this number only from the content of the pid file, which
    // therefore has to be readable while it is locked.
    EXPECT_TRUE(refused.hasLine(
        QStringLiteral("service already started with pid file 'Zor.Demo.pid' and pid %1.").arg(firstPid)))
        << refused.output.toStdString();
    EXPECT_FALSE(refused.hasLine(QStringLiteral("demo init")));

    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    // SIGKILL cannot be handled, so no clean-up code runs, but the kernel drops the lock with the
    // last descriptor of the file. Waiting for the end here keeps the third start from racing with
    // that.
    first.finish();
    ASSERT_TRUE(QFileInfo::exists(first.path(kPidFile))) << "a killed program leaves its file behind";

    // The file still exists and still holds the old process id. The start has to succeed all the
    // same, so the lock decides and not the presence of the file.
    Demo third;
    third.process().setWorkingDirectory(first.dir());
    ASSERT_TRUE(third.start({}));
    EXPECT_TRUE(third.waitForLine(QStringLiteral("demo init")));
    ::kill(static_cast<pid_t>(third.process().processId()), SIGTERM);
    EXPECT_EQ(third.finish().exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(first.path(kPidFile)));
}

// Covers three kinds of thrown value: the library's own exception and a standard one are logged
// with type and text, while a plain int gives only a general message. In each case the program has
// to end by itself, which is why run() is enough and no signal is sent.
TEST(DemoProgram, AnExceptionFromAWorkerSlotClosesTheProgramInOrder)
{
    struct Case
    {
        const char* kind;
        // End of the expected log line, without the columns in front of it.
        const char* line;
    };
    for (const Case& testCase :
         {Case{"zor",
               "ThrowingWorker: Exception from Qt event handler (Zor::Vyr::ZorException): demo failure"},
          Case{"std",
               "ThrowingWorker: Non Zor exception from Qt event handler (std::runtime_error): demo failure"},
          Case{"int", "ThrowingWorker: An unexpected error occurred!"}})
    {
        SCOPED_TRACE(testCase.kind);
        Demo demo;
        const DemoResult result = demo.run({QStringLiteral("--throw"), QLatin1String(testCase.kind)});
        // An exception that left the thread function would end in std::terminate and an abort,
        // which would be reported as a crash.
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1) << "a program ended by an exception has failed";
        const QStringList lines = result.lines();
        int thrown = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(QLatin1String(testCase.line)))
                thrown = i;
        // Has to be an ASSERT: the index is used for access right below, and -1 would be out of
        // range.
        ASSERT_GE(thrown, 0) << result.output.toStdString();
        EXPECT_TRUE(lines[thrown].contains(QLatin1String("DemoWorker"))) << "the worker thread's logger";
        // Guards the access to thrown + 1 and asks for at least one more line after it. With
        // thrown at 4 there must be 7 lines or more.
        ASSERT_GT(lines.size(), thrown + 2);
        EXPECT_TRUE(lines[thrown + 1].endsWith(QLatin1String("Closing application.")));
        EXPECT_TRUE(result.hasLine(QStringLiteral("demo close")));
        EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
    }
}

// A datagram socket in place of the service manager's notification socket.
class NotifySocket
{
public:
    // Binds at once, which creates the socket file at the path. The path must fit into sun_path
    // together with a terminating null, which comes from the zero-filled address.
    explicit NotifySocket(const QString& path) : m_path(QFile::encodeName(path))
    {
        // A datagram socket keeps message borders, so one receive() gives exactly one
        // notification. SOCK_CLOEXEC keeps the descriptor out of the programs the test starts.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), static_cast<size_t>(m_path.size()));
        // A constructor has no return value, so the outcome is kept for bound(), which the test
        // asserts before it starts the program.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing a Unix socket leaves its file in the folder, so that is removed separately.
    ~NotifySocket()
    {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    bool bound() const { return m_bound; }
    // The next datagram; empty after the time limit.
    QByteArray receive(int timeout = ZorTest::s_nWaitLimitMs)
    {
        pollfd descriptor = {m_fd, POLLIN, 0};
        // 0 means that the time ran out and a negative value an error; both give an empty array,
        // which the caller compares with the expected text.
        if (::poll(&descriptor, 1, timeout) <= 0)
            return {};
        // A longer datagram would be cut to this size; the expected notifications are a few dozen
        // bytes.
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        return got > 0 ? QByteArray(buffer, got) : QByteArray();
    }

private:
    // The encoded path is kept because the destructor needs it to remove the file.
    QByteArray m_path;
    int m_fd;
    bool m_bound = false;
};

TEST(DemoProgram, AsAServiceItReportsReadyAfterInitAndStoppingOnSigterm)
{
    Demo demo;
    // Bound before the program starts, since the first notification comes early. Datagrams queue
    // in the socket, so the receive() calls below see them in the order they were sent, even if
    // the test is slower.
    NotifySocket socket(demo.path(QStringLiteral("notify")));
    ASSERT_TRUE(socket.bound());
    demo.setEnv(QStringLiteral("NOTIFY_SOCKET"), demo.path(QStringLiteral("notify")));
    // The console is silent in service mode, so "demo init" cannot be waited for; a marker file
    // shows instead that initialisation took place.
    demo.setEnv(QStringLiteral("ZOR_DEMO_INIT_MARKER"), demo.path(QStringLiteral("init.marker")));
    ASSERT_TRUE(demo.start({QStringLiteral("-service")}));

    EXPECT_EQ(socket.receive(), QByteArray("STATUS=Starting"));
    // Both assignments have to arrive in one datagram; two separate messages would fail here.
    EXPECT_EQ(socket.receive(), QByteArray("READY=1\nSTATUS=Running"));
    EXPECT_TRUE(QFileInfo::exists(demo.path(QStringLiteral("init.marker")))) << "ready only after init";
    EXPECT_TRUE(QFileInfo::exists(demo.path(kPidFile)));

    ::kill(static_cast<pid_t>(demo.process().processId()), SIGTERM);
    EXPECT_EQ(socket.receive(), QByteArray("STOPPING=1\nSTATUS=Stopping"));
    EXPECT_EQ(socket.receive(), QByteArray("STATUS=Stopped"));
    const DemoResult result = demo.finish();
    EXPECT_EQ(result.exitCode, 0);
    // A short limit is enough: the program has ended, so anything it sent is already in the queue.
    // The usual limit would only be waited out in full.
    EXPECT_TRUE(socket.receive(200).isEmpty()) << "stopping is reported once";
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init"))) << "the console is silent in service mode";
    // A service stores the global log level but no level for the console or the debug window,
    // whereas a console run stores the console level, as the settings file case above checks.
    const QSettings ini(demo.path(QStringLiteral("Zor.Demo.ini")), QSettings::IniFormat);
    EXPECT_TRUE(ini.contains(QStringLiteral("Loglevel/Global")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Loglevel/Console")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Loglevel/DebugWindow")));
}

TEST(DemoProgram, AServiceStartOutsideTheServiceManagerStopsBeforeInit)
{
    Demo demo;
    const DemoResult result = demo.run({QStringLiteral("-service")});
    EXPECT_EQ(result.exitCode, 1);
    // With the reason and the way out.
    EXPECT_TRUE(result.output.contains(
        QStringLiteral("Couldn't start as service: NOTIFY_SOCKET is not set; systemd sets it when it starts "
                       "the unit, and without -service the program runs in the console")))
        << result.output.toStdString();
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
    EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
}

TEST(DemoProgram, WithoutAMachineIdTheRunFails)
{
    Demo demo;
    // The same folder without its configuration serves both runs: help still works, a normal run
    // fails.
    QFile::remove(demo.path(QStringLiteral("conf/zor.conf")));
    const DemoResult help = demo.run({QStringLiteral("-h")});
    EXPECT_EQ(help.exitCode, 0) << "one-shot actions need no machine id";
    const DemoResult run = demo.run({});
    EXPECT_EQ(run.exitCode, 1);
    // The messages are searched in the whole output and not line by line, so they may stand
    // anywhere within longer lines.
    EXPECT_TRUE(run.output.contains(QLatin1String("Failed to read MachineID from registry")))
        << run.output.toStdString();
    // It says where it looked and how to make one.
    EXPECT_TRUE(run.output.contains(demo.path(QStringLiteral("conf/zor.conf")))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("-install\" writes one"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\"machineId=\""))) << run.output.toStdString();
    EXPECT_FALSE(run.hasLine(QStringLiteral("demo init")));
    EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
}

// A service has no console: the reason a start fails on its machine configuration goes into the
// log too, where the configuration program shows it, and once onto the console.
TEST(DemoProgram, AMachineConfigurationThatCannotBeReadIsNamedOnTheConsoleAndInTheLog)
{
    Demo demo;
    // A folder of zor.conf that is a file: unreadable also for root.
    QFile blocker(demo.path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    demo.setEnv(QStringLiteral("ZOR_CONFIG_DIR"), demo.path(QStringLiteral("blocker")));
    const DemoResult run = demo.run({});
    EXPECT_EQ(run.exitCode, 1);
    const QString reason = QStringLiteral("Failed to read MachineID: %1: Not a directory.")
                               .arg(demo.path(QStringLiteral("blocker/zor.conf")));
    // Counted, not searched, so a reason printed twice fails; the same holds for the log file.
    EXPECT_EQ(run.output.count(reason), 1) << run.output.toStdString();
    QFile log(demo.path(QStringLiteral("Zor.Demo.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_EQ(logged.count(reason), 1) << logged.toStdString();
    EXPECT_FALSE(run.hasLine(QStringLiteral("demo init")));
}

// Points the machine configuration at an updater folder holding a setup file with these settings.
void writeSetup(Demo& demo, const QByteArray& settings)
{
    // Creates the folder and any missing parents; an existing folder is fine.
    QDir().mkpath(demo.path(QStringLiteral("updater")));
    QFile setup(demo.path(QStringLiteral("updater/setup.xml")));
    // An ASSERT in a helper returns only from the helper and marks the test as failed; the calling
    // test goes on.
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    // The settings are inserted as they are, so callers pass well-formed elements such as
    // <logdir>...</logdir>.
    setup.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setup><Settings>" + settings +
                "</Settings></Setup>\n");
    QFile conf(demo.path(QStringLiteral("conf/zor.conf")));
    // Append keeps the entries the file already has; opening it for plain writing would empty it
    // and the start would fail for want of a machine id.
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("UpdaterConfigPath=" + QFile::encodeName(demo.path(QStringLiteral("updater"))) + "\n");
}

// The configured folders are bases: the program adds its own name, so "data" becomes the working
// folder "data/Demo" and "logs" the log folder "logs/Demo". Neither exists beforehand.
TEST(DemoProgram, TheSetupFileNamesTheWorkingAndLogFolders)
{
    Demo demo;
    writeSetup(demo, "<datadir>" + QFile::encodeName(demo.path(QStringLiteral("data"))) +
                         "</datadir><logdir>" + QFile::encodeName(demo.path(QStringLiteral("logs"))) +
                         "</logdir>");
    ASSERT_TRUE(demo.start({}));
    ASSERT_TRUE(demo.waitForLine(QStringLiteral("demo init")));
    ::kill(static_cast<pid_t>(demo.process().processId()), SIGTERM);
    const DemoResult result = demo.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.hasLine(QStringLiteral("CWD is '%1'").arg(demo.path(QStringLiteral("data/Demo")))))
        << result.output.toStdString();
    EXPECT_TRUE(result.hasLine(
        QStringLiteral("current working directory: %1").arg(demo.path(QStringLiteral("data/Demo")))));
    EXPECT_TRUE(QFileInfo(demo.path(QStringLiteral("logs/Demo"))).isDir()) << "the log folder is made";
    // Relative file names follow the new working folder, so the settings file is now found there.
    EXPECT_TRUE(QFileInfo::exists(demo.path(QStringLiteral("data/Demo/Zor.Demo.ini"))));
}

TEST(DemoProgram, AConfiguredFolderThatCannotBeMadeStopsTheStart)
{
    Demo demo;
    // A regular file where a parent folder is needed makes creation fail for any user, root
    // included.
    QFile blocker(demo.path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeSetup(demo, "<logdir>" + QFile::encodeName(demo.path(QStringLiteral("blocker/logs"))) + "</logdir>");
    const DemoResult result = demo.run({});
    // The parent sees the low eight bits: 1001 - 3 * 256 = 233.
    EXPECT_EQ(result.exitCode, 1001 & 0xff) << "main returns 1001";
    EXPECT_TRUE(result.hasLine(
        QStringLiteral("Fatal error: Configured path %1 does not exist and could not be created")
            .arg(demo.path(QStringLiteral("blocker/logs/Demo")))))
        << result.output.toStdString();
    EXPECT_FALSE(result.hasLine(QStringLiteral("demo init")));
    EXPECT_FALSE(QFileInfo::exists(demo.path(kPidFile)));
}

// Walks through the life of a unit in one folder, each step relying on the one before: install,
// query, remove, and remove again to see the failure.
TEST(DemoProgram, InstallsQueriesAndRemovesItsServiceFromTheCommandLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        FAIL() << "systemctl is not installed (scripts/bootstrap.sh installs it)";
    Demo demo;
    // Puts the unit file below the demo's folder, as unitPath expects, so the test does not touch
    // the services of the machine.
    demo.setEnv(QStringLiteral("ZOR_SYSTEMD_ROOT"), demo.path(QStringLiteral("root")));
    const QString unitPath = demo.path(QStringLiteral("root/etc/systemd/system/Zor-Demo.service"));

    const DemoResult install = demo.run({QStringLiteral("-install")});
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_TRUE(install.hasLine(QStringLiteral("The service is installed."))) << install.output.toStdString();
    QFile unit(unitPath);
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    // The line ends on both sides make this a match of the whole line: the absolute program path
    // followed by -service and no other argument.
    EXPECT_TRUE(unit.readAll().contains("\nExecStart=" + QByteArray(ZOR_DEMO_PROGRAM) + " -service\n"));
    EXPECT_FALSE(install.hasLine(QStringLiteral("demo init")));

    const DemoResult status = demo.run({QStringLiteral("-status")});
    EXPECT_EQ(status.exitCode, 3) << "installed, not running";
    EXPECT_TRUE(status.hasLine(QStringLiteral("Status is 'stopped'")));

    const DemoResult uninstall = demo.run({QStringLiteral("-uninstall")});
    EXPECT_EQ(uninstall.exitCode, 0);
    EXPECT_TRUE(uninstall.hasLine(QStringLiteral("The service is deleted.")));
    EXPECT_FALSE(QFileInfo::exists(unitPath));

    // The unit is gone by now, so this has to fail with a reason that names the unit.
    const DemoResult again = demo.run({QStringLiteral("-uninstall")});
    EXPECT_EQ(again.exitCode, 1) << "a failed service command is a failure (2 is a usage error)";
    EXPECT_TRUE(again.hasLine(
        QStringLiteral("Could not find service. error = the unit Zor-Demo.service is not installed")));
}

} // namespace
