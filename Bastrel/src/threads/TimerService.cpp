/*
 * Runs a thread that delivers timed items when their due time comes. The loop in Run handles a
 * clock jump, fires what is due and then sleeps until the earliest due time left. Callers add,
 * arm, clear or remove items under the thread's lock; arming and clearing also interrupt the
 * sleep, so that the loop computes it anew. An item is delivered once per arming, and a due time
 * of 0 means it is not armed.
 */
#include <Zor/TimerService.h>

#include <Zor/LockGuard.h>
#include <Zor/ServiceItem.h>

#include "library/LoadOrder.h"
#include "PlatformClock.h"

#include <algorithm>

namespace Zor
{

TypeClass TimerService::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_THREAD_TYPES){"TimerService",
                                                                          &Thread::s_TypeClass, nullptr, 0};

namespace
{
constexpr uint64_t NothingDue = ~0ULL;
// Tolerance of the service's clock: smaller differences are drift, larger ones jumps.
constexpr int64_t ClockTolerance = 10000;
} // namespace

TimerService::TimerService(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData,
                           TimeInfo::Clock* In_pClock)
    : Thread(In_Relations, In_sName, In_nUserData, 8), m_bStop(true), m_bClosed(false), m_bWaiting(false),
      m_Timer(ClockTolerance, In_pClock), m_nNextDue(NothingDue), m_nClockChanges(0)
{
}

TimerService::~TimerService()
{
    m_Items.clear();
}

uint64_t TimerService::GetNow()
{
    return m_Timer.timeInfo().frameTime();
}

int TimerService::GetClockChanges()
{
    LockGuard guard(GetLock());
    return m_nClockChanges;
}

void TimerService::Run()
{
    m_bStop = false;
    InterruptableTimer::WaitResult result = InterruptableTimer::WAIT_WOKEN;
    while (!m_bClosed.load())
    {
        uint64_t next;
        {
            LockGuard guard(GetLock());
            // Has to come before DoService, which would otherwise compare due times of the old
            // clock with the new one.
            if (result == InterruptableTimer::WAIT_CLOCK_CHANGED)
                AdjustOnTimeSkip();
            next = DoService();
            // Set while the lock is still held: whoever arms an item after this pass sees the flag
            // and breaks the wait, so an earlier due time is not slept through.
            m_bWaiting = true;
        }
        result = m_Timer.Wait(next);
        m_bWaiting = false;
        if (m_bStop.load())
            break;
    }
}

// Disarms the item and counts the delivery as pending before handing it over. The item's stream
// goes before its processor; with neither, the count is taken back.
void TimerService::fire(ServiceItem* In_pItem)
{
    ++In_pItem->m_nPending;
    In_pItem->m_nDueTime = 0;
    if (!In_pItem->m_pStream.isNull())
        In_pItem->m_pStream->write(In_pItem);
    else if (SyncObject* owner = In_pItem->Message::GetProcessor())
        owner->SendToInputStream(In_pItem, true);
    else
        --In_pItem->m_nPending;
}

// With now at 1000 and due times 900, 1000 and 1400, the first two fire and 1400 is returned.
// NothingDue is the largest value, so a real due time replaces it in the minimum.
uint64_t TimerService::DoService()
{
    uint64_t next = NothingDue;
    const uint64_t now = m_Timer.now();
    for (auto it = m_Items.begin(); it != m_Items.end();)
    {
        // Advanced first: a delivery may end with the item leaving the list.
        ServiceItem* item = *it++;
        // An item released meanwhile is being destroyed and waits for this lock to leave the list.
        if (item->m_nDueTime == 0 || item->getUseCount() <= 0)
            continue;
        if (item->m_nDueTime > now)
        {
            next = std::min(next, item->m_nDueTime);
            continue;
        }
        // Saved before fire clears the due time; SetServiceFor counts a period from it.
        item->m_nLastDueTime = item->m_nDueTime;
        fire(item);
    }
    m_nNextDue = next;
    return next;
}

void TimerService::AdjustOnTimeSkip()
{
    ++m_nClockChanges;
    const int64_t skip = m_Timer.skip();
    for (auto it = m_Items.begin(); it != m_Items.end();)
    {
        ServiceItem* item = *it++;
        if (item->getUseCount() <= 0)
            continue;
        if (item->m_bDateTime)
        {
            if (item->m_nDueTime == 0)
                continue;
            item->m_nGeneration = m_nClockChanges;
            item->m_bNeedsAdjusting = true;
            fire(item);
            continue;
        }
        // Delay timers keep their remaining delay; a periodic timer's base moves with them.
        if (item->m_nDueTime != 0)
        {
            item->m_nGeneration = m_nClockChanges;
            // A backward skip works too: the unsigned sum wraps, so 5000 with a skip of -2000
            // becomes 3000.
            item->m_nDueTime += skip;
        }
        if (item->m_nLastDueTime != 0)
            item->m_nLastDueTime += skip;
    }
    m_Timer.ResetSkip();
}

void TimerService::AddServiceFor(ServiceItem* In_pItem)
{
    LockGuard guard(GetLock());
    if (std::find(m_Items.begin(), m_Items.end(), In_pItem) == m_Items.end())
        m_Items.push_back(In_pItem);
    In_pItem->m_nGeneration = m_nClockChanges;
}

void TimerService::RemoveServiceFor(ServiceItem* In_pItem)
{
    LockGuard guard(GetLock());
    m_Items.remove(In_pItem);
}

void TimerService::ClearServiceFor(ServiceItem* In_pItem)
{
    LockGuard guard(GetLock());
    In_pItem->m_nDueTime = 0;
    In_pItem->m_nToDrop = In_pItem->m_nPending;
    wakeUp();
}

bool TimerService::AcceptServiceFor(ServiceItem* In_pItem)
{
    LockGuard guard(GetLock());
    return std::find(m_Items.begin(), m_Items.end(), In_pItem) != m_Items.end();
}

void TimerService::wakeUp()
{
    // A failed Break means a wake-up is pending already: the thread recomputes once the lock is free.
    if (m_bWaiting.load() && !m_bStop.load())
        m_Timer.Break();
}

void TimerService::SetServiceFor(ServiceItem* In_pItem, const uint64_t& In_nValue, bool In_bFromNow)
{
    LockGuard guard(GetLock());
    if (!AcceptServiceFor(In_pItem) || In_pItem->m_pMessage.isNull())
        return;
    if (!In_pItem->m_pMessage->GetCreator())
        In_pItem->m_pMessage->SetCreator(this);
    In_pItem->m_nToDrop = In_pItem->m_nPending;
    // May come before the new due time is stored, because the woken thread needs the lock held
    // here to read it.
    wakeUp();
    In_pItem->m_nGeneration = m_nClockChanges;
    // Counted in the frame of the last synchronisation, which a pending jump has not moved yet.
    const uint64_t base = In_bFromNow ? GetNow() : In_pItem->m_nLastDueTime;
    // A period counted from the last due time does not drift: 1000 plus 250 gives 1250 even if the
    // delivery ran at 1007. The minimum of 1 keeps a sum of 0 from reading as not armed.
    In_pItem->m_nDueTime = std::max<uint64_t>(base + In_nValue, 1);
}

void TimerService::Close()
{
    if (m_bClosed.exchange(true))
        return;
    m_bStop = true;
    // Tries for about a second at most, 100 times 10 ms, and ends early once Break succeeds or the
    // thread has left its wait.
    for (int attempt = 0; attempt < 100 && m_bWaiting.load(); ++attempt)
    {
        if (m_Timer.Break())
            break;
        Platform::PlatformClock::sleep(10);
    }
    m_Timer.Close();
    Thread::Close();
}

} // namespace Zor
