/*
 * Runs systemctl as a child process and turns its exit code and text into results the caller can
 * test. show builds on run: it asks for three properties, then either sorts the failure into
 * unreachable or failed, or parses the answer. With an offline root, show starts no program and
 * looks for the unit file instead. Nothing is kept between calls: program and root come from the
 * environment each time.
 */
#include "Systemctl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Zor::Vyr
{

QString Systemctl::Result::errorText() const
{
    // Cancellation is tested first because a run cancelled before its start also has started
    // false.
    if (cancelled)
        return QStringLiteral("systemctl was cancelled");
    if (!started)
        return QStringLiteral("systemctl could not be started");
    if (timedOut)
        return QStringLiteral("systemctl did not finish in time");
    QString text = QString::fromLocal8Bit(errorOutput).trimmed();
    // Standard output is used only when standard error is blank. Errors "a" and "b" on two lines
    // with exit code 1 give "a; b (exit code 1)".
    if (text.isEmpty())
        text = QString::fromLocal8Bit(output).trimmed();
    text.replace(QLatin1Char('\n'), QLatin1String("; "));
    return QStringLiteral("%1 (exit code %2)")
        .arg(text.isEmpty() ? QStringLiteral("failed") : text)
        .arg(exitCode);
}

bool Systemctl::Result::managerUnreachable() const
{
    // Judged by the wording on standard error alone, so a run that never started answers false.
    return errorOutput.contains("has not been booted") || errorOutput.contains("Failed to connect to bus");
}

QString Systemctl::program()
{
#ifdef ZOR_TESTING
    const QString overridden = qEnvironmentVariable("ZOR_SYSTEMCTL");
    if (!overridden.isEmpty())
        return overridden;
#endif
    const QString found = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/systemctl") : found;
}

QString Systemctl::root()
{
    const QString dir = qEnvironmentVariable("ZOR_SYSTEMD_ROOT");
    // The absolute form has no trailing slash for an ordinary folder, so unitDirectory can append
    // to it: "/tmp/r/" gives "/tmp/r/etc/systemd/system".
    return dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString Systemctl::unitDirectory()
{
    return root() + QStringLiteral("/etc/systemd/system");
}

namespace
{

// How often a run that can be cancelled looks at its cancel flag.
constexpr int s_nCancelCheckMs = 50;

} // namespace

Systemctl::Result Systemctl::run(const QStringList& In_Arguments, int In_nTimeout,
                                 const std::atomic_bool* In_pCancel)
{
    Result result;
    if (In_pCancel && *In_pCancel)
    {
        result.cancelled = true;
        return result;
    }
    QStringList arguments;
    const QString offlineRoot = root();
    if (!offlineRoot.isEmpty())
        arguments << QStringLiteral("--root=") + offlineRoot;
    arguments << In_Arguments;

    QProcess process;
    process.setProgram(program());
    process.setArguments(arguments);
    // systemctl reads end of file at once and cannot wait for input on the caller's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(In_nTimeout))
        return result;
    result.started = true;
    // The flag is set by another thread: the run looks at it in short steps, so that a cancelled
    // request does not leave systemctl running until its time limit.
    const QDeadlineTimer deadline(In_nTimeout);
    for (;;)
    {
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        // With a cancel flag and 120 ms left, the waits are about 50, 50 and 20 ms; without one, a
        // single wait covers all the time left.
        const int step = int(In_pCancel ? qMin<qint64>(left, s_nCancelCheckMs) : left);
        // waitForFinished also returns false for a process that has already ended, so the state is
        // checked too.
        if (process.waitForFinished(step) || process.state() == QProcess::NotRunning)
            break;
        const bool cancelled = In_pCancel && *In_pCancel;
        if (cancelled || deadline.hasExpired())
        {
            // When both the flag is set and the time is up, the run counts as cancelled, not as
            // timed out.
            result.cancelled = cancelled;
            result.timedOut = !cancelled;
            process.kill();
            // Gives the killed process up to 5 s to end before QProcess is destroyed. The result
            // keeps exit code -1 and no output.
            process.waitForFinished(5000);
            return result;
        }
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    // A program ended by a signal has no exit code of its own; -1 keeps ok() false.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

Systemctl::UnitState Systemctl::show(const QString& In_Unit, int In_nTimeout,
                                     const std::atomic_bool* In_pCancel)
{
    UnitState state;
    if (!root().isEmpty())
    {
        // Nothing runs under an offline root: the unit is there (and stopped) or it is not.
        state.query = UnitState::Query::Ok;
        const bool present = QFileInfo(unitDirectory() + QLatin1Char('/') + In_Unit).isFile();
        state.loadState = present ? QStringLiteral("loaded") : QStringLiteral("not-found");
        state.activeState = QStringLiteral("inactive");
        state.subState = QStringLiteral("dead");
        return state;
    }
    const Result result = run({QStringLiteral("show"), QStringLiteral("-p"),
                               QStringLiteral("LoadState,ActiveState,SubState"), In_Unit},
                              In_nTimeout, In_pCancel);
    if (!result.ok())
    {
        // A cancelled or timed-out run normally lands in Failed too; only the error text tells
        // them apart.
        state.query = result.managerUnreachable() ? UnitState::Query::Unreachable : UnitState::Query::Failed;
        state.error = result.errorText();
        return state;
    }
    for (const QByteArray& line : result.output.split('\n'))
    {
        // Splits at the first "=", so a value may hold more of them. The empty piece after the
        // last line break has none and is skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "LoadState")
            state.loadState = value;
        else if (key == "ActiveState")
            state.activeState = value;
        else if (key == "SubState")
            state.subState = value;
    }
    // An exit code of 0 is not enough: the load and active states must both be there. An empty
    // subState is accepted.
    if (state.loadState.isEmpty() || state.activeState.isEmpty())
    {
        state.query = UnitState::Query::Failed;
        state.error = QStringLiteral("no state in the answer of systemctl show");
        return state;
    }
    state.query = UnitState::Query::Ok;
    return state;
}

} // namespace Zor::Vyr
