/*
 * Stress tests in which eight threads copy, change and release handles to the same String and
 * Probe data. One test keeps a single value alive throughout, the other keeps replacing values in
 * shared slots so that the last release can fall on any thread. Each Probe reports its deletion to
 * an atomic counter. Counts are compared only after all threads are joined, because they keep
 * moving until then.
 */
#include <Zor/AutoPointer.h>
#include <Zor/IRefObject.h>
#include <Zor/String.h>

#include "TestTypes.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace Zor::Testing
{
namespace
{

class SharedHandles : public LeakCheckedTest
{
};

constexpr int ThreadCount = 8;

TEST_F(SharedHandles, EightThreadsCopyWriteAndReleaseOneValue)
{
    std::atomic<int> deletions{0};
    const String shared("shared text");
    // This handle and the String above hold one reference each for the whole test, so neither
    // value may be deleted in the loop and both counts must be back at 1 afterwards.
    const IRefObject<Probe> probe(new Probe(&deletions));
    std::atomic<int> wrongReads{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    String copy(shared);
                    String second = copy;
                    second += 'x'; // copy on write while other threads read the same bytes
                    // "shared text" has 11 characters, so the changed string has 12. Had the
                    // append written into the shared bytes, the comparison of the untouched copy
                    // would fail.
                    if (strcmp(copy.c_str(), "shared text") != 0 || second.size() != 12)
                        ++wrongReads;
                    IRefObject<Probe> handle(probe);
                    AutoPointer<Probe> pointer(handle.ptr());
                }
            });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrongReads, 0);
    EXPECT_EQ(shared.getUseCount(), 1);
    EXPECT_EQ(probe.getUseCount(), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_STREQ(shared.c_str(), "shared text");
}

// Threads swap values in and out of shared slots, so the last release of a value happens on
// whichever thread drops it last: every value must be deleted exactly once.
TEST_F(SharedHandles, LastReleaseOnAnyThreadDeletesOnce)
{
    std::atomic<int> deletions{0};
    std::atomic<int> built{0};
    constexpr int SlotCount = 16;
    std::vector<IRefObject<Probe>> slots(SlotCount);
    std::vector<String> texts(SlotCount);
    std::vector<std::mutex> locks(SlotCount);

    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Seeding with the thread number gives each thread a repeatable sequence; only the
                // interleaving differs between runs.
                std::mt19937 random(static_cast<unsigned>(t));
                for (int i = 0; i < 20000; ++i)
                {
                    const size_t slot = random() % SlotCount;
                    // Declared outside the locked block, so both are destroyed after the slot's
                    // lock is released. If another thread has replaced the slot meanwhile, the
                    // last release happens here, without a lock.
                    IRefObject<Probe> held;
                    String text;
                    {
                        std::lock_guard<std::mutex> guard(locks[slot]);
                        held = slots[slot];
                        text = texts[slot];
                        if (random() % 4 == 0)
                        {
                            slots[slot] = IRefObject<Probe>(new Probe(&deletions));
                            ++built;
                            texts[slot] = String(static_cast<int32_t>(i));
                        }
                    }
                    text += "!";
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    // Each new Probe goes into one slot, so a defined slot stands for one living object. With
    // 40000 built and 16 slots filled, 39984 must have been deleted.
    const int stillHeld = static_cast<int>(std::count_if(
        slots.begin(), slots.end(), [](const IRefObject<Probe>& p) { return !p.isUndefined(); }));
    EXPECT_EQ(deletions + stillHeld, built);
    slots.clear();
    texts.clear();
    EXPECT_EQ(deletions, built);
}

} // namespace
} // namespace Zor::Testing
