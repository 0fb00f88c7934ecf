#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

namespace ZorTest
{

// Runs QProcess and gives its output; a program that is missing, hangs or fails makes the
// reason the error text.
inline bool runProgram(const QString& program, const QStringList& arguments, QByteArray* out, QString* error,
                       int timeoutMs = 120000, const QByteArray& input = QByteArray(),
                       const QStringList& environment = QStringList())
{
    QProcess process;
    if (!environment.isEmpty())
    {
        QStringList env = QProcess::systemEnvironment();
        env += environment;
        process.setEnvironment(env);
    }
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
    {
        *error = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs))
    {
        process.kill();
        process.waitForFinished(5000);
        *error = program + QStringLiteral(" did not finish within %1 ms").arg(timeoutMs);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        *error = program + QStringLiteral(" failed (%1): ").arg(process.exitCode()) +
                 QString::fromLocal8Bit(process.readAllStandardError()) +
                 (out ? QString::fromLocal8Bit(*out).right(2000) : QString());
        return false;
    }
    return true;
}

// Reads lines of the running process's output until one starts with the prefix; its rest is
// the result. Empty when the process ended or the time ran out first.
inline QString awaitLine(QProcess& process, const QByteArray& prefix, int timeoutMs, QByteArray* seen)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray buffer;
    while (!deadline.hasExpired())
    {
        while (process.canReadLine())
        {
            const QByteArray line = process.readLine();
            if (seen)
                *seen += line;
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()).trimmed());
        }
        if (process.state() == QProcess::NotRunning)
            return QString();
        process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 1000))));
    }
    return QString();
}

// Waits until a TCP connection to the port is accepted, at most the time.
inline bool awaitPort(const QString& host, quint16 port, int timeoutMs, const QProcess* server = nullptr)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired())
    {
        if (server && server->state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(host, port);
        if (socket.waitForConnected(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 2000)))))
            return true;
        // Refused at once: the server is still starting; ask again shortly.
        QThread::msleep(50);
    }
    return false;
}

// Ends the process: SIGTERM, then SIGKILL after a while.
inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
    {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace ZorTest
