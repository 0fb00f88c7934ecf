// The export worker as its search monitor sees it: what each mode reports, that every run ends
// and reports also when the monitor asks its workers to stop, the replay-server set-up in the
// worker's own thread with its ids masked in the log, and every id of a batch handed back when
// the set-up fails.

#include "WorkerFixture.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

using namespace WorkerTest;
using Zor::Vyr::ZorWebService;

namespace
{

const char* const kStopped = "Received stopping event from search monitor";
const char* const kNoSession = "Failed to initialize replay server - session id not supported";

QList<Zor::Uuid> someIds(int count)
{
    QList<Zor::Uuid> ids;
    for (int i = 0; i < count; ++i)
        ids.append(Zor::Uuid::createUuid());
    return ids;
}

class Worker : public WorkerFixture
{
protected:
    // Every id of the batch came back once, in order, not exported and to be tried again, with
    // the message.
    void expectAllReturned(const QList<Zor::Uuid>& ids, const QString& message)
    {
        ASSERT_EQ(m_recorder.results.size(), static_cast<size_t>(ids.size()));
        for (qsizetype i = 0; i < ids.size(); ++i)
        {
            const Zor::Vyr::APIExportResult& result = m_recorder.results[static_cast<size_t>(i)];
            EXPECT_EQ(result.conversationId, ids[i]);
            EXPECT_FALSE(result.succeeded);
            EXPECT_TRUE(result.tryAgain);
            ASSERT_FALSE(result.errors.isEmpty());
            EXPECT_EQ(result.errors[0], message);
        }
        EXPECT_EQ(m_recorder.finishedProcessing, 1);
    }
};

TEST_F(Worker, ExportModeReportsEveryIdOfTheBatchAndEnds)
{
    writeConfig(JobSetup{});
    const QList<Zor::Uuid> ids = someIds(3);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.results.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_recorder.results[i].conversationId, ids[static_cast<qsizetype>(i)]);
        // The recording system does not know these ids: each is reported as not to be tried again.
        EXPECT_FALSE(m_recorder.results[i].succeeded);
        EXPECT_FALSE(m_recorder.results[i].tryAgain);
    }
    EXPECT_EQ(m_recorder.finishedProcessing, 1);
    EXPECT_TRUE(worker->workFinished());
}

TEST_F(Worker, EmptyBatchEndsWithoutResults)
{
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::ExportMode);
    ASSERT_TRUE(runToEnd(*worker));
    EXPECT_TRUE(m_recorder.results.empty());
    EXPECT_EQ(m_recorder.finishedProcessing, 1);
}

// A search that finds the stop flag set makes no request, but reports, so that the monitor
// waiting for its workers can remove it.
TEST_F(Worker, StoppedSearchReportsWithoutRequest)
{
    writeConfig(JobSetup{});
    m_stop.store(true);
    for (int mode : {ZorWebService::CountMode, ZorWebService::PageMode})
    {
        m_recorder.searchResults.clear();
        auto worker = makeWorker(mode, 10);
        ASSERT_TRUE(runToEnd(*worker, 20000)) << "mode " << mode;
        ASSERT_EQ(m_recorder.searchResults.size(), 1u) << "mode " << mode;
        EXPECT_TRUE(m_recorder.searchResults[0].ids.isEmpty());
        ASSERT_FALSE(m_recorder.searchResults[0].errors.isEmpty());
        EXPECT_EQ(m_recorder.searchResults[0].errors[0], QString::fromLatin1(kStopped));
    }
    EXPECT_TRUE(m_recorder.counts.empty());
    EXPECT_TRUE(requestsOf("searchConversations").empty());
}

TEST_F(Worker, PageWorkerWaitEndsOnTheStopFlag)
{
    writeConfig(JobSetup{});
    auto worker =
        std::make_unique<ZorWebService>(kJobId, ZorWebService::PageMode, 10, 0, QList<Zor::Uuid>(), &m_stop);
    int reported = 0;
    // A monitor that never stores the page.
    QObject::connect(worker.get(), &ZorWebService::searchResultReceived, &m_recorder, [&] { ++reported; });
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported == 1; }, 60000));
    QTest::qWait(200);
    EXPECT_FALSE(worker->isFinished()) << "the page worker waits for its page to be stored";
    m_stop.store(true);
    EXPECT_TRUE(waitForEnd(*worker, 10000));
}

TEST_F(Worker, PageWorkerWaitHasADeadline)
{
    writeConfig(JobSetup{});
    FerrowTest::LogCapture log;
    auto worker =
        std::make_unique<ZorWebService>(kJobId, ZorWebService::PageMode, 10, 0, QList<Zor::Uuid>(), &m_stop);
    worker->setRunDeadlines(300, 1000);
    EXPECT_TRUE(runToEnd(*worker, 30000));
    EXPECT_EQ(log.linesWith(QStringLiteral("The page result was not taken within")).size(), 1);
}

// A worker whose SOAP interface could not be set up still reports: no search, every id back.
TEST_F(Worker, WorkerWithoutSoapInterfaceReports)
{
    JobSetup setup;
    setup.caFile = m_dir.filePath(QStringLiteral("no-such-ca.pem"));
    writeConfig(setup);

    auto count = makeWorker(ZorWebService::CountMode, 10);
    EXPECT_FALSE(count->isInitialised());
    ASSERT_TRUE(runToEnd(*count));
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    EXPECT_FALSE(m_recorder.searchResults[0].errors.isEmpty());

    const QList<Zor::Uuid> ids = someIds(2);
    auto exporter = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*exporter));
    expectAllReturned(ids, QStringLiteral("Failed to initialize soap interface"));
    EXPECT_TRUE(fake().requests().empty());
}

// A fault whose message is megabytes long (as an answer over the size limit, it fails the call):
// the conversation is handed back to be tried again, with an error text of a few KiB.
TEST_F(Worker, HugeFaultOfTheLookupIsTriedAgainWithAShortText)
{
    writeConfig(JobSetup{});
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "operations": {"searchConversations": )"
                                   R"({"hostileAnswer": {"kind": "hugeFault", "bytes": 2097152}}}})"));
    const QList<Zor::Uuid> ids = someIds(1);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.results.size(), 1u);
    const Zor::Vyr::APIExportResult& result = m_recorder.results[0];
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.tryAgain);
    ASSERT_FALSE(result.errors.isEmpty());
    EXPECT_TRUE(result.errors[0].startsWith(QStringLiteral("Failed to search for conversation '")));
    EXPECT_TRUE(result.errors[0].contains(QStringLiteral(" bytes left out ...] ")));
    for (const QString& error : result.errors)
        EXPECT_LE(error.size(), 4096 + 128);
}

// ---- replay-server set-up ----

struct MadeClient
{
    Zor::Vyr::ReplayClientSettings settings;
    QThread* madeIn = nullptr;
};

class ReplaySetUp : public Worker
{
protected:
    void SetUp() override
    {
        Worker::SetUp();
        ZorWebService::setReplayClientFactory(
            [this](const Zor::Vyr::ReplayClientSettings& settings, ZorWebService::ReplayResultCallback)
            {
                m_made.push_back({settings, QThread::currentThread()});
                return new QObject();
            });
    }

    JobSetup replaySpec(int port = 0)
    {
        JobSetup setup;
        setup.port = port;
        setup.connection = {{QStringLiteral("UseReplayServer"), QStringLiteral("true")},
                            {QStringLiteral("ReplayServerIP"), QStringLiteral("replay.example.test")},
                            {QStringLiteral("ReplayServerPort"), QStringLiteral("4041")}};
        return setup;
    }

    std::vector<MadeClient> m_made;
};

TEST_F(ReplaySetUp, UserConfigurationIsAskedInTheWorkersThreadAndReachesTheMonitor)
{
    writeConfig(replaySpec());
    FerrowTest::LogCapture log;
    const QList<Zor::Uuid> ids = someIds(2);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    EXPECT_TRUE(requestsOf("getUserConfiguration").empty()) << "nothing is asked while the worker is made";
    EXPECT_TRUE(m_made.empty());
    ASSERT_TRUE(runToEnd(*worker));

    EXPECT_EQ(requestsOf("getUserConfiguration").size(), 1u);
    // Emitted in run(), after the monitor connected its slots.
    ASSERT_EQ(m_recorder.userConfigs.size(), 1u);
    EXPECT_EQ(m_recorder.userConfigs[0].first, QStringLiteral("session-0001"));
    EXPECT_EQ(m_recorder.userConfigs[0].second, QStringLiteral("license-0001"));
    ASSERT_EQ(m_made.size(), 1u);
    EXPECT_EQ(m_made[0].settings.licenseId, QStringLiteral("license-0001"));
    EXPECT_EQ(m_made[0].settings.host, QStringLiteral("replay.example.test"));
    EXPECT_EQ(m_made[0].settings.port, 4041);
    EXPECT_EQ(m_made[0].settings.reconnectAttempts, 5);
    EXPECT_EQ(m_made[0].madeIn, worker.get()) << "made in the worker's own thread";

    // The client lives in its own thread, named with the log header's instance id; the worker's
    // object name carries another one.
    ASSERT_NE(worker->replayClient(), nullptr);
    EXPECT_EQ(worker->replayClient()->thread()->objectName(),
              QStringLiteral("ReplayClient/%1/%2").arg(kJobId, worker->instanceId()));
    EXPECT_TRUE(worker->objectName().startsWith(QStringLiteral("WebService/%1/").arg(kJobId)));
    EXPECT_FALSE(worker->objectName().endsWith(worker->instanceId()));
    EXPECT_TRUE(QString::fromLatin1(worker->logHeader()).endsWith(worker->instanceId()));

    // The session and licence ids never reach the log in full.
    EXPECT_TRUE(log.linesWith(QStringLiteral("session-0001")).isEmpty());
    EXPECT_TRUE(log.linesWith(QStringLiteral("license-0001")).isEmpty());
    EXPECT_EQ(log.linesWith(QStringLiteral("Received session id '****0001', license id '****0001'")).size(),
              1);
    EXPECT_EQ(m_recorder.results.size(), 2u);
    EXPECT_EQ(m_recorder.finishedProcessing, 1);
}

TEST_F(ReplaySetUp, RefusedUserConfigurationHandsEveryIdBack)
{
    ASSERT_TRUE(
        fake().setScenario(R"({"operations": {"getUserConfiguration": {"resultCode": "LOGIN_FAILED"}}})"));
    writeConfig(replaySpec());
    const QList<Zor::Uuid> ids = someIds(3);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*worker, 30000));
    EXPECT_EQ(m_recorder.errors,
              QStringList{QStringLiteral(
                  "Failed to get user configuration: Soap returned status '0'; Unknown Error")});
    ASSERT_EQ(m_recorder.userConfigs.size(), 1u);
    EXPECT_TRUE(m_recorder.userConfigs[0].first.isEmpty());
    EXPECT_TRUE(m_recorder.userConfigs[0].second.isEmpty());
    EXPECT_TRUE(m_made.empty()) << "no client without a licence id";
    expectAllReturned(ids, QString::fromLatin1(kNoSession));
}

TEST_F(ReplaySetUp, ConfigurationWithoutLicenceHandsEveryIdBack)
{
    // An answer without its result record.
    ASSERT_TRUE(fake().setScenario(R"({"operations": {"getUserConfiguration": {"omitReturn": true}}})"));
    writeConfig(replaySpec());
    const QList<Zor::Uuid> ids = someIds(2);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*worker, 30000));
    EXPECT_TRUE(m_made.empty());
    expectAllReturned(ids, QString::fromLatin1(kNoSession));
}

TEST_F(ReplaySetUp, UnreachableWebServiceHandsEveryIdBack)
{
    writeConfig(replaySpec(ZorTest::freeLoopbackPort()));
    const QList<Zor::Uuid> ids = someIds(2);
    auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, ids);
    ASSERT_TRUE(runToEnd(*worker, 60000));
    ASSERT_EQ(m_recorder.errors.size(), 1);
    EXPECT_TRUE(m_recorder.errors[0].startsWith(
        QStringLiteral("Failed to get user configuration from server localhost:")))
        << m_recorder.errors[0].toStdString();
    EXPECT_TRUE(m_recorder.errors[0].endsWith(QStringLiteral("; TCP Error ")))
        << m_recorder.errors[0].toStdString();
    expectAllReturned(ids, QString::fromLatin1(kNoSession));
}

TEST_F(ReplaySetUp, OnlyExportWorkersWithTheReplayServerAsk)
{
    writeConfig(replaySpec());
    auto count = makeWorker(ZorWebService::CountMode, 10);
    ASSERT_TRUE(runToEnd(*count));
    JobSetup plain;
    writeConfig(plain);
    auto exporter = makeWorker(ZorWebService::ExportMode, 0, 0, someIds(1));
    ASSERT_TRUE(runToEnd(*exporter));
    EXPECT_TRUE(requestsOf("getUserConfiguration").empty());
    EXPECT_TRUE(m_made.empty());
    EXPECT_TRUE(m_recorder.userConfigs.empty());
}

// ---- SOAP message logs ----

// The files this process holds open, by path.
QStringList openFiles()
{
    QStringList files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            files.append(QString::fromStdString(target.string()));
    }
    return files;
}

TEST_F(Worker, SwitchingSoapLoggingOffClosesTheLogFiles)
{
    FerrowTest::ScopedWorkDir work;
    JobSetup setup;
    setup.connection = {{QStringLiteral("EnableLogging"), QStringLiteral("true")}};
    writeConfig(setup);
    {
        auto worker = makeWorker(ZorWebService::CountMode, 10);
        ASSERT_TRUE(runToEnd(*worker));
        const QString recv = QFileInfo(work.filePath(QStringLiteral("recv.log"))).canonicalFilePath();
        const QString send = QFileInfo(work.filePath(QStringLiteral("send.log"))).canonicalFilePath();
        ASSERT_FALSE(recv.isEmpty());
        ASSERT_FALSE(send.isEmpty());
        EXPECT_TRUE(openFiles().contains(recv));
        EXPECT_TRUE(openFiles().contains(send));
        // Logging is switched off while the worker lives.
        m_config.setSetting(QStringLiteral("Connection/EnableLogging"), QStringLiteral("false"));
        worker.reset();
        EXPECT_FALSE(openFiles().contains(recv));
        EXPECT_FALSE(openFiles().contains(send));
    }
}

} // namespace
