/*
 * Checks the recursive lock, the semaphore, the reader-writer lock and the scope guards, both on
 * one thread and between threads. Ownership is probed from a second thread, since the owner of a
 * recursive lock may always enter again. Where a thread has to be blocked before the next step, it
 * publishes its id and the test waits until it sleeps, so that a close or release meets a real
 * waiter. Plain variables written by a helper thread are read only after it is joined.
 */
#include <Zor/LockGuard.h>
#include <Zor/RWLock.h>
#include <Zor/RecursiveLock.h>
#include <Zor/Semaphore.h>
#include <Zor/UnlockGuard.h>

#include "ThreadSleeps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace Zor
{
namespace
{

// Leaves the lock as it found it. The Unlock has to run on the helper thread, because a
// RecursiveLock can be given back only by the thread that holds it.
bool tryFromOtherThread(LockBase& In_Lock)
{
    bool taken = false;
    std::thread other(
        [&]
        {
            taken = In_Lock.TryLock();
            if (taken)
                In_Lock.Unlock();
        });
    other.join();
    return taken;
}

TEST(Locks, RecursiveLockIsFreeOnlyAfterEveryLevelIsGivenBack)
{
    RecursiveLock lock;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lock.Lock());
    // The fourth level, after three from the loop. One Unlock follows at once and three more in
    // the next loop.
    EXPECT_TRUE(lock.TryLock()) << "the owner may enter again";
    EXPECT_TRUE(lock.Unlock());
    for (int i = 0; i < 3; ++i)
    {
        // Three levels are still held in the first pass and one in the last, so another thread
        // must be refused each time.
        EXPECT_FALSE(tryFromOtherThread(lock)) << "after " << i << " releases";
        EXPECT_TRUE(lock.Unlock());
    }
    EXPECT_TRUE(tryFromOtherThread(lock));
    EXPECT_FALSE(lock.Unlock()) << "a thread that does not hold the lock cannot give it back";
}

TEST(Locks, ClosedRecursiveLockRefusesEveryoneAndWakesAWaiter)
{
    RecursiveLock lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    std::atomic<pid_t> waiterId{0};
    // Starts as true, so that false at the end can only come from Lock returning false.
    bool waiterTook = true;
    std::thread waiter(
        [&]
        {
            waiterId = ZorTest::currentThreadId();
            waiterTook = lock.Lock();
        });
    // The id is published before the waiter calls Lock, so it proves only that the thread has
    // started. The sleep check that follows shows that it is blocked.
    while (waiterId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(waiterId.load())) << "the waiter waits in Lock";
    // Has to come before the join: until the lock is closed, the waiter would never return.
    lock.Close(); // gives back both levels of this thread
    waiter.join();
    EXPECT_FALSE(waiterTook);
    EXPECT_FALSE(lock.Lock());
    EXPECT_FALSE(lock.TryLock());
    EXPECT_TRUE(lock.Unlock()) << "no effect once closed";
}

TEST(Locks, GuardsTakeAndGiveBack)
{
    RecursiveLock lock;
    {
        LockGuard guard(lock);
        EXPECT_TRUE(lock.isHeldByCurrentThread());
        {
            // Gives the lock back for the inner scope and takes it again at the end, which the
            // refused attempt after the block confirms.
            UnlockGuard open(lock);
            EXPECT_TRUE(tryFromOtherThread(lock));
        }
        EXPECT_FALSE(tryFromOtherThread(lock));
    }
    EXPECT_TRUE(tryFromOtherThread(lock));
}

TEST(Locks, SemaphoreHasCountOne)
{
    Semaphore semaphore;
    // A timeout of 0 does not wait. The first call takes the single count, so the second fails at
    // once, even on the same thread: there is no owner who may enter again.
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(30)) << "times out";
    EXPECT_FALSE(semaphore.TryLock());
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_FALSE(semaphore.Unlock()) << "the count never exceeds 1";

    ASSERT_TRUE(semaphore.Lock());
    bool released = false;
    // Released by a thread that never took it, which a RecursiveLock would refuse.
    std::thread other([&] { released = semaphore.Unlock(); });
    other.join();
    EXPECT_TRUE(released) << "any thread may release it";
    EXPECT_TRUE(semaphore.TryLock());
}

TEST(Locks, ClosingASemaphoreWakesItsWaiter)
{
    Semaphore semaphore;
    ASSERT_TRUE(semaphore.Lock());
    bool waiterTook = true;
    std::atomic<pid_t> waiterId{0};
    std::thread waiter(
        [&]
        {
            waiterId = ZorTest::currentThreadId();
            waiterTook = semaphore.Lock();
        });
    while (waiterId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(waiterId.load())) << "the waiter waits in Lock";
    semaphore.Close();
    waiter.join();
    EXPECT_FALSE(waiterTook);
    // After Close both calls fail. A closed RecursiveLock differs: its Unlock still returns true.
    EXPECT_FALSE(semaphore.TryLock());
    EXPECT_FALSE(semaphore.Unlock());
}

TEST(Locks, RWLockLetsReadersShareAndAWaitingWriterGoFirst)
{
    RWLock lock;
    // Guards the order string, which writer, late reader and test thread all use.
    std::mutex orderLock;
    std::string order;
    auto note = [&](const char* In_pWhat)
    {
        std::lock_guard<std::mutex> guard(orderLock);
        order += In_pWhat;
    };

    ASSERT_TRUE(lock.rLock());
    std::atomic<bool> secondReaderIn{false};
    std::atomic<bool> releaseSecondReader{false};
    std::thread secondReader(
        [&]
        {
            // The test thread already holds a read lock. If readers did not share, the flag would
            // stay false and the loop below would never end.
            lock.rLock();
            secondReaderIn = true;
            while (!releaseSecondReader)
                std::this_thread::yield();
            lock.rUnlock(); // possibly the last reader, on another thread than the first
        });
    while (!secondReaderIn)
        std::this_thread::yield();

    // Each thread is known to wait inside its call once it sleeps.
    std::atomic<pid_t> writerId{0};
    std::thread writer(
        [&]
        {
            writerId = ZorTest::currentThreadId();
            lock.wLock();
            note("W");
            lock.wUnlock();
        });
    while (writerId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(writerId.load()));
    std::atomic<pid_t> lateReaderId{0};
    // Started only once the writer sleeps, so its request is certain to come after the writer's.
    std::thread lateReader(
        [&]
        {
            lateReaderId = ZorTest::currentThreadId();
            lock.rLock();
            note("R");
            lock.rUnlock();
        });
    while (lateReaderId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(lateReaderId.load()));
    {
        std::lock_guard<std::mutex> guard(orderLock);
        EXPECT_EQ(order, "") << "the writer waits for both readers, the late reader behind the writer";
    }
    lock.rUnlock();
    releaseSecondReader = true;
    secondReader.join();
    writer.join();
    lateReader.join();
    // Both notes are made while the lock is held, so the text gives the true order of entry. "RW"
    // would mean that the late reader had overtaken the waiting writer.
    EXPECT_EQ(order, "WR");
}

} // namespace
} // namespace Zor
