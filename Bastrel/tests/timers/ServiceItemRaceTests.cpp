#include <Zor/MessageIds.h>
#include <Zor/MessageQueue.h>
#include <Zor/Processor.h>
#include <Zor/ServiceItem.h>
#include <Zor/TimerService.h>

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

// Provides a timer service on the real clock and counts the timer messages it processes.
class RaceRoot : public Processor<MessageQueue, Receiver>
{
public:
    RaceRoot() : Processor(RelationParam(), "raceRoot")
    {
        m_pTimer = new TimerService(RelationParam(this), "RaceTimer", 0, nullptr);
    }

    TimerService* GetTimer() override { return m_pTimer; }

    bool Process(Message* In_pMessage) override
    {
        if (In_pMessage->GetType() < ZOR_FIRST_USER_MESSAGE)
            return Receiver::Process(In_pMessage);
        ++m_nDelivered;
        return true;
    }

    TimerService* m_pTimer;
    std::atomic<int> m_nDelivered{0};
};

// Items that fall due at once are removed by another thread while the owner's thread is
// processing their deliveries: the delivery must read what the removal changes under the timer
// service's lock (the thread sanitizer preset reports the race otherwise).
TEST(ServiceItemRace, RemovingItemsWhileTheirDeliveriesAreProcessed)
{
    AutoPointer<RaceRoot> root(new RaceRoot());
    ASSERT_TRUE(root->Begin());
    ASSERT_TRUE(root->m_pTimer->Begin());
    ASSERT_TRUE(
        Testing::waitUntil([&] { return root->m_pTimer->IsState(SyncObject::STATE_RUNNING); }, 10000));

    constexpr int Rounds = 300;
    constexpr int Batch = 8;
    for (int round = 0; round < Rounds; ++round)
    {
        std::vector<AutoPointer<ServiceItem>> items;
        for (int i = 0; i < Batch; ++i)
        {
            items.emplace_back(new ServiceItem(root.ptr()));
            items.back()->SetService(0x8400 + i, 0u, 0, true);
        }
        // Wait until the service has sent at least one of them, then remove them all while the
        // owner's thread works through its queue.
        ASSERT_TRUE(Testing::waitUntil(
            [&]
            {
                for (const AutoPointer<ServiceItem>& item : items)
                    if (item->GetDueTime() == 0)
                        return true;
                return false;
            },
            10000));
        for (AutoPointer<ServiceItem>& item : items)
        {
            item->RemoveService();
            EXPECT_EQ(item->GetService(), nullptr);
            EXPECT_EQ(item->GetMessage(), nullptr);
        }
    }
    // Every item fired at most once.
    EXPECT_LE(root->m_nDelivered.load(), Rounds * Batch);
    EXPECT_TRUE(root->Exit(100, 10000));
    EXPECT_TRUE(root->Join(10000));
    root->release();
}

} // namespace
} // namespace Zor
