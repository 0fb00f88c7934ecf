#pragma once

#include <cstdint>

namespace Zor
{

// The system's 64-bit millisecond tick count.
uint64_t TickCount64();
// The raw high-resolution counter in its own units (100 ns); 0 when it cannot be read.
uint64_t TickCount64Precise();

// Elapsed milliseconds from the 32-bit tick counter, extended to 64 bits across its wrap.
// Belongs to one thread (or its owner guards it).
struct Ticker
{
    // A clock in milliseconds; its low 32 bits stand for the 32-bit tick counter.
    using Clock = uint64_t (*)();

    // Starts at the current 64-bit tick count.
    Ticker() { start(); }
    // Restarts at the current 64-bit tick count; returns it.
    uint64_t start();
    // Reads the 32-bit counter and returns the updated running value; a reading slightly
    // older than the last one (by less than 65 536 ms) leaves the value unchanged.
    uint64_t ticks();

    // Test seam: every Ticker and Timer reads In_pClock instead of the system clock; null restores it.
    static void setClock(Clock In_pClock);
    // The clock that Tickers and Timers read now.
    static uint64_t readClock();

    // Running value in milliseconds.
    uint64_t m_nTicks;
    // Last 32-bit reading.
    uint32_t m_nLastTick;

protected:
    // Adds the 32-bit difference since the last reading to the running value.
    uint64_t advance(uint32_t In_nNow);
};

} // namespace Zor
