// The search monitor's state machine against stand-in workers: a run counts, fetches pages and
// exports; resets, deactivation and run-once jobs; failed pages, failed attempts that back off and
// stop the run, conversations past their deadline; the CSV state across reloads and restarts;
// rows in work that go back only once their workers are gone; no lock held while workers are
// made or waited for.

#include "FakeWorkers.h"
#include "TestSupport.h"

#include "config/JobConfiguration.h"
#include "destinations/AzureDestination.h"
#include "monitor/SQLiteDatabase.h"
#include "monitor/SearchMonitor.h"
#include "output/DurableFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

using namespace Zor::Vyr;
using namespace MonitorTest;

namespace
{

const QString kJob = QStringLiteral("3c1d8f0e-5a2b-4e7c-9d6f-1a2b3c4d5e01");
constexpr int s_nTimeoutMs = 60000;

struct JobOptions
{
    QString status = QStringLiteral("Activate");
    QString occur = QStringLiteral("Immediately");
    QString resetMode = QStringLiteral("None");
    QString metadataFormat = QStringLiteral("Flat");
    QString ever = QStringLiteral("Minutes_5");
    qint64 start = 0;
    int parallel = 2;
    int listSize = 50;
    QString driveType = QStringLiteral("Local");
};

// A run in batches of 10 whose first sync of results lasts until the condition holds (within the
// suite's bound), while every export worker's ids are checked when it is made.
struct HeldSyncRun
{
    bool finished = false;
    bool conditionMetDuringSync = false;
    // Ids a worker got before their take was committed.
    int handedUncommitted = 0;
};

class SearchMonitorTest : public ::testing::Test
{
protected:
    SearchMonitorTest()
    {
        m_tuning.retryDelayMs = 200;
        m_tuning.retryDelayMaxMs = 800;
        m_tuning.maxConsecutiveFailures = 3;
        m_tuning.conversationDeadlineMs = 60000;
        m_tuning.workerStopWaitMs = 30000;
        m_config.setConfigurationFileProvider([this]
                                              { return m_dir.filePath(QStringLiteral("Config.xml")); });
        m_config.setSideFileKeyFileProvider([] { return QString(); });
        m_config.setWorkingDirectory(m_dir.path());
        m_config.setLockTimeout(10000);
    }
    ~SearchMonitorTest() override
    {
        m_monitor.reset();
        if (m_probe.isValid())
        {
            m_probe.close();
            m_probe = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        }
    }

    void writeConfig(const JobOptions& job)
    {
        m_job = job;
        const QString text =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                "\t<ExportOptions Loglevel=\"TRACE\"/>\n"
                "\t<Connection Server=\"127.0.0.1\" Port=\"1\" PollInterval=\"1\" "
                "ParallelProcessings=\"%1\" ProcessingListSize=\"%2\"/>\n"
                "\t<Jobs>\n\t\t<Job JobName=\"Monitor test\" JobID=\"%3\" Status=\"%4\" "
                "DriveType=\"%10\">\n"
                "\t\t\t<ExportOptions ExportPath=\"export\" ScheduleOccur=\"%5\" ScheduleEver=\"%6\" "
                "ScheduleStart=\"%7\" ResetMode=\"%8\" MetadataFormat=\"%9\"/>\n"
                "\t\t</Job>\n\t</Jobs>\n</Configuration>\n")
                .arg(job.parallel)
                .arg(job.listSize)
                .arg(kJob, job.status, job.occur, job.ever)
                .arg(job.start)
                .arg(job.resetMode, job.metadataFormat)
                .arg(job.driveType);
        QFile file(m_dir.filePath(QStringLiteral("Config.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        ASSERT_TRUE(m_config.readConfiguration());
    }

    SearchMonitorEnvironment environment()
    {
        SearchMonitorEnvironment env;
        env.configuration = &m_config;
        env.workers = m_factory;
        env.recordResetMode = [this](ModelResetMode::ResetModes mode, const QString& jobId)
        {
            ++m_resetModeWrites;
            // What the application does: write the file, which the watcher then reloads.
            EXPECT_TRUE(m_config.setConfigurationResetMode(mode, jobId));
            EXPECT_TRUE(m_config.readConfiguration());
        };
        env.tuning = [this] { return m_tuning; };
        if (m_now)
            env.clock = [this] { return *m_now; };
        return env;
    }

    SearchMonitor& startMonitor()
    {
        const int polls = logLines("Polling Job: ");
        m_monitor = std::make_unique<SearchMonitor>(kJob, environment());
        m_monitor->startPolling(0);
        // Until its first poll a monitor shows the state it restored, which is not yet the run's.
        EXPECT_TRUE(waitUntil([&] { return logLines("Polling Job: ") > polls; }));
        return *m_monitor;
    }

    // Runs the event loop until the condition holds; false after the limit.
    bool waitUntil(const std::function<bool()>& condition, int timeout = s_nTimeoutMs)
    {
        const QDeadlineTimer deadline(timeout);
        while (!condition())
        {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return true;
    }
    // Runs the event loop for a while (to show that nothing happens).
    void spin(int milliseconds)
    {
        waitUntil([] { return false; }, milliseconds);
    }
    // No worker runs or exists and no run is under way.
    bool settled() const
    {
        return !m_monitor->isProcessing() && m_monitor->workerObjectCount() == 0 && m_system.liveObjects == 0;
    }

    // One number from the job's database, through a connection of the test's own.
    int scalar(const QString& sql)
    {
        if (!m_probe.isValid())
        {
            m_probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            m_probe.setDatabaseName(m_dir.filePath(kJob + QStringLiteral(".sqlite")));
            m_probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
            EXPECT_TRUE(m_probe.open());
        }
        QSqlQuery query(m_probe);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        return query.next() ? query.value(0).toInt() : -1;
    }
    // A conversation's package in the export folder, as a worker writes it without syncing: the
    // file and its folder. The name is the id in lower case.
    QStringList writeExportFile(const Zor::Uuid& id)
    {
        const QString folder = m_dir.filePath(QStringLiteral("export"));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString name = idText(id).remove(QLatin1Char('{')).remove(QLatin1Char('}')).toLower();
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return QStringList{path, folder};
    }

    // The same through a connection opened for the call: what is committed, from any thread.
    int committed(const QString& sql) const
    {
        const QByteArray file = m_dir.filePath(kJob + QStringLiteral(".sqlite")).toUtf8();
        sqlite3* db = nullptr;
        int value = -1;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_busy_timeout(db, s_nTimeoutMs);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    // Runs a statement on the job's database as the configuration program does, with a connection
    // of its own.
    void execute(const QString& sql) const
    {
        const QByteArray file = m_dir.filePath(kJob + QStringLiteral(".sqlite")).toUtf8();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, s_nTimeoutMs);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The counters the overview shows, as one text.
    QString counters()
    {
        QStringList values;
        for (const char* column : {"CollectCount", "CollectCurrent", "DownloadCount", "DownloadCurrent",
                                   "Succeeds", "Errors", "MetadataFiles", "CsvFiles", "TTLChanges"})
            values.append(QString::number(
                scalar(QStringLiteral("SELECT %1 FROM Statistics;").arg(QLatin1String(column)))));
        return values.join(QLatin1Char('|'));
    }
    // The next execution the overview shows, in seconds since 1970 (0: none).
    int nextExecutionSeconds()
    {
        return scalar(QStringLiteral("SELECT NextExecution / 1000 FROM Statistics;"));
    }
    // Ids of the order that are not committed in work: a worker must never get those.
    int idsNotCommittedInWork(const WorkerOrder& order) const
    {
        QStringList ids;
        for (const Zor::Uuid& id : order.ids)
            ids.append(QStringLiteral("'%1'").arg(
                idText(id).remove(QLatin1Char('{')).remove(QLatin1Char('}')).toLower()));
        return static_cast<int>(order.ids.size()) -
               committed(
                   QStringLiteral(
                       "SELECT count(*) FROM SearchResult WHERE Exported = 2 AND ConversationID IN (%1);")
                       .arg(ids.join(QLatin1Char(','))));
    }
    // Runs a job whose first sync of results is held; see HeldSyncRun.
    HeldSyncRun runWithFirstSyncHeld(int parallel, int conversations, const std::function<bool()>& condition);
    int rows(int exported)
    {
        return scalar(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = %1;").arg(exported));
    }
    int errorRows(const QString& like)
    {
        QString quoted = like;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return scalar(
            QStringLiteral("SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE '%1';").arg(quoted));
    }
    int logLines(const char* text) const
    {
        return static_cast<int>(m_log.linesWith(QLatin1String(text)).size());
    }
    void advance(int milliseconds) { *m_now = m_now->addMSecs(milliseconds); }

    // One worker, one batch of ten conversations, whose destination cannot be reached.
    void startWithDestinationDown()
    {
        m_now = QDateTime::currentDateTimeUtc();
        JobOptions job;
        job.parallel = 1;
        job.listSize = 10;
        writeConfig(job);
        m_system.setConversations(10);
        m_system.destinationDown = true;
        startMonitor();
    }

    // Every conversation of the recording system handed to an export exactly once.
    void expectEachHandedOnce()
    {
        const auto handed = m_system.handed();
        EXPECT_EQ(handed.size(), static_cast<size_t>(m_system.conversations().size()));
        for (const auto& [id, times] : handed)
            EXPECT_EQ(times, 1) << id.toStdString();
    }

    int argc = 1;
    char name[16] = "monitor_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_application{argc, argv};
    FerrowTest::LogCapture m_log;
    FerrowTest::ScopedWorkDir m_dir;
    JobConfiguration m_config;
    JobOptions m_job;
    FakeRecordingSystem m_system;
    std::shared_ptr<FakeWorkerFactory> m_factory = std::make_shared<FakeWorkerFactory>(m_system);
    SearchMonitorTuning m_tuning;
    std::optional<QDateTime> m_now;
    int m_resetModeWrites = 0;
    std::unique_ptr<SearchMonitor> m_monitor;
    QSqlDatabase m_probe;
};

} // namespace

TEST_F(SearchMonitorTest, AJobThatRunsAtOnceIsNotAskedForItsScheduleValues)
{
    // As the configuration program writes such a job: neither a start nor an interval.
    writeConfig({});
    QFile file(m_dir.filePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace(" ScheduleEver=\"Minutes_5\" ScheduleStart=\"0\"", "");
    ASSERT_FALSE(text.contains("Schedule"
                               "Ever"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ASSERT_TRUE(m_config.readConfiguration());
    m_system.setConversations(3);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 3);
    EXPECT_EQ(logLines("doesn't contain key ExportOptions/Schedule"), 0);
}

TEST_F(SearchMonitorTest, ARunCountsFetchesEveryPageAndExportsEachConversationOnce)
{
    writeConfig({});
    m_system.setConversations(250);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));

    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1);
    auto pages = m_system.pages();
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{0, 50, 100, 150, 200}));
    EXPECT_EQ(m_system.created(WorkerOrder::Export), 5) << "250 ids in batches of 50";
    expectEachHandedOnce();
    EXPECT_LE(m_system.maxBusy(), 2) << "at most ParallelProcessings workers at a time";
    EXPECT_EQ(m_system.createdUnderLock(), 0) << "workers are made with no lock held";

    EXPECT_EQ(rows(SQLiteDatabase::Exported), 250);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SingleFinished FROM DBInfo;")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CollectCount FROM Statistics;")), 250);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DownloadCurrent FROM Statistics;")), 250);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Succeeds FROM Statistics;")), 250);
    EXPECT_EQ(logLines("Finished searching"), 1);
    EXPECT_EQ(logLines("Single Process is finished - set to deactivate"), 1);
    EXPECT_EQ(nextExecutionSeconds(), 0) << "no run is planned any more";
    // The new job's reset was applied once and recorded in the configuration.
    EXPECT_EQ(m_resetModeWrites, 1);
    EXPECT_EQ(m_config.getResetMode(kJob), ModelResetMode::Resetted);

    // Finished: further polls start nothing.
    m_monitor->poll();
    spin(200);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1);
}

// The files of exported conversations are synced before the commit that records them: at every
// sync none of the round's conversations is recorded as exported yet (seen through a connection
// of the test's own), every exported conversation's file is synced exactly once, and the results
// are committed in groups, not one by one.
class DurableResults : public SearchMonitorTest, public ::testing::WithParamInterface<DurableFiles::Mode>
{
};

TEST_P(DurableResults, FilesAreSyncedOnceBeforeTheCommitThatRecordsThemExported)
{
    m_tuning.fileSync = GetParam();
    // Also commits in the middle of a batch, not only at its end.
    m_tuning.resultCommitDelayMs = 20;
    JobOptions job;
    job.listSize = 20;
    writeConfig(job);
    const int conversations = 120;
    m_system.setConversations(conversations);
    m_system.filesOf = [&](const Zor::Uuid& id) { return writeExportFile(id); };
    // The observer runs in the monitor's thread or in the one that syncs for it.
    std::mutex observed;
    std::map<QString, int> synced;
    int rounds = 0;
    int recordedBeforeSync = 0;
    DurableFiles::setObserver(
        [&](const QStringList& paths)
        {
            std::lock_guard lock(observed);
            ++rounds;
            for (const QString& path : paths)
            {
                if (!path.endsWith(QLatin1String(".wav")))
                    continue;
                ++synced[path];
                const int recorded =
                    committed(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 1 AND "
                                             "lower(ConversationID) = '%1';")
                                  .arg(QFileInfo(path).completeBaseName()));
                EXPECT_GE(recorded, 0) << "the database could not be read";
                recordedBeforeSync += std::max(recorded, 0);
            }
        });
    const DurableFiles::Counters before = DurableFiles::counters();
    startMonitor();
    const bool finished = waitUntil([&] { return m_monitor->isSingleFinished() && settled(); });
    DurableFiles::setObserver({});
    ASSERT_TRUE(finished);
    std::lock_guard lock(observed);
    const DurableFiles::Counters after = DurableFiles::counters();

    EXPECT_EQ(rows(SQLiteDatabase::Exported), conversations);
    EXPECT_EQ(recordedBeforeSync, 0)
        << "a conversation was recorded as exported before its files were synced";
    EXPECT_EQ(synced.size(), static_cast<size_t>(conversations));
    for (const auto& [path, times] : synced)
        EXPECT_EQ(times, 1) << path.toStdString();
    EXPECT_EQ(after.rounds - before.rounds, static_cast<quint64>(rounds));
    EXPECT_LT(rounds, conversations) << "results are committed in groups";
    EXPECT_GE(rounds, 2) << "results are committed while the run goes on";
    // One syncfs per round (one file system), or one fsync per file and one for the folder.
    const quint64 calls = after.syncCalls - before.syncCalls;
    if (GetParam() == DurableFiles::Mode::Filesystem)
        EXPECT_EQ(calls, static_cast<quint64>(rounds));
    else
        EXPECT_EQ(calls, static_cast<quint64>(conversations + rounds));
}

INSTANTIATE_TEST_SUITE_P(SyncModes, DurableResults,
                         ::testing::Values(DurableFiles::Mode::Filesystem, DurableFiles::Mode::Files),
                         [](const ::testing::TestParamInfo<DurableFiles::Mode>& info)
                         { return info.param == DurableFiles::Mode::Filesystem ? "Filesystem" : "Files"; });

HeldSyncRun SearchMonitorTest::runWithFirstSyncHeld(int parallel, int conversations,
                                                    const std::function<bool()>& condition)
{
    JobOptions job;
    job.parallel = parallel;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(conversations);
    m_system.filesOf = [&](const Zor::Uuid& id) { return writeExportFile(id); };
    std::atomic<int> handedUncommitted{0};
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        if (order.mode == WorkerOrder::Export)
            handedUncommitted += idsNotCommittedInWork(order);
    };
    std::atomic<bool> first{true};
    std::atomic<bool> met{false};
    DurableFiles::setObserver(
        [&](const QStringList&)
        {
            if (!first.exchange(false))
                return;
            const QDeadlineTimer deadline(s_nTimeoutMs / 2);
            while (!condition() && !deadline.hasExpired())
                QThread::msleep(2);
            met = condition();
        });
    startMonitor();
    HeldSyncRun run;
    run.finished = waitUntil([&] { return m_monitor->isSingleFinished() && settled(); });
    DurableFiles::setObserver({});
    m_factory->onCreate = {};
    run.conditionMetDuringSync = met;
    run.handedUncommitted = handedUncommitted;
    return run;
}

// A batch's files are synced off the monitor's thread: the next batch starts meanwhile, and its
// results wait for their own sync before they are recorded. Its ids are committed in work before
// its worker gets them, though the group of the last batch is still open: a crash then could not
// put them back as never taken while the worker exports them.
TEST_F(SearchMonitorTest, TheNextBatchStartsWhileTheFilesOfTheLastAreSynced)
{
    const HeldSyncRun run =
        runWithFirstSyncHeld(1, 30, [&] { return m_system.created(WorkerOrder::Export) >= 2; });
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.conditionMetDuringSync) << "the next batch waited for the last one's sync";
    EXPECT_EQ(run.handedUncommitted, 0) << "a worker got ids whose take was not committed";
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 30);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    expectEachHandedOnce();
}

// Two workers end while one group's files are synced (it lasts until both first batches are
// exported): the first gets the batch taken before the group opened, the second waits for the
// group's end instead of ids taken inside it, and the run goes on from there.
TEST_F(SearchMonitorTest, AWorkerWithoutReservedIdsWaitsForTheGroupsEnd)
{
    const HeldSyncRun run = runWithFirstSyncHeld(2, 50, [&] { return m_system.handed().size() >= 20; });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.handedUncommitted, 0) << "a worker got ids whose take was not committed";
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 50);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    expectEachHandedOnce();
}

// A sync that fails records nothing of its group: its conversations are exported again. Ids taken
// for a worker while the sync ran stay that worker's: no other worker gets them meanwhile.
TEST_F(SearchMonitorTest, AFailedSyncRecordsNothingOfItsGroupAndLeavesTakenIdsWithTheirWorker)
{
    JobOptions job;
    job.parallel = 2;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(60);
    // A socket cannot be opened for syncing: the group with it fails.
    const QString socketPath = m_dir.filePath(QStringLiteral("s.sock"));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::mutex ordersMutex;
    std::vector<QList<Zor::Uuid>> orders;
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        std::lock_guard lock(ordersMutex);
        if (order.mode == WorkerOrder::Export)
            orders.push_back(order.ids);
    };
    auto order = [&](size_t index)
    {
        std::lock_guard lock(ordersMutex);
        return index < orders.size() ? orders[index] : QList<Zor::Uuid>();
    };
    std::atomic<bool> failOnce{true};
    m_system.filesOf = [&](const Zor::Uuid& id)
    {
        if (order(0).value(0) == id && failOnce.exchange(false))
            return QStringList{socketPath};
        return writeExportFile(id);
    };
    // The batch taken while the failing sync runs holds its first id until it is the only worker
    // left and no id waits: another worker that got its ids would export them meanwhile.
    m_system.onExport = [&](const Zor::Uuid& id)
    {
        if (order(2).value(0) != id)
            return;
        const QDeadlineTimer deadline(s_nTimeoutMs / 2);
        while (!deadline.hasExpired() &&
               (m_system.busyNow() > 1 ||
                committed(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 0;")) != 0))
            QThread::msleep(2);
    };
    startMonitor();
    const bool finished = waitUntil([&] { return m_monitor->isSingleFinished() && settled(); });
    ::close(socketFd);
    ASSERT_TRUE(finished);
    EXPECT_EQ(errorRows(QStringLiteral("Failed to sync the files of exported conversations: %s.sock%")), 1);
    EXPECT_EQ(m_system.heldTwiceAtOnce(), 0) << "a conversation was exported by two workers at once";
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 60);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    // The failed group's conversations were exported again; the rest once.
    const auto handed = m_system.handed();
    EXPECT_EQ(handed.size(), 60u);
    EXPECT_EQ(handed.at(idText(order(0).value(0))), 2);
    for (const auto& [id, times] : handed)
        EXPECT_LE(times, 2) << id.toStdString();
    // The counters of the failed group went with its results: each conversation counts once.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Succeeds FROM Statistics;")), 60);
    EXPECT_EQ(scalar(QStringLiteral("SELECT TTLChanges FROM Statistics;")), 60);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MetadataFiles FROM Statistics;")), 60);
}

// The ids a crash left in work: exported again first, and the files their cut-off export left
// count for them.
TEST_F(SearchMonitorTest, IdsLeftInWorkByACrashGoFirstAndCountTheFilesTheyLeft)
{
    JobOptions job;
    job.parallel = 1;
    job.listSize = 10;
    job.resetMode = QStringLiteral("Resetted");
    writeConfig(job);
    m_system.setConversations(30);
    QList<Zor::Uuid> cutOff;
    {
        // The state a killed run leaves: its search done, four ids taken and none reported.
        SQLiteDatabase database(kJob, QStringLiteral("crashed"));
        ASSERT_TRUE(database.open());
        ASSERT_TRUE(database.storeSearchResults(m_system.conversations()));
        cutOff = database.takeNextItems(4);
        ASSERT_EQ(cutOff.size(), 4);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crashed"));
    std::vector<QList<Zor::Uuid>> orders;
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        if (order.mode == WorkerOrder::Export)
            orders.push_back(order.ids);
    };
    m_system.filesStay = true;
    for (const Zor::Uuid& id : std::as_const(cutOff))
        m_system.writeFiles(id);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    ASSERT_FALSE(orders.empty());
    auto texts = [](const QList<Zor::Uuid>& ids)
    {
        QStringList list;
        for (const Zor::Uuid& id : ids)
            list.append(idText(id));
        list.sort();
        return list;
    };
    EXPECT_EQ(texts(orders.front()), texts(cutOff));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 30);
    expectEachHandedOnce();
    EXPECT_EQ(scalar(QStringLiteral("SELECT MetadataFiles FROM Statistics;")), 30);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Succeeds FROM Statistics;")), 30);
}

// Many ids left in work by a crash go out first in batches of the usual size, one to each worker,
// not all in one batch to one worker.
TEST_F(SearchMonitorTest, IdsLeftInWorkByACrashGoToEveryWorkerInUsualBatches)
{
    JobOptions job;
    job.parallel = 2;
    job.listSize = 10;
    job.resetMode = QStringLiteral("Resetted");
    writeConfig(job);
    m_system.setConversations(40);
    std::set<QString> cutOff;
    {
        // Two batches in work and the next one taken ahead, as a kill leaves them.
        SQLiteDatabase database(kJob, QStringLiteral("crashed"));
        ASSERT_TRUE(database.open());
        ASSERT_TRUE(database.storeSearchResults(m_system.conversations()));
        for (const Zor::Uuid& id : database.takeNextItems(25))
            cutOff.insert(idText(id));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crashed"));
    std::vector<QList<Zor::Uuid>> orders;
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        if (order.mode == WorkerOrder::Export)
            orders.push_back(order.ids);
    };
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    ASSERT_GE(orders.size(), 3u);
    auto cutOffIn = [&](const QList<Zor::Uuid>& ids)
    {
        return std::count_if(ids.begin(), ids.end(),
                             [&](const Zor::Uuid& id) { return cutOff.count(idText(id)); });
    };
    // The first two workers start together, each with a full batch of them; the rest follows.
    EXPECT_EQ(orders[0].size(), 10);
    EXPECT_EQ(cutOffIn(orders[0]), 10);
    EXPECT_EQ(orders[1].size(), 10);
    EXPECT_EQ(cutOffIn(orders[1]), 10);
    EXPECT_EQ(cutOffIn(orders[2]), 5);
    for (const QList<Zor::Uuid>& ids : orders)
        EXPECT_LE(ids.size(), 10);
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 40);
    expectEachHandedOnce();
}

// The next batch is taken ahead while one runs: the last batch's ids are not "not exported" any
// more when the batch before ends, yet the run still goes on in its one file.
TEST_F(SearchMonitorTest, ASingleCsvFileRunOfSeveralBatchesWritesOneFile)
{
    JobOptions job;
    job.metadataFormat = QStringLiteral("CsvSingleFile");
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(35);
    m_system.metadataFilePerConversation = false;
    // The file each export worker writes, as it chooses when it is made: the run's file, else a
    // new one of its own.
    std::set<QString> files;
    int exportWorkers = 0;
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        if (order.mode != WorkerOrder::Export)
            return;
        ++exportWorkers;
        const bool active = m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvActive")).toBool();
        const QString file =
            m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvFileActive")).toString();
        files.insert(active && !file.isEmpty() ? file
                                               : QStringLiteral("new file of worker %1").arg(exportWorkers));
    };
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 35);
    EXPECT_GE(exportWorkers, 4);
    ASSERT_EQ(files.size(), 1u)
        << QStringList(files.begin(), files.end()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.begin()->startsWith(m_dir.filePath(QStringLiteral("export/default_"))))
        << files.begin()->toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT MetadataFiles FROM Statistics;")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CsvActive FROM DBInfo;")), 0);
}

TEST_F(SearchMonitorTest, ARepeatingJobGetsItsNextStartWhenTheRunEnds)
{
    // The grid point after the start comes in a moment.
    constexpr qint64 step = 15 * 60 * 1000;
    JobOptions job;
    job.occur = QStringLiteral("Every");
    job.ever = QStringLiteral("Minutes_15");
    job.start = QDateTime::currentMSecsSinceEpoch() - step + 1500;
    writeConfig(job);
    m_system.setConversations(12);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->nextStart().toMSecsSinceEpoch() == job.start + step; }));
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 0) << "not due before its start";
    ASSERT_TRUE(waitUntil([&] { return rows(SQLiteDatabase::Exported) == 12 && settled(); }));
    ASSERT_TRUE(
        waitUntil([&] { return m_monitor->nextStart().toMSecsSinceEpoch() == job.start + 2 * step; }));
    EXPECT_FALSE(m_monitor->isSingleFinished());
    EXPECT_EQ(logLines("Resetting to default"), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NextExecution / 1000 FROM Statistics;")),
              static_cast<int>((job.start + 2 * step) / 1000));
}

TEST_F(SearchMonitorTest, ADeactivatedJobShowsNoNextExecution)
{
    JobOptions job;
    job.status = QStringLiteral("Deactivate");
    job.occur = QStringLiteral("Once");
    job.start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    writeConfig(job);
    startMonitor();
    EXPECT_EQ(nextExecutionSeconds(), 0);
    m_monitor.reset();

    // A repeating one shows its next start while it is active, and none once it is switched off.
    job.occur = QStringLiteral("Every");
    job.ever = QStringLiteral("Minutes_15");
    job.start = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    writeConfig(job);
    startMonitor();
    EXPECT_EQ(nextExecutionSeconds(), 0);
    job.status = QStringLiteral("Activate");
    writeConfig(job);
    m_monitor->startPolling(10);
    ASSERT_TRUE(waitUntil([&] { return nextExecutionSeconds() == static_cast<int>(job.start / 1000); }));
    job.status = QStringLiteral("Deactivate");
    writeConfig(job);
    m_monitor->poll();
    EXPECT_EQ(nextExecutionSeconds(), 0);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 0);
}

TEST_F(SearchMonitorTest, ASearchWithoutHitsRecordsThatAndFinishes)
{
    writeConfig({});
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(m_system.created(WorkerOrder::Page), 0);
    EXPECT_EQ(m_system.created(WorkerOrder::Export), 0);
    EXPECT_EQ(errorRows(QStringLiteral("The search query returned no results")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 0);
}

TEST_F(SearchMonitorTest, ASingleCsvFileJobRunsOneWorkerAndKeepsItsCsvStateAcrossReloadAndRestart)
{
    JobOptions job;
    job.metadataFormat = QStringLiteral("CsvSingleFile");
    job.parallel = 4;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(40);
    m_system.csvFileToReport = QStringLiteral("export/run-1.csv");
    const Zor::Uuid stuck = m_system.conversations().at(25);
    m_system.scriptExport(stuck, {ExportOutcome::Hang});
    std::vector<std::pair<QVariant, QVariant>> seenByWorkers;
    m_factory->onCreate = [&](const WorkerOrder& order)
    {
        if (order.mode == WorkerOrder::Export)
            seenByWorkers.emplace_back(
                m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvActive")),
                m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvFileActive")));
    };
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_system.handed().count(idText(stuck)) == 1; }));
    EXPECT_EQ(m_system.maxBusy(), 1) << "one worker at a time, whatever ParallelProcessings says";
    EXPECT_EQ(scalar(QStringLiteral("SELECT CsvActive FROM DBInfo;")), 1);
    EXPECT_EQ(m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvFileActive")).toString(),
              m_system.csvFileToReport);

    // A reload drops what the file does not hold; the monitor's kick hands it back.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_FALSE(m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvActive"), false).toBool());
    m_monitor->startPolling(1000);
    EXPECT_TRUE(m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvActive")).toBool());
    EXPECT_EQ(m_config.getJobSetting(kJob, QStringLiteral("ExportOptions/CsvFileActive")).toString(),
              m_system.csvFileToReport);

    // A restart in the middle of the run: the next worker continues the same file.
    m_monitor.reset();
    ASSERT_TRUE(m_config.readConfiguration());
    m_system.csvFileToReport.clear();
    seenByWorkers.clear();
    writeConfig(
        [&]
        {
            JobOptions again = job;
            again.resetMode = QStringLiteral("Resetted");
            return again;
        }());
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    ASSERT_FALSE(seenByWorkers.empty());
    EXPECT_TRUE(seenByWorkers.front().first.toBool());
    EXPECT_EQ(seenByWorkers.front().second.toString(), QStringLiteral("export/run-1.csv"));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 40);
    EXPECT_EQ(m_system.maxBusy(), 1);
    // The run is over: the single file is closed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT CsvActive FROM DBInfo;")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(CsvFile) FROM DBInfo;")), 0);
}

// An Azure job's run CSV file went up whole after every row: when the run ends its local copy
// goes, unless its last upload failed.
class AzureRunCsvFile : public SearchMonitorTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AzureRunCsvFile, GoesWhenTheRunEndsUnlessItsLastUploadFailed)
{
    const bool uploadFailed = GetParam();
    JobOptions job;
    job.metadataFormat = QStringLiteral("CsvSingleFile");
    job.driveType = QStringLiteral("Azure");
    writeConfig(job);
    m_system.setConversations(5);
    // The run's file in the job's folder, as the worker writes it.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(kJob));
    const QString csv = m_dir.filePath(kJob + QStringLiteral("/run.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("header\r\nrow\r\n");
    file.close();
    if (uploadFailed)
        AzureDestination::markCsvUploadPending(csv);
    m_system.csvFileToReport = csv;
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CsvActive FROM DBInfo;")), 0);
    EXPECT_EQ(QFileInfo::exists(csv), uploadFailed);
}

INSTANTIATE_TEST_SUITE_P(LastUpload, AzureRunCsvFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Failed" : "Succeeded"); });

TEST_F(SearchMonitorTest, AUserResetStopsTheWorkersEmptiesTheListAndRunsAgain)
{
    JobOptions job;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(60);
    const Zor::Uuid stuck = m_system.conversations().at(33);
    m_system.scriptExport(stuck, {ExportOutcome::Hang});
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_system.handed().count(idText(stuck)) == 1; }));
    ASSERT_GT(m_system.created(WorkerOrder::Export), 0);

    job.resetMode = QStringLiteral("Requested");
    writeConfig(job);
    m_monitor->poll();
    EXPECT_EQ(m_config.getResetMode(kJob), ModelResetMode::Resetted) << "the reset is recorded at once";
    ASSERT_TRUE(
        waitUntil([&] { return logLines("User resets the current process - resetting to default") == 1; }));
    EXPECT_EQ(m_system.liveObjects, 0) << "the reset waited for the workers";
    EXPECT_EQ(logLines("Deleting old csv files and database items"), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM SearchResult;")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DownloadCurrent FROM Statistics;")), 0);

    // The job starts afresh and exports everything.
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 60);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 2);
    EXPECT_EQ(m_resetModeWrites, 2);
}

// A run after a user's reset exports every conversation again over the files of the run before,
// and counts them; a conversation tried again after a failed try that left its files counts them
// once.
TEST_F(SearchMonitorTest, ARunAfterAUserResetCountsTheFilesItReplacesAndATryAgainCountsThemOnce)
{
    JobOptions job;
    job.listSize = 4;
    writeConfig(job);
    m_system.setConversations(6);
    m_system.filesStay = true;
    const Zor::Uuid retried = m_system.conversations().at(1);
    m_system.scriptExport(retried, {ExportOutcome::FailRetryAfterFiles});
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(m_system.handed().at(idText(retried)), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Succeeds FROM Statistics;")), 6);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MetadataFiles FROM Statistics;")), 6);

    m_system.scriptExport(retried, {ExportOutcome::FailRetryAfterFiles});
    job.resetMode = QStringLiteral("Requested");
    writeConfig(job);
    m_monitor->poll();
    ASSERT_EQ(logLines("Deleting old csv files and database items"), 1);
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(m_system.handed().at(idText(retried)), 4);
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 6);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Succeeds FROM Statistics;")), 6);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MetadataFiles FROM Statistics;")), 6);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DownloadCurrent FROM Statistics;")), 6);
}

// Saved again without a reset, a finished run-once job runs again; its search finds only
// conversations exported before. The run ends finished like any other, and the overview keeps the
// counters of the last export instead of a download bar at nought.
TEST_F(SearchMonitorTest, ARunOnceJobWhoseSearchFindsNothingNewEndsFinishedWithTheLastExportsCounters)
{
    JobOptions job;
    job.listSize = 4;
    writeConfig(job);
    m_system.setConversations(6);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    const QString lastExport = counters();
    EXPECT_EQ(lastExport, QStringLiteral("6|6|6|6|6|0|6|0|6"));
    // The reload after the recorded reset polls at once.
    m_monitor->poll();

    writeConfig(job);
    m_monitor->poll();
    EXPECT_FALSE(m_monitor->isSingleFinished()) << "saved again, the job runs again";
    EXPECT_EQ(scalar(QStringLiteral("SELECT SingleFinished FROM DBInfo;")), 0)
        << "not finished for the configuration program either, which would switch it off";
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 2);
    EXPECT_EQ(m_system.created(WorkerOrder::Export), 2);
    EXPECT_EQ(counters(), lastExport);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SingleFinished FROM DBInfo;")), 1);
    EXPECT_EQ(nextExecutionSeconds(), 0);
}

TEST_F(SearchMonitorTest, DeactivationStopsTheWorkersAndPutsTheirRowsBackOnlyOnceTheyAreGone)
{
    JobOptions job;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(20);
    const Zor::Uuid first = m_system.conversations().at(3);
    const Zor::Uuid second = m_system.conversations().at(13);
    m_system.scriptExport(first, {ExportOutcome::Hang});
    m_system.scriptExport(second, {ExportOutcome::Hang});
    m_system.lingerAfterStopMs = 300;
    startMonitor();
    ASSERT_TRUE(waitUntil(
        [&]
        {
            const auto handed = m_system.handed();
            return handed.count(idText(first)) && handed.count(idText(second));
        }));
    ASSERT_TRUE(waitUntil([&] { return rows(SQLiteDatabase::Exported) == 6; }));
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 14);

    job.status = QStringLiteral("Deactivate");
    writeConfig(job);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_system.stopsSeen == 2; }));
    // While a stopped worker lingers, its seven rows stay in work.
    bool putBackEarly = false;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            if (rows(SQLiteDatabase::InWork) < 7 * m_system.liveObjects)
                putBackEarly = true;
            return settled();
        }));
    EXPECT_FALSE(putBackEarly);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    EXPECT_EQ(rows(SQLiteDatabase::NotExported), 14);
    EXPECT_EQ(logLines("Job is deactivated - reset and stop worker"), 1);

    // A deactivated job is not polled again on its own.
    const int exportsBefore = m_system.created(WorkerOrder::Export);
    spin(1500);
    EXPECT_EQ(m_system.created(WorkerOrder::Export), exportsBefore);

    // Activated again (a configuration change restarts the polling): the run resumes.
    job.status = QStringLiteral("Activate");
    writeConfig(job);
    m_monitor->startPolling(10);
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 20);
    EXPECT_EQ(m_system.handed().at(idText(first)), 2);
    EXPECT_EQ(m_system.handed().at(idText(m_system.conversations().at(4))), 1)
        << "a stopped worker starts no new conversation";
}

TEST_F(SearchMonitorTest, AFinishedRunOnceJobStaysFinishedAfterARestart)
{
    JobOptions job;
    job.occur = QStringLiteral("Once");
    job.start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    writeConfig(job);
    m_system.setConversations(30);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    m_monitor.reset();

    job.resetMode = QStringLiteral("Resetted");
    writeConfig(job);
    // Its start has passed: the overview shows no next execution rather than that start.
    execute(QStringLiteral("UPDATE Statistics SET NextExecution = %1;").arg(job.start));
    startMonitor();
    EXPECT_TRUE(m_monitor->isSingleFinished());
    EXPECT_FALSE(m_monitor->nextStart().isValid());
    EXPECT_EQ(nextExecutionSeconds(), 0);
    m_monitor->poll();
    spin(300);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1);
}

TEST_F(SearchMonitorTest, ARunOnceJobThatEndedInTheMiddleOfItsSearchRunsAgain)
{
    JobOptions job;
    job.occur = QStringLiteral("Once");
    job.resetMode = QStringLiteral("Resetted");
    job.start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    writeConfig(job);
    m_system.setConversations(30);
    {
        // The state a crash in the middle of the search leaves: some pages stored and exported,
        // the search still marked active.
        SQLiteDatabase database(kJob, QStringLiteral("setup"));
        ASSERT_TRUE(database.open());
        const QList<Zor::Uuid> firstPage = m_system.conversations().mid(0, 10);
        ASSERT_TRUE(database.storeSearchResults(firstPage));
        for (const Zor::Uuid& id : firstPage)
            ASSERT_TRUE(database.updateSearchResult(id, SQLiteDatabase::Exported, QString()));
        ASSERT_TRUE(database.setSearchActive(true));
    }
    startMonitor();
    EXPECT_FALSE(m_monitor->isSingleFinished());
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1) << "it searches again";
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 30);
    EXPECT_EQ(static_cast<int>(m_system.handed().size()), 20) << "the exported ones stay exported";
}

TEST_F(SearchMonitorTest, ARunOnceJobStoppedBeforeItsFirstSearchRunsAgain)
{
    JobOptions job;
    job.occur = QStringLiteral("Once");
    job.resetMode = QStringLiteral("Resetted");
    job.start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    writeConfig(job);
    m_system.setConversations(30);
    {
        // The state a stop right after the first reset leaves: no search begun, nothing stored.
        SQLiteDatabase database(kJob, QStringLiteral("setup"));
        ASSERT_TRUE(database.open());
    }
    startMonitor();
    EXPECT_FALSE(m_monitor->isSingleFinished());
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 30);
}

TEST_F(SearchMonitorTest, AFailedPageEndsTheSearchOnlyWithTheOtherPagesAndLeavesItActive)
{
    writeConfig({});
    m_system.setConversations(250);
    m_system.pageDelayMs[0] = 400;
    m_system.failPageOnce(50);
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return logLines("Finished searching") == 1; }));
    // The slow first page was stored before the search ended; no page started after the error.
    EXPECT_EQ(logLines("Received search result list with 50 items"), 1);
    EXPECT_EQ(m_system.pages().size(), 2u);
    EXPECT_EQ(rows(SQLiteDatabase::NotExported), 50);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 1) << "the search is incomplete";
    EXPECT_EQ(m_system.created(WorkerOrder::Export), 0) << "an incomplete search is searched again first";

    // After the pause the whole search runs again, the failed page among it, then the export.
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(logLines("Finished searching"), 2);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 2);
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 250);
    expectEachHandedOnce();
    EXPECT_EQ(errorRows(QStringLiteral("Failed to search conversations: page 50")), 1);
}

TEST_F(SearchMonitorTest, FailedSearchesBackOffAndStopTheRun)
{
    m_now = QDateTime::currentDateTimeUtc();
    writeConfig({});
    m_system.setConversations(5);
    m_system.countFails = true;
    startMonitor();
    auto attempts = [&] { return m_system.created(WorkerOrder::Count); };
    ASSERT_TRUE(waitUntil([&] { return attempts() == 1 && settled(); }));
    ASSERT_TRUE(m_monitor->holdUntil().isValid());

    // Polls within the pause start nothing: no loop that writes an error row per poll.
    struct Step
    {
        int advanceMs;
        int attemptsAfter;
    };
    // Pauses of 200, 400, then the run stops after the third failure and pauses 800 ms.
    const Step steps[] = {{0, 1}, {199, 1}, {1, 2}, {399, 2}, {1, 3}, {799, 3}, {1, 4}};
    for (const Step& step : steps)
    {
        advance(step.advanceMs);
        m_monitor->poll();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_EQ(attempts(), step.attemptsAfter) << "after +" << step.advanceMs << " ms";
    }
    EXPECT_EQ(errorRows(QStringLiteral("Failed to search conversations%")), 4) << "one row per attempt";
    EXPECT_EQ(errorRows(QStringLiteral("Run stopped after 3 failed attempts in a row")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 1);

    // The server is back: the next attempt completes the run.
    m_system.countFails = false;
    advance(60 * 1000);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 5);
}

TEST_F(SearchMonitorTest, FailedExportBatchesBackOffInsteadOfRestartingAtOnce)
{
    m_now = QDateTime::currentDateTimeUtc();
    JobOptions job;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(20);
    m_system.exportsFail = true;
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_system.created(WorkerOrder::Export) == 2 && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::NotExported), 20) << "failed with try again: back to not exported";
    EXPECT_EQ(errorRows(QStringLiteral("Failed to export conversation")), 20);
    // The result line keeps its parts apart.
    EXPECT_EQ(logLines("; try again: true; error message: Failed to export conversation; Connection refused"),
              20);
    for (int i = 0; i < 3; ++i)
        m_monitor->poll();
    spin(200);
    EXPECT_EQ(m_system.created(WorkerOrder::Export), 2) << "no new batch within the pause";

    m_system.exportsFail = false;
    advance(60 * 1000);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 20);
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1) << "the export resumed without a new search";
}

TEST_F(SearchMonitorTest, AnUnreachableDestinationPacesItsAttemptsAndStopsTheRun)
{
    startWithDestinationDown();
    auto attempts = [&] { return m_system.created(WorkerOrder::Export); };
    ASSERT_TRUE(waitUntil([&] { return attempts() >= 1 && (settled() || attempts() > 1); }));
    EXPECT_EQ(attempts(), 1) << "a worker that could not reach its share is not restarted at once";

    // 2.9 s of outage, polled every 100 ms. Pauses of 200 and 400 ms; the third failure stops
    // the run for 800 ms; then the same again: attempts at 0, 200, 600, 1400, 1600, 2000 and
    // 2800 ms.
    for (int elapsed = 100; elapsed <= 2900; elapsed += 100)
    {
        advance(100);
        m_monitor->poll();
        ASSERT_TRUE(waitUntil([&] { return settled() || attempts() > 7; }));
    }
    EXPECT_EQ(attempts(), 7);
    EXPECT_EQ(errorRows(QStringLiteral("Failed to connect to server%")), 7) << "one row per attempt";
    EXPECT_EQ(errorRows(QStringLiteral("Run stopped after 3 failed attempts in a row")), 2);
    EXPECT_EQ(rows(SQLiteDatabase::NotExported), 10) << "every id waits for the share";
    EXPECT_TRUE(m_system.handed().empty());

    // The share is back: the next attempt after the pause exports everything.
    m_system.destinationDown = false;
    advance(800);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 10);
    expectEachHandedOnce();
}

// The search's page worker is still going away when the export worker, which could not reach its
// destination, ends: the paused run must not stay processing, or no later poll would start it.
TEST_F(SearchMonitorTest, APausedRunIsNotHeldProcessingByASearchWorkerThatEndsLast)
{
    m_system.pageLingerMs = 500;
    startWithDestinationDown();
    auto attempts = [&] { return m_system.created(WorkerOrder::Export); };
    ASSERT_TRUE(waitUntil([&] { return attempts() >= 1 && settled(); }));
    EXPECT_EQ(attempts(), 1);

    m_system.destinationDown = false;
    advance(60 * 1000);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 10);
}

TEST_F(SearchMonitorTest, AConversationPastItsDeadlineIsFailedWithRetryAndItsWorkerStopped)
{
    m_tuning.conversationDeadlineMs = 300;
    JobOptions job;
    job.parallel = 1;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(20);
    const Zor::Uuid stuck = m_system.conversations().at(4);
    m_system.scriptExport(stuck, {ExportOutcome::Hang});
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 20);
    const auto handed = m_system.handed();
    EXPECT_EQ(handed.at(idText(stuck)), 2) << "tried again";
    for (int i : {0, 5, 9, 10})
        EXPECT_EQ(handed.at(idText(m_system.conversations().at(i))), 1) << i;
    EXPECT_EQ(errorRows(QStringLiteral("Export of conversation '") + idText(stuck) +
                        QStringLiteral("' did not finish within 0.3 seconds")),
              1);
    EXPECT_EQ(m_system.stopsSeen, 1);
}

TEST_F(SearchMonitorTest, TheMonitorsEndWaitsForItsWorkersWithoutTheLockAndPutsTheirRowsBack)
{
    JobOptions job;
    job.listSize = 10;
    writeConfig(job);
    m_system.setConversations(10);
    m_system.scriptExport(m_system.conversations().at(2), {ExportOutcome::Hang});
    m_system.lingerAfterStopMs = 200;
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return m_system.handed().size() == 3u; }));
    ASSERT_TRUE(waitUntil([&] { return rows(SQLiteDatabase::Exported) == 2; }));

    m_monitor.reset();
    EXPECT_EQ(m_system.liveObjects, 0);
    EXPECT_EQ(m_system.lingeredWithMutexFree, 1);
    EXPECT_EQ(m_system.lingeredWithMutexHeld, 0);
    EXPECT_EQ(rows(SQLiteDatabase::InWork), 0);
    EXPECT_EQ(rows(SQLiteDatabase::NotExported), 8);
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 2);
}

TEST_F(SearchMonitorTest, AWorkerThatCannotBeMadeCountsAsAFailedAttempt)
{
    m_now = QDateTime::currentDateTimeUtc();
    writeConfig({});
    m_system.setConversations(5);
    m_factory->failCreation = true;
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(m_system.created(WorkerOrder::Count), 1);
    EXPECT_TRUE(m_monitor->holdUntil().isValid());
    EXPECT_EQ(scalar(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 1);

    m_factory->failCreation = false;
    advance(60 * 1000);
    m_monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return m_monitor->isSingleFinished() && settled(); }));
    EXPECT_EQ(rows(SQLiteDatabase::Exported), 5);
}

// The fake worker classes of FakeWorkers.h.
#include "moc_FakeWorkers.cpp"
