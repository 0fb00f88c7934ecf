/*
 * Checks a Thread from Begin through Run to Done: what happens to exceptions, names and
 * priorities, how a messenger replaces the thread, and which states another thread can see
 * meanwhile. ScriptedThread chooses what Run does from a value given at construction and leaves
 * its findings in public members. Tests call Begin, set m_bRelease if the script waits for it,
 * join, and then release the reference that no processor would give back.
 */
#include <Zor/MessageIds.h>
#include <Zor/Thread.h>

#include "ThreadTestHelpers.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

namespace Zor
{
namespace
{

using Testing::waitUntil;

// A thread whose Run does what the test asks.
class ScriptedThread : public Thread
{
public:
    enum Script
    {
        // Has no case in Run and ends in its default branch.
        ReturnAtOnce,
        ThrowStd,
        ThrowText,
        ThrowOther,
        WaitForRelease
    };

    ScriptedThread(const RelationParam& In_Relations, const char* In_pName, Script In_nScript)
        : Thread(In_Relations, In_pName), m_nScript(In_nScript)
    {
    }

    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bRelease{false};
    // Written by Run without a lock, so a test may read it only after Join.
    std::string m_sThreadName;

    void Done() override
    {
        // Set before the base Done, so it shows that Done was reached whatever Run did.
        m_bDone = true;
        Thread::Done();
    }

protected:
    void Run() override
    {
        char name[32] = {};
        // This path stands for the thread that reads it, so it has to be opened inside Run. Linux
        // keeps at most 15 bytes of a name, which fit the buffer easily.
        std::ifstream comm("/proc/thread-self/comm");
        comm.getline(name, sizeof name);
        m_sThreadName = name;
        switch (m_nScript)
        {
        case ThrowStd:
            throw std::runtime_error("boom");
        case ThrowText:
            throw "text boom";
        case ThrowOther:
            // An int is neither a std::exception nor text, so the log line can carry no detail.
            throw 42;
        case WaitForRelease:
            // The result is not used: Run returns both when the test releases it and when the wait
            // reaches its limit.
            waitUntil([this] { return m_bRelease.load(); });
            break;
        default:
            break;
        }
    }

private:
    Script m_nScript;
};

class ThreadTest : public Testing::LeakCheckedTest
{
protected:
    // The shared logger of synchronised objects lives in the registry from its first use on.
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        LeakCheckedTest::SetUp();
    }
};

TEST_F(ThreadTest, AnExceptionInRunIsLoggedAndEndsOnlyThatThread)
{
    struct Case
    {
        ScriptedThread::Script nScript;
        const char* pExpected;
    };
    const Case cases[] = {
        {ScriptedThread::ThrowStd, "Exception in Thread::Run(): boom"},
        {ScriptedThread::ThrowText, "Exception in Thread::Run(): text boom"},
        {ScriptedThread::ThrowOther, "Exception in Thread::Run()"},
    };
    for (const Case& test : cases)
    {
        // Made anew for each case and before the thread starts, so the count of 1 covers this
        // thread alone.
        Testing::LogCapture log;
        AutoPointer<ScriptedThread> thread(new ScriptedThread(RelationParam(), "thrower", test.nScript));
        ASSERT_TRUE(thread->Begin());
        ASSERT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs)) << test.pExpected;
        EXPECT_TRUE(thread->m_bDone.load()) << "Done still ran, so the object reached its end";
        EXPECT_TRUE(thread->IsState(SyncObject::STATE_IDLE));
        EXPECT_EQ(log.count(test.pExpected), 1) << log.text();
        thread->release();
    }
}

TEST_F(ThreadTest, TheThreadCarriesItsNameAtStartCutTo15Bytes)
{
    AutoPointer<ScriptedThread> thread(
        new ScriptedThread(RelationParam(), "AVeryLongThreadNameIndeed", ScriptedThread::ReturnAtOnce));
    ASSERT_TRUE(thread->Begin(0)) << "a stack size of 0 takes the platform's default";
    ASSERT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs));
    // The name given has 25 characters; the first 15 are left.
    EXPECT_EQ(thread->m_sThreadName, "AVeryLongThread");
    // The id stays readable after the thread has ended.
    EXPECT_NE(thread->GetThreadId(), 0u);
    thread->release();
}

TEST_F(ThreadTest, PrioritiesAreStoredBeforeBeginAndMappedByTheCompatScale)
{
    AutoPointer<ScriptedThread> thread(
        new ScriptedThread(RelationParam(), "prio", ScriptedThread::WaitForRelease));
    // The value answered as long as no priority was set.
    EXPECT_EQ(thread->GetPriority(), -1000);
    EXPECT_TRUE(thread->SetCompatPriority(7));
    EXPECT_EQ(thread->GetPriority(), 7) << "a value beyond the scale is a Windows priority";
    EXPECT_TRUE(thread->SetCompatPriority(Thread::PRIORITY_LOWEST));
    // A value on the scale is stored in mapped form, unlike the 7 above.
    EXPECT_EQ(thread->GetPriority(), -2);
    ASSERT_TRUE(thread->Begin());
    // Waits for the id, so that the next call meets a thread that really runs and not just a
    // stored value.
    ASSERT_TRUE(waitUntil([&] { return thread->GetThreadId() != 0; }));
    EXPECT_TRUE(thread->SetCompatPriority(Thread::PRIORITY_IDLE)) << "lowering never needs rights";
    EXPECT_EQ(Thread::WindowsPriority(Thread::PRIORITY_TIME_CRITICAL), 15);
    thread->m_bRelease = true;
    ASSERT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs));
    thread->release();
}

TEST_F(ThreadTest, AThreadWithAMessengerGetsNoThreadOfItsOwn)
{
    AutoPointer<ScriptedThread> messenger(
        new ScriptedThread(RelationParam(), "messenger", ScriptedThread::ReturnAtOnce));
    // The messenger is the third relation. It is known at construction, so the missing loop shows
    // before Begin.
    AutoPointer<ScriptedThread> served(new ScriptedThread(RelationParam(nullptr, nullptr, messenger.ptr()),
                                                          "served", ScriptedThread::ReturnAtOnce));
    EXPECT_FALSE(served->IsState(SyncObject::STATE_OWN_LOOP));
    EXPECT_TRUE(messenger->IsState(SyncObject::STATE_OWN_LOOP));
    ASSERT_TRUE(served->Begin());
    EXPECT_TRUE(served->IsState(SyncObject::STATE_RUNNING)) << "Init ran at once on this thread";
    EXPECT_EQ(served->GetThreadId(), 0u);
    EXPECT_EQ(served->GetMessenger(), messenger.ptr());
    // No thread was started that would call Done at its end, so the test does it.
    served->Done();
    EXPECT_TRUE(served->IsState(SyncObject::STATE_IDLE));
    served->release();
    messenger->release();
}

// Another thread that asks whether a thread has ended (neither beginning nor running, as the log
// file asks of its writer) must never see a starting thread between the two states: the bits are
// read one at a time, without the lock.
TEST_F(ThreadTest, AStartingThreadIsAlwaysBeginningOrRunning)
{
    int seenBetween = 0;
    // The moment between the two states would be very short, so one start would seldom hit it.
    for (int round = 0; round < 200; ++round)
    {
        // The script keeps the thread running until m_bRelease is set, so a thread that has
        // already ended cannot be taken for a gap.
        AutoPointer<ScriptedThread> thread(
            new ScriptedThread(RelationParam(), "starting", ScriptedThread::WaitForRelease));
        ASSERT_TRUE(thread->Begin());
        // Bounds the polling, so a thread that never starts fails the test instead of hanging it.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ZorTest::s_nWaitLimitMs);
        bool running = false;
        while (!running && std::chrono::steady_clock::now() < deadline)
        {
            // Beginning first: a thread that is no longer beginning must be running by then.
            const bool beginning = thread->IsState(SyncObject::STATE_BEGINNING);
            running = thread->IsState(SyncObject::STATE_RUNNING);
            // With the reads swapped, running could be read as false, the thread could then change
            // state, and beginning would be false as well: a gap would be counted that never
            // existed.
            if (!beginning && !running)
                ++seenBetween;
        }
        ASSERT_TRUE(running);
        thread->m_bRelease = true;
        ASSERT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs));
        thread->release();
    }
    EXPECT_EQ(seenBetween, 0);
}

} // namespace
} // namespace Zor
