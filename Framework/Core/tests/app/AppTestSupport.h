#pragma once

#include <Zor/LogModule.h>
#include <Zor/Vyr/ConsoleApplication.h>

#include "WaitLimit.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace AppTest
{

// A sink that keeps the message text of every line it receives.
class CaptureSink : public Zor::LogModule
{
public:
    CaptureSink() { m_nThreshold = Zor::LOG_TRACE; }
    ~CaptureSink() override { unregisterSink(); }

    void Output(Zor::LogEntryType type, Zor::LogSeverity severity, const char*, int) override
    {
        if (Ignore(type, severity, m_nThreshold))
            return;
        texts.push_back(QString::fromUtf8(s_pBuffer + s_Offset, s_StrLen));
    }

    // True when some line ends with the text.
    bool has(const QString& text) const
    {
        for (const QString& line : texts)
            if (line.endsWith(text))
                return true;
        return false;
    }

    QStringList texts;
};

// A program built on the framework, for in-process tests: its arguments come from the test.
class TestConsoleApplication : public Zor::Vyr::ConsoleApplication
{
public:
    // argv must outlive the object.
    TestConsoleApplication(int argc, char** argv) : Zor::Vyr::ConsoleApplication(argc, argv) {}

    using Zor::Vyr::Application::assignArguments;
};

// argv storage for a TestConsoleApplication: "app_tests", then the words.
class Arguments
{
public:
    explicit Arguments(const QStringList& words)
    {
        m_storage.push_back("app_tests");
        for (const QString& word : words)
            m_storage.push_back(word.toStdString());
        for (std::string& word : m_storage)
            m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_storage.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

// A machine configuration folder with a fixed machine id, set as ZOR_CONFIG_DIR.
inline QString writeMachineConfig(const QString& folder)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/zor.conf"));
    if (file.open(QIODevice::WriteOnly))
        file.write("[Common]\nmachineId=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n");
    return folder;
}

// What one run of the demo program gave.
struct DemoResult
{
    int exitCode = -1;
    bool crashed = false;
    QString output;
    // The lines of the output, time, type and name columns included.
    QStringList lines() const { return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // True when a line ends with the text.
    bool hasLine(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.endsWith(text))
                return true;
        return false;
    }
};

// The demo program with its own working folder and machine configuration.
class Demo
{
public:
    Demo()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("NOTIFY_SOCKET"));
        m_env.insert(QStringLiteral("ZOR_CONFIG_DIR"),
                     writeMachineConfig(m_dir.path() + QStringLiteral("/conf")));
        m_process.setProgram(QStringLiteral(ZOR_DEMO_PROGRAM));
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Demo()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(ZorTest::s_nWaitLimitMs);
        }
    }

    // The working folder of the program.
    QString dir() const { return m_dir.path(); }
    // A path inside the working folder.
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Sets an environment variable of the program.
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    // Removes an environment variable of the program.
    void unsetEnv(const QString& name) { m_env.remove(name); }
    // The process (for its pid and signals).
    QProcess& process() { return m_process; }

    // Starts the program with the arguments.
    bool start(const QStringList& arguments)
    {
        m_output.clear();
        m_process.setProcessEnvironment(m_env);
        m_process.setArguments(arguments);
        m_process.start();
        return m_process.waitForStarted(ZorTest::s_nWaitLimitMs);
    }
    // Waits until a line of the output ends with the text; false after the time limit.
    bool waitForLine(const QString& text, int timeout = ZorTest::s_nWaitLimitMs)
    {
        QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired())
        {
            m_output += QString::fromUtf8(m_process.readAll());
            for (const QString& line : m_output.split(QLatin1Char('\n')))
                if (line.endsWith(text))
                    return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    // Waits for the end (killing the program after the time limit) and collects the output.
    DemoResult finish(int timeout = ZorTest::s_nWaitLimitMs)
    {
        DemoResult result;
        if (!m_process.waitForFinished(timeout))
        {
            m_process.kill();
            m_process.waitForFinished(ZorTest::s_nWaitLimitMs);
            result.crashed = true;
        }
        m_output += QString::fromUtf8(m_process.readAll());
        result.output = m_output;
        result.exitCode = m_process.exitCode();
        result.crashed = result.crashed || m_process.exitStatus() != QProcess::NormalExit;
        return result;
    }
    // Runs the program to its end.
    DemoResult run(const QStringList& arguments, int timeout = ZorTest::s_nWaitLimitMs)
    {
        if (!start(arguments))
            return {};
        m_process.closeWriteChannel();
        return finish(timeout);
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_output;
};

} // namespace AppTest
