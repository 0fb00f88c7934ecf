/*
 * Checks byte streams that can be stacked on one another, and a queue that passes blocks of bytes
 * from a writer to a reader. The stack tests link small tagged streams and read the tags from the
 * top down, so each change of the links shows as a string of digits. The queue tests fetch an
 * entry first and remove it with a separate pop. Where a thread has to be blocked, it publishes
 * its id, the test waits until that thread sleeps, and only then does the test touch the queue.
 */
#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/IOByteStream.h>
#include <Zor/MemoryBufferQueue.h>

#include "ThreadSleeps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

using Zor::AutoPointer;
using Zor::ByteStream;
using Zor::IOByteStream;
using Zor::MemoryBufferQueue;
using Zor::StringBufferQueue;

namespace
{
// A stream that answers with its own tag, to see which stream of a stack answers.
class TaggedStream : public ByteStream
{
public:
    explicit TaggedStream(unsigned long In_nTag) : m_nTag(In_nTag) {}
    unsigned long dataAvailable(int) override { return m_nTag; }

private:
    unsigned long m_nTag;
};

// The tags of a stack from the top down.
std::string stackOf(ByteStream* In_pTop)
{
    std::string out;
    // Follows the links until there is no attached stream, so tags 1 and 3 give "13". A stream
    // that answers Failed shows as 0. The null link is the only end of the loop: a stack closed
    // into a ring would keep it running.
    for (ByteStream* s = In_pTop; s; s = s->getAttachedStream())
        out += std::to_string(s->dataAvailable(0) == ByteStream::Failed ? 0 : s->dataAvailable(0));
    return out;
}
} // namespace

TEST(ByteStream, BareStreamAnswersWithDefaults)
{
    AutoPointer<ByteStream> bare(new ByteStream());
    char buffer[4];
    EXPECT_EQ(bare->readData(buffer, 4, 0), 0UL);
    EXPECT_EQ(bare->writeData("abc", 3, 0), 0UL);
    EXPECT_EQ(bare->dataAvailable(0), 0UL);
    EXPECT_TRUE(bare->flush());
    EXPECT_TRUE(bare->close());
    EXPECT_TRUE(bare->clear());
    EXPECT_FALSE(bare->isValid());
    EXPECT_FALSE(bare->connect());
    EXPECT_FALSE(bare->supports(1));
    EXPECT_TRUE(bare->getInfo().isEmpty());
    // get() returns an int, so -1 can mean that there is no byte, while readData() above reports
    // the same lack as a count of 0.
    EXPECT_EQ(bare->get(0), -1);
    EXPECT_FALSE(bare->put('x', 0));
}

TEST(ByteStream, AttachChainAndUnchain)
{
    AutoPointer<TaggedStream> a(new TaggedStream(1));
    AutoPointer<TaggedStream> b(new TaggedStream(2));
    AutoPointer<TaggedStream> c(new TaggedStream(3));
    AutoPointer<TaggedStream> d(new TaggedStream(4));

    // Attaching c twice, chaining null and chaining the stream that is already directly below are
    // accepted, and none of them changes the stack.
    EXPECT_TRUE(a->attach(c.ptr()));
    EXPECT_TRUE(a->attach(c.ptr()));
    EXPECT_TRUE(a->chain(nullptr));
    EXPECT_TRUE(a->chain(c.ptr()));
    EXPECT_EQ(stackOf(a.ptr()), "13");

    // chain inserts directly below.
    EXPECT_TRUE(a->chain(b.ptr()));
    EXPECT_EQ(stackOf(a.ptr()), "123");
    EXPECT_EQ(c->getParentStream(), b.ptr());
    EXPECT_EQ(b->getParentStream(), a.ptr());
    EXPECT_TRUE(c->attach(d.ptr()));
    EXPECT_EQ(stackOf(a.ptr()), "1234");

    // A stream taken out of the middle: the stream below keeps its own stack.
    EXPECT_TRUE(b->unchain());
    // With b gone, a links straight to c, and d stays below c. Both links of b are null
    // afterwards, so b stands alone.
    EXPECT_EQ(stackOf(a.ptr()), "134");
    EXPECT_EQ(c->getParentStream(), a.ptr());
    EXPECT_EQ(b->getParentStream(), nullptr);
    EXPECT_EQ(b->getAttachedStream(), nullptr);

    // The find walks down by type.
    EXPECT_EQ(a->find(ByteStream::s_TypeClass), a.ptr());
    EXPECT_EQ(a->find(IOByteStream::s_TypeClass), nullptr);

    // No stream may end up below itself.
    EXPECT_FALSE(d->attach(a.ptr()));
    EXPECT_FALSE(a->attach(a.ptr()));
    EXPECT_EQ(stackOf(a.ptr()), "134");
}

TEST(IOByteStream, ReadPeekProbeAndWrite)
{
    auto* text = new std::stringstream("hello world");
    // A stringstream built from a text starts writing at position 0. Without this seek the "!"
    // written below would replace the 'h' instead of following "world".
    text->seekp(0, std::ios::end);
    AutoPointer<IOByteStream> stream(new IOByteStream(text, true));
    EXPECT_TRUE(stream->supports(9));
    EXPECT_FALSE(stream->supports(16));
    EXPECT_EQ(stream->dataAvailable(0), 11UL);
    char buffer[16] = {};
    // With 1 as the last argument the bytes are copied but not consumed, so 11 are still
    // available. The next read takes "hello " for good and leaves 11 - 6 = 5.
    EXPECT_EQ(stream->readData(buffer, 5, 1), 5UL);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(stream->dataAvailable(0), 11UL);
    EXPECT_EQ(stream->readData(buffer, 6, 2), 6UL);
    EXPECT_EQ(stream->dataAvailable(0), 5UL);
    // Asking for more than is left is a short read, not a failure: 10 wanted, 5 delivered. The
    // buffer still holds the sixth byte of the earlier read, so the text is compared by length.
    // Only the next read, with nothing left, gives Failed.
    EXPECT_EQ(stream->readData(buffer, 10, 0), 5UL);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream->readData(buffer, 1, 0), ByteStream::Failed);
    EXPECT_EQ(stream->get(0), -1);
    // Reading past the end must not block writing: the write succeeds directly after two reads
    // that found no data.
    EXPECT_EQ(stream->writeData("!", 1, 2), 1UL);
    EXPECT_EQ(text->str(), "hello world!");
    EXPECT_FALSE(stream->close());
    EXPECT_TRUE(stream->clear());
    EXPECT_EQ(stream->readData(buffer, 1, 0), ByteStream::Failed);
    EXPECT_EQ(stream->writeData("x", 1, 0), ByteStream::Failed);
    EXPECT_EQ(stream->dataAvailable(0), ByteStream::Failed);
}

TEST(MemoryBufferQueue, SplitsLargePushesIntoContinuedEntries)
{
    StringBufferQueue queue(4096, 256);
    std::string big(1000, 'x');
    // The repeating alphabet makes a lost or swapped piece show up in the comparison, which equal
    // letters would hide.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(queue.push(big.c_str()));
    ASSERT_TRUE(queue.push("tail"));
    std::string got;
    std::vector<bool> continued;
    const char* data = nullptr;
    int length = 0;
    bool more = false;
    while (queue.get(data, length, more, 0))
    {
        // The bytes are copied before pop() gives the entry up. The length counts no terminator,
        // otherwise the joined text would differ from the pushed one.
        got.append(data, static_cast<size_t>(length));
        continued.push_back(more);
        queue.pop();
    }
    EXPECT_EQ(got, big + "tail");
    // Three entries are the least the indexes below need: the first piece of the big push, its
    // last piece and "tail".
    ASSERT_GE(continued.size(), 3U);
    // Every piece of the big push but its last is continued; the separate push is not.
    EXPECT_TRUE(continued[0]);
    EXPECT_FALSE(continued[continued.size() - 2]);
    EXPECT_FALSE(continued.back());
    EXPECT_LE(queue.getSize(), 4096);
}

TEST(MemoryBufferQueue, BlockTooSmallForOneEntryIsRefused)
{
    EXPECT_THROW(MemoryBufferQueue(1024, 8), Zor::String);
    EXPECT_THROW(MemoryBufferQueue(1024, 0), Zor::String);
    EXPECT_NO_THROW(MemoryBufferQueue(1024, 64));
}

TEST(MemoryBufferQueue, FullQueueBlocksTheWriterUntilTheReaderPops)
{
    MemoryBufferQueue queue(512, 256);
    queue.setWriterWait(ZorTest::s_nWaitLimitMs);
    const std::string chunk(100, 'c');
    // Fill both blocks.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.pushBuffer(reinterpret_cast<const unsigned char*>(chunk.data()), 100));
    // Each block of 256 takes two entries of 100, and the rest is too small for a third. The free
    // size is therefore 0 although only 400 of 512 bytes are payload.
    EXPECT_EQ(queue.getFreeSize(), 0);

    std::atomic<bool> pushed{false};
    std::atomic<pid_t> writerId{0};
    std::thread writer(
        [&]
        {
            // The id is stored before the push, because the thread cannot report anything once it
            // is blocked. 0 means that it has not started yet.
            writerId = ZorTest::currentThreadId();
            queue.pushBuffer(reinterpret_cast<const unsigned char*>(chunk.data()), 100);
            pushed = true;
        });
    while (writerId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(writerId.load())) << "the writer waits for room";
    EXPECT_FALSE(pushed);
    const unsigned char* data = nullptr;
    int length = 0;
    bool more = false;
    int taken = 0;
    // The loop may also end because nothing arrived within the wait, so pushed is checked only
    // after the join, when its value is final.
    while (!pushed && queue.getBuffer(data, length, more, 500))
    {
        queue.popBuffer();
        ++taken;
    }
    writer.join();
    EXPECT_TRUE(pushed);
    EXPECT_GE(taken, 1);
}

TEST(MemoryBufferQueue, WriterGivesUpWhenTheReaderIsGone)
{
    MemoryBufferQueue queue(256, 256);
    queue.setWriterWait(200);
    const std::string chunk(100, 'c');
    int accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    // Two pushes fill the only block. With no reader, a further push gives up after the writer's
    // wait and returns false, and the queue stays open.
    for (int i = 0; i < 5; ++i)
        accepted += queue.pushBuffer(reinterpret_cast<const unsigned char*>(chunk.data()), 100) ? 1 : 0;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(accepted, 5);
    EXPECT_LT(waited, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(queue.isOpened());
}

TEST(MemoryBufferQueue, OneBlockQueueIsReusedOnceEmpty)
{
    MemoryBufferQueue queue(256, 256);
    queue.setWriterWait(200);
    const std::string chunk(60, 'z');
    const unsigned char* data = nullptr;
    int length = 0;
    bool more = false;
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE(queue.pushBuffer(reinterpret_cast<const unsigned char*>(chunk.data()), 60)) << round;
        ASSERT_TRUE(queue.pushBuffer(reinterpret_cast<const unsigned char*>(chunk.data()), 60)) << round;
        // Emptying the block makes its whole room usable again. Without that, 20 rounds of 120
        // bytes could not pass through 256 bytes, and a later push would time out.
        while (queue.getBuffer(data, length, more, 0))
            queue.popBuffer();
    }
    EXPECT_EQ(queue.getSize(), 256);
}

TEST(MemoryBufferQueue, TimeoutsAndClose)
{
    MemoryBufferQueue queue(1024, 256);
    const unsigned char* data = nullptr;
    int length = 0;
    bool more = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.getBuffer(data, length, more, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait";

    // A reader waiting for data learns of the close.
    std::atomic<int> result{-1};
    std::atomic<pid_t> readerId{0};
    std::thread reader(
        [&]
        {
            readerId = ZorTest::currentThreadId();
            const unsigned char* d = nullptr;
            int l = 0;
            bool m = false;
            // The long wait keeps the reader from returning by timeout, so a result of 0 comes
            // from the close.
            result = queue.getBuffer(d, l, m, ZorTest::s_nWaitLimitMs) ? 1 : 0;
        });
    while (readerId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(readerId.load())) << "the reader waits for data";
    EXPECT_TRUE(queue.close());
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queue.isOpened());
    EXPECT_FALSE(queue.pushBuffer(reinterpret_cast<const unsigned char*>("x"), 1));

    // Unread data keeps the queue open.
    queue.open();
    ASSERT_TRUE(queue.pushBuffer(reinterpret_cast<const unsigned char*>("x"), 1));
    // close() waits up to the given time for the reader and then gives up, leaving the queue open.
    // Fetching the entry is not enough to empty the queue; the pop is what lets the second close
    // succeed.
    EXPECT_FALSE(queue.close(100));
    EXPECT_TRUE(queue.isOpened());
    ASSERT_TRUE(queue.getBuffer(data, length, more, 0));
    queue.popBuffer();
    EXPECT_TRUE(queue.close(100));
}

TEST(IOByteStream, CopyUsesTheStreamsWithoutOwningThem)
{
    auto* text = new std::stringstream("abc");
    AutoPointer<IOByteStream> original(new IOByteStream(text, true));
    {
        AutoPointer<IOByteStream> copy(new IOByteStream(*original));
        char c = 0;
        // Copy and original share one stringstream and its read position: the copy takes 'a', so
        // the original goes on with 'b'.
        EXPECT_EQ(copy->readData(&c, 1, 0), 1UL);
        EXPECT_EQ(c, 'a');
    }
    // The copy is gone; the original still reads its stream (and deletes it once).
    char c = 0;
    EXPECT_EQ(original->readData(&c, 1, 0), 1UL);
    EXPECT_EQ(c, 'b');
}
