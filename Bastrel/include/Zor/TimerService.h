#pragma once

#include <Zor/InterruptableTimer.h>
#include <Zor/Thread.h>
#include <Zor/TimeInfo.h>

#include <atomic>
#include <cstdint>
#include <list>

namespace Zor
{

class ServiceItem;

// One thread that delivers the messages of any number of timers (ServiceItems) at their time,
// shifting delay timers by a jump of the wall clock and firing date timers at once, flagged.
class TimerService : public Thread
{
public:
    // Type "TimerService", base "Thread".
    static TypeClass s_TypeClass;

    // A service reading the system's clocks (or the given ones).
    TimerService(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData = 0,
                 TimeInfo::Clock* In_pClock = nullptr);

    // Type "TimerService".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Stops the service thread and closes the object.
    void Close() override;

    // The wall time that delays set now count from.
    uint64_t GetNow();
    // Number of clock changes handled so far.
    int GetClockChanges();

protected:
    // Empties the item list (the items are not touched).
    ~TimerService() override;

    // The service loop.
    void Run() override;
    // Fires every due item; answers the next due time (all bits set when none). Lock held.
    uint64_t DoService();
    // Shifts delay timers by the measured jump and fires date timers flagged. Lock held.
    void AdjustOnTimeSkip();

private:
    friend class ServiceItem;

    void AddServiceFor(ServiceItem* In_pItem);
    void RemoveServiceFor(ServiceItem* In_pItem);
    void ClearServiceFor(ServiceItem* In_pItem);
    void SetServiceFor(ServiceItem* In_pItem, const uint64_t& In_nValue, bool In_bFromNow);
    bool AcceptServiceFor(ServiceItem* In_pItem);
    void fire(ServiceItem* In_pItem);
    void wakeUp();

    std::atomic<bool> m_bStop;
    std::atomic<bool> m_bClosed;
    std::atomic<bool> m_bWaiting;
    InterruptableTimer m_Timer;
    uint64_t m_nNextDue;
    int m_nClockChanges;
    std::list<ServiceItem*> m_Items;
};

} // namespace Zor
