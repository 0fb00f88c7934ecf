/*
 * Checks how trees of SyncObjects start, exchange messages and end, with members that have a
 * thread of their own (RecordingProcessor) and plain ones served by the thread of an owner. A
 * typical test makes a root with startRoot, hangs children under it, calls Begin on them, waits
 * until the expected messages are recorded and closes everything through endRoot. Destructors
 * count into an atomic that the test passes in, and Done enters each name into one static list, so
 * both the number and the order of endings can be checked.
 */
#include <Zor/MessageIds.h>
#include <Zor/SyncObject.h>

#include "ThreadTestHelpers.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace Zor
{
namespace
{

using Testing::CountedMessage;
using Testing::RecordingProcessor;
using Testing::waitUntil;

// A plain synchronised object (no thread of its own) that records where its work runs.
class PlainObject : public SyncObject
{
public:
    // In_pDestroyed may stay null; otherwise the counter must outlive the object, because the
    // destructor writes to it.
    PlainObject(const RelationParam& In_Relations, const char* In_pName,
                std::atomic<int>* In_pDestroyed = nullptr, uint32_t In_nBits = 6)
        : SyncObject(In_Relations, In_pName, 0, In_nBits), m_pDestroyed(In_pDestroyed)
    {
    }

    bool Process(Message* In_pMessage) override
    {
        // Messages below ZOR_FIRST_USER_MESSAGE are not counted, so the count is not disturbed by
        // the start and end of objects. Both kinds go on to the base.
        if (In_pMessage->GetType() >= ZOR_FIRST_USER_MESSAGE)
        {
            // Stored before the atomic count goes up: a test that has seen the new count may read
            // m_Thread without a lock.
            m_Thread = std::this_thread::get_id();
            ++m_nUserMessages;
        }
        return SyncObject::Process(In_pMessage);
    }

    void Done() override
    {
        m_DoneThread = std::this_thread::get_id();
        {
            // The inner scope gives the mutex back before the base Done runs. RecordingProcessor
            // locks the same mutex for each message it records, so base code should not run under
            // it.
            std::lock_guard<std::mutex> guard(RecordingProcessor::m_Mutex);
            RecordingProcessor::m_DoneOrder.push_back(GetName());
        }
        SyncObject::Done();
    }

    std::thread::id m_Thread;
    std::thread::id m_DoneThread;
    std::atomic<int> m_nUserMessages{0};

protected:
    // Protected, so a test cannot delete the object or put it on the stack; it ends when its last
    // reference is released.
    ~PlainObject() override
    {
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }

private:
    std::atomic<int>* m_pDestroyed;
};

class SyncObjectTest : public Testing::LeakCheckedTest
{
protected:
    void SetUp() override
    {
        // The shared logger of synchronised objects lives in the registry from its first use on.
        LogObject::getLogObject("SyncObject");
        // Comes after the logger was asked for, so the logger already exists when the base begins
        // its check.
        LeakCheckedTest::SetUp();
        // The list is static and would otherwise still hold the names of the test before, which
        // would shift the indexes checked below.
        RecordingProcessor::m_DoneOrder.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(CountedMessage::s_nAlive.load(), 0);
        LeakCheckedTest::TearDown();
    }

    // Starts an owner-less processor thread that the test holds.
    AutoPointer<RecordingProcessor> startRoot(const char* In_pName, std::atomic<int>* In_pDestroyed = nullptr)
    {
        // An empty RelationParam means no owner and no processor, so nobody but the test will
        // release this object.
        AutoPointer<RecordingProcessor> root(
            new RecordingProcessor(RelationParam(), In_pName, In_pDestroyed));
        EXPECT_TRUE(root->Begin());
        return root;
    }

    // Closes an owner-less root, waits for its end and gives back the tree's reference (its
    // ZOR_SYNC_DONE has no processor to go to).
    void endRoot(AutoPointer<RecordingProcessor>& In_Root)
    {
        EXPECT_TRUE(In_Root->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(In_Root->Join(ZorTest::s_nWaitLimitMs));
        // Two references have to go: the tree's through release and the test's through clear. With
        // only one of them gone the destructor would not run. The thread was joined before, so it
        // no longer uses the object.
        In_Root->release();
        In_Root.clear();
    }
};

TEST_F(SyncObjectTest, StateBitsExistInWholeBytes)
{
    std::atomic<int> destroyed{0};
    // Asks for 3 state bits, but storage grows by whole bytes: bits 0 to 7 can be set, bit 8
    // cannot.
    AutoPointer<PlainObject> object(new PlainObject(RelationParam(), "bits", &destroyed, 3));
    EXPECT_TRUE(object->IsState(SyncObject::STATE_IDLE));
    object->SetState(7);
    EXPECT_TRUE(object->IsState(7)) << "six bits are stored in one byte: bit 7 exists";
    object->SetState(8);
    EXPECT_FALSE(object->IsState(8)) << "bit 8 lies beyond the byte";
    // A bit number out of range is ignored when set and reads as not set; neither call fails.
    object->SetState(-1);
    EXPECT_FALSE(object->IsState(-1));
    // Never begun: Close sets no closing bit; the tree's reference goes back to the test.
    object->SyncClose();
    EXPECT_FALSE(object->IsState(SyncObject::STATE_CLOSING));
    object->release();
    object.clear();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(SyncObjectTest, ChildThreadLivesThroughInitCloseAndDoneByMessages)
{
    std::atomic<int> destroyed{0};
    auto root = startRoot("root", &destroyed);
    // The test keeps only a plain pointer: the child belongs to the tree and its processor
    // releases it, so the pointer is not used after endRoot.
    auto* child = new RecordingProcessor(RelationParam(root.ptr()), "child", &destroyed);
    // The child joins its owner's list in the constructor, before Begin.
    EXPECT_EQ(root->SyncChildCount(), 1u);
    EXPECT_EQ(child->GetProcessor(), root.ptr()) << "the owner is the processor when none is given";
    ASSERT_TRUE(child->Begin());
    EXPECT_FALSE(child->Begin()) << "a begun thread cannot begin again";
    // The child's start reaches the root as a message with the child as creator, which is why the
    // count asks for the name.
    ASSERT_TRUE(waitUntil([&] { return root->count(ZOR_SYNC_INIT, "child") == 1; }));
    EXPECT_TRUE(child->IsState(SyncObject::STATE_RUNNING));

    // A message to the child goes into the child's own queue and is run on its thread.
    child->SendToInputStream(new CountedMessage(0x8001, 5), true);
    ASSERT_TRUE(waitUntil([&] { return child->count(0x8001) == 1; }));
    EXPECT_NE(child->seen().back().thread, std::this_thread::get_id());

    endRoot(root);
    EXPECT_TRUE(waitUntil([&] { return destroyed.load() == 2; }))
        << "the child was released by its processor, the root by the test";
    // The root saw the child's end announced, after its start.
    ASSERT_EQ(RecordingProcessor::m_DoneOrder.size(), 2u);
    // The owner waits for its child, so the child's Done comes first.
    EXPECT_EQ(RecordingProcessor::m_DoneOrder[0], "child");
    EXPECT_EQ(RecordingProcessor::m_DoneOrder[1], "root");
}

TEST_F(SyncObjectTest, PlainChildRunsOnItsOwnersThreadAndEndsThroughCloseCompletion)
{
    std::atomic<int> destroyed{0};
    auto root = startRoot("root");
    auto* plain = new PlainObject(RelationParam(root.ptr()), "plain", &destroyed);
    plain->Begin();
    // No waiting is needed, unlike with a child that has its own thread.
    EXPECT_TRUE(plain->IsState(SyncObject::STATE_RUNNING)) << "a plain object runs Init at once";
    plain->SendToInputStream(new CountedMessage(0x8002), true);
    ASSERT_TRUE(waitUntil([&] { return plain->m_nUserMessages.load() == 1; }));
    // The plain object has no thread; the root's thread runs its messages, so the id must differ
    // from the test's.
    EXPECT_NE(plain->m_Thread, std::this_thread::get_id());

    // Only starts the end: the rest runs on the root's thread, and plain must not be used from
    // here on.
    plain->SyncClose();
    ASSERT_TRUE(waitUntil([&] { return destroyed.load() == 1; }))
        << "0x1003 made the root run Done, ZOR_SYNC_DONE made it release the object";
    EXPECT_EQ(root->SyncChildCount(), 0u);
    endRoot(root);
}

TEST_F(SyncObjectTest, ClosingAnOwnerEndsTheDeepestObjectsFirst)
{
    std::atomic<int> destroyed{0};
    auto root = startRoot("root", &destroyed);
    // The tree is root, then middle, then leafA and leafB. leafA has its own thread, while leafB
    // is served by middle's.
    auto* middle = new RecordingProcessor(RelationParam(root.ptr()), "middle", &destroyed);
    auto* leafA = new RecordingProcessor(RelationParam(middle), "leafA", &destroyed);
    auto* leafB = new PlainObject(RelationParam(middle), "leafB", &destroyed);
    middle->Begin();
    leafA->Begin();
    leafB->Begin();
    // One start message from each leaf; they go to middle, their processor, and not to the root.
    ASSERT_TRUE(waitUntil([&] { return middle->count(ZOR_SYNC_INIT) == 2; }));
    endRoot(root);
    EXPECT_TRUE(waitUntil([&] { return destroyed.load() == 4; }));
    ASSERT_EQ(RecordingProcessor::m_DoneOrder.size(), 4u);
    // Only the last two places are fixed. The leaves end on different threads, so either of them
    // may come first.
    EXPECT_EQ(RecordingProcessor::m_DoneOrder[2], "middle");
    EXPECT_EQ(RecordingProcessor::m_DoneOrder[3], "root");
}

TEST_F(SyncObjectTest, CleanUpEndsTheWholeMainList)
{
    std::atomic<int> destroyed{0};
    auto* first = new RecordingProcessor(RelationParam(), "first", &destroyed);
    auto* second = new RecordingProcessor(RelationParam(), "second", &destroyed);
    auto* inner = new RecordingProcessor(RelationParam(second), "inner", &destroyed);
    // These references keep both pointers valid for the Join calls after CleanUp.
    AutoPointer<RecordingProcessor> holdFirst(first), holdSecond(second);
    first->Begin();
    second->Begin();
    inner->Begin();
    EXPECT_TRUE(SyncObject::CleanUp(ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(first->Join(ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(second->Join(ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(waitUntil([&] { return destroyed.load() == 1; }))
        << "only the inner object had a processor to release it";
    first->release();
    second->release();
    holdFirst.clear();
    holdSecond.clear();
    // One for inner and two for the objects released here. No wait is needed, as the last
    // references are dropped on this thread.
    EXPECT_EQ(destroyed.load(), 3);
}

TEST_F(SyncObjectTest, UndeliverableMessagesAreDroppedAndMessengerMisuseThrows)
{
    std::atomic<int> destroyed{0};
    AutoPointer<PlainObject> lonely(new PlainObject(RelationParam(), "lonely", &destroyed));
    // A message that cannot be delivered is deleted by the failed call, so the sender must not
    // touch it afterwards.
    EXPECT_FALSE(lonely->Send(new CountedMessage(0x8003)));
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 0);
    EXPECT_FALSE(lonely->SendToInputStream(new CountedMessage(0x8003), true)) << "no stream anywhere";
    EXPECT_EQ(CountedMessage::s_nAlive.load(), 0);

    AutoPointer<PlainObject> messenger(new PlainObject(RelationParam(), "messenger", &destroyed));
    lonely->SetActiveMessenger(messenger.ptr());
    // The error is thrown as plain text and not as a std::exception, hence the catch of const
    // char*. Setting the same messenger twice is refused too.
    try
    {
        lonely->SetActiveMessenger(messenger.ptr());
        ADD_FAILURE() << "a second messenger was accepted";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "Only one Messenger allowed");
    }
    // The first release is valid and empties the place; the second one must throw.
    lonely->ReleaseActiveMessenger(true);
    try
    {
        lonely->ReleaseActiveMessenger(true);
        ADD_FAILURE() << "released a messenger that was not set";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "Messenger was not set");
    }
    lonely->release();
    messenger->release();
    lonely.clear();
    messenger.clear();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(SyncObjectTest, WaitForExitEndsForAnyTotal)
{
    auto root = startRoot("root");
    ASSERT_TRUE(waitUntil([&] { return root->IsState(SyncObject::STATE_RUNNING); }));
    bool stop = false;
    const auto start = std::chrono::steady_clock::now();
    // 500 is no multiple of 300: the wait must still end, answering that the object runs.
    EXPECT_FALSE(root->WaitForExit(300, 500, &stop));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The total is no hard limit: 700 ms is more than two steps of 300, so the wait goes on past
    // 500 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_LT(waited, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs));
    stop = true;
    // The flag is already set; without it the wait could take 100 seconds. The answer is false as
    // for a timeout, so it does not tell the two apart.
    EXPECT_FALSE(root->WaitForExit(10, 100000, &stop)) << "the stop flag ends the wait";
    endRoot(root);
}

TEST_F(SyncObjectTest, BroadcastsReachTheRightObjects)
{
    auto root = startRoot("root");
    // The root owns a and b, and b owns leaf and plain; only plain has no input stream of its own.
    auto* a = new RecordingProcessor(RelationParam(root.ptr()), "a");
    auto* b = new RecordingProcessor(RelationParam(root.ptr()), "b");
    auto* leaf = new RecordingProcessor(RelationParam(b), "leaf");
    auto* plain = new PlainObject(RelationParam(b), "plain");
    a->Begin();
    b->Begin();
    leaf->Begin();
    plain->Begin();
    // Two start messages at each level: a and b report to the root, leaf and plain to b.
    ASSERT_TRUE(waitUntil([&] { return root->count(ZOR_SYNC_INIT) == 2 && b->count(ZOR_SYNC_INIT) == 2; }));

    // Flags 0: the root is skipped; every descendant with an input stream of its own gets it.
    root->SendToAll(new CountedMessage(0x8010), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return a->count(0x8010) == 1 && b->count(0x8010) == 1 && leaf->count(0x8010) == 1; }));
    EXPECT_EQ(root->count(0x8010), 0);

    // Flag 8: an object without a stream of its own is served through the next stream up.
    root->SendToAll(new CountedMessage(0x8011), 8);
    ASSERT_TRUE(waitUntil([&] { return plain->m_nUserMessages.load() == 1 && leaf->count(0x8011) == 1; }));
    EXPECT_NE(plain->m_Thread, std::this_thread::get_id());

    // Leaves only.
    root->SendToAllChildren(new CountedMessage(0x8012), true, true);
    // Objects with children are passed over, which leaves a and leaf out of those with a thread.
    ASSERT_TRUE(waitUntil([&] { return a->count(0x8012) == 1 && leaf->count(0x8012) == 1; }));
    EXPECT_EQ(root->count(0x8012), 0);

    // The leaf is a grandchild of the root. The message that must not arrive is sent first: once
    // 0x8014 has come, 0x8013 would have been recorded already, so its count of 0 is final.
    root->SendTo(new CountedMessage(0x8013), "leaf", SyncObject::SEARCH_CHILDREN);
    root->SendTo(new CountedMessage(0x8014), "leaf", SyncObject::SEARCH_TREE);
    ASSERT_TRUE(waitUntil([&] { return leaf->count(0x8014) == 1; }));
    EXPECT_EQ(leaf->count(0x8013), 0) << "a direct-children search does not reach the leaf";
    endRoot(root);
}

} // namespace
} // namespace Zor
