/*
 * Runs a program through pkexec, one run at a time, and reports how it ended through the finished
 * signal. A non-null m_process means that a run is going; the timer kills the process at the
 * limit. A failed start ends in onError, any other end in onFinished. Both stop the timer and
 * clear m_process before they emit, so a slot may start the next run at once.
 */
#include "ElevatedServiceAction.h"

#include <QStandardPaths>

namespace Zor::Vyr
{

namespace
{

// pkexec's own exit codes: the user dismissed the prompt or was not authorized; no
// authorization agent or the program was not found.
constexpr int s_nPkexecRefused = 126;
constexpr int s_nPkexecNotAuthorized = 127;

} // namespace

ElevatedServiceAction::ElevatedServiceAction(QObject* parent) : QObject(parent)
{
    // Lets an Outcome travel through queued connections.
    qRegisterMetaType<Zor::Vyr::ElevatedServiceAction::Outcome>();
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this,
            [this]
            {
                if (!m_process)
                    return;
                // Set before the kill, because onFinished reads it to tell a timeout from a crash.
                m_timedOut = true;
                m_process->kill();
            });
}

ElevatedServiceAction::~ElevatedServiceAction()
{
    if (m_process)
    {
        // Disconnected first, so that the kill cannot call back into an object being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ElevatedServiceAction::program()
{
#ifdef ZOR_TESTING
    const QString overridden = qEnvironmentVariable("ZOR_PKEXEC");
    if (!overridden.isEmpty())
        return overridden;
#endif
    const QString found = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // The fallback gives QProcess a path to try; if nothing is there, the run ends in onError like
    // any failed start.
    return found.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : found;
}

bool ElevatedServiceAction::running() const
{
    return m_process != nullptr;
}

bool ElevatedServiceAction::run(const QString& In_Program, const QStringList& In_Arguments, int In_nLimitMs)
{
    if (m_process)
        return false;
    m_timedOut = false;
    m_process = new QProcess(this);
    m_process->setProgram(program());
    m_process->setArguments(QStringList{In_Program} + In_Arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &ElevatedServiceAction::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ElevatedServiceAction::onError);
    // The signals are connected and the limit is running before the start, so a failure reported
    // early is heard and can stop the timer. True only means that the run was accepted.
    m_limit.start(In_nLimitMs);
    m_process->start();
    return true;
}

void ElevatedServiceAction::onError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || !m_process)
        return; // the other errors end in finished
    Outcome outcome;
    outcome.notElevated = true;
    outcome.message = m_process->errorString();
    m_limit.stop();
    // Deleted later, since this slot is running inside a signal of that very process.
    m_process->deleteLater();
    m_process = nullptr;
    emit finished(outcome);
}

void ElevatedServiceAction::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!m_process)
        return;
    m_limit.stop();
    Outcome outcome;
    const QString errorOutput = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
    m_process->deleteLater();
    m_process = nullptr;
    // The exit code means nothing after a kill or crash, so it stays -1.
    if (m_timedOut || exitStatus != QProcess::NormalExit)
    {
        outcome.notElevated = true;
        outcome.message = m_timedOut ? QStringLiteral("no answer to the authentication request in time")
                                     : QStringLiteral("pkexec ended abnormally");
        emit finished(outcome);
        return;
    }
    outcome.exitCode = exitCode;
    outcome.ok = exitCode == 0;
    // Exit code 126 gives notElevated, while 5 is a failure of the program that did run elevated.
    // Neither is ok.
    outcome.notElevated = exitCode == s_nPkexecRefused || exitCode == s_nPkexecNotAuthorized;
    if (!outcome.ok)
    {
        outcome.message = errorOutput.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : errorOutput;
        outcome.message.replace(QLatin1Char('\n'), QLatin1String("; "));
    }
    emit finished(outcome);
}

} // namespace Zor::Vyr
