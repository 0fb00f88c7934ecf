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
using ServiceTest::Service;

namespace
{

const QString kStatisticsJob = QStringLiteral("5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a");
constexpr int s_nStatisticsConversations = 6;
// A run of six conversations takes a few seconds; the bound allows for a loaded machine.
constexpr int s_nStatisticsRunTimeoutMs = 240000;

class RunStatistics : public ::testing::Test, protected E2eTest::JobRun
{
protected:
    RunStatistics() : JobRun(kStatisticsJob) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRecordingSystem(phoneCalls(s_nStatisticsConversations)));
        ASSERT_TRUE(m_machine.writeInPlace(
            QStringLiteral("Config.xml"), configuration(QStringLiteral("Activate"), QStringLiteral("None"))));
    }

    QByteArray configuration(const QString& status, const QString& resetMode) const
    {
        return jobConfiguration(
            {.name = QStringLiteral("Statistics"), .status = status, .resetMode = resetMode});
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
