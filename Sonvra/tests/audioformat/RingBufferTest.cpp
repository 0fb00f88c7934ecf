/*
 * Drives a byte ring buffer through writes, reads and growth, and checks both the counts it
 * reports and the bytes it hands back. The hand-made cases use runs of rising values, so a lost,
 * repeated or reordered byte shows as a break in the sequence. Wrapped contents come from a shared
 * helper that expects an empty ring of capacity 10. The last test applies the same random
 * operations to the ring and to a std::deque and compares the two after each step.
 */
#include <Zor/RingBuffer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

namespace
{

using Zor::RingBuffer;

static_assert(!std::is_copy_constructible_v<RingBuffer>);
static_assert(!std::is_copy_assignable_v<RingBuffer>);

// Values wrap past 255: sequence(250, 8) ends in 255, 0, 1.
std::vector<uint8_t> sequence(uint8_t first, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Drains the ring. The size comes from bytesToRead, so a read that delivers less than was reported
// fails here.
std::vector<uint8_t> readAll(RingBuffer& ring)
{
    std::vector<uint8_t> out(ring.bytesToRead());
    EXPECT_EQ(ring.read(out.data(), static_cast<uint32_t>(out.size())), out.size());
    return out;
}

// Capacity 10: write 8, read 5, write 6: the second write wraps (2 bytes at the end, 4 at the
// start) and 9 bytes, 6..14, are stored.
void fillWrapped(RingBuffer& ring)
{
    const std::vector<uint8_t> first = sequence(1, 8);
    // A failed ASSERT returns from this helper only, which is why it is void; the calling test
    // goes on.
    ASSERT_EQ(ring.write(first.data(), 8), 8u);
    std::vector<uint8_t> out(5);
    ASSERT_EQ(ring.read(out.data(), 5), 5u);
    ASSERT_EQ(out, sequence(1, 5));
    const std::vector<uint8_t> second = sequence(9, 6);
    ASSERT_EQ(ring.write(second.data(), 6), 6u);
}

TEST(RingBuffer, WrappedWriteAndPartialTake)
{
    RingBuffer ring(10);
    fillWrapped(ring);
    EXPECT_EQ(ring.bytesToRead(), 9u);
    EXPECT_EQ(ring.bytesToWrite(), 1u);
    // One byte is free, so only 15 is taken and the ring then holds 6..15.
    const std::vector<uint8_t> more = sequence(15, 3);
    EXPECT_EQ(ring.write(more.data(), 3), 1u);
    EXPECT_EQ(ring.bytesToWrite(), 0u);
    EXPECT_EQ(readAll(ring), sequence(6, 10));
    // Reading everything returns both positions to the start.
    EXPECT_EQ(ring.bytesToRead(), 0u);
    EXPECT_EQ(ring.bytesToWrite(), 10u);
    const std::vector<uint8_t> whole = sequence(40, 10);
    EXPECT_EQ(ring.write(whole.data(), 10), 10u);
    EXPECT_EQ(readAll(ring), whole);
}

TEST(RingBuffer, GrowingKeepsWrappedBytesInOrder)
{
    RingBuffer ring(10);
    fillWrapped(ring);
    // Neither the same size nor a smaller one may change the capacity: 9 stored plus 1 free is
    // still 10.
    ring.setBufferSize(10);
    ring.setBufferSize(4);
    EXPECT_EQ(ring.bytesToRead(), 9u);
    EXPECT_EQ(ring.bytesToWrite(), 1u);

    ring.setBufferSize(20);
    EXPECT_EQ(ring.bytesToRead(), 9u);
    EXPECT_EQ(ring.bytesToWrite(), 11u);
    // The old bytes were stored in two pieces; after growth 6..14 must still come out in front of
    // the new 15..25.
    const std::vector<uint8_t> more = sequence(15, 11);
    EXPECT_EQ(ring.write(more.data(), 11), 11u);
    EXPECT_EQ(readAll(ring), sequence(6, 20));
}

TEST(RingBuffer, FullAndEmptyEdges)
{
    RingBuffer ring(6);
    std::vector<uint8_t> out(6);
    EXPECT_EQ(ring.read(out.data(), 6), 0u);

    // Writing exactly to the end with the read position at 0 fills the buffer.
    const std::vector<uint8_t> six = sequence(1, 6);
    EXPECT_EQ(ring.write(six.data(), 6), 6u);
    EXPECT_EQ(ring.bytesToRead(), 6u);
    EXPECT_EQ(ring.bytesToWrite(), 0u);
    EXPECT_EQ(ring.write(six.data(), 1), 0u);

    // Read past the end position and refill: positions meet in the middle, still full.
    EXPECT_EQ(ring.read(out.data(), 4), 4u);
    // 5 and 6 are still unread at the end of the storage; 7..10 land in front of them but must be
    // read after them.
    const std::vector<uint8_t> four = sequence(7, 4);
    EXPECT_EQ(ring.write(four.data(), 4), 4u);
    EXPECT_EQ(ring.bytesToWrite(), 0u);
    EXPECT_EQ(readAll(ring), sequence(5, 6));

    // A default ring and one of size 0 both have no room, and the default one can still be grown
    // afterwards.
    RingBuffer none;
    RingBuffer zero(0);
    for (RingBuffer* empty : {&none, &zero})
    {
        EXPECT_EQ(empty->write(six.data(), 6), 0u);
        EXPECT_EQ(empty->read(out.data(), 6), 0u);
        EXPECT_EQ(empty->bytesToRead(), 0u);
        EXPECT_EQ(empty->bytesToWrite(), 0u);
    }
    none.setBufferSize(3);
    EXPECT_EQ(none.write(six.data(), 6), 3u);
    EXPECT_EQ(readAll(none), sequence(1, 3));
}

// Random writes, reads and growth against std::deque as the model.
TEST(RingBuffer, BehavesLikeADequeUnderRandomUse)
{
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        uint32_t capacity = random() % 17;
        RingBuffer ring(capacity);
        std::deque<uint8_t> model;
        uint8_t next = 0;
        for (int step = 0; step < 2000; ++step)
        {
            const uint32_t action = random() % 20;
            // Requests run from 0 to capacity + 2, so empty and oversized ones both occur, even at
            // capacity 0.
            const uint32_t count = random() % (capacity + 3);
            if (action < 9)
            {
                std::vector<uint8_t> data(count);
                for (uint8_t& b : data)
                    b = next++;
                const uint32_t taken = ring.write(data.data(), count);
                ASSERT_EQ(taken, std::min<uint32_t>(count, capacity - static_cast<uint32_t>(model.size())));
                // Only the accepted bytes enter the model. The refused ones have used up their
                // values, so storing one by mistake shows up on a later read.
                model.insert(model.end(), data.begin(), data.begin() + taken);
            }
            else if (action < 19)
            {
                std::vector<uint8_t> out(count);
                const uint32_t delivered = ring.read(out.data(), count);
                ASSERT_EQ(delivered, std::min<uint32_t>(count, static_cast<uint32_t>(model.size())));
                for (uint32_t i = 0; i < delivered; ++i)
                {
                    ASSERT_EQ(out[i], model.front());
                    model.pop_front();
                }
            }
            else
            {
                // The size is never below the capacity, and equals it when the remainder is 0,
                // which must change nothing.
                const uint32_t size = capacity + random() % 8;
                ring.setBufferSize(size);
                capacity = std::max(capacity, size);
            }
            ASSERT_EQ(ring.bytesToRead(), model.size());
            ASSERT_EQ(ring.bytesToWrite(), capacity - model.size());
        }
    }
}

} // namespace
