// The job monitors: one thread per job, started and kicked there; stopped cooperatively with a
// bounded wait that never holds the configuration mutex and never terminates a thread; a removed
// job loses exactly its files.

#include "../../../../Framework/Core/tests/common/CapturedLog.h"

#include "ServiceTestSupport.h"

#include "monitor/SearchMonitorRegistry.h"
#include <Zor/Vyr/JobStateFiles.h>

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

using namespace Zor::Vyr;

namespace
{

// Drives SearchMonitorRegistry with monitors that record where they run, how often they are polled
// and where they are deleted. The fixture hands the registry two callbacks, one that tells whether
// a job is configured (m_jobs) and one that builds a ProbeMonitor. Monitor and test share a Probe,
// so the test can still read it after the monitor is gone. Monitors work in their own threads, so
// the tests wait for a poll count before they check anything else. The last test needs no registry
// and checks deleteJobState() on real files.
const QString kJobA = QStringLiteral("3c1d8f0e-5a2b-4e7c-9d6f-1a2b3c4d5e01");
const QString kJobB = QStringLiteral("4d2e9a1f-6b3c-4f8d-8e7a-2b3c4d5e6f02");

// What a test monitor reports back; outlives the monitor.
struct Probe
{
    // The fields are atomic because the monitor's thread writes them while the test's thread reads
    // them.
    std::atomic<int> polls{0};
    std::atomic<QThread*> thread{nullptr};
    std::atomic<QThread*> destroyedIn{nullptr};
    std::atomic<bool> destroyed{false};
};

// A monitor that records where it runs. Its behaviour on a poll is given by the test.
class ProbeMonitor : public JobMonitor
{
public:
    ProbeMonitor(const QString& jobId, std::shared_ptr<Probe> probe,
                 std::function<void(ProbeMonitor&)> onPoll)
        : JobMonitor(jobId, "SearchMonitor"), m_probe(std::move(probe)), m_onPoll(std::move(onPoll))
    {
    }
    ~ProbeMonitor() override
    {
        // Stored before the destroyed flag, so a reader that sees the flag also finds the thread.
        m_probe->destroyedIn.store(QThread::currentThread());
        m_probe->destroyed.store(true);
    }
    // The interval is ignored: a call counts as one poll. The thread is stored before the count
    // goes up, so a test that has seen polls == 1 can read it, and the count goes up before
    // m_onPoll, which may block for long.
    void startPolling(int) override
    {
        m_probe->thread.store(QThread::currentThread());
        m_probe->polls.fetch_add(1);
        if (m_onPoll)
            m_onPoll(*this);
    }

private:
    std::shared_ptr<Probe> m_probe;
    std::function<void(ProbeMonitor&)> m_onPoll;
};

class RegistryTest : public ::testing::Test
{
protected:
    RegistryTest() : m_logger(Zor::LogObject::getLogObject(Zor::String("Ferrow"))) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The registry gets the mutex by reference, the same one the test monitors lock, and both
        // callbacks use the fixture's members.
        m_registry = std::make_unique<SearchMonitorRegistry>(
            m_mutex, m_logger.ptr(), [this](const QString& id) { return m_jobs.contains(id); },
            [this](const QString& id) -> JobMonitor*
            {
                // A monitor created again for the same id gets a fresh probe that replaces the old
                // one in the map, with its count back at 0.
                auto probe = std::make_shared<Probe>();
                m_probes[id] = probe;
                // The monitor keeps its own copy of m_onPoll, so a test has to set it before the
                // sync() that creates the monitor.
                return new ProbeMonitor(id, probe, m_onPoll);
            });
        m_registry->setWorkingFolder(m_dir.path());
        // Generous, so that a stop runs into the limit only where a test shortens it.
        m_registry->setStopTimeout(ServiceTest::s_nEventTimeoutMs);
    }
    // Ends the registry while the mutex, the jobs and the probes its callbacks use still exist.
    void TearDown() override { m_registry.reset(); }

    void touch(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool exists(const QString& name) const { return QFileInfo::exists(m_dir.filePath(name)); }

    // QCoreApplication keeps references to argc and argv, so they are members declared before it
    // and outlive it.
    int argc = 1;
    char name[16] = "service_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_application{argc, argv};
    ZorTest::CapturedLog m_log;
    QTemporaryDir m_dir;
    QRecursiveMutex m_mutex;
    Zor::IRefObject<Zor::LogObject> m_logger;
    // Plays the part of the configuration: add() is refused for an id that is not in here.
    QStringList m_jobs{kJobA, kJobB};
    std::map<QString, std::shared_ptr<Probe>> m_probes;
    std::function<void(ProbeMonitor&)> m_onPoll;
    std::unique_ptr<SearchMonitorRegistry> m_registry;
};

TEST_F(RegistryTest, EachJobGetsAThreadOfItsOwnWhereItIsStartedAndKicked)
{
    m_registry->sync({kJobA, kJobB});
    EXPECT_EQ(m_registry->jobIds(), (QStringList{kJobA, kJobB}));
    // The probes are read without a null check, so sync() must have created both monitors by the
    // time it returns; only their first poll may come later.
    ASSERT_TRUE(
        ServiceTest::waitUntil([&] { return m_probes[kJobA]->polls == 1 && m_probes[kJobB]->polls == 1; }));
    QThread* threadA = m_probes[kJobA]->thread.load();
    QThread* threadB = m_probes[kJobB]->thread.load();
    EXPECT_NE(threadA, QThread::currentThread());
    EXPECT_NE(threadB, QThread::currentThread());
    EXPECT_NE(threadA, threadB);
    EXPECT_TRUE(ServiceTest::waitUntil([&] { return m_log.matching("Start monitoring").size() == 2; }));
    EXPECT_TRUE(m_log.contains("(" + kJobA.toStdString() + ", " + kJobB.toStdString() + ")"));

    // A reload that keeps the jobs only kicks their monitors.
    m_registry->sync({kJobA, kJobB});
    // The count reaches 2 only if the same monitor was polled again, since a new one would have
    // brought a new probe.
    ASSERT_TRUE(
        ServiceTest::waitUntil([&] { return m_probes[kJobA]->polls == 2 && m_probes[kJobB]->polls == 2; }));
    EXPECT_EQ(m_probes[kJobA]->thread.load(), threadA);
    EXPECT_TRUE(ServiceTest::waitUntil([&] { return m_log.matching("Update monitoring").size() == 2; }));
    EXPECT_EQ(m_log.matching("Adding search monitor with id ").size(), 2u);

    // A job missing from the configuration gets no monitor.
    EXPECT_FALSE(m_registry->add(QStringLiteral("5e3f0b2a-7c4d-4a9e-9f8b-3c4d5e6f7a03")));
    EXPECT_TRUE(m_log.contains("Failed to add search monitor with id 5e3f0b2a"));
    // This id was never added, so there is nothing to remove and the result is false.
    EXPECT_FALSE(m_registry->remove(QStringLiteral("5e3f0b2a-7c4d-4a9e-9f8b-3c4d5e6f7a03")));
    EXPECT_TRUE(m_log.contains("Failed to remove search monitor with id 5e3f0b2a"));

    // The checks below do not wait: stopAll() has to return only after the monitors are deleted.
    m_registry->stopAll();
    EXPECT_TRUE(m_probes[kJobA]->destroyed);
    EXPECT_EQ(m_probes[kJobA]->destroyedIn.load(), threadA) << "the owner thread deletes its monitor";
    EXPECT_TRUE(m_registry->jobIds().isEmpty());
}

TEST_F(RegistryTest, ARemovedJobsMonitorStopsWhileItStillReadsTheConfiguration)
{
    // A monitor in the middle of its work: it reads settings under the configuration mutex until
    // it is asked to stop. Waiting for it with the mutex held would never end.
    m_onPoll = [this](ProbeMonitor& monitor)
    {
        while (!monitor.isStopRequested())
        {
            {
                // Locked in a scope of its own, so the mutex is free between two rounds and the
                // test's thread can get it.
                QMutexLocker locker(&m_mutex);
                QThread::usleep(100);
            }
            QThread::usleep(100);
        }
        // Takes the mutex once more after the stop request. If sync() held it while waiting, the
        // monitor could not finish and the wait would run to its limit.
        QMutexLocker locker(&m_mutex);
    };
    touch(kJobB + ".sqlite");
    m_registry->sync({kJobA, kJobB});
    ASSERT_TRUE(ServiceTest::waitUntil([&] { return m_probes[kJobB]->polls == 1; }));

    // The job leaves the configuration first, as in a real reload, and sync() then gets the
    // shorter list.
    m_jobs.removeAll(kJobB);
    QElapsedTimer elapsed;
    elapsed.start();
    m_registry->sync({kJobA});
    // A wait that ran into the limit would take the whole timeout, so half of it tells a real stop
    // from an expired one.
    EXPECT_LT(elapsed.elapsed(), ServiceTest::s_nEventTimeoutMs / 2);
    EXPECT_TRUE(m_probes[kJobB]->destroyed);
    EXPECT_FALSE(exists(kJobB + ".sqlite"));
    EXPECT_EQ(m_registry->jobIds(), QStringList{kJobA});
    EXPECT_EQ(m_registry->abandonedCount(), 0);
}

TEST_F(RegistryTest, AMonitorThatDoesNotStopInTimeIsLeftRunningWithItsFiles)
{
    // Shared with the callback, because the monitor may still use it after the test's body has
    // ended.
    auto release = std::make_shared<QSemaphore>();
    m_onPoll = [release](ProbeMonitor& monitor)
    {
        // Only job B blocks, and with a limit, so its thread ends even if the test fails before it
        // releases the semaphore.
        if (monitor.jobId() == kJobB)
            release->tryAcquire(1, ServiceTest::s_nEventTimeoutMs);
    };
    touch(kJobB + ".sqlite");
    m_registry->sync({kJobA, kJobB});
    ASSERT_TRUE(ServiceTest::waitUntil([&] { return m_probes[kJobB]->polls == 1; }));

    // Shortened only now, far below the time for which job B can block.
    m_registry->setStopTimeout(200);
    EXPECT_FALSE(m_registry->remove(kJobB));
    EXPECT_TRUE(
        m_log.contains("Search monitor with id " + kJobB.toStdString() + " did not stop within 200 ms"));
    EXPECT_TRUE(exists(kJobB + ".sqlite")) << "its database may still be open";
    EXPECT_FALSE(m_probes[kJobB]->destroyed) << "never terminated";
    EXPECT_EQ(m_registry->abandonedCount(), 1);

    release->release();
    EXPECT_TRUE(ServiceTest::waitUntil([&] { return m_probes[kJobB]->destroyed.load(); }))
        << "it ends by itself once its work is done";
    // The probe is set in the monitor's destructor, when its thread may still be running, so
    // stopAll() is repeated until the registry no longer counts the thread as abandoned.
    EXPECT_TRUE(ServiceTest::waitUntil(
        [&]
        {
            m_registry->stopAll();
            return m_registry->abandonedCount() == 0;
        }));
}

TEST(JobStateFiles, ExactlyTheJobsDatabaseFilesAndItsOwnFolderAreDeleted)
{
    QTemporaryDir root;
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("work/") + kJobA + QStringLiteral("/sub")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("outside")));
    const QString work = root.filePath(QStringLiteral("work"));
    const auto touch = [&](const QString& path)
    {
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QStringList deleted = {kJobA + ".sqlite", kJobA + ".sqlite-journal", kJobA + ".sqlite-wal",
                                 kJobA + ".sqlite-shm", kJobA + ".csvrows"};
    // Near misses: another extension, a longer suffix, the id in capitals, another job's id, a
    // longer name that starts with the id, and a file without any id.
    const QStringList kept = {kJobA + ".csv",    kJobA + ".sqlite.bak", kJobA.toUpper() + ".sqlite",
                              kJobB + ".sqlite", kJobA + "x.sqlite",    "Config.xml"};
    for (const QString& name : deleted + kept)
        touch(QStringLiteral("work/") + name);
    touch(QStringLiteral("work/") + kJobA + QStringLiteral("/sub/file"));
    touch(QStringLiteral("outside/precious"));
    // A link named like a job's folder leads out of the working folder.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")),
                            root.filePath(QStringLiteral("work/")) + kJobB));

    Zor::IRefObject<Zor::LogObject> logger(Zor::LogObject::getLogObject(Zor::String("Ferrow")));
    EXPECT_TRUE(deleteJobState(work, kJobA, logger.ptr()));
    for (const QString& name : deleted)
        EXPECT_FALSE(QFileInfo::exists(work + "/" + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(work + "/" + name)) << name.toStdString();
    // The job's folder goes with all it holds, here sub/file.
    EXPECT_FALSE(QFileInfo::exists(work + "/" + kJobA));

    // Job B's database is deleted, but its "folder" is the link, and what lies behind it has to
    // survive.
    EXPECT_TRUE(deleteJobState(work, kJobB, logger.ptr()));
    EXPECT_FALSE(QFileInfo::exists(work + "/" + kJobB + ".sqlite"));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("outside/precious"))));

    // Neither is a job id, so both are refused. Joined to the working folder, the first would lead
    // to the real outside folder; the second would match every file if it were used as a pattern.
    EXPECT_FALSE(deleteJobState(work, QStringLiteral("../outside"), logger.ptr()));
    EXPECT_FALSE(deleteJobState(work, QStringLiteral("*"), logger.ptr()));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("outside/precious"))));
    EXPECT_TRUE(QFileInfo::exists(work + "/Config.xml"));
}

} // namespace
