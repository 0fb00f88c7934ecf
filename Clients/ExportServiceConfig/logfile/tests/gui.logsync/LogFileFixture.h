#pragma once

#include "WaitLimit.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace LogFileTest
{

// Asks the condition every millisecond until it holds; false after the limit. The threads under
// test hand their results over under a mutex, polled here: the thread sanitizer sees a mutex's
// locks, but not the waits inside Qt's wait conditions (Qt is not instrumented).
inline bool pollUntil(const std::function<bool()>& In_Condition)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ZorTest::s_nWaitLimitMs);
    while (!In_Condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Output of a command-line tool that serves as the oracle (grep, sed, wc).
inline QByteArray tool(const QString& In_Program, const QStringList& In_Arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(In_Program, In_Arguments);
    EXPECT_TRUE(process.waitForFinished(ZorTest::s_nWaitLimitMs)) << In_Program.toStdString();
    return process.readAllStandardOutput();
}

// The lines of a file as `sed -n 'FIRST,LASTp'` prints them (counting from 1), without the
// last line feed.
inline QByteArray sedLines(const QString& In_File, quint64 In_nFirst, quint64 In_nLast)
{
    QByteArray out =
        tool(QStringLiteral("sed"),
             {QStringLiteral("-n"), QStringLiteral("%1,%2p").arg(In_nFirst).arg(In_nLast), In_File});
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// A folder of files made by the test.
class Files
{
public:
    QString path(const QString& In_Name) const { return m_dir.path() + QLatin1Char('/') + In_Name; }
    // Writes a file whole and returns its path.
    QString write(const QString& In_Name, const QByteArray& In_Content) const
    {
        QFile file(path(In_Name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(In_Content), In_Content.size());
        return file.fileName();
    }
    // In_nLines lines of varying length, each naming its number.
    static QByteArray numberedLines(int In_nLines, const char* In_pEnd = "\n")
    {
        QByteArray text;
        for (int line = 1; line <= In_nLines; ++line)
        {
            text += "2026-12-15 10:00:00.000 INFO line " + QByteArray::number(line) + ' ' +
                    QByteArray(line % 37, 'x') + In_pEnd;
        }
        return text;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace LogFileTest
