/*
 * Compares a wall clock with a tick counter to notice when the wall time jumps. A base pair of
 * time and tick marks the last point of agreement, and m_nSkip is how far the two have since moved
 * apart. updatetick() takes no lock itself, so its callers hold m_Lock.
 */
#include <Zor/TimeInfo.h>

#include <Zor/DateTime.h>
#include <Zor/LockGuard.h>

#include "PlatformClock.h"

namespace Zor
{

namespace
{

class SystemTimeClock : public TimeInfo::Clock
{
public:
    uint64_t wallTime() override { return Time64(); }
    uint32_t tickCount() override { return Platform::PlatformClock::tickCount(); }
    int64_t utcOffset() override { return UTCOffset(); }
};

// A tick count that seems to run backwards by less than this is ignored (not taken as a wrap).
constexpr uint32_t BackwardsLimit = 4294901760u; // 2^32 - 65536

} // namespace

TimeInfo::Clock& TimeInfo::Clock::system()
{
    // Built on first use, so objects constructed during static initialisation can use it too.
    static SystemTimeClock s_Clock;
    return s_Clock;
}

TimeInfo::TimeInfo(int64_t In_nTolerance, Clock* In_pClock)
    : m_nSkip(0), m_nTolerance(In_nTolerance), m_pClock(In_pClock ? In_pClock : &Clock::system())
{
    m_nBaseTime = m_nNow = m_pClock->wallTime();
    m_nLastRawTick = m_pClock->tickCount();
    m_nBaseTick = m_nTick = m_nLastRawTick;
}

void TimeInfo::updatetick()
{
    m_nNow = m_pClock->wallTime();
    const uint32_t raw = m_pClock->tickCount();
    // Unsigned subtraction survives the wrap: 5 after 4294967290 gives 11. A step back from 100 to
    // 90 gives 4294967286, which is over the limit and ignored.
    const uint32_t delta = raw - m_nLastRawTick;
    if (delta < BackwardsLimit)
    {
        m_nLastRawTick = raw;
        m_nTick += delta;
    }
    m_nSkip = static_cast<int64_t>(m_nNow - m_nBaseTime) - static_cast<int64_t>(m_nTick - m_nBaseTick);
    if (m_nSkip >= -m_nTolerance && m_nSkip <= m_nTolerance)
    {
        // A small drift is absorbed by moving the base, so it cannot add up over many calls.
        m_nBaseTime = m_nNow;
        m_nBaseTick = m_nTick;
        m_nSkip = 0;
    }
}

void TimeInfo::gettickinfo(uint64_t& Out_nTick, uint64_t& Out_nTime, int64_t& Out_nSkip)
{
    LockGuard guard(m_Lock);
    updatetick();
    Out_nTick = m_nTick;
    Out_nTime = m_nNow;
    Out_nSkip = m_nSkip;
}

uint64_t TimeInfo::gettime64()
{
    LockGuard guard(m_Lock);
    updatetick();
    // Zero signals a jump beyond the tolerance that adjustskip() has not yet accepted.
    return m_nSkip != 0 ? 0 : m_nNow;
}

uint64_t TimeInfo::frameTime()
{
    LockGuard guard(m_Lock);
    updatetick();
    // Follows the ticks from the base, so a wall clock jump stays out until the base moves.
    return m_nBaseTime + (m_nTick - m_nBaseTick);
}

void TimeInfo::adjustskip()
{
    LockGuard guard(m_Lock);
    m_nBaseTime = m_nNow;
    m_nBaseTick = m_nTick;
    m_nSkip = 0;
}

void TimeInfo::settolerance(int64_t In_nTolerance)
{
    LockGuard guard(m_Lock);
    m_nTolerance = In_nTolerance;
}

} // namespace Zor
