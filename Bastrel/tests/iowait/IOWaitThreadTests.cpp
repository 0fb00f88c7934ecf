// The I/O wait thread on its own: a wake-up from another thread ends its unlimited wait at once,
// and it refuses what is not an I/O task.

#include "FramePeer.h"
#include "ThreadSleeps.h"
#include "WaitUntil.h"

#include <Zor/IOWaitThread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

using namespace Zor;
using namespace Zor::Testing;
using Clock = std::chrono::steady_clock;

class WaitThreadOwner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        m_Owner = new ConnectionOwner();
        ASSERT_TRUE(m_Owner->start());
    }
    void TearDown() override
    {
        EXPECT_TRUE(m_Owner->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(m_Owner->Join(ZorTest::s_nWaitLimitMs));
        m_Owner->release();
        m_Owner.clear();
    }
    AutoPointer<ConnectionOwner> m_Owner;
};

TEST_F(WaitThreadOwner, CloseFromAnotherThreadEndsTheUnlimitedWaitPromptly)
{
    AutoPointer<IOWaitThread> thread(new IOWaitThread(RelationParam(m_Owner.ptr()), "io", 0, 8));
    EXPECT_TRUE(thread->IsState(SyncObject::STATE_MESSENGER));
    ASSERT_TRUE(thread->Begin());
    ASSERT_TRUE(
        waitUntil([&] { return thread->IsState(SyncObject::STATE_RUNNING) && thread->GetThreadId() != 0; }));
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(static_cast<pid_t>(thread->GetThreadId())))
        << "the loop waits without limit";
    const auto start = Clock::now();
    thread->SyncClose();
    ASSERT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Without the wake-up the wait never ends; the bound only allows for a loaded machine.
    EXPECT_LT(spent, 5000);
    EXPECT_EQ(thread->GetTaskCount(), 0u);
}

TEST_F(WaitThreadOwner, OnlyIOTasksAreTaken)
{
    AutoPointer<IOWaitThread> thread(new IOWaitThread(RelationParam(m_Owner.ptr()), "io", 0, 8));
    ASSERT_TRUE(thread->Begin());
    // Exit asks a running thread to end.
    ASSERT_TRUE(waitUntil([&] { return thread->IsState(SyncObject::STATE_RUNNING); }));
    EXPECT_FALSE(thread->SendToInputStream(new Message(0x8001, nullptr, nullptr), false));
    EXPECT_FALSE(thread->SendToInputStream(nullptr, false));
    EXPECT_EQ(thread->GetTaskCount(), 0u);
    EXPECT_TRUE(thread->Exit(100, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(thread->Join(ZorTest::s_nWaitLimitMs));
}

} // namespace
