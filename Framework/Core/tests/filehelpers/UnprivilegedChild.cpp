/*
 * Runs one file-helper call under a user without root's rights and brings its outcome back to the
 * calling test. The parent side builds a command line for this same kind of test program, starts
 * it and waits; the child side picks the helper by name, captures the log around the call and
 * prints the result, its user id and the log lines. The two sides are tied together by that
 * printed text, so a change to its form has to be made in both functions.
 */
#include "UnprivilegedChild.h"

#include "CapturedLog.h"
#include "UnprivilegedLaunch.h"
#include "WaitLimit.h"

#include <Zor/Vyr/FileHelpers.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace ZorTest
{

int runUnprivilegedChild(const char* name, int argc, char** argv)
{
    const std::string which(name);
    // An index past the given arguments yields an empty string, so a case called with too few
    // words still runs.
    auto arg = [&](int index) { return index < argc ? QString::fromLocal8Bit(argv[index]) : QString(); };
    bool result = false;
    // Declared outside the block because the lines are printed after the capture has ended.
    std::vector<std::string> lines;
    {
        CapturedLog log;
        if (which == "isReadable")
            result = Zor::Vyr::isReadable(arg(0));
        else if (which == "allowRW")
            result = Zor::Vyr::doesDirectoryAllowRW(arg(0));
        else if (which == "allowRWD")
            result = Zor::Vyr::doesDirectoryAllowRWD(arg(0));
        else if (which == "move")
            result = Zor::Vyr::MoveFileW(arg(0), arg(1));
        else if (which == "delete")
            result = Zor::Vyr::_deleteFile(arg(0));
        else if (which == "write")
        {
            // Makes a file owned by this user, so that the parent can move it.
            FILE* file = std::fopen(argv[0], "w");
            // The result of fclose counts too, since buffered text may fail to reach the file only
            // when it is flushed there.
            result = file && std::fputs(argv[1], file) >= 0 && std::fclose(file) == 0;
        }
        else
            return 2;
        lines = log.lines();
    }
    // The result has to be the first line, because the parent looks for "result=1" at the very
    // start of the output.
    std::printf("result=%d\nuid=%u\n", result ? 1 : 0, static_cast<unsigned>(::geteuid()));
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

ChildOutput runUnprivileged(const QString& name, const QStringList& arguments)
{
    // The first word is the flag that main() recognises; the case name follows it directly.
    std::vector<std::string> words{"--fs-child=" + name.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    const UnprivilegedLaunch launch = unprivilegedLaunch(words);
    ChildOutput result;
    if (!launch.error.empty())
    {
        // The flag ran stays false here, which is how the caller tells a missing run from a helper
        // that returned false.
        result.output =
            QStringLiteral("the unprivileged child cannot run: ") + QString::fromStdString(launch.error);
        return result;
    }
    QStringList childArguments;
    for (const std::string& argument : launch.arguments)
        childArguments << QString::fromStdString(argument);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromStdString(launch.libraryPath));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(QString::fromStdString(launch.folder));
    child.start(QString::fromStdString(launch.program), childArguments);
    // A child that never started also ends up here, as waitForFinished() then returns false. So
    // does an unknown case name, which exits with 2.
    if (!child.waitForFinished(s_nWaitLimitMs) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
    {
        result.output = QStringLiteral("the unprivileged child failed (%1, exit code %2): %3")
                            .arg(child.errorString())
                            .arg(child.exitCode())
                            .arg(QString::fromUtf8(child.readAllStandardError()));
        return result;
    }
    result.output = QString::fromUtf8(child.readAllStandardOutput());
    // The check is only real when the child lacks root's rights.
    const QString user = QStringLiteral("uid=%1\n").arg(unprivilegedUser());
    // The line break in the searched text keeps a user id such as 65 from matching 65534.
    if (!result.output.contains(user) || unprivilegedUser() == 0)
    {
        result.output =
            QStringLiteral("the child did not run as user %1: ").arg(unprivilegedUser()) + result.output;
        return result;
    }
    result.ran = true;
    result.result = result.output.startsWith(QStringLiteral("result=1"));
    return result;
}

} // namespace ZorTest
