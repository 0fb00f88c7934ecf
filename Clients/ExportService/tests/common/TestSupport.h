#pragma once

#include <Zor/LogModule.h>

#include <QByteArray>
#include <QDir>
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

// A log sink that keeps every line it receives while it lives, with the global threshold
// lowered to TRACE meanwhile.
class LogCapture : public Zor::LogModule
{
public:
    LogCapture() : m_savedSeverity(Zor::LogModule::s_dwSeverity.load())
    {
        m_nThreshold = Zor::LOG_TRACE;
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    ~LogCapture() override
    {
        unregisterSink();
        Zor::LogModule::SetGlobalInfoSeverity(m_savedSeverity);
    }

    void Output(Zor::LogEntryType In_nType, Zor::LogSeverity In_nSeverity, const char*, int) override
    {
        if (Ignore(In_nType, In_nSeverity, m_nThreshold))
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
    }

    // Every line so far.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        QStringList result;
        for (const std::string& line : m_lines)
            result.append(QString::fromStdString(line));
        return result;
    }
    // The lines that contain the text.
    QStringList linesWith(const QString& text) const { return lines().filter(text); }
    // Forgets the lines so far.
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    Zor::LogSeverity m_savedSeverity;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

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

// Sets TZ for the process and puts it back when the scope ends.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_hadOld = false;
    std::string m_old;
};

} // namespace FerrowTest
