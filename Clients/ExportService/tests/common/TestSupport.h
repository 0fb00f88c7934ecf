#pragma once

#include "LogLineCapture.h"
#include "ScopedTimeZone.h"

#include <Zor/LogModule.h>

#include <QByteArray>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Texts in test failures as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace FerrowTest
{

// The log sink every test program shares.
using ::LogCapture;

// A temporary folder made the current directory while it lives (the job databases lie in
// the current directory).
class ScopedWorkDir
{
public:
    ScopedWorkDir() : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    ~ScopedWorkDir() { QDir::setCurrent(m_previous); }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// The sqlite3 command-line shell, an oracle independent of Qt's driver. A missing shell fails
// the test with the reason (scripts/bootstrap.sh installs it).
struct SqliteShell
{
    static QString program()
    {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        EXPECT_FALSE(found.isEmpty()) << "the sqlite3 shell is not installed (package sqlite3)";
        return found;
    }

    // Runs the SQL text on the file and gives its standard output; a failure of the shell
    // fails the test.
    static QString run(const QString& file, const QString& sql)
    {
        QProcess shell;
        shell.start(program(), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
        if (!shell.waitForStarted(30000))
        {
            ADD_FAILURE() << "the sqlite3 shell did not start";
            return {};
        }
        shell.write(sql.toUtf8());
        shell.closeWriteChannel();
        if (!shell.waitForFinished(60000))
        {
            ADD_FAILURE() << "the sqlite3 shell did not finish";
            shell.kill();
            shell.waitForFinished(5000);
            return {};
        }
        EXPECT_EQ(shell.exitCode(), 0) << "sqlite3 failed on: " << sql.toStdString() << "\n"
                                       << shell.readAllStandardError().toStdString();
        return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    }
};

// Every message Qt writes while it lives (in the programs they reach the log through the
// framework's message bridge).
class QtMessageCapture
{
public:
    QtMessageCapture()
    {
        QMutexLocker locker(&lock());
        messages().clear();
        m_previous = qInstallMessageHandler(&QtMessageCapture::handle);
    }
    ~QtMessageCapture() { qInstallMessageHandler(m_previous); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&lock());
        return messages();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        QMutexLocker locker(&lock());
        messages().append(QString::fromLatin1(context.category ? context.category : "") +
                          QLatin1String(": ") + text);
    }
    static QMutex& lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

    QtMessageHandler m_previous = nullptr;
};

using Zor::Testing::ScopedTimeZone;

} // namespace FerrowTest
