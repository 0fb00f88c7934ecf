/*
 * Waits for a clock time in short steps, and ends early when woken, closed, or when the clock or
 * its UTC offset changes. readClock() copies the figures from m_Info under its lock, and Wait()
 * decides from these copies. ResetSkip() takes the present time and offset as the new base after a
 * change.
 */
#include <Zor/InterruptableTimer.h>

#include <Zor/LockGuard.h>

#include "PlatformClock.h"

namespace Zor
{

InterruptableTimer::InterruptableTimer(int64_t In_nTolerance, TimeInfo::Clock* In_pClock)
    : m_Info(In_nTolerance, In_pClock), m_nNow(0), m_nTick(0), m_nSkip(0), m_bClosed(false)
{
    const int64_t offset = m_Info.clock().utcOffset();
    m_nOffsetChecked = offset;
    m_nOffsetAtReset = offset;
    readClock();
    // The wake-up starts unsignalled.
    Lock();
}

void InterruptableTimer::readClock()
{
    LockGuard guard(m_Info.m_Lock);
    m_Info.updatetick();
    m_nNow = m_Info.m_nNow;
    m_nTick = m_Info.m_nTick;
    m_nSkip = m_Info.m_nSkip;
}

InterruptableTimer::WaitResult InterruptableTimer::Wait(uint64_t In_nTarget)
{
    for (;;)
    {
        readClock();
        const int64_t offset = m_Info.clock().utcOffset();
        m_nOffsetChecked = offset;
        // Tested before the target, so a time reached only through a clock jump is reported as a
        // change.
        if (offset != m_nOffsetAtReset.load() || m_nSkip.load() != 0)
            return WAIT_CLOCK_CHANGED;
        const uint64_t now = m_nNow.load();
        if (now >= In_nTarget)
            return WAIT_REACHED;
        if (m_bClosed.load())
            return WAIT_WOKEN;
        // The clock is read at least every 10 ms, so a change is noticed quickly.
        const uint64_t left = In_nTarget - now;
        // With 3 left it waits 3, with 5000 it waits 10 and loops. The cap also keeps the value
        // within 32 bits.
        if (Lock(static_cast<uint32_t>(left < 10 ? left : 10)) || m_bClosed.load())
            return WAIT_WOKEN;
    }
}

bool InterruptableTimer::Break()
{
    if (Unlock())
        return true;
    Platform::PlatformClock::sleep(0);
    return false;
}

void InterruptableTimer::ResetSkip()
{
    {
        LockGuard guard(m_Info.m_Lock);
        m_Info.m_nBaseTime = m_Info.m_nNow;
        m_Info.m_nBaseTick = m_Info.m_nTick;
        m_Info.m_nSkip = 0;
    }
    m_nSkip = 0;
    m_nOffsetAtReset = m_Info.clock().utcOffset();
}

void InterruptableTimer::Close()
{
    // Set before the semaphore closes, so a waiter released by that finds the flag already set.
    m_bClosed = true;
    Semaphore::Close();
}

} // namespace Zor
