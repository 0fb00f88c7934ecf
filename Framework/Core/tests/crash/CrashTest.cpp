/*
 * Checks what a crashing process leaves behind by starting this same program again as a child that
 * crashes on purpose, then reading its wait status and the files in its folder. runChild forks and
 * executes the child; reportIn, modeOf and expectReport then examine the report under CrashDumps.
 * The table test of the crash log and the installation test run in this process instead, so they
 * touch process-wide state, the current folder and the report folder, and must set it again
 * afterwards. Each child gets a folder of its own, because reportIn treats more than one report as
 * none.
 */
#include "CapturedLog.h"

#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/FileNotFoundException.h>
#include <Zor/Vyr/ZorException.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

// The environment of a crash child: in a sanitizer build the sanitizer leaves the fault signals
// (and the alternate signal stack) to the crash handler under test.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> environment;
    // An inherited ASAN_OPTIONS is left out, so that the entry added below has no rival of the
    // same name. 13 is the length of "ASAN_OPTIONS=" with its equals sign, so a variable whose
    // name merely starts that way is kept.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*entry);
#if defined(__SANITIZE_ADDRESS__)
    // Without these options the sanitizer would install its own handlers for the fault signals,
    // and the report under test would not be written. disable_coredump=0 keeps it from turning off
    // the core that the gdb check reads.
    environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                             "handle_abort=0:use_sigaltstack=0:detect_leaks=0:disable_coredump=0");
#endif
    return environment;
}

QString selfPath()
{
    // The link is resolved to the real file because the path is also handed to gdb; there an
    // unresolved /proc/self/exe would name gdb itself.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// How a child ended. status is the raw word of waitpid, to be read with WIFSIGNALED, WTERMSIG and
// WCOREDUMP. It says something about the crash only when finished is true, because a child killed
// at the time limit leaves a signal status too.
struct Child
{
    bool finished = false;
    int status = 0;
};

// Starts this program again as a crash child in the folder (cores allowed where the hard limit
// lets us), and waits up to a minute for it.
Child runChild(const QString& mode, const QString& folder, int terminal = -1)
{
    // Everything that allocates memory is prepared before fork. Between fork and execve the child
    // just makes system calls on finished buffers, since another thread of the parent may have
    // held the heap lock at the moment of the fork.
    const QByteArray exe = QFile::encodeName(selfPath());
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray output = QFile::encodeName(folder + QStringLiteral("/child.out"));
    std::vector<std::string> words = {exe.toStdString(), "--crash-child=" + mode.toStdString()};
    // args points into the strings of words, so words must neither grow nor change from here until
    // execve; the same holds for variables and environment.
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    // execve has no count parameter and finds the end of each array by its null pointer.
    args.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);

    Child child;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The exit codes 120 and 121 mark a folder that could not be entered and a program that
        // could not be executed. They are normal exits, so WIFSIGNALED is false and the test
        // fails. _exit skips the exit handlers and stdio buffers copied from the parent.
        if (::chdir(dir.constData()) != 0)
            ::_exit(120);
        struct rlimit limit = {};
        if (::getrlimit(RLIMIT_CORE, &limit) == 0)
        {
            // Raising the soft limit up to the hard one needs no privilege. With a hard limit of 0
            // cores stay off, which corePattern reports to the test as well.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_CORE, &limit);
        }
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // The order counts: TIOCSCTTY is granted to a session leader that has no controlling
        // terminal yet, and setsid makes the child exactly that. A freshly forked child leads no
        // process group, which setsid requires.
        if (terminal >= 0)
        {
            // The terminal becomes the child's controlling terminal and its standard input.
            ::setsid();
            ::ioctl(terminal, TIOCSCTTY, 0);
            ::dup2(terminal, STDIN_FILENO);
        }
        ::execve(exe.constData(), args.data(), variables.data());
        ::_exit(121);
    }
    // finished is still false here, so a failed fork fails the caller's first assertion.
    if (pid < 0)
        return child;
    // 6000 rounds of 10 ms make up the minute; the time spent in the calls themselves is not
    // counted.
    for (int waited = 0; waited < 60000; waited += 10)
    {
        // With WNOHANG waitpid returns 0 while the child still runs, so the end is recognised by
        // the pid itself.
        if (::waitpid(pid, &child.status, WNOHANG) == pid)
        {
            child.finished = true;
            return child;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &child.status, 0);
    // The killed child has been reaped and status is filled, but finished stays false, which tells
    // a hang from a crash.
    return child;
}

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The one crash report of the folder; empty when there is none or more than one.
QString reportIn(const QString& folder)
{
    // A missing CrashDumps folder gives an empty list and thus the same empty result as a folder
    // without reports.
    const QStringList reports = QDir(folder + QStringLiteral("/CrashDumps"))
                                    .entryList(QStringList{QStringLiteral("*.crash")}, QDir::Files);
    return reports.size() == 1 ? folder + QStringLiteral("/CrashDumps/") + reports.first() : QString();
}

// The permission bits without the file type, or 0 when stat fails. stat follows links, so a link
// shows the mode of its target.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Where this system puts a core of a process in the folder; empty when cores go elsewhere.
QString corePattern()
{
    const QString pattern = readAll(QStringLiteral("/proc/sys/kernel/core_pattern")).trimmed();
    struct rlimit limit = {};
    // A pattern that starts with a bar pipes the core into a program, and one with a slash names a
    // place of its own; in neither case would the core be found by name in the child's folder.
    if (pattern.isEmpty() || pattern.startsWith(QLatin1Char('|')) || pattern.contains(QLatin1Char('/')) ||
        ::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0)
        return QString();
    // The part before the first specifier serves as a prefix: "core.%p" gives "core.", which the
    // caller extends to "core.*". A pattern that begins with a percent sign gives an empty prefix
    // and counts as cores going elsewhere.
    return pattern.section(QLatin1Char('%'), 0, 0);
}

// Checks the report of a fault: its signal, its function, its modes.
void expectReport(const QString& folder, const char* signalName, const char* function)
{
    const QString report = reportIn(folder);
    // A failed ASSERT leaves this function but not the calling test, which goes on with its own
    // checks.
    ASSERT_FALSE(report.isEmpty()) << readAll(folder + QStringLiteral("/child.out")).toStdString();
    EXPECT_EQ(modeOf(report), 0600u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/CrashDumps")), 0700u);
    const QString text = readAll(report);
    EXPECT_TRUE(text.contains(QStringLiteral("Signal: %1").arg(QLatin1String(signalName))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(function))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PID was "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Memory map:"))) << text.toStdString();
    // The name holds the local time and the process id.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("\\.\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.\\d+\\.crash$"))
            .match(report)
            .hasMatch())
        << report.toStdString();
}

} // namespace

TEST(CrashHandler, NullDereferenceInAWorkerThreadLeavesAReportAndACore)
{
    QTemporaryDir folder;
    const Child child = runChild(QStringLiteral("segv-worker"), folder.path());
    ASSERT_TRUE(child.finished);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    expectReport(folder.path(), "SIGSEGV", "crashNullDereference");
    // The name was given to the thread by the child just before the fault, so finding it shows
    // that the report covers the worker and not just the main thread.
    EXPECT_TRUE(readAll(reportIn(folder.path())).contains(QStringLiteral("\"crash-worker\"")));

    // From here on the result depends on the machine's core settings. The report has been checked
    // already, so a skip gives up the core part alone.
    const QString prefix = corePattern();
    if (prefix.isEmpty())
        GTEST_SKIP() << "core dumps go elsewhere or are not allowed here: the core check is skipped";
    const QStringList cores =
        QDir(folder.path()).entryList(QStringList{prefix + QLatin1Char('*')}, QDir::Files);
    // Both are needed: the status bit says that the kernel dumped a core, the list that it lies in
    // this folder under the expected prefix.
    if (!WCOREDUMP(child.status) || cores.isEmpty())
        GTEST_SKIP() << "the kernel wrote no core here: the core check is skipped";
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        FAIL() << "gdb is not installed (scripts/bootstrap.sh installs it)";
    QProcess gdb;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBUGINFOD_URLS"), QString());
    gdb.setProcessEnvironment(environment);
    // -nx ignores the user's gdb start-up files and -batch ends gdb after the command. On opening
    // a core gdb selects the thread that took the signal, so a plain bt shows the worker.
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-ex"),
                                      QStringLiteral("bt"), selfPath(), folder.filePath(cores.first())});
    ASSERT_TRUE(gdb.waitForFinished(120000));
    const QString trace = QString::fromUtf8(gdb.readAllStandardOutput());
    EXPECT_TRUE(trace.contains(QStringLiteral("crashNullDereference"))) << trace.toStdString();
}

TEST(CrashHandler, FaultsOfEveryKindLeaveAReport)
{
    // One crash: mode is the word after --crash-child=, signal must end the process, and
    // signalName and function must both stand in the report.
    struct Case
    {
        const char* mode;
        int signal;
        const char* signalName;
        const char* function;
    };
    // Stack overflows report from the alternate signal stack, in the main thread and in a worker.
    const Case cases[] = {
        {"fpe", SIGFPE, "SIGFPE", "crashDivideByZero"},
        {"recursion-main", SIGSEGV, "SIGSEGV", "crashRecursion"},
        {"recursion-worker", SIGSEGV, "SIGSEGV", "crashRecursion"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mode);
        QTemporaryDir folder;
        const Child child = runChild(QString::fromLatin1(entry.mode), folder.path());
        // A failed assertion ends the whole test, so the rows after it are not run.
        ASSERT_TRUE(child.finished);
        ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
        // The process must die of the original signal. A handler that wrote its report and then
        // exited would already fail the check above.
        EXPECT_EQ(WTERMSIG(child.status), entry.signal);
        expectReport(folder.path(), entry.signalName, entry.function);
    }
}

TEST(CrashHandler, CrashdumpParameterInstallsTheHandlerWithReportsInTheLogFolder)
{
    QTemporaryDir folder;
    // The child gives its logging path as plain "logs". That resolves to this folder because
    // runChild changes into the parent folder before it executes the program.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("logs")));
    const Child child = runChild(QStringLiteral("crashdump-parameter"), folder.path());
    ASSERT_TRUE(child.finished);
    ASSERT_TRUE(WIFSIGNALED(child.status))
        << readAll(folder.filePath(QStringLiteral("child.out"))).toStdString();
    expectReport(folder.filePath(QStringLiteral("logs")), "SIGSEGV", "crashNullDereference");
}

TEST(CrashHandler, TerminalIsPutBackBeforeTheProcessDies)
{
    // A pseudo-terminal lets the test run without a console. O_NOCTTY keeps it from becoming this
    // process's controlling terminal, since the child has to claim it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must both succeed before the slave side can be opened.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // O_CLOEXEC closes this descriptor in the child at execve, while the copy that dup2 makes as
    // standard input does not inherit the flag and stays open.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    struct termios before = {};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // Line mode must be on at the start, or finding it on afterwards would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);

    QTemporaryDir folder;
    const Child child = runChild(QStringLiteral("terminal"), folder.path(), slave);
    ASSERT_TRUE(child.finished);
    // When the child cannot set the terminal mode it exits with 4 and fails here, so a terminal
    // that was never changed does not pass as one put back.
    ASSERT_TRUE(WIFSIGNALED(child.status))
        << readAll(folder.filePath(QStringLiteral("child.out"))).toStdString();
    struct termios after = {};
    // The settings belong to the terminal and not to a descriptor, so the parent's own descriptor
    // shows what the dead child left.
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    ::close(slave);
    ::close(master);
}

TEST(CrashHandler, InstallsOnceIntoAnOwnerOnlyFolderAndRemoves)
{
    QTemporaryDir folder;
    Zor::Vyr::setCrashReportBaseFolder(folder.path());
    EXPECT_EQ(Zor::Vyr::crashReportFolder(), folder.filePath(QStringLiteral("CrashDumps")));
    ZorTest::CapturedLog log;
    EXPECT_TRUE(Zor::Vyr::installCrashHandler());
    EXPECT_TRUE(log.contains("Crashhandler successfully installed!"));
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("CrashDumps"))), 0700u);
    // A second installation reports success but does not stack: the first removal below takes the
    // handler out and the next one returns false.
    EXPECT_TRUE(Zor::Vyr::installCrashHandler());
    EXPECT_TRUE(log.contains("Crashhandler already installed!"));
    EXPECT_TRUE(Zor::Vyr::removeCrashHandler());
    EXPECT_TRUE(log.contains("Crashhandler successfully uninstalled!"));
    EXPECT_FALSE(Zor::Vyr::removeCrashHandler());
    EXPECT_TRUE(log.contains("Uninstalling Crashhandler failed!"));

    // A report folder that is a link to somewhere else is refused.
    QTemporaryDir other;
    QTemporaryDir linked;
    // The link leads to an existing folder, so the refusal is due to the link itself and not to a
    // missing target.
    ASSERT_TRUE(QFile::link(other.path(), linked.filePath(QStringLiteral("CrashDumps"))));
    Zor::Vyr::setCrashReportBaseFolder(linked.path());
    EXPECT_FALSE(Zor::Vyr::installCrashHandler());
    // The search respects case, so the earlier line "Uninstalling Crashhandler failed!" does not
    // satisfy this check.
    EXPECT_TRUE(log.contains("Installing Crashhandler failed!"));
    // The base folder outlives this test, while the temporary folder it names is removed at the
    // end of the scope.
    Zor::Vyr::setCrashReportBaseFolder(QString());
}

namespace
{

// Writes the crash log for the exception in a fresh current folder; the log's path.
QString crashLogFor(std::exception_ptr exception, const QTemporaryDir& folder)
{
    const QString previous = QDir::currentPath();
    // The log is written to the current folder, which belongs to the whole process. It is
    // therefore changed for this one call and put back before anything else uses a relative path.
    QDir::setCurrent(folder.path());
    Zor::Vyr::logUncaughtExceptionBeforeCrash(exception);
    QDir::setCurrent(previous);
    const QStringList logs =
        QDir(folder.path()).entryList(QStringList{QStringLiteral("*.Crash.*.log")}, QDir::Files);
    return logs.size() == 1 ? folder.filePath(logs.first()) : QString();
}

} // namespace

TEST(CrashLog, NamesTheProgramTheTimeThePidAndTheException)
{
    struct Case
    {
        std::exception_ptr exception;
        const char* lastLine;
    };
    // The fourth case holds just the address of this object, so it is declared before the table
    // and destroyed after it.
    const std::unique_ptr<std::logic_error> thrownAsPointer = std::make_unique<std::logic_error>("p");
    // The pointer is thrown as const std::exception*, yet the log must name std::logic_error, the
    // real type of the object behind it. An int carries neither a message nor a known type and
    // ends as Unknown.
    const Case cases[] = {
        {std::make_exception_ptr(Zor::Vyr::ZorException("x")),
         "Uncaught exception of type Zor::Vyr::ZorException: x"},
        {std::make_exception_ptr(Zor::Vyr::FileNotFoundException(QFileDevice::OpenError, "gone")),
         "Uncaught exception of type Zor::Vyr::FileNotFoundException: gone"},
        {std::make_exception_ptr(std::runtime_error("r")),
         "Uncaught exception of type std::runtime_error: r"},
        {std::make_exception_ptr(static_cast<const std::exception*>(thrownAsPointer.get())),
         "Uncaught exception of type std::logic_error [thrown as pointer]: p"},
        {std::make_exception_ptr(7), "Uncaught exception of type Unknown: Unknown error"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.lastLine);
        QTemporaryDir folder;
        const QString path = crashLogFor(entry.exception, folder);
        ASSERT_FALSE(path.isEmpty());
        const QString program = QFileInfo(selfPath()).fileName();
        // The file name is the program, ".Crash.", a date, a space, six digits, a dot and three
        // digits. The program name is escaped because a dot in it would otherwise match any
        // character.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("/%1\\.Crash\\.\\d{4}-\\d\\d-\\d\\d \\d{6}\\.\\d{3}\\.log$")
                                   .arg(QRegularExpression::escape(program)))
                .match(path)
                .hasMatch())
            << path.toStdString();
        EXPECT_EQ(modeOf(path), 0600u);
        const QStringList lines = readAll(path).split(QLatin1Char('\n'));
        // Five lines that each end in a newline split into six parts, the last one empty. The size
        // is asserted first because the checks below index up to 4.
        ASSERT_EQ(lines.size(), 6) << readAll(path).toStdString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^%1 crashed at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d "
                                              "\\(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ UTC\\)$")
                                   .arg(QRegularExpression::escape(program)))
                .match(lines[0])
                .hasMatch())
            << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Full path: ") + selfPath());
        EXPECT_EQ(lines[2], QStringLiteral("PID was %1").arg(::getpid()));
        EXPECT_EQ(lines[3], QString());
        EXPECT_EQ(lines[4].toStdString(), entry.lastLine);
    }
}

TEST(CrashLog, AnUncaughtExceptionInAChildLeavesTheLogAndEndsTheProgram)
{
    QTemporaryDir folder;
    const Child child = runChild(QStringLiteral("uncaught"), folder.path());
    ASSERT_TRUE(child.finished);
    // This mode installs no crash handler. The child logs the exception and throws it again; as
    // nothing catches it, the runtime calls std::terminate, which aborts.
    EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGABRT) << "status " << child.status;
    const QStringList logs =
        QDir(folder.path()).entryList(QStringList{QStringLiteral("*.Crash.*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(
        readAll(folder.filePath(logs.first()))
            .endsWith(QStringLiteral("Uncaught exception of type Zor::Vyr::ZorException: the message\n")));
}
