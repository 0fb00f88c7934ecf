#pragma once

#include <Zor/Semaphore.h>

#include <cstdint>

namespace Zor
{

// Follows the wall clock through the monotonic tick count and measures jumps of the wall clock:
// drift within the tolerance is absorbed on every update, a jump beyond it is reported as skip.
class TimeInfo
{
public:
    // The clocks a TimeInfo reads; the system's by default, a test's own where given.
    class Clock
    {
    public:
        // Destroys the clock.
        virtual ~Clock() = default;
        // The wall clock: UTC milliseconds since 1601-01-01.
        virtual uint64_t wallTime() = 0;
        // The 32-bit millisecond tick count (wraps after 49.7 days).
        virtual uint32_t tickCount() = 0;
        // The time zone's offset from UTC in milliseconds.
        virtual int64_t utcOffset() = 0;

        // The system's clocks.
        static Clock& system();
    };

    // Base time and now from the wall clock, tick and base tick from the tick count, skip 0.
    explicit TimeInfo(int64_t In_nTolerance = 10000, Clock* In_pClock = nullptr);

    // Updates, then answers tick, now and skip.
    void gettickinfo(uint64_t& Out_nTick, uint64_t& Out_nTime, int64_t& Out_nSkip);
    // Updates, then answers now, or 0 while a skip is pending.
    uint64_t gettime64();
    // Updates, then answers the wall time of the frame of the last synchronisation (base time plus
    // the ticks since): the time a jump not yet accepted has not moved.
    uint64_t frameTime();
    // Accepts a jump: base time = now, base tick = tick.
    void adjustskip();
    // Sets the tolerance.
    void settolerance(int64_t In_nTolerance);
    // The clocks read.
    Clock& clock() const { return *m_pClock; }

protected:
    friend class InterruptableTimer;

    // Reads the clocks and measures the skip; the caller holds the lock.
    void updatetick();

    Semaphore m_Lock;
    uint64_t m_nBaseTick;
    uint64_t m_nBaseTime;
    uint64_t m_nTick;
    uint64_t m_nNow;
    int64_t m_nSkip;
    int64_t m_nTolerance;
    uint32_t m_nLastRawTick;
    Clock* m_pClock;
};

} // namespace Zor
