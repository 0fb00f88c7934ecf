// What the end-to-end tests share: SQL on the job database through the sqlite3 shell, and waits
// that keep reading the service's output.
#pragma once

#include "ServiceTestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace E2eTest
{

// Runs the SQL on the job database with the sqlite3 shell; empty on failure (reported unless
// `quiet`: a file the service is still setting up lacks its tables for a moment).
inline QString sql(const QString& file, const QString& statement, bool quiet = false)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed (package sqlite3)";
    QProcess process;
    process.start(shell, {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"),
                          file, statement});
    if (!process.waitForFinished(60000))
    {
        ADD_FAILURE() << "sqlite3 did not finish";
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (quiet && process.exitCode() != 0)
        return {};
    EXPECT_EQ(process.exitCode(), 0) << statement.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Waits for the condition while reading the service's output, so that its console never blocks
// on a full pipe; false after the limit.
inline bool waitDraining(ServiceTest::Service& service, const std::function<bool()>& condition, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        if (!service.waitForLines(QStringLiteral("\x01"), 1, 100))
            QThread::msleep(20);
    }
    return true;
}

} // namespace E2eTest
