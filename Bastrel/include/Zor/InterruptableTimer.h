#pragma once

#include <Zor/Semaphore.h>
#include <Zor/TimeInfo.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

// Waits for a wall time; can be woken early (Break) and notices jumps of the wall clock and
// changes of the time zone's offset. The semaphore is its wake-up signal.
class InterruptableTimer : public Semaphore
{
public:
    // How a wait ended.
    enum WaitResult
    {
        // The time was reached.
        WAIT_REACHED = 0,
        // Woken by Break, or the timer was closed.
        WAIT_WOKEN = 1,
        // The clock changed.
        WAIT_CLOCK_CHANGED = 2
    };

    // A timer over a TimeInfo with this tolerance (and these clocks, the system's by default).
    explicit InterruptableTimer(int64_t In_nTolerance, TimeInfo::Clock* In_pClock = nullptr);

    // Waits until the wall time reaches In_nTarget, reading the clock at least every 10 ms.
    WaitResult Wait(uint64_t In_nTarget);
    // Wakes the waiting thread; false (after yielding) when a wake-up is pending already.
    bool Break();
    // Accepts the clock as it is now: the skip and the offset change are forgotten.
    void ResetSkip();
    // Closes the timer: a wait ends with WAIT_WOKEN, now and later.
    void Close() override;

    // The wall time read by the last Wait.
    uint64_t now() const { return m_nNow.load(); }
    // The tick count read by the last Wait.
    uint64_t tick() const { return m_nTick.load(); }
    // The skip measured by the last Wait.
    int64_t skip() const { return m_nSkip.load(); }
    // The time information underneath.
    TimeInfo& timeInfo() { return m_Info; }

private:
    void readClock();

    TimeInfo m_Info;
    std::atomic<uint64_t> m_nNow;
    std::atomic<uint64_t> m_nTick;
    std::atomic<int64_t> m_nSkip;
    std::atomic<int64_t> m_nOffsetChecked;
    std::atomic<int64_t> m_nOffsetAtReset;
    std::atomic<bool> m_bClosed;
};

} // namespace Zor
