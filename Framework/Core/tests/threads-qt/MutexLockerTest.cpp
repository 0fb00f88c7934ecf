/*
 * Tests what a _ZorMutexLocker does besides locking: log lines and a diagnostics file, each
 * switched on by a setting of the running application. The fixture gives every test a temporary
 * current folder and an application with its own settings file there. Tests change a setting
 * first, then lock, in some cases from named threads, and read the results from the captured log
 * or from the file on disk. Semaphores hold the threads at known points so that the file can be
 * inspected between steps.
 */
#include "CapturedLog.h"
#include "ThreadTestSupport.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/_ZorMutexLocker.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QSettings>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>

using Zor::Vyr::_ZorMutexLocker;

namespace
{

// Makes the settings file name settable from the fixture through the using-declaration.
class LockerApplication : public Zor::Vyr::Application
{
public:
    // The Qt application lives on the stack of main, so the shared pointer gets a deleter that
    // does nothing; a normal one would delete it when the first test ends.
    LockerApplication()
        : Zor::Vyr::Application(
              QSharedPointer<QCoreApplication>(QCoreApplication::instance(), [](QCoreApplication*) {}))
    {
    }
    using Zor::Vyr::Application::setSettingsFileName;
};

// An application with its settings file in a fresh current folder.
class MutexLockerTest : public testing::Test
{
protected:
    // The folder becomes current before the application is built, so files opened by relative name
    // land in it and not in the folder the tests were started from.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        application = std::make_unique<LockerApplication>();
        application->setSettingsFileName(folder.filePath(QStringLiteral("test.ini")));
    }
    void TearDown() override
    {
        // The application goes while its folder is still current and still exists; the folder
        // itself is removed later, when the fixture is destroyed.
        application.reset();
        QDir::setCurrent(previous);
    }

    QString diagnosticsFile() const
    {
        return folder.filePath(QStringLiteral("LockedMutexConfiguration.ini"));
    }

    QTemporaryDir folder;
    QString previous;
    std::unique_ptr<LockerApplication> application;
};

// The keys of a group of the diagnostics file as it is on disk now.
QStringList keysOf(const QString& file, const QString& group)
{
    // Returns an empty list when the group does not exist, so callers can poll before the file has
    // been written.
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.childKeys();
}

} // namespace

TEST_F(MutexLockerTest, WithTheDefaultSettingsItOnlyLocks)
{
    ZorTest::CapturedLog log;
    QMutex mutex;
    {
        _ZorMutexLocker locker(&mutex);
        // QMutex is not recursive, so tryLock fails even in the thread that holds it. With a
        // recursive mutex this check would prove nothing.
        EXPECT_FALSE(mutex.tryLock());
    }
    EXPECT_TRUE(mutex.tryLock());
    // The successful tryLock above took the mutex, and a QMutex must not be destroyed while
    // locked.
    mutex.unlock();
    {
        // A null mutex is accepted and nothing is locked. The cast gives the null pointer a
        // definite mutex type.
        _ZorMutexLocker nothing(static_cast<QMutex*>(nullptr));
    }
    EXPECT_FALSE(QFile::exists(diagnosticsFile()));
    EXPECT_FALSE(log.contains("Locked mutex"));
    // The defaults were written into the settings file (once the event loop runs).
    QCoreApplication::sendPostedEvents();
    QSettings settings(application->settingsFileName(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("Loglevel/LogMutex")).toString(), QStringLiteral("false"));
    EXPECT_EQ(settings.value(QStringLiteral("Loglevel/LogMutexConfig")).toString(), QStringLiteral("false"));
}

TEST_F(MutexLockerTest, LogMutexNamesTheMutexAndTheThread)
{
    application->changeSetting(QStringLiteral("Loglevel/LogMutex"), true);
    // Recursive, because the thread below locks it twice in a row; a plain QMutex would deadlock
    // at the inner locker.
    QRecursiveMutex mutex;
    _ZorMutexLocker::registerMutex(&mutex, QStringLiteral("job map #1"));
    ZorTest::CapturedLog log;
    long tid = 0;
    std::unique_ptr<QThread> thread(QThread::create(
        [&]
        {
            // The kernel's thread id is what the log line shows. The plain variable is enough
            // because it is read only after wait() has seen the thread end.
            tid = ::syscall(SYS_gettid);
            _ZorMutexLocker outer(&mutex);
            _ZorMutexLocker inner(&mutex);
        }));
    thread->setObjectName(QStringLiteral("Locker"));
    thread->start();
    ASSERT_TRUE(thread->wait(ZorTest::s_nWaitLimitMs));
    // Both spaces and the '#' of the registered name become underscores: "job map #1" is logged as
    // "job_map__1".
    const std::string suffix = "job_map__1 from thread Locker(" + std::to_string(tid) + ")";
    // Two lines of each kind, since the nested locker reports its lock and unlock even though the
    // thread already holds the mutex.
    EXPECT_EQ(log.matching("Locked mutex " + suffix).size(), 2u);
    EXPECT_EQ(log.matching("Unlocking mutex " + suffix).size(), 2u);

    // Unregistered, the address stands for the name.
    _ZorMutexLocker::unregisterMutex(&mutex);
    {
        _ZorMutexLocker locker(&mutex);
    }
    // The address is printed as a signed decimal number, hence the conversion through qintptr.
    const std::string address = std::to_string(static_cast<qintptr>(reinterpret_cast<quintptr>(&mutex)));
    EXPECT_TRUE(log.contains("Locked mutex " + address + " from thread "));
}

TEST_F(MutexLockerTest, DiagnosticsFileShowsHolderAndWaiter)
{
    // A file of an earlier run is emptied at the first lock.
    {
        // The inner block ends this object's life, which writes the old group to disk before the
        // first lock happens.
        QSettings stale(diagnosticsFile(), QSettings::IniFormat);
        stale.setValue(QStringLiteral("MutexConfiguration_old/ThreadId"), 1);
    }
    application->changeSetting(QStringLiteral("Loglevel/LogMutexConfig"), true);
    QMutex mutex;
    _ZorMutexLocker::registerMutex(&mutex, QStringLiteral("jobs"));
    const QString group = QStringLiteral("MutexConfiguration_jobs");

    // All four semaphores start empty. held and waiterGot tell the test that a thread owns the
    // mutex; release and waiterRelease keep that thread inside its locker until the test lets it
    // go.
    QSemaphore held;
    QSemaphore release;
    QSemaphore waiterGot;
    QSemaphore waiterRelease;
    // Atomic because the test reads the ids while the threads are still running.
    std::atomic<long> holderId{0};
    std::atomic<long> waiterId{0};
    std::unique_ptr<QThread> holder(QThread::create(
        [&]
        {
            holderId = ::syscall(SYS_gettid);
            _ZorMutexLocker locker(&mutex);
            held.release();
            release.acquire();
        }));
    holder->setObjectName(QStringLiteral("Holder"));
    holder->start();
    ASSERT_TRUE(held.tryAcquire(1, ZorTest::s_nWaitLimitMs));
    EXPECT_FALSE(keysOf(diagnosticsFile(), QStringLiteral("MutexConfiguration_old")).size() > 0);

    QSettings first(diagnosticsFile(), QSettings::IniFormat);
    EXPECT_EQ(first.value(group + QStringLiteral("/ThreadName")).toString(), QStringLiteral("Holder"));
    EXPECT_EQ(first.value(group + QStringLiteral("/ThreadId")).toLongLong(), holderId.load());
    EXPECT_TRUE(first.contains(group + QStringLiteral("/LockDate")));

    std::unique_ptr<QThread> waiter(QThread::create(
        [&]
        {
            waiterId = ::syscall(SYS_gettid);
            _ZorMutexLocker locker(&mutex);
            waiterGot.release();
            waiterRelease.acquire();
        }));
    waiter->setObjectName(QStringLiteral("Waiter"));
    waiter->start();
    // Built anew at each call, since the id is 0 until the waiter has started. An id of 4711 gives
    // "Query_4711".
    const auto queryKey = [&] { return QStringLiteral("Query_%1").arg(waiterId.load()); };
    // The waiter is stuck inside the locker's constructor and cannot signal, so the test polls the
    // file for its query. The check against 0 keeps it from looking for "Query_0".
    ASSERT_TRUE(ZorTest::waitUntil(
        [&] { return waiterId.load() != 0 && keysOf(diagnosticsFile(), group).contains(queryKey()); }));
    {
        QSettings during(diagnosticsFile(), QSettings::IniFormat);
        EXPECT_TRUE(during.value(group + QStringLiteral("/") + queryKey())
                        .toString()
                        .startsWith(QStringLiteral("Waiter; ")));
        // A waiting thread adds only its query; the holder's entries stay until the mutex changes
        // hands.
        EXPECT_EQ(during.value(group + QStringLiteral("/ThreadName")).toString(), QStringLiteral("Holder"));
    }

    // The waiter gets the mutex: its keys replace the holder's, its query goes.
    release.release();
    ASSERT_TRUE(holder->wait(ZorTest::s_nWaitLimitMs));
    ASSERT_TRUE(waiterGot.tryAcquire(1, ZorTest::s_nWaitLimitMs));
    {
        QSettings handedOver(diagnosticsFile(), QSettings::IniFormat);
        EXPECT_EQ(handedOver.value(group + QStringLiteral("/ThreadName")).toString(),
                  QStringLiteral("Waiter"));
        EXPECT_EQ(handedOver.value(group + QStringLiteral("/ThreadId")).toLongLong(), waiterId.load());
        EXPECT_FALSE(handedOver.contains(group + QStringLiteral("/") + queryKey()));
    }
    waiterRelease.release();
    ASSERT_TRUE(waiter->wait(ZorTest::s_nWaitLimitMs));
    // Nobody holds or waits any more: the group is gone.
    QSettings after(diagnosticsFile(), QSettings::IniFormat);
    EXPECT_FALSE(after.childGroups().contains(QStringLiteral("MutexConfiguration_jobs")));
    // The name is registered under the address of a local variable, which a later mutex may reuse.
    _ZorMutexLocker::unregisterMutex(&mutex);
}
