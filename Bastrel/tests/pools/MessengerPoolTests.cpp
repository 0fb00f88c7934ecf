/*
 * Runs messenger pools against a small live object tree and checks how they grow, queue, reuse,
 * release and refuse. The fixture starts a root with a timer service on a clock the test moves;
 * pools and workers are then added below it. A worker's send() puts a numbered message on its own
 * input stream, a messenger of its pool runs Process() on another thread, and the worker records
 * number and thread. Tasks numbered 0 can be held at a gate, which makes the pool's counts stable
 * enough to read. Two fixture-free tests at the end cover the three-slot pool holder and the
 * time-stamped item.
 */
#include <Zor/CommonMessengerPools.h>
#include <Zor/LockGuard.h>
#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessengerPool.h>
#include <Zor/Processor.h>
#include <Zor/TimerService.h>

#include "SlowSinkReport.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

using Testing::waitUntil;

// In decimal this is 32769, the number the refusal test looks for in the log line.
constexpr uint32_t TaskId = 0x8001;

// A clock the test moves, so the pool's 10-second tick comes when the test wants it.
class TickClock : public TimeInfo::Clock
{
public:
    uint64_t wallTime() override { return m_nWall.load(); }
    uint32_t tickCount() override { return m_nTick.load(); }
    int64_t utcOffset() override { return 0; }
    // The two counters move one after the other, so a thread reading between them can see the new
    // tick with the old wall time. Both are atomic because the timer service reads them while the
    // test thread adds.
    void pass(uint32_t In_nMilliseconds)
    {
        m_nTick += In_nMilliseconds;
        m_nWall += In_nMilliseconds;
    }

    std::atomic<uint64_t> m_nWall{13360414830000ULL};
    std::atomic<uint32_t> m_nTick{1000};
};

// The tree's root: gives the pools their timer service.
class PoolRoot : public Processor<MessageQueue, Receiver>
{
public:
    explicit PoolRoot(TickClock* In_pClock) : Processor(RelationParam(), "root")
    {
        // Only builds the timer below the root; the fixture begins it separately, after the root
        // itself has begun.
        m_pTimer = new TimerService(RelationParam(this), "Timer", 0, In_pClock);
    }
    TimerService* GetTimer() override { return m_pTimer; }

    TimerService* m_pTimer;
};

// Lets tasks wait until the test opens it.
class Gate
{
public:
    // The flag is set under the mutex, so a waiter cannot check it, miss the notification and then
    // sleep. Nothing closes the gate again: tasks that arrive later pass straight through.
    void open()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_bOpen = true;
        m_Changed.notify_all();
    }
    // Returns false when the limit runs out. The limit keeps a failed test from blocking messenger
    // threads forever; Worker::Process ignores the answer and simply goes on.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs),
                                  [this] { return m_bOpen; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
};

// An object without a thread of its own: the pool's messengers run its tasks. It records which
// thread ran each task, in which order, and whether two ever ran at once.
class Worker : public SyncObject
{
public:
    // The owner fills the first two places of the relation and the pool the third; the messengers,
    // by contrast, have the pool itself as their owner.
    Worker(SyncObject* In_pOwner, MessengerPool* In_pPool, const std::string& In_sName)
        : SyncObject(RelationParam(In_pOwner, In_pOwner, In_pPool), In_sName.c_str())
    {
    }

    bool Process(Message* In_pMessage) override
    {
        if (In_pMessage->GetType() != TaskId)
            return SyncObject::Process(In_pMessage);
        // Counted before the wait at the gate, so a second messenger entering while the first is
        // still held sees 2 and marks the overlap.
        if (++m_nInside > 1)
            m_bOverlap = true;
        // Only sequence number 0 waits. A test picks per task whether it blocks: send(0) holds its
        // messenger, send(1) runs through.
        if (m_pGate && In_pMessage->GetExtraData() == 0)
            m_pGate->wait();
        {
            // The inner scope gives the lock back before the counters change, and it keeps number
            // and thread at the same index in both lists.
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Seen.push_back(In_pMessage->GetExtraData());
            m_Threads.push_back(std::this_thread::get_id());
        }
        --m_nInside;
        // Raised last: a test that sees the new count also finds the task in m_Seen and m_nInside
        // already lowered. The messenger itself is still busy at this moment, so pool counts may
        // lag behind.
        ++m_nDone;
        return true;
    }

    void send(uint32_t In_nSequence)
    {
        // The number travels as the message's extra data. The third argument stays null, and the
        // true flag asks for the processor to be set on the way in.
        SendToInputStream(new Message(TaskId, this, nullptr, In_nSequence), true);
    }

    // Hands out a copy made under the lock, so the caller can compare it while messengers go on
    // adding.
    std::vector<uint32_t> seen()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Seen;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Threads;
    }

    // Set it before the first send, because messenger threads read it without a lock. Null means
    // that no task waits.
    Gate* m_pGate = nullptr;
    std::atomic<int> m_nInside{0};
    std::atomic<int> m_nDone{0};
    std::atomic<bool> m_bOverlap{false};

private:
    std::mutex m_Mutex;
    std::vector<uint32_t> m_Seen;
    std::vector<std::thread::id> m_Threads;
};

// A messenger that refuses the first tasks it is offered.
class RefusingMessenger : public Processor<MessageQueue, Receiver>
{
public:
    RefusingMessenger(MessengerPool* In_pPool, const String& In_sName)
        : Processor(RelationParam(In_pPool, In_pPool), In_sName, 0, 9)
    {
    }
    // While refusals are left, uses one up and answers false without passing the message on; after
    // that it behaves like a plain processor.
    bool SendToInputStream(Message* In_pMessage, bool In_bSetProcessor) override
    {
        if (s_nRefusals.load() > 0)
        {
            --s_nRefusals;
            // Takes a reference and drops it on return. The refused task can be queued again only
            // because someone else still holds the message.
            AutoPointer<Message> hold(In_pMessage);
            return false;
        }
        return Processor::SendToInputStream(In_pMessage, In_bSetProcessor);
    }

    // Static because the pool makes its messengers through the creator function, so the test has
    // no pointer to the one that should refuse.
    static std::atomic<int> s_nRefusals;
};
std::atomic<int> RefusingMessenger::s_nRefusals{0};

// A creator for newPool. It returns a messenger that has already begun; if Begin fails, it gives
// back its own reference and answers null, the same answer as createNothing.
SyncObject* createRefusing(const String& In_sName, MessengerPool* In_pPool, const Object&)
{
    RefusingMessenger* messenger = new RefusingMessenger(In_pPool, In_sName + "-r");
    if (!messenger->Begin())
    {
        messenger->release();
        return nullptr;
    }
    return messenger;
}

// Tells the test how often the pool asked for a messenger, which the null answer alone would not
// show.
std::atomic<int> g_nNullCalls{0};
SyncObject* createNothing(const String&, MessengerPool*, const Object&)
{
    ++g_nNullCalls;
    return nullptr;
}

// A log sink that keeps the lines (the pool logs from its callers' and its own thread).
class Lines : public LogModule
{
public:
    // Lowers the threshold to trace, so that the pool's less important lines are kept as well.
    Lines() { m_nThreshold = LOG_TRACE; }
    // Unregisters here, while the mutex and the list still exist. The sink is a local of the test
    // and goes before TearDown, when pool threads are still running and may log.
    ~Lines() override { unregisterSink(); }
    void Output(LogEntryType, LogSeverity, const char*, int) override
    {
        // Lines reporting a slow sink are left out, so they cannot disturb the counts.
        if (ZorTest::isSlowSinkReport())
            return;
        std::lock_guard<std::mutex> guard(m_Mutex);
        // Copied by length, prefix offset plus text length, so the line needs no terminating zero.
        m_Lines.emplace_back(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
    }
    // Counts lines, not hits: a line containing the text twice adds 1. A shorter text matches more
    // lines, so "queuing PendingTasks" finds both the 50 and the 100 line.
    int count(const std::string& In_Needle)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        int hits = 0;
        for (const std::string& line : m_Lines)
            hits += line.find(In_Needle) != std::string::npos;
        return hits;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// Owns the tree around each test. The vectors hold extra references, so the raw pointers that
// newPool and newWorker return stay valid until TearDown.
class MessengerPoolTest : public Testing::LeakCheckedTest
{
protected:
    void SetUp() override
    {
        // Fetched before the base class's SetUp, so that the log object exists before the leak
        // check starts instead of first appearing during a test.
        LogObject::getLogObject("SyncObject");
        LeakCheckedTest::SetUp();
        m_pRoot = new PoolRoot(&m_Clock);
        // A second reference beside the one from creation. It keeps the root alive until TearDown
        // has released the first and clears this one.
        m_Root = m_pRoot;
        ASSERT_TRUE(m_pRoot->Begin());
        ASSERT_TRUE(m_pRoot->m_pTimer->Begin());
        // Begin only starts the timer. Waiting for the running state makes sure a later tick()
        // meets a timer that is already at work.
        ASSERT_TRUE(waitUntil([this] { return m_pRoot->m_pTimer->IsState(SyncObject::STATE_RUNNING); }));
    }

    void TearDown() override
    {
        // The fixture's own references go first; what the tree still holds is ended by the root's
        // Exit and Join. Were they kept, the use count awaited below could not reach zero.
        m_Workers.clear();
        m_Pools.clear();
        EXPECT_TRUE(m_pRoot->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(m_pRoot->Join(ZorTest::s_nWaitLimitMs));
        m_pRoot->release();
        m_Root.clear();
        // Messenger threads give their last reference back right after their end is announced.
        waitUntil([] { return ObjectData::getGlobalUseCount() == 0; });
        LeakCheckedTest::TearDown();
    }

    // Returns a pool that is already running, without limits set. The checks are EXPECT, not
    // ASSERT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    MessengerPool* newPool(const char* In_pName,
                           MessengerPool::CreatorFunction In_pCreator = &MessengerPool::StdMessengerCreate)
    {
        MessengerPool* pool =
            new MessengerPool(RelationParam(m_pRoot), In_pName, false, In_pCreator, Object());
        m_Pools.emplace_back(pool);
        EXPECT_TRUE(pool->Begin());
        EXPECT_TRUE(waitUntil([pool] { return pool->IsState(SyncObject::STATE_RUNNING); }));
        return pool;
    }

    Worker* newWorker(MessengerPool* In_pPool, const std::string& In_sName)
    {
        Worker* worker = new Worker(m_pRoot, In_pPool, In_sName);
        // Stored before Begin, so the worker is referenced from the start. Only the test thread
        // adds here; the stress test begins its sender threads after the last worker is in.
        m_Workers.emplace_back(worker);
        worker->Begin();
        return worker;
    }

    // Lets the pools' tick come (the timer service reads the moved clock within 10 ms).
    void tick() { m_Clock.pass(10001); }

    // Both lists under one hold of the pool's lock: a messenger that goes from used to free
    // between two separate reads would be counted twice.
    static uint32_t count(MessengerPool* In_pPool)
    {
        LockGuard guard(In_pPool->GetLock());
        return In_pPool->GetUsedCount() + In_pPool->GetFreeCount();
    }

    TickClock m_Clock;
    PoolRoot* m_pRoot = nullptr;
    AutoPointer<PoolRoot> m_Root;
    std::vector<AutoPointer<MessengerPool>> m_Pools;
    std::vector<AutoPointer<Worker>> m_Workers;
};

TEST_F(MessengerPoolTest, WithoutLimitsEveryTaskThatFindsNoFreeMessengerMakesOne)
{
    MessengerPool* pool = newPool("Grow");
    EXPECT_EQ(pool->GetMaximum(), 0xFFFFFFFFu);
    EXPECT_EQ(pool->GetMinimum(), 0u);
    EXPECT_EQ(pool->GetPendingFactor(), 0u);
    EXPECT_EQ(pool->GetIdleTime(), 30000u);
    EXPECT_EQ(count(pool), 0u);
    Gate gate;
    for (int index = 0; index < 3; ++index)
    {
        // Each task gets its own worker. Two tasks for one worker would not need two messengers,
        // as the second would wait for the first.
        Worker* worker = newWorker(pool, "w" + std::to_string(index));
        worker->m_pGate = &gate;
        worker->send(0);
    }
    // Read right after the sends and without waiting: the messenger is made and marked as used
    // before send() returns.
    EXPECT_EQ(pool->GetUsedCount(), 3u);
    EXPECT_EQ(pool->GetFreeCount(), 0u);
    EXPECT_EQ(pool->GetPendingTaskCount(), 0u);
    gate.open();
    ASSERT_TRUE(waitUntil([pool] { return pool->GetFreeCount() == 3; }));
    // A free messenger is reused: no fourth one.
    m_Workers[0]->send(1);
    // Two tasks in all for this worker: the gated one from the loop and the one just sent.
    ASSERT_TRUE(waitUntil([this] { return m_Workers[0]->m_nDone.load() == 2; }));
    EXPECT_EQ(count(pool), 3u);
}

TEST_F(MessengerPoolTest, SetLimitsRaisesTheMaximumToTheMinimumAndMakesTheMinimum)
{
    MessengerPool* pool = newPool("Limits");
    // The order is maximum, minimum, pending factor, idle time. The maximum of 2 lies below the
    // minimum of 5 and is raised to 5, and five free messengers exist when the call returns.
    pool->setLimits(2, 5, 3, 1000);
    EXPECT_EQ(pool->GetMaximum(), 5u);
    EXPECT_EQ(pool->GetMinimum(), 5u);
    EXPECT_EQ(pool->GetPendingFactor(), 3u);
    EXPECT_EQ(pool->GetIdleTime(), 1000u);
    EXPECT_EQ(pool->GetFreeCount(), 5u);
    // The messengers are the pool's children in the tree, so this count agrees with the free list.
    EXPECT_EQ(pool->SyncChildCount(), 5u);
}

TEST_F(MessengerPoolTest, TwoPoolsShareTheStandardCreatorsCounter)
{
    MessengerPool* first = newPool("A");
    MessengerPool* second = newPool("B");
    // A minimum of 1 makes exactly one messenger per pool, so each walk below collects one name.
    first->setLimits(10, 1, 0, 30000);
    second->setLimits(10, 1, 0, 30000);
    std::vector<std::string> names;
    // Captures nothing and gets the list through the void pointer that SyncForAllDo passes along.
    auto collect = [](SyncObject* In_pChild, void* In_pNames)
    {
        static_cast<std::vector<std::string>*>(In_pNames)->push_back(In_pChild->GetName());
        return true;
    };
    first->SyncForAllDo(collect, &names);
    second->SyncForAllDo(collect, &names);
    ASSERT_EQ(names.size(), 2u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(names[0].rfind("A-", 0), 0u) << names[0];
    ASSERT_EQ(names[1].rfind("B-", 0), 0u) << names[1];
    const unsigned long a = std::stoul(names[0].substr(2));
    const unsigned long b = std::stoul(names[1].substr(2));
    // The counter is shared by the whole program, so earlier tests may have raised it and only the
    // lower bound is sure. If the first name is "A-7", the second must be "B-8".
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
}

TEST_F(MessengerPoolTest, ASecondTaskForABusyObjectWaitsAndRunsNextOnTheSameMessenger)
{
    MessengerPool* pool = newPool("Busy");
    // Three messengers are ready, so the wait seen below comes from the busy object and not from a
    // shortage.
    pool->setLimits(10, 3, 0, 30000);
    Gate gate;
    Worker* worker = newWorker(pool, "busy");
    worker->m_pGate = &gate;
    worker->send(0);
    worker->send(1);
    // Free messengers are there, yet the second task waits for the first.
    EXPECT_EQ(pool->GetPendingTaskCount(), 1u);
    EXPECT_EQ(pool->GetFreeCount(), 2u);
    gate.open();
    ASSERT_TRUE(waitUntil([worker] { return worker->m_nDone.load() == 2; }));
    EXPECT_EQ(worker->seen(), (std::vector<uint32_t>{0, 1}));
    const std::vector<std::thread::id> threads = worker->threads();
    ASSERT_EQ(threads.size(), 2u);
    // The messenger that ended task 0 goes straight on with task 1, though the two others were
    // free all along.
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_FALSE(worker->m_bOverlap.load());
    EXPECT_EQ(worker->GetPendingCount(), 0);
}

TEST_F(MessengerPoolTest, StressKeepsEachObjectOnOneMessengerAtATimeAndInOrder)
{
    // 1000 objects with 100 tasks each make 100,000 tasks for at most 8 messengers.
    constexpr int Objects = 1000;
    constexpr uint32_t Tasks = 100;
    constexpr int Senders = 4;
    MessengerPool* pool = newPool("Stress");
    pool->setLimits(8, 2, 0, 30000);
    for (int index = 0; index < Objects; ++index)
        newWorker(pool, "s" + std::to_string(index));
    std::vector<std::thread> senders;
    // Every object has exactly one sender, as sender 1 serves objects 1, 5, 9 and so on. Without
    // that, the order of an object's tasks would already be open at the sending side.
    for (int sender = 0; sender < Senders; ++sender)
        senders.emplace_back(
            [this, sender]
            {
                // The task number is the outer loop, so 250 objects get their task n before any of
                // them gets n + 1. This mixes the objects in the queue.
                for (uint32_t task = 1; task <= Tasks; ++task)
                    for (int index = sender; index < Objects; index += Senders)
                        m_Workers[index]->send(task);
            });
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(waitUntil(
        [this]
        {
            for (const AutoPointer<Worker>& worker : m_Workers)
                if (worker->m_nDone.load() != static_cast<int>(Tasks))
                    return false;
            return true;
        },
        ZorTest::s_nWaitLimitMs * 3));
    std::vector<uint32_t> expected;
    for (uint32_t task = 1; task <= Tasks; ++task)
        expected.push_back(task);
    for (const AutoPointer<Worker>& worker : m_Workers)
    {
        ASSERT_FALSE(worker->m_bOverlap.load()) << worker->GetName();
        ASSERT_EQ(worker->seen(), expected) << worker->GetName();
    }
    EXPECT_LE(count(pool), 8u);
    // Waits instead of checking at once: m_nDone rises inside Process, before the messenger is
    // back in the free list.
    EXPECT_TRUE(waitUntil([pool] { return pool->GetPendingTaskCount() == 0 && pool->GetUsedCount() == 0; }));
}

TEST_F(MessengerPoolTest, TheTickReleasesMessengersIdleLongerThanTheIdleTime)
{
    Lines lines;
    MessengerPool* pool = newPool("Idle");
    pool->setLimits(10, 4, 0, 30000);
    ASSERT_EQ(count(pool), 4u);
    tick();
    // Not idle long enough (30 s): all stay.
    Worker* marker = newWorker(pool, "marker");
    // A task that ran after the tick shows that the pool is still serving before the messengers
    // are counted.
    marker->send(1);
    ASSERT_TRUE(waitUntil([marker] { return marker->m_nDone.load() == 1; }));
    EXPECT_EQ(count(pool), 4u);
    // The minimum of 1 protects one messenger, so of the four exactly three may go. The idle time
    // is now 1 ms.
    pool->setLimits(10, 1, 0, 1);
    const uint64_t start = TickCount64();
    // TickCount64 moves on without the test's clock. More than 2 ms must pass so that every
    // messenger has been idle longer than the new limit.
    ASSERT_TRUE(waitUntil([start] { return TickCount64() > start + 2; }));
    // Ticks anew on each try, because a single tick may pass before the pool is ready to act on
    // it.
    ASSERT_TRUE(waitUntil(
        [this, pool]
        {
            tick();
            return count(pool) == 1;
        }));
    EXPECT_EQ(lines.count("Idle release Idle-"), 3);
    // The released messengers end and leave the tree.
    EXPECT_TRUE(waitUntil([pool] { return pool->SyncChildCount() == 1; }));
}

TEST_F(MessengerPoolTest, AfterFreezeLimitsABurstQueuesAndIsLoggedEveryFiftyTasks)
{
    Lines lines;
    MessengerPool* pool = newPool("Frozen");
    pool->setLimits(10, 2, 0, 30000);
    // Freezing lowers the maximum from 10 to the two messengers that exist, so from here on the
    // pool can only queue.
    pool->freezeLimits();
    EXPECT_EQ(pool->GetMaximum(), 2u);
    Gate gate;
    // Two blockers occupy both messengers, which makes used/free exactly [2/0] in the log lines
    // below.
    for (int index = 0; index < 2; ++index)
    {
        Worker* blocker = newWorker(pool, "b" + std::to_string(index));
        blocker->m_pGate = &gate;
        blocker->send(0);
    }
    std::vector<Worker*> burst;
    // Holds just the two blockers at this point; the burst is appended once the gate is open.
    std::vector<Worker*> all(m_Workers.size());
    for (size_t index = 0; index < m_Workers.size(); ++index)
        all[index] = m_Workers[index].ptr();
    // One task for each of 120 new workers, so each waits for a messenger and none for its own
    // object. The queue passes 50 and 100 but not 150, hence two log lines.
    for (int index = 0; index < 120; ++index)
    {
        burst.push_back(newWorker(pool, "q" + std::to_string(index)));
        burst.back()->send(1);
    }
    EXPECT_EQ(pool->GetPendingTaskCount(), 120u);
    EXPECT_EQ(count(pool), 2u);
    EXPECT_EQ(lines.count("Frozen create PendingTasks"), 0);
    EXPECT_EQ(lines.count("Frozen queuing PendingTasks: 50 Threads used/free [2/0]"), 1);
    EXPECT_EQ(lines.count("Frozen queuing PendingTasks: 100 Threads used/free [2/0]"), 1);
    EXPECT_EQ(lines.count("Frozen queuing PendingTasks"), 2);
    gate.open();
    // The blockers too: the gate must outlive every task that waits at it.
    all.insert(all.end(), burst.begin(), burst.end());
    ASSERT_TRUE(waitUntil(
        [&all]
        {
            for (Worker* worker : all)
                if (worker->m_nDone.load() != 1)
                    return false;
            return true;
        }));
    EXPECT_EQ(count(pool), 2u);
}

TEST_F(MessengerPoolTest, ACreatorThatAnswersNullEndsSetLimitsAndTasksQueue)
{
    Lines lines;
    MessengerPool* pool = newPool("Null", &createNothing);
    // The counter is global, so it is set back before the only call that should raise it.
    g_nNullCalls = 0;
    pool->setLimits(5, 3, 0, 30000);
    // The minimum of 3 would need three messengers, but the first null answer ends the attempt.
    EXPECT_EQ(g_nNullCalls.load(), 1);
    EXPECT_EQ(count(pool), 0u);
    Worker* worker = newWorker(pool, "orphan");
    worker->send(1);
    worker->send(2);
    EXPECT_EQ(pool->GetPendingTaskCount(), 2u);
    EXPECT_EQ(worker->GetPendingCount(), 2);
    EXPECT_EQ(lines.count("Null could not create a messenger"), 1);
    // Closing the pool gives the waiting tasks up, so the object can still end.
    EXPECT_TRUE(pool->Exit(100, ZorTest::s_nWaitLimitMs));
    // The count falls to 0 although no task ran: the tasks were dropped, not carried out.
    EXPECT_EQ(worker->GetPendingCount(), 0);
    EXPECT_EQ(worker->m_nDone.load(), 0);
}

TEST_F(MessengerPoolTest, AMessengerThatRefusesATaskGetsItRequeuedAndNothingIsThrown)
{
    Lines lines;
    MessengerPool* pool = newPool("Refuse", &createRefusing);
    // With minimum and maximum at 1, the one messenger that exists must be the one that refuses.
    pool->setLimits(1, 1, 0, 30000);
    ASSERT_EQ(count(pool), 1u);
    RefusingMessenger::s_nRefusals = 1;
    Worker* worker = newWorker(pool, "refused");
    Worker* other = newWorker(pool, "other");
    EXPECT_NO_THROW(worker->send(1));
    EXPECT_EQ(lines.count("Can not handle Message 32769 as Task"), 1);
    // The state after the refusal: the task waits again, the messenger is free, and the worker is
    // bound to none.
    EXPECT_EQ(pool->GetPendingTaskCount(), 1u);
    EXPECT_EQ(pool->GetFreeCount(), 1u);
    EXPECT_EQ(worker->GetActiveMessenger(), nullptr);
    // A later task of the same object stays behind the requeued one.
    worker->send(2);
    other->send(7);
    ASSERT_TRUE(waitUntil([worker] { return worker->m_nDone.load() == 2; }));
    EXPECT_EQ(worker->seen(), (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(waitUntil([other] { return other->m_nDone.load() == 1; }));
}

TEST_F(MessengerPoolTest, AClosingPoolRefusesTasksAndAMismatchedProcessorThrows)
{
    MessengerPool* pool = newPool("Closing");
    Worker* worker = newWorker(pool, "mismatch");
    Worker* stranger = newWorker(pool, "stranger");
    // The message names the stranger as its processor but is offered for the worker. The
    // AutoPointer still frees it when AddMessage throws.
    AutoPointer<Message> foreign(new Message(TaskId, worker, stranger, 0));
    try
    {
        pool->AddMessage(worker, foreign.ptr());
        ADD_FAILURE() << "a task for another object was taken";
    }
    catch (const char* text)
    {
        // The exception is a plain C string, so a handler for std::exception would not catch it.
        EXPECT_STREQ(text, "Processor mismatch");
    }
    // The pool's lock was given back: another thread can take it (the pool's own thread may
    // hold it for a moment).
    bool taken = false;
    // Tried from another thread, because a lock still held by this one might let its own holder in
    // again and hide the fault.
    std::thread other(
        [pool, &taken]
        {
            taken = waitUntil(
                [pool]
                {
                    if (!pool->GetLock().TryLock())
                        return false;
                    pool->GetLock().Unlock();
                    return true;
                });
        });
    other.join();
    EXPECT_TRUE(taken);
    pool->SyncClose();
    // Processor and object agree this time, so the closed pool is the only reason left for a
    // refusal, which comes as false and not as an exception.
    AutoPointer<Message> late(new Message(TaskId, worker, worker, 0));
    EXPECT_FALSE(pool->AddMessage(worker, late.ptr()));
}

TEST(CommonMessengerPools, CheckBeforeDeleteEmptiesTheLastSlotHoldingTheObject)
{
    struct Case
    {
        int slots[3];
        int object;
        bool found;
        int after[3];
    };
    // Pools are named by number (0: empty); the slot emptied is the highest holding the object.
    const Case cases[] = {
        {{1, 2, 1}, 1, true, {1, 2, 0}},
        {{1, 2, 3}, 2, true, {1, 0, 3}},
        {{1, 0, 0}, 1, true, {0, 0, 0}},
        {{1, 2, 3}, 4, false, {1, 2, 3}},
    };
    LogObject::getLogObject("SyncObject");
    for (const Case& test : cases)
    {
        std::vector<AutoPointer<MessengerPool>> pools;
        for (int index = 0; index < 4; ++index)
            pools.emplace_back(new MessengerPool(RelationParam(), "P", false, nullptr, Object()));
        // Turns a number from the table into a pool: 2 gives pools[1], 0 an empty pointer.
        auto pool = [&pools](int In_nNumber)
        { return In_nNumber ? pools[In_nNumber - 1] : AutoPointer<MessengerPool>(); };
        CommonMessengerPools common(pool(test.slots[0]), pool(test.slots[1]), pool(test.slots[2]));
        // Taken before the slot is emptied. It must still show all three original slots
        // afterwards, so copies do not share their slots.
        CommonMessengerPools copy(common);
        // For slots {1, 2, 1} and object 1, both slot 0 and slot 2 match, but only slot 2 is
        // emptied, leaving {1, 2, 0}.
        EXPECT_EQ(common.CheckBeforeDelete(pools[test.object - 1].ptr()), test.found);
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            EXPECT_EQ(common.GetPool(slot), pool(test.after[slot]).ptr()) << slot;
            EXPECT_EQ(copy.GetPool(slot), pool(test.slots[slot]).ptr()) << slot;
        }
        // An index past the last slot answers null.
        EXPECT_EQ(common.GetPool(3), nullptr);
        // Never begun: the tree's reference is all that keeps each.
        for (AutoPointer<MessengerPool>& held : pools)
        {
            // The raw pointer outlives the smart ones: every counted reference, including those in
            // both holders, is dropped before the last release.
            MessengerPool* raw = held.ptr();
            held.clear();
            copy = CommonMessengerPools();
            common = CommonMessengerPools();
            raw->release();
        }
    }
}

TEST(TimedItem, ComparesByObjectOnly)
{
    LogObject::getLogObject("SyncObject");
    AutoPointer<MessengerPool> pool(new MessengerPool(RelationParam(), "T", false, nullptr, Object()));
    TimedItem<SyncObject> stamped(pool.ptr());
    TimedItem<SyncObject> later = stamped;
    // Moves only the stamp; equality and order must stay unaffected in both directions.
    later.time += 5000;
    EXPECT_TRUE(stamped == later);
    EXPECT_FALSE(stamped < later);
    EXPECT_FALSE(later < stamped);
    TimedItem<SyncObject> empty;
    EXPECT_EQ(empty.time, 0u);
    EXPECT_TRUE(empty.object.isNull());
    EXPECT_FALSE(empty == stamped);
    // An item without an object sorts before one that has an object.
    EXPECT_TRUE(empty < stamped);
    EXPECT_GT(stamped.time, 0u);
    // The three counted references go first, then the one from creation, which ends the pool.
    MessengerPool* raw = pool.ptr();
    later.object.clear();
    stamped.object.clear();
    pool.clear();
    raw->release();
}

} // namespace
} // namespace Zor
