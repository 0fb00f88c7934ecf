#pragma once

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

#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ServiceTest
{

// Generous failure bounds: the tests must pass on a loaded two-core machine.
constexpr int s_nStartTimeoutMs = ZorTest::s_nWaitLimitMs;
constexpr int s_nEventTimeoutMs = ZorTest::s_nWaitLimitMs;

// The two jobs of the fixture's job configuration (data/service/Config.xml).
inline const QString kFirstJob = QStringLiteral("2b0c6a3e-6f3c-4d55-9d1e-7a0e5d5c1a01");
inline const QString kSecondJob = QStringLiteral("9f4e2d7c-1b3a-4c5d-8e6f-0a1b2c3d4e02");

inline QByteArray readDataFile(const QString& name)
{
    QFile file(QStringLiteral(ZOR_TEST_DATA_DIR "/service/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the condition holds; false after the time limit.
inline bool waitUntil(const std::function<bool()>& condition, int timeout = s_nEventTimeoutMs)
{
    QDeadlineTimer deadline(timeout);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A scratch machine for the service: the common application-data folder (with the service's data
// folder "ferrow" in it), a machine configuration with a machine id, and a folder to start in.
class Machine
{
public:
    Machine()
    {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("appdata/ferrow"));
        root.mkpath(QStringLiteral("conf"));
        root.mkpath(QStringLiteral("start"));
        QFile conf(root.filePath(QStringLiteral("conf/zor.conf")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("[Common]\nmachineId=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n");
    }

    QString root() const { return m_root.path(); }
    QString dataFolder() const { return m_root.path() + QStringLiteral("/appdata/ferrow"); }
    QString dataPath(const QString& name) const { return dataFolder() + QLatin1Char('/') + name; }
    QString startFolder() const { return m_root.path() + QStringLiteral("/start"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        env.insert(QStringLiteral("ZOR_COMMON_APPDATA"), m_root.path() + QStringLiteral("/appdata"));
        env.insert(QStringLiteral("ZOR_CONFIG_DIR"), m_root.path() + QStringLiteral("/conf"));
        return env;
    }

    // Writes the bytes into the data folder in place (same file, truncated).
    bool writeInPlace(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dataPath(name));
        return file.open(QIODevice::ReadWrite | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    // Writes the bytes to a temporary file and renames it over the file, as whole-file writers do.
    bool writeByRename(const QString& name, const QByteArray& bytes) const
    {
        const QString temporary = dataPath(name + QStringLiteral(".new"));
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return std::rename(QFile::encodeName(temporary).constData(),
                           QFile::encodeName(dataPath(name)).constData()) == 0;
    }

private:
    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/zor-service-XXXXXX")};
};

// One run of the service program on a machine, with its merged output.
class Service
{
public:
    explicit Service(const Machine& machine)
    {
        m_process.setProgram(QStringLiteral(ZOR_FERROW_PROGRAM));
        m_process.setWorkingDirectory(machine.startFolder());
        m_process.setProcessEnvironment(machine.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Another program file (a copy of the service) or environment for the next start.
    void setProgram(const QString& program) { m_process.setProgram(program); }
    void setEnvironment(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
    }

    // Runs in the child between fork and exec (resource limits, signal dispositions).
    void setChildProcessModifier(const std::function<void()>& modifier)
    {
        m_process.setChildProcessModifier(modifier);
    }
    bool start(const QStringList& arguments = {})
    {
        m_output.clear();
        m_process.setArguments(arguments);
        m_process.start();
        return m_process.waitForStarted(s_nStartTimeoutMs);
    }
    qint64 pid() const { return m_process.processId(); }
    void signal(int signalNumber) { ::kill(static_cast<pid_t>(m_process.processId()), signalNumber); }

    // The number of output lines that contain the text.
    int count(const QString& text)
    {
        collect();
        int n = 0;
        for (const QString& line : m_output.split(QLatin1Char('\n')))
            if (line.contains(text))
                ++n;
        return n;
    }
    // The number of output lines that end with the text.
    int countEndingWith(const QString& text)
    {
        collect();
        int n = 0;
        for (const QString& line : m_output.split(QLatin1Char('\n')))
            if (line.endsWith(text))
                ++n;
        return n;
    }
    // Waits until at least that many output lines contain the text; false after the time limit
    // or when the program has ended without them.
    bool waitForLines(const QString& text, int wanted = 1, int timeout = s_nEventTimeoutMs)
    {
        QDeadlineTimer deadline(timeout);
        for (;;)
        {
            if (count(text) >= wanted)
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return count(text) >= wanted;
            m_process.waitForReadyRead(100);
        }
    }
    // Waits for the end; kills the program after the time limit (crashed is then true).
    bool finish(int timeout = s_nEventTimeoutMs)
    {
        if (!m_process.waitForFinished(timeout))
        {
            m_process.kill();
            m_process.waitForFinished(10000);
            m_bCrashed = true;
        }
        collect();
        return !m_bCrashed && m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }
    const QString& output()
    {
        collect();
        return m_output;
    }
    std::string outputText() { return output().toStdString(); }

private:
    void collect() { m_output += QString::fromUtf8(m_process.readAll()); }

    QProcess m_process;
    QString m_output;
    bool m_bCrashed = false;
};

// A machine whose data folder holds the fixture's job configuration and language file.
class MachineWithJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            m_machine.writeInPlace(QStringLiteral("Config.xml"), readDataFile(QStringLiteral("Config.xml"))));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                           readDataFile(QStringLiteral("Languages.xml"))));
    }

    // Starts the service and waits until both jobs have their monitor.
    static void startWithBothJobs(Service& service)
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 2)) << service.outputText();
    }

    // Ends the service as systemd does, which it takes as a clean end.
    static void stop(Service& service)
    {
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
        EXPECT_EQ(service.exitCode(), 0) << service.outputText();
    }

    Machine m_machine;
};

} // namespace ServiceTest
