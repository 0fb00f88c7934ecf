/*
 * Tests ThreadContext, which runs functions in the thread it lives in: blocking, queued or after a
 * delay. The fixture supplies a context inside a running OwnerThread, while the tests without it
 * cover threads that never start, are busy or are the caller's own. A blocking call carries
 * exceptions back to the caller and gives up when the target thread does not take it within a
 * limit. That limit is static and shared by all contexts, so tests that shorten it have to restore
 * it.
 */
#include "CapturedLog.h"
#include "ThreadTestSupport.h"

#include <Zor/Vyr/FileOpenException.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/RuntimeException.h>
#include <Zor/Vyr/ThreadContext.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <typeinfo>

using Zor::Vyr::ThreadContext;
using ZorTest::waitUntil;

namespace
{

// A context living in a started owner thread; the thread ends (and deletes the context) at
// the end of the test.
class ThreadContextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Never deleted by the fixture: the owner thread deletes it when its loop ends.
        context = new ThreadContext;
        owner.setObjectName(QStringLiteral("ContextThread"));
        owner.add(context);
        owner.start();
    }

    void TearDown() override
    {
        owner.quit();
        ASSERT_TRUE(owner.wait(ZorTest::s_nWaitLimitMs));
        // Undoes a shorter limit set by a test, even when that test stopped at a failed assertion.
        ThreadContext::setBlockingStartLimit(60000);
    }

    Zor::Vyr::OwnerThread owner;
    ThreadContext* context = nullptr;
};

// The dynamic type of what the call threw; empty when it threw nothing.
std::string thrownType(ThreadContext& context, const std::function<void()>& function)
{
    try
    {
        context.call(function, ThreadContext::Blocking);
    }
    catch (const std::exception& error)
    {
        // typeid on the reference yields the real type of the object, so an exception copied as
        // its base class on the way between threads would be noticed.
        return typeid(error).name();
    }
    catch (int)
    {
        // An int does not derive from std::exception; it shows that types outside that hierarchy
        // cross the threads as well.
        return typeid(int).name();
    }
    return std::string();
}

} // namespace

TEST_F(ThreadContextTest, BlockingCallRunsInTheContextThreadAndRethrowsTheSameType)
{
    // A plain pointer will do, since the blocking call returns only after the function has run.
    QThread* ranIn = nullptr;
    context->call([&] { ranIn = QThread::currentThread(); }, ThreadContext::Blocking);
    EXPECT_EQ(ranIn, &owner);

    EXPECT_EQ(thrownType(*context, [] { throw std::runtime_error("r"); }), typeid(std::runtime_error).name());
    EXPECT_EQ(thrownType(*context, [] { throw Zor::Vyr::FileOpenException(QFileDevice::OpenError, "o"); }),
              typeid(Zor::Vyr::FileOpenException).name());
    EXPECT_EQ(thrownType(*context, [] { throw 7; }), typeid(int).name());
    try
    {
        context->call([] { throw std::runtime_error("the text"); }, ThreadContext::Blocking);
        FAIL() << "nothing thrown";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "the text");
    }
}

TEST(ThreadContextSameThread, BlockingCallFromTheOwnThreadRunsBeforeCallReturns)
{
    // This context lives in the test's own thread, where no event loop is running now. A call put
    // in the queue would wait for itself, so it has to run directly.
    ThreadContext context;
    bool ran = false;
    context.call([&] { ran = true; }, ThreadContext::Blocking);
    EXPECT_TRUE(ran);
    EXPECT_THROW(context.call([] { throw std::logic_error("x"); }, ThreadContext::Blocking),
                 std::logic_error);
}

TEST_F(ThreadContextTest, QueuedCallsRunInOrderInTheContextThread)
{
    // Not locked: only the context thread appends, and the test reads after the last blocking call
    // has returned.
    std::vector<int> order;
    std::atomic<int> wrongThread{0};
    // The index is captured by value because a queued function may run after the loop has moved
    // on; the rest is captured by reference and lives until the end of the test.
    for (int index = 0; index < 5; ++index)
        context->call(
            [&, index]
            {
                if (QThread::currentThread() != &owner)
                    ++wrongThread;
                order.push_back(index);
            },
            ThreadContext::Queued);
    // A blocking call queues behind the others, so they have all run when it returns.
    context->call([] {}, ThreadContext::Blocking);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(wrongThread.load(), 0);
}

TEST(ThreadContextNoLoop, BlockingCallIntoAThreadThatDoesNotRunThrowsAtOnce)
{
    Zor::Vyr::OwnerThread notStarted;
    auto* context = new ThreadContext;
    notStarted.add(context);
    bool ran = false;
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(context->call([&] { ran = true; }, ThreadContext::Blocking), Zor::Vyr::RuntimeException);
    EXPECT_THROW(context->delayedCall(10, [] {}), Zor::Vyr::RuntimeException);
    // The time covers both refused calls. 10000 ms is far below the usual limit of 60000, so
    // waiting for that limit would fail here.
    EXPECT_LT(clock.elapsed(), 10000) << "at once, not after the blocking start limit";
    EXPECT_FALSE(ran);
    // Started now, the thread must not run the call that gave up.
    notStarted.start();
    // Gives the started loop time to deliver anything left in its queue.
    ZorTest::spin(100);
    notStarted.quit();
    ASSERT_TRUE(notStarted.wait(ZorTest::s_nWaitLimitMs));
    EXPECT_FALSE(ran);
}

TEST(ThreadContextNoLoop, BlockingCallIntoABusyThreadGivesUpAfterTheLimitAndNeverRuns)
{
    // A thread that runs but is held away from its event loop.
    QSemaphore release;
    // The thread's function only waits for the semaphore and never enters an event loop, so it
    // counts as running but cannot take a call.
    std::unique_ptr<QThread> busy(QThread::create([&] { release.acquire(); }));
    busy->start();
    auto* context = new ThreadContext;
    // Allowed from here because the context still belongs to the test's thread.
    context->moveToThread(busy.get());
    ThreadContext::setBlockingStartLimit(200);
    std::atomic<bool> ran{false};
    QElapsedTimer clock;
    clock.start();
    try
    {
        context->call([&] { ran = true; }, ThreadContext::Blocking);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const Zor::Vyr::RuntimeException& error)
    {
        EXPECT_NE(std::string(error.what()).find("did not take the call in time"), std::string::npos)
            << error.what();
    }
    // The lower bound shows that the call used the whole 200 ms and did not give up at once, as it
    // does for a thread that is not running.
    EXPECT_GE(clock.elapsed(), 200);
    // This test has no fixture to restore the limit.
    ThreadContext::setBlockingStartLimit(60000);
    release.release();
    ASSERT_TRUE(busy->wait(ZorTest::s_nWaitLimitMs));
    // The thread ended without a loop; the queued call was dropped, never run.
    EXPECT_FALSE(ran.load());
    // The context was only moved to the thread, not given to an owner, so the test deletes it,
    // after that thread has ended.
    delete context;
}

TEST_F(ThreadContextTest, CallsThatWaitForEachOtherFailInsteadOfDeadlocking)
{
    ThreadContext mainContext;
    // The main thread is stuck in the outer call and cannot take the inner one. After 300 ms the
    // inner call throws in the context thread, and the outer call passes that exception on to the
    // test.
    ThreadContext::setBlockingStartLimit(300);
    // The context thread calls back into the main thread while the main thread waits for it.
    EXPECT_THROW(
        context->call([&] { mainContext.call([] {}, ThreadContext::Blocking); }, ThreadContext::Blocking),
        Zor::Vyr::RuntimeException);
}

TEST_F(ThreadContextTest, DelayedCallFiresOnceInTheContextThreadAfterTheDelay)
{
    // Atomic because the context thread writes these while the main thread polls.
    std::atomic<int> fired{0};
    std::atomic<QThread*> ranIn{nullptr};
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firedAfter{0};
    const int id = context->delayedCall(100,
                                        [&]
                                        {
                                            firedAfter = clock.elapsed();
                                            ranIn = QThread::currentThread();
                                            // Counted last: once the test sees a value above 0,
                                            // the time and the thread have been stored too.
                                            ++fired;
                                        });
    EXPECT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] { return fired.load() > 0; }));
    // More than twice the delay, so a timer that repeats would raise the count to 2 or more.
    ZorTest::spin(250);
    EXPECT_EQ(fired.load(), 1);
    // Leaves room for Qt's coarse timers, which may be off by 5 percent: 100 ms can end at 95.
    EXPECT_GE(firedAfter.load(), 95);
    EXPECT_EQ(ranIn.load(), &owner);

    // The call is no longer pending.
    ZorTest::CapturedLog log;
    // Blocking, so the warning has been logged by the time the next line looks for it.
    context->abortDelayedCall(id, ThreadContext::Blocking);
    EXPECT_TRUE(log.contains("Attempt to abort delayed call with unknown timer ID"));
}

TEST_F(ThreadContextTest, AbortedDelayedCallsNeverFire)
{
    // The delay only has to outlast the aborts below, even on a loaded machine.
    constexpr int Delay = 2000;
    std::atomic<int> fired{0};
    const int first = context->delayedCall(Delay, [&] { ++fired; });
    const int second = context->delayedCall(Delay, [&] { ++fired; });
    const int third = context->delayedCall(Delay, [&] { ++fired; });
    EXPECT_NE(first, second);
    // Each call is cancelled in a different way: the first by a blocking abort, the second by a
    // queued one, the third only by abortAllDelayedCalls. That last abort is blocking and queues
    // behind the second's, so nothing is outstanding when it returns.
    context->abortDelayedCall(first, ThreadContext::Blocking);
    context->abortDelayedCall(second, ThreadContext::Queued);
    (void)third;
    context->abortAllDelayedCalls(ThreadContext::Blocking);
    // Set later with the same delay, this call fires after the aborted ones would have.
    std::atomic<bool> later{false};
    context->delayedCall(Delay, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later.load(); }));
    // Still 0 although the aborted calls' time has passed, which the later call with the same
    // delay has shown.
    EXPECT_EQ(fired.load(), 0);
}

TEST(ThreadContextLifetime, DestroyingAContextWithPendingCallsFiresNone)
{
    std::atomic<int> fired{0};
    auto* context = new ThreadContext;
    context->delayedCall(30, [&] { ++fired; });
    context->delayedCall(60, [&] { ++fired; });
    // No events have run since the two calls were set, so neither can have fired before the
    // context goes.
    delete context;
    // Runs well past both delays of 30 and 60 ms in the thread where the calls would have fired.
    ZorTest::spin(200);
    EXPECT_EQ(fired.load(), 0);
}
