// What the end-to-end tests share: SQL on the job database through the sqlite3 shell, waits
// that keep reading the service's output, and a machine with one job against the fake recording
// system.
#pragma once

#include "ServiceTestSupport.h"
#include "SoapTestPeers.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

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

// Settings of the search monitor for runs that must end soon: short pauses after failed attempts,
// and the run stopped (for an hour) after that many in a row.
inline QByteArray quickRetries(int failuresInARow)
{
    return QStringLiteral("[SearchMonitor]\nRetryDelay=1\nRetryDelayMax=3600\n"
                          "MaxConsecutiveFailures=%1\nConversationDeadline=120\n")
        .arg(failuresInARow)
        .toUtf8();
}

// What a job differs in from the others: each is a local job run once at once, exporting wave
// files with their metadata into the data folder's "export".
struct JobOptions
{
    QString name;
    int processingListSize = 4;
    QString status = QStringLiteral("Activate");
    QString resetMode = QStringLiteral("None");
    QString metadataFormat = QStringLiteral("Flat");
    QString moreOptions = QString();  // further attributes of its ExportOptions, each after a space
    QString moreElements = QString(); // further lines of the job before its SearchItems
};

// A scratch machine for the service with the shipped language file, and the fake recording system
// its one job exports from.
class JobRun
{
protected:
    explicit JobRun(QString job) : m_job(std::move(job)) {}

    // Starts the fake recording system with the scenario (a JSON object) and puts the language
    // file into the data folder.
    void startRecordingSystem(const std::string& scenario)
    {
        std::string error;
        ASSERT_TRUE(m_recordingSystem.start(scenario, error)) << error;
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
    }

    // The scenario of `conversations` phone calls, each ready for export at once; `more` adds
    // members to it, each after a comma.
    static std::string phoneCalls(int conversations, const char* more = "")
    {
        return QStringLiteral(R"({"conversations": %1, "kinds": ["phone"], "exportingCount": 0%2})")
            .arg(conversations)
            .arg(QLatin1String(more))
            .toStdString();
    }

    // The job configuration with the one job, on the fake recording system.
    QByteArray jobConfiguration(const JobOptions& job) const
    {
        return configurationWith(jobElement(job, m_job, exportFolder()), job.processingListSize);
    }

    // One job's element, exporting into the folder.
    static QByteArray jobElement(const JobOptions& job, const QString& jobId, const QString& folder)
    {
        return QStringLiteral("\t\t<Job JobName=\"%1\" JobID=\"%2\" Status=\"%3\" DriveType=\"Local\">\n"
                              "\t\t\t<ExportOptions ExportPath=\"%4\" ScheduleOccur=\"Immediately\" "
                              "ResetMode=\"%5\" ExportFormat=\"Wave\" ExportItem=\"WaveAndMetadata\" "
                              "MetadataFormat=\"%6\"")
                   .arg(job.name, jobId, job.status, folder, job.resetMode, job.metadataFormat)
                   .toUtf8() +
               job.moreOptions.toUtf8() + "/>\n" + job.moreElements.toUtf8() +
               "\t\t\t<SearchItems/>\n"
               "\t\t</Job>\n";
    }

    // The job configuration with the jobs' elements, on the fake recording system.
    QByteArray configurationWith(const QByteArray& jobs, int processingListSize) const
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                   "\t<ExportOptions Loglevel=\"INFO\" LanguageCode=\"en_US\"/>\n"
                   "\t<Connection Server=\"localhost\" Port=\"%1\" TlsCaFile=\"%2\" PollInterval=\"1\" "
                   "ParallelProcessings=\"2\" ProcessingListSize=\"%3\" ReceiveTimeout=\"30\" "
                   "SendTimeout=\"30\"/>\n"
                   "\t<Jobs>\n")
                   .arg(QString::number(m_recordingSystem.port()),
                        QString::fromStdString(m_recordingSystem.caFile()),
                        QString::number(processingListSize))
                   .toUtf8() +
               jobs + "\t</Jobs>\n</Configuration>\n";
    }

    QString exportFolder() const { return m_machine.dataPath(QStringLiteral("export")); }
    QString database() const { return m_machine.dataPath(m_job + QStringLiteral(".sqlite")); }
    int number(const QString& statement, bool quiet = false) const
    {
        return sql(database(), statement, quiet).toInt();
    }

    // The job's run once has finished.
    bool singleFinished() const
    {
        return QFileInfo::exists(database()) &&
               sql(database(), QStringLiteral("SELECT SingleFinished FROM DBInfo;"), true) ==
                   QLatin1String("1");
    }
    // Runs that were stopped after failed attempts in a row.
    int stoppedRuns() const
    {
        if (!QFileInfo::exists(database()))
            return 0;
        return number(QStringLiteral(
                          "SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE 'Run stopped after%';"),
                      true);
    }
    // The run has nothing left to do: everything exported, or one more run stopped after failed
    // attempts.
    bool runEnded(int stoppedBefore) const
    {
        if (!QFileInfo::exists(database()))
            return false;
        return number(QStringLiteral("SELECT SingleFinished FROM DBInfo;"), true) == 1 ||
               stoppedRuns() > stoppedBefore;
    }

    void expectConfigurationParses() const
    {
        std::string output;
        EXPECT_EQ(ZorTest::runProgram(
                      {"xmllint", "--noout", m_machine.dataPath(QStringLiteral("Config.xml")).toStdString()},
                      output),
                  0)
            << output;
    }

    const QString m_job;
    ZorTest::FakeRecordingSystem m_recordingSystem;
    ServiceTest::Machine m_machine;
};

} // namespace E2eTest
