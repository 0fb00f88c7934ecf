#include <Zor/DateTime.h>
#include <Zor/Duration.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageQueue.h>
#include <Zor/Processor.h>
#include <Zor/ServiceItem.h>
#include <Zor/TimerService.h>

#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

// Deliveries are waited for step by step: poll more often than the default.
template <class F>
bool waitUntil(F In_Condition, int In_nMilliseconds = ZorTest::s_nWaitLimitMs)
{
    return Testing::waitUntil(In_Condition, In_nMilliseconds, 2);
}

// A clock the test moves: wall time and tick count together (time passes), or the wall time or
// the zone's offset alone (the clock is changed).
class FakeClock : public TimeInfo::Clock
{
public:
    uint64_t wallTime() override { return m_nWall.load(); }
    uint32_t tickCount() override
    {
        // Only the service's own thread reads the tick count apart from the test's (setting a
        // timer): the count of its reads tells when it has looked at the clock again.
        if (std::this_thread::get_id() != m_Owner)
            ++m_nServiceReads;
        return m_nTick.load();
    }
    int64_t utcOffset() override { return m_nOffset.load(); }

    void pass(uint32_t In_nMilliseconds)
    {
        m_nTick += In_nMilliseconds;
        m_nWall += In_nMilliseconds;
    }
    void jump(int64_t In_nMilliseconds) { m_nWall += static_cast<uint64_t>(In_nMilliseconds); }

    // 2024-05-17 10:20:30 UTC in milliseconds since 1601.
    std::atomic<uint64_t> m_nWall{13360414830000ULL};
    std::atomic<uint32_t> m_nTick{4294960000u}; // wraps during the tests
    std::atomic<int64_t> m_nOffset{-3600000};
    std::atomic<uint64_t> m_nServiceReads{0};
    const std::thread::id m_Owner = std::this_thread::get_id();
};

struct Delivery
{
    uint32_t nId;
    uint64_t nWall;
};

// The tree's root: provides the timer service and records the application messages it gets.
class TimerRoot : public Processor<MessageQueue, Receiver>
{
public:
    TimerRoot(FakeClock* In_pClock) : Processor(RelationParam(), "root")
    {
        m_pTimer = new TimerService(RelationParam(this), "Timer", 0, In_pClock);
        m_pClock = In_pClock;
    }

    TimerService* GetTimer() override { return m_pTimer; }

    bool Process(Message* In_pMessage) override
    {
        if (In_pMessage->GetType() < ZOR_FIRST_USER_MESSAGE)
            return Receiver::Process(In_pMessage);
        if (In_pMessage->GetType() == s_nMark)
        {
            ++m_nMarks;
            return true;
        }
        if (In_pMessage->GetType() == 0x8100)
            waitUntil([this] { return m_bUnblock.load(); });
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Seen.push_back({In_pMessage->GetType(), m_pClock ? m_pClock->wallTime() : 0});
        if (m_pPeriodic && In_pMessage->GetType() == 0x8200)
        {
            m_PeriodicDue.push_back(m_pPeriodic->GetLastDueTime());
            m_pPeriodic->SetService(static_cast<uint64_t>(1000), false);
        }
        return true;
    }

    std::vector<Delivery> seen()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Seen;
    }
    size_t count(uint32_t In_nId)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        size_t hits = 0;
        for (const Delivery& delivery : m_Seen)
            hits += delivery.nId == In_nId;
        return hits;
    }

    // A message the tests queue behind the deliveries, to know when those are processed.
    static constexpr uint32_t s_nMark = 0x8FFF;
    std::atomic<int> m_nMarks{0};
    TimerService* m_pTimer;
    FakeClock* m_pClock;
    std::atomic<bool> m_bUnblock{false};
    ServiceItem* m_pPeriodic = nullptr;
    std::vector<uint64_t> m_PeriodicDue;

private:
    std::mutex m_Mutex;
    std::vector<Delivery> m_Seen;
};

class TimerServiceTest : public Testing::LeakCheckedTest
{
protected:
    void SetUp() override
    {
        // The shared logger of synchronised objects lives in the registry from its first use on.
        LogObject::getLogObject("SyncObject");
        LeakCheckedTest::SetUp();
        m_pRoot = new TimerRoot(&m_Clock);
        m_Root = m_pRoot;
        ASSERT_TRUE(m_pRoot->Begin());
        ASSERT_TRUE(m_pRoot->m_pTimer->Begin());
        ASSERT_TRUE(waitUntil([this] { return m_pRoot->m_pTimer->IsState(SyncObject::STATE_RUNNING); }));
    }

    void TearDown() override
    {
        for (AutoPointer<ServiceItem>& item : m_Items)
            item->RemoveService();
        m_Items.clear();
        m_pRoot->m_pPeriodic = nullptr;
        EXPECT_TRUE(m_pRoot->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(m_pRoot->Join(ZorTest::s_nWaitLimitMs));
        m_pRoot->release();
        m_Root.clear();
        LeakCheckedTest::TearDown();
    }

    ServiceItem* newItem()
    {
        m_Items.emplace_back(new ServiceItem(m_pRoot));
        return m_Items.back().ptr();
    }

    // Lets the fake time pass in steps; after each step the service has fired what fell due.
    void pass(uint32_t In_nMilliseconds, uint32_t In_nStep = 50)
    {
        for (uint32_t done = 0; done < In_nMilliseconds; done += In_nStep)
        {
            const uint64_t reads = m_Clock.m_nServiceReads.load();
            m_Clock.pass(std::min(In_nStep, In_nMilliseconds - done));
            // The second read after the step saw the new time, the third comes after the service
            // fired what that time made due.
            ASSERT_TRUE(waitUntil([&] { return m_Clock.m_nServiceReads.load() >= reads + 3; }))
                << "the timer service stopped reading the clock";
        }
    }

    // Returns once the root has processed every delivery the service has fired so far.
    void settle()
    {
        const int marks = m_pRoot->m_nMarks.load();
        m_pRoot->SendToInputStream(new Message(TimerRoot::s_nMark, nullptr, nullptr), true);
        ASSERT_TRUE(waitUntil([&] { return m_pRoot->m_nMarks.load() == marks + 1; }));
    }

    FakeClock m_Clock;
    TimerRoot* m_pRoot = nullptr;
    AutoPointer<TimerRoot> m_Root;
    std::vector<AutoPointer<ServiceItem>> m_Items;
};

TEST_F(TimerServiceTest, DelayedAndDatedMessagesFireInTheOrderOfTheirTimes)
{
    const uint64_t start = m_Clock.wallTime();
    newItem()->SetService(0x8001, 300u, 1, true);
    newItem()->SetService(0x8002, Duration(100), 2, true);
    newItem()->SetService(DateTime(start + 200), 0x8003, 3);
    newItem()->SetService(0x8004, 400u, 4, true);
    pass(450);
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->seen().size() == 4; }));
    const std::vector<Delivery> seen = m_pRoot->seen();
    const uint32_t expected[] = {0x8002, 0x8003, 0x8001, 0x8004};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(seen[i].nId, expected[i]) << i;
        EXPECT_GE(seen[i].nWall, start + 100 * (i + 1)) << "never early";
    }
    EXPECT_TRUE(m_Items[2]->isDateTime());
    EXPECT_FALSE(m_Items[2]->needsAdjusting());
}

TEST_F(TimerServiceTest, ClockSetBackKeepsTheRemainingDelay)
{
    ServiceItem* item = newItem();
    item->SetService(0x8010, 5000u, 0, true);
    pass(2000, 500);
    m_Clock.jump(-3600000);
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->m_pTimer->GetClockChanges() == 1; }));
    pass(2900, 500);
    settle();
    EXPECT_EQ(m_pRoot->count(0x8010), 0u) << "fired early";
    pass(100);
    EXPECT_TRUE(waitUntil([this] { return m_pRoot->count(0x8010) == 1; }));
    EXPECT_FALSE(item->needsAdjusting());
}

TEST_F(TimerServiceTest, DateTimerFiresAtOnceAndFlaggedWhenTheClockJumpsForward)
{
    ServiceItem* item = newItem();
    item->SetService(DateTime(m_Clock.wallTime() + 600000), 0x8020, 0);
    pass(100);
    settle();
    EXPECT_EQ(m_pRoot->count(0x8020), 0u);
    m_Clock.jump(3600000);
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->count(0x8020) == 1; }));
    EXPECT_TRUE(item->needsAdjusting());
}

TEST_F(TimerServiceTest, AJumpWithinTheToleranceIsAbsorbed)
{
    ServiceItem* date = newItem();
    date->SetService(DateTime(m_Clock.wallTime() + 60000), 0x8030, 0);
    newItem()->SetService(0x8031, 5000u, 0, true);
    m_Clock.jump(8000);
    // Nothing is adjusted: the delay timer, counted in wall time, is simply due now.
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->count(0x8031) == 1; }));
    EXPECT_EQ(m_pRoot->m_pTimer->GetClockChanges(), 0);
    EXPECT_EQ(m_pRoot->count(0x8030), 0u);
    EXPECT_FALSE(date->needsAdjusting());
}

TEST_F(TimerServiceTest, AnOffsetChangeFiresDateTimersFlaggedAndKeepsDelays)
{
    ServiceItem* date = newItem();
    date->SetService(DateTime(m_Clock.wallTime() + 60000), 0x8040, 0);
    newItem()->SetService(0x8041, 5000u, 0, true);
    m_Clock.m_nOffset += 3600000;
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->count(0x8040) == 1; }));
    EXPECT_TRUE(date->needsAdjusting());
    EXPECT_EQ(m_pRoot->m_pTimer->GetClockChanges(), 1);
    pass(4900, 500);
    settle();
    EXPECT_EQ(m_pRoot->count(0x8041), 0u);
    pass(100);
    EXPECT_TRUE(waitUntil([this] { return m_pRoot->count(0x8041) == 1; }));
}

TEST_F(TimerServiceTest, SettingAgainBeforeTheDeliveryWasProcessedDropsTheFirstDelivery)
{
    // The root is kept busy, so deliveries wait in its queue.
    m_pRoot->SendToInputStream(new Message(0x8100, nullptr, nullptr), true);
    ServiceItem* item = newItem();
    item->SetService(0x8050, 100u, 0, true);
    pass(100);
    ASSERT_TRUE(waitUntil([item] { return item->GetDueTime() == 0; })) << "first delivery sent";
    item->SetService(static_cast<uint32_t>(100), true);
    pass(100);
    ASSERT_TRUE(waitUntil([item] { return item->GetDueTime() == 0; })) << "second delivery sent";
    // A message queued behind both deliveries: once it is processed, so are they.
    m_pRoot->SendToInputStream(new Message(0x8051, nullptr, nullptr), true);
    m_pRoot->m_bUnblock = true;
    ASSERT_TRUE(waitUntil([this] { return m_pRoot->count(0x8051) == 1; }));
    EXPECT_EQ(m_pRoot->count(0x8050), 1u);
}

TEST_F(TimerServiceTest, PeriodicTimerKeepsTheStepsOfItsFirstDueTime)
{
    ServiceItem* item = newItem();
    m_pRoot->m_pPeriodic = item;
    const uint64_t start = m_Clock.wallTime();
    item->SetService(0x8200, 1000u, 0, true);
    const uint32_t steps[] = {1300, 900, 1000};
    for (uint32_t step : steps)
    {
        const size_t before = m_pRoot->count(0x8200);
        m_Clock.pass(step);
        ASSERT_TRUE(waitUntil([&] { return m_pRoot->count(0x8200) == before + 1; }));
    }
    m_pRoot->m_pPeriodic = nullptr;
    ASSERT_EQ(m_pRoot->m_PeriodicDue.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_pRoot->m_PeriodicDue[i], start + 1000 * (i + 1)) << "not the processing time " << i;
}

TEST(TimerServiceSystemClock, ADelayFiresOnTheRealClock)
{
    AutoPointer<TimerRoot> root(new TimerRoot(nullptr));
    root->Begin();
    root->m_pTimer->Begin();
    AutoPointer<ServiceItem> item(new ServiceItem(root.ptr()));
    const auto start = std::chrono::steady_clock::now();
    item->SetService(0x8300, 50u, 0, true);
    EXPECT_TRUE(waitUntil([&] { return root->count(0x8300) == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    item->RemoveService();
    item.clear();
    EXPECT_TRUE(root->Exit(100, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(root->Join(ZorTest::s_nWaitLimitMs));
    root->release();
}

} // namespace
} // namespace Zor
