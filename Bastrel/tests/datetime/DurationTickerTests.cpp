#include <Zor/DateTime.h>
#include <Zor/Duration.h>
#include <Zor/Ticker.h>
#include <Zor/Timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Zor::DateTimeField;
using Zor::Duration;
using Zor::Ticker;
using Zor::Timer;

TEST(DurationTest, FieldsAndLimits)
{
    const Duration span(uint64_t(90061001));
    EXPECT_EQ(span.daysFromZero(), 1u);
    EXPECT_EQ(span.hours(), 1);
    EXPECT_EQ(span.minutes(), 1);
    EXPECT_EQ(span.seconds(), 1);
    EXPECT_EQ(span.milliseconds(), 1);
    EXPECT_EQ(span.millisecondsFromDay(), 3661001u);
    EXPECT_TRUE(span.isValidDuration());

    EXPECT_TRUE(Duration().isValidDuration());
    EXPECT_EQ(Duration().millisecondsFromZero(), 0u);
    EXPECT_TRUE(Duration::s_MaxDuration.isValidDuration());
    EXPECT_EQ(Duration::s_MaxDuration.daysFromZero(), 3067670u);
    EXPECT_EQ((Duration::s_MaxDuration + Duration(uint64_t(1))).checkDuration(),
              DateTimeField::MillisecondsFromZero);

    // Built from fields: days, then the time fields in store or carry mode.
    EXPECT_EQ(Duration(2, 3, 4, 5, 6, false).millisecondsFromZero(),
              2 * 86400000ull + 3 * 3600000 + 4 * 60000 + 5006);
    EXPECT_EQ(Duration(0, 25, 0, 0, 0, true).daysFromZero(), 1u);
    EXPECT_EQ(Duration(0, 25, 0, 0, 0, false).checkDuration(), DateTimeField::Hour);
    EXPECT_EQ(Duration(1, 3600000, false).millisecondsFromZero(), 86400000ull + 3600000);
    EXPECT_EQ(Duration(3067671, 0, false).checkDuration(), DateTimeField::DaysFromZero);

    Duration edited(uint64_t(90061001));
    edited.hours(23, false).minutes(59, true);
    EXPECT_EQ(edited.millisecondsFromZero(), 86400000ull + 23 * 3600000 + 59 * 60000 + 1001);
    edited.daysFromZero(4);
    EXPECT_EQ(edited.daysFromZero(), 4u);
    EXPECT_EQ(edited.hours(), 23);
}

TEST(DurationTest, Arithmetic)
{
    EXPECT_EQ((Duration(uint64_t(5000)) - Duration(uint64_t(7000))).millisecondsFromZero(), 2000u);
    EXPECT_EQ((Duration(uint64_t(7000)) - Duration(uint64_t(5000))).millisecondsFromZero(), 2000u);
    Duration sum(uint64_t(5000));
    sum += sum;
    EXPECT_EQ(sum.millisecondsFromZero(), 10000u);
    sum -= Duration(uint64_t(20000));
    EXPECT_EQ(sum.millisecondsFromZero(), 10000u);
    Duration invalid;
    invalid.setToInvalid();
    EXPECT_FALSE((sum + invalid).isValidDuration());
    EXPECT_LT(Duration(uint64_t(1)), Duration(uint64_t(2)));
    // A copy shares until it changes.
    Duration copy = sum;
    copy.seconds(1, false);
    EXPECT_EQ(sum.millisecondsFromZero(), 10000u);
    EXPECT_EQ(copy.millisecondsFromZero(), 1000u);
}

namespace
{

// A fake tick clock; the low 32 bits are what the 32-bit counter shows.
std::atomic<uint64_t> g_nFakeNow{0};
uint64_t fakeClock()
{
    return g_nFakeNow.load();
}

class FakeClock : public ::testing::Test
{
protected:
    void SetUp() override { Ticker::setClock(&fakeClock); }
    void TearDown() override { Ticker::setClock(nullptr); }
};

} // namespace

TEST_F(FakeClock, TickerExtendsAcrossTheWrap)
{
    g_nFakeNow = 0xFFFFFFF0u;
    Ticker ticker;
    EXPECT_EQ(ticker.ticks(), 0xFFFFFFF0u);
    g_nFakeNow = 0x00000010u; // the 32-bit counter wrapped
    EXPECT_EQ(ticker.ticks(), 0x100000010u);
    // A reading 5 ms older than the last one changes nothing.
    g_nFakeNow = 0x0000000Bu;
    EXPECT_EQ(ticker.ticks(), 0x100000010u);
    // Up to 65 536 ms older is still taken as older.
    g_nFakeNow = 0x00000010u - 0x10000u;
    EXPECT_EQ(ticker.ticks(), 0x100000010u);
    // One more millisecond back is a jump forward of almost 2^32 ms.
    g_nFakeNow = 0x00000010u - 0x10001u;
    EXPECT_EQ(ticker.ticks(), 0x100000010u + 0xFFFEFFFFu);
    EXPECT_EQ(ticker.start(), 0x00000010u - 0x10001u);
}

TEST_F(FakeClock, TimerMeasuresFromItsStart)
{
    g_nFakeNow = 0x1FFFFFF00ull;
    Timer timer;
    g_nFakeNow += 0x80;
    EXPECT_EQ(timer.difference(), 0x80u);
    g_nFakeNow += 0x100; // across a wrap of the low 32 bits
    EXPECT_EQ(timer.difference(), 0x180u);
    EXPECT_EQ(timer.last_difference(), 0x180u);
    g_nFakeNow += 5;
    EXPECT_EQ(timer.last_difference(), 0x180u); // does not read the clock
    timer.start();
    EXPECT_EQ(timer.difference(), 0u);
}

TEST(TickCountTest, RealClocksAdvance)
{
    const uint64_t first = Zor::TickCount64();
    const uint64_t precise = Zor::TickCount64Precise();
    EXPECT_GT(precise, 0u);
    Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(timer.difference(), 15u);
    EXPECT_GE(Zor::TickCount64(), first + 15);
    // 100-nanosecond units: 20 ms are at least 150 000 of them.
    EXPECT_GE(Zor::TickCount64Precise() - precise, 150000u);
}
