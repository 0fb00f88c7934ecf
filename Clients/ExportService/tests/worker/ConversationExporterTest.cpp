// One conversation ends in exactly one report: a second report, and a download result that
// arrives for a conversation already reported (a late one of the conversation before), reach
// neither the search monitor nor the next conversation.

#include "worker/ConversationExporter.h"
#include "output/ConversationOutput.h"
#include "soap/SoapSession.h"

#include <Zor/LogObject.h>

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using namespace Zor::Vyr;

// Runs an exporter without network, output or downloader: its reports land in the members below,
// and the tests drive it only through begin, reportResult and downloadFinish.
class ConversationExporterTest : public ::testing::Test
{
protected:
    ConversationExporterTest()
    {
        DestinationContext context;
        context.jobId = QStringLiteral("job");
        context.exportPath = m_dir.path();
        // Both lookups hand back the caller's default, so the steps run as if no setting had been
        // stored.
        context.jobSetting = [](const QString&, const QVariant& defaultValue) { return defaultValue; };
        context.globalSetting = [](const QString&, const QVariant& defaultValue) { return defaultValue; };
        context.configuration = [] { return nullptr; };
        m_destinations = std::make_unique<DestinationSteps>(std::move(context));

        ConversationExporter::Reports reports;
        reports.logObject = [] { return Zor::LogObject::getLogObject(Zor::String("WebService")); };
        reports.conversationProcessed = [this](const APIExportResult& result)
        { m_results.push_back(result); };
        // Counts calls whatever their amount or status, so a zero in a test means that no
        // statistic was touched at all.
        reports.increaseStatistics = [this](int, ModelStatusItem::StatusItems) { ++m_statistics; };
        reports.errorOccured = [](const QString&) {};
        reports.connectionStatus = [](bool) {};
        reports.tryNext = [this] { ++m_tryNext; };
        reports.finishWork = [this] { ++m_finished; };
        reports.tokenExpired = [] {};
        m_exporter = std::make_unique<ConversationExporter>(
            ConversationExporter::Worker{m_owner, m_settings, m_soap, m_output, m_destinations, m_downloader,
                                         m_replayClient, m_header},
            std::move(reports));
    }

    QTemporaryDir m_dir;
    QObject m_owner;
    WorkerSettings m_settings;
    // This and the output stay null, so a test that needs a request or a written file must create
    // them first.
    std::unique_ptr<SoapSession> m_soap;
    std::unique_ptr<ConversationOutput> m_output;
    std::unique_ptr<DestinationSteps> m_destinations;
    QObject* m_downloader = nullptr;
    QObject* m_replayClient = nullptr;
    Zor::String m_header{"WebService/job/test"};
    // Declared after the objects handed to it, so it is destroyed before them; the unique pointers
    // cannot be copied and stay owned here.
    std::unique_ptr<ConversationExporter> m_exporter;

    std::vector<APIExportResult> m_results;
    int m_statistics = 0;
    int m_tryNext = 0;
    int m_finished = 0;
};

// The two reports for the first conversation differ in every argument, so a second one that got
// through would show in the result count and in m_finished.
TEST_F(ConversationExporterTest, EachConversationIsReportedOnce)
{
    const Zor::Uuid first = Zor::Uuid::createUuid();
    m_exporter->begin(first);
    m_exporter->reportResult({QStringLiteral("Failed"), QStringLiteral("why")}, false, true, true);
    m_exporter->reportResult(QStringList(), true, false, false);
    // Stops the test here on a wrong count, since the lines below index the first element.
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0].conversationId, first);
    EXPECT_FALSE(m_results[0].succeeded);
    EXPECT_TRUE(m_results[0].tryAgain);
    EXPECT_EQ(m_results[0].errors, (QStringList{QStringLiteral("Failed"), QStringLiteral("why")}));
    EXPECT_EQ(m_tryNext, 1);
    EXPECT_EQ(m_finished, 0);

    // The next conversation starts clean: no error of the one before, its own one report.
    const Zor::Uuid second = Zor::Uuid::createUuid();
    m_exporter->begin(second);
    // The same call that was dropped above now counts, because begin opened a new conversation;
    // with its last two flags false it ends in finishWork instead of tryNext.
    m_exporter->reportResult(QStringList(), true, false, false);
    ASSERT_EQ(m_results.size(), 2u);
    EXPECT_EQ(m_results[1].conversationId, second);
    EXPECT_TRUE(m_results[1].succeeded);
    EXPECT_TRUE(m_results[1].errors.isEmpty());
    EXPECT_EQ(m_finished, 1);
}

TEST_F(ConversationExporterTest, DownloadResultOfAnotherConversationIsDropped)
{
    m_exporter->begin(Zor::Uuid::createUuid());
    m_exporter->reportResult({QStringLiteral("Timed out"), QString()}, false, true, true);
    // The conversation before's download ends late, while the next one is in work.
    m_exporter->begin(Zor::Uuid::createUuid());
    // The second conversation has started no download, so this file name cannot be one of its own.
    DLResult late;
    late.fileName = m_dir.filePath(QStringLiteral("earlier.wav"));
    late.succeeded = true;
    m_exporter->downloadFinish(late);
    // The same late result is sent again as a failure, since neither outcome may produce a report.
    late.succeeded = false;
    late.error = QStringLiteral("Download failed");
    m_exporter->downloadFinish(late);

    // The one result is the first conversation's time-out.
    EXPECT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_statistics, 0);
    // The second conversation is still open: the late results did not use up its single report.
    EXPECT_FALSE(m_exporter->reported());
}

} // namespace
