// What the export service records for the configuration program's overview, end to end: the real
// Zor.Ferrow program runs a run-once job of a few conversations against the fake recording system,
// and the configuration is changed under it as the configuration program saves it. A run after a
// user's reset counts the files it replaces; a later run that finds nothing new ends finished with
// the counters the last export left; a job with no run planned shows no next execution.

#include "E2eSupport.h"
#include "ServiceTestSupport.h"
#include "SoapTestPeers.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

using E2eTest::sql;
using E2eTest::waitDraining;
using ServiceTest::Machine;
using ServiceTest::Service;

namespace
{

const QString kStatisticsJob = QStringLiteral("5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a");
constexpr int s_nStatisticsConversations = 6;
// A run of six conversations takes a few seconds; the bound allows for a loaded machine.
constexpr int s_nStatisticsRunTimeoutMs = 240000;

class RunStatistics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_recordingSystem.start(
            QStringLiteral(R"({"conversations": %1, "kinds": ["phone"], "exportingCount": 0})")
                .arg(s_nStatisticsConversations)
                .toStdString(),
            error))
            << error;
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
        ASSERT_TRUE(m_machine.writeInPlace(
            QStringLiteral("Config.xml"), configuration(QStringLiteral("Activate"), QStringLiteral("None"))));
    }

    QByteArray configuration(const QString& status, const QString& resetMode) const
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                   "\t<ExportOptions Loglevel=\"INFO\" LanguageCode=\"en_US\"/>\n"
                   "\t<Connection Server=\"localhost\" Port=\"%1\" TlsCaFile=\"%2\" PollInterval=\"1\" "
                   "ParallelProcessings=\"2\" ProcessingListSize=\"4\" ReceiveTimeout=\"30\" "
                   "SendTimeout=\"30\"/>\n"
                   "\t<Jobs>\n"
                   "\t\t<Job JobName=\"Statistics\" JobID=\"%3\" Status=\"%4\" DriveType=\"Local\">\n"
                   "\t\t\t<ExportOptions ExportPath=\"%5\" ScheduleOccur=\"Immediately\" ResetMode=\"%6\" "
                   "ExportFormat=\"Wave\" ExportItem=\"WaveAndMetadata\" MetadataFormat=\"Flat\"/>\n"
                   "\t\t\t<SearchItems/>\n"
                   "\t\t</Job>\n\t</Jobs>\n</Configuration>\n")
            .arg(m_recordingSystem.port())
            .arg(QString::fromStdString(m_recordingSystem.caFile()), kStatisticsJob, status,
                 m_machine.dataPath(QStringLiteral("export")), resetMode)
            .toUtf8();
    }

    QString database() const { return m_machine.dataPath(kStatisticsJob + QStringLiteral(".sqlite")); }
    bool singleFinished() const
    {
        return QFileInfo::exists(database()) &&
               sql(database(), QStringLiteral("SELECT SingleFinished FROM DBInfo;"), true) ==
                   QLatin1String("1");
    }
    // The overview's counters and the two progress bars' values, as one text.
    QString overview() const
    {
        return sql(database(),
                   QStringLiteral("SELECT CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, "
                                  "Succeeds, Errors, MetadataFiles FROM Statistics;"));
    }
    qint64 nextExecution() const
    {
        return sql(database(), QStringLiteral("SELECT NextExecution FROM Statistics;")).toLongLong();
    }

    // The configuration program switches a finished job off: it clears the flag of the finished
    // run, then stores the status.
    void switchOff(Service& service)
    {
        sql(database(), QStringLiteral("UPDATE DBInfo SET SingleFinished=0;"));
        replaceConfiguration(service, QStringLiteral("Deactivate"), QStringLiteral("Resetted"));
    }
    // The user switches it on again and saves: the configuration program clears the flag, then
    // replaces the file.
    void saveSwitchedOn(Service& service, const QString& resetMode)
    {
        sql(database(), QStringLiteral("UPDATE DBInfo SET SingleFinished=0;"));
        replaceConfiguration(service, QStringLiteral("Activate"), resetMode);
    }
    void replaceConfiguration(Service& service, const QString& status, const QString& resetMode)
    {
        const int reloads = service.count(QStringLiteral("Found configuration at"));
        ASSERT_TRUE(m_machine.writeByRename(QStringLiteral("Config.xml"), configuration(status, resetMode)));
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Found configuration at"), reloads + 1))
            << service.outputText();
    }

    ZorTest::FakeRecordingSystem m_recordingSystem;
    Machine m_machine;
};

} // namespace

TEST_F(RunStatistics, AResetRunCountsWhatItReplacesAndARunWithNothingNewEndsAsFinished)
{
    Service service(m_machine);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(waitDraining(
        service, [&] { return singleFinished(); }, s_nStatisticsRunTimeoutMs))
        << service.outputText();
    const QString firstRun = overview();
    EXPECT_EQ(firstRun, QStringLiteral("6|6|6|6|6|0|6"));
    EXPECT_EQ(nextExecution(), 0) << "a finished single run has no next execution";

    switchOff(service);
    EXPECT_EQ(nextExecution(), 0);

    // Switched on again with "reset last export": every conversation is exported again, its files
    // replaced, and counted.
    saveSwitchedOn(service, QStringLiteral("Requested"));
    ASSERT_TRUE(waitDraining(
        service, [&] { return singleFinished(); }, s_nStatisticsRunTimeoutMs))
        << service.outputText();
    EXPECT_EQ(overview(), firstRun);
    EXPECT_EQ(nextExecution(), 0);
    switchOff(service);

    // Switched on again without a reset: the search finds only exported conversations. The run
    // ends finished like the others, and the overview keeps what the last export left.
    saveSwitchedOn(service, QStringLiteral("None"));
    ASSERT_TRUE(waitDraining(
        service, [&] { return singleFinished(); }, s_nStatisticsRunTimeoutMs))
        << service.outputText();
    EXPECT_EQ(overview(), firstRun);
    EXPECT_EQ(nextExecution(), 0);

    service.signal(SIGTERM);
    EXPECT_TRUE(service.finish()) << service.outputText();
}
