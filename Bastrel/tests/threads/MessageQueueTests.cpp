/*
 * Drives MessageQueue and ObjectQueue through their open, closed, cleared and reopened states and
 * checks what writers and readers get in each. CountedMessage objects show by their live count
 * whether a message was kept or deleted. Where a test needs a blocked reader, it first waits until
 * that thread sleeps, so that the close or write that follows meets a waiting reader and not one
 * still on its way.
 */
#include <Zor/Message.h>
#include <Zor/MessageQueue.h>
#include <Zor/ObjectQueue.h>
#include <Zor/String.h>

#include "ThreadSleeps.h"
#include "ThreadTestHelpers.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

using Testing::CountedMessage;

// Gives each test a queue of its own. The base SetUp runs before the queue is made and the base
// TearDown after it is let go, so the queue's whole life lies between the two.
class MessageQueueTest : public Testing::LeakCheckedTest
{
protected:
    void SetUp() override
    {
        LeakCheckedTest::SetUp();
        m_pQueue = new MessageQueue();
        m_Hold = m_pQueue;
    }
    void TearDown() override
    {
        // The queue has to go before the count is read, or a message it still held would count as
        // alive.
        m_Hold.clear();
        EXPECT_EQ(CountedMessage::s_nAlive.load(), 0);
        LeakCheckedTest::TearDown();
    }

    // Plain alias of m_Hold for the calls in the tests; it must not be used once m_Hold is
    // cleared.
    MessageQueue* m_pQueue = nullptr;
    AutoPointer<MessageQueue> m_Hold;
};

// Reads one message and gives its reference back; answers its extra data, -1 when none came.
int readExtra(MessageQueue& In_Queue, uint32_t In_nMilliseconds)
{
    Message* message = nullptr;
    if (!In_Queue.read(message, In_nMilliseconds))
        return -1;
    // Copied out first, because release may delete the message.
    const int extra = static_cast<int>(message->GetExtraData());
    message->release();
    return extra;
}

TEST_F(MessageQueueTest, ReadsInWriteOrderWithoutWaitingForQueuedMessages)
{
    EXPECT_TRUE(m_pQueue->write(new CountedMessage(0x8000, 1)));
    EXPECT_TRUE(m_pQueue->write(new CountedMessage(0x8000, 2)));
    // The answer is a count, not a yes or no.
    EXPECT_EQ(m_pQueue->IsMessagePending(), 2u);
    // With a timeout of 0 a read that had to wait for another signal would answer -1 instead of
    // the message.
    EXPECT_EQ(readExtra(*m_pQueue, 0), 1);
    EXPECT_EQ(readExtra(*m_pQueue, 0), 2) << "the second read must not wait";
    EXPECT_FALSE(m_pQueue->isDataAvailable());
}

TEST_F(MessageQueueTest, TimedReadOnAnEmptyQueueGivesUp)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readExtra(*m_pQueue, 100), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound sits 10 ms below the timeout, so a wait that ends slightly early still
    // passes; the upper bound only catches a read that ignores its timeout.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs));
}

TEST_F(MessageQueueTest, CloseWakesEveryBlockedReader)
{
    std::atomic<int> ended{0};
    // 0 means that the reader has not started; each reader stores its id just before it reads.
    std::atomic<pid_t> readerIds[3] = {};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back(
            [this, &ended, &readerIds, i]
            {
                readerIds[i] = ZorTest::currentThreadId();
                Message* message = nullptr;
                EXPECT_FALSE(m_pQueue->read(message));
                EXPECT_EQ(message, nullptr);
                ++ended;
            });
    for (std::atomic<pid_t>& id : readerIds)
    {
        while (id.load() == 0)
            std::this_thread::yield();
        // Without this check a reader could arrive after the close and return at once, and the
        // wake-up would go untested.
        EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(id.load())) << "every reader waits in read";
    }
    EXPECT_EQ(ended.load(), 0);
    m_pQueue->close();
    // Polled before the joins, so that a reader left asleep is reported as a failure.
    EXPECT_TRUE(Testing::waitUntil([&] { return ended.load() == 3; }));
    for (std::thread& reader : readers)
        reader.join();
}

// Closing only marks the queue as no longer valid: messages queued before and after it are both
// delivered in order. Contrast clear, which drops them.
TEST_F(MessageQueueTest, ClosedQueueStillTakesAndDeliversUntilEmpty)
{
    m_pQueue->write(new CountedMessage(0x8000, 1));
    m_pQueue->close();
    EXPECT_FALSE(m_pQueue->isValid());
    EXPECT_TRUE(m_pQueue->write(new CountedMessage(0x8000, 2)));
    EXPECT_EQ(readExtra(*m_pQueue, 0), 1);
    EXPECT_EQ(readExtra(*m_pQueue, 0), 2);
    // The read has no timeout and would block on an open empty queue.
    Message* message = nullptr;
    EXPECT_FALSE(m_pQueue->read(message)) << "closed and empty answers at once";
}

TEST_F(MessageQueueTest, ClearedQueueDropsQueuedAndLaterMessages)
{
    m_pQueue->write(new CountedMessage(0x8000, 1));
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 1);
    m_pQueue->clear();
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 0);
    // The answer is true although the message is dropped, so a writer cannot tell from it whether
    // the message was queued.
    EXPECT_TRUE(m_pQueue->write(new CountedMessage(0x8000, 2)));
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 0) << "a dropped message nobody holds is deleted";
    // The test's own reference keeps this one alive after the drop; it ends with the scope, before
    // TearDown counts.
    AutoPointer<Message> held(new CountedMessage(0x8000, 3));
    m_pQueue->write(held.ptr());
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 1) << "a dropped message somebody holds stays";
}

// Search callback: In_pData must point to a uint32_t that holds the wanted extra data.
bool matchExtra(Message* In_pMessage, void* In_pData)
{
    return In_pMessage->GetExtraData() == *static_cast<uint32_t*>(In_pData);
}

TEST_F(MessageQueueTest, SearchTakesTheMatchAndReadersNeverTakeFromAnEmptyQueue)
{
    m_pQueue->write(new CountedMessage(0x8000, 7));
    uint32_t wanted = 9;
    // A search without a match leaves the queue as it was: the 7 is still found below.
    EXPECT_EQ(m_pQueue->search(&matchExtra, &wanted), nullptr);
    wanted = 7;
    Message* found = m_pQueue->search(&matchExtra, &wanted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetExtraData(), 7u);
    // The search hands the found message to its caller, who has to release it.
    found->release();
    // The wake-up is still signalled, the queue empty: a reader waits instead of taking nothing.
    EXPECT_EQ(readExtra(*m_pQueue, 50), -1);
    // The writer writes once this thread waits in its read.
    const pid_t readerId = ZorTest::currentThreadId();
    std::thread writer(
        [this, readerId]
        {
            // Writing only after the reader sleeps shows that the read really waited and was then
            // woken by this write.
            ZorTest::waitUntilThreadSleeps(readerId);
            m_pQueue->write(new CountedMessage(0x8000, 8));
        });
    EXPECT_EQ(readExtra(*m_pQueue, ZorTest::s_nWaitLimitMs), 8);
    writer.join();
}

TEST_F(MessageQueueTest, ReopenNeverBlocksAndOpensTheQueueAgain)
{
    m_pQueue->reopen();
    EXPECT_TRUE(m_pQueue->isValid()) << "reopen on an open queue changes nothing";
    m_pQueue->write(new CountedMessage(0x8000, 1));
    m_pQueue->close();
    EXPECT_EQ(readExtra(*m_pQueue, 0), 1);
    Message* message = nullptr;
    EXPECT_FALSE(m_pQueue->read(message));
    // The closed queue was drained by a reader: no signal is pending, reopen must not wait for one.
    std::atomic<bool> reopened{false};
    // Runs on a thread of its own, so that a reopen that blocks shows as a failed wait below.
    std::thread opener(
        [&]
        {
            m_pQueue->reopen();
            reopened = true;
        });
    EXPECT_TRUE(Testing::waitUntil([&] { return reopened.load(); }));
    opener.join();
    EXPECT_TRUE(m_pQueue->isValid());
    EXPECT_EQ(readExtra(*m_pQueue, 20), -1) << "an open, empty queue makes a reader wait";
    // After clear the queue would drop the next write; reopen has to lift that state as well as
    // the closed one.
    m_pQueue->clear();
    m_pQueue->reopen();
    m_pQueue->write(new CountedMessage(0x8000, 2));
    EXPECT_EQ(readExtra(*m_pQueue, 0), 2) << "a reopened cleared queue accepts writes again";
}

TEST_F(MessageQueueTest, ManyWritersOneReaderKeepEachWritersOrder)
{
    constexpr int Writers = 4;
    constexpr int PerWriter = 2000;
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back(
            [this, w]
            {
                // The type names the writer and the extra data its running number: the sixth
                // message of writer 2 has type 0x8002 and extra 5.
                for (int i = 0; i < PerWriter; ++i)
                    m_pQueue->write(new CountedMessage(0x8000 + w, static_cast<uint32_t>(i)));
            });
    std::vector<int> next(Writers, 0);
    int total = 0;
    while (total < Writers * PerWriter)
    {
        Message* message = nullptr;
        ASSERT_TRUE(m_pQueue->read(message, ZorTest::s_nWaitLimitMs));
        const int writer = static_cast<int>(message->GetType() - 0x8000);
        EXPECT_EQ(static_cast<int>(message->GetExtraData()), next[writer]);
        // Set from the number received and not just counted up, so one lost message gives one
        // failure and not one for each message after it.
        next[writer] = static_cast<int>(message->GetExtraData()) + 1;
        message->release();
        ++total;
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_FALSE(m_pQueue->isDataAvailable());
}

TEST(ObjectQueue, KeepsOrderAndAnswersAnEmptyObjectWhenClosedAndEmpty)
{
    ObjectQueue* queue = new ObjectQueue();
    queue->put(String("one"));
    queue->put(String("two"));
    EXPECT_EQ(queue->ObjectsInQueue(), 2u);
    // There are objects in the queue, so wait answers at once.
    EXPECT_TRUE(queue->wait());
    EXPECT_EQ(queue->ObjectsInQueue(), 2u) << "wait takes nothing";
    EXPECT_STREQ(queue->get().toString().c_str(), "one");
    EXPECT_STREQ(queue->get().toString().c_str(), "two");
    EXPECT_TRUE(queue->get(20).isUndefined()) << "an open empty queue times out";
    queue->close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue->get().isUndefined());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "at once, not after a wait";
    // As with MessageQueue, a cleared queue drops what is put into it until it is reopened.
    queue->clear();
    queue->put(String("dropped"));
    EXPECT_EQ(queue->ObjectsInQueue(), 0u);
    queue->reopen();
    queue->put(String("three"));
    EXPECT_STREQ(queue->get().toString().c_str(), "three");
    // No AutoPointer holds this queue, so its reference is given back by hand.
    queue->release();
}

} // namespace
} // namespace Zor
