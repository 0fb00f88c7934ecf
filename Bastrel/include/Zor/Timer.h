#pragma once

#include <Zor/Ticker.h>

#include <cstdint>

namespace Zor
{

// Measures milliseconds elapsed since its start from the 32-bit tick counter (see Ticker).
struct Timer : public Ticker
{
    // Starts at the current 64-bit tick count.
    Timer() { start(); }
    // Restarts the interval at the current 64-bit tick count; returns it.
    uint64_t start();
    // Reads the counter and returns the milliseconds since the start; does not restart.
    uint64_t difference();
    // The milliseconds since the start as of the last reading, without reading the counter.
    uint64_t last_difference() const { return m_nTicks - m_nStart; }

    // Running value at the start.
    uint64_t m_nStart;
};

} // namespace Zor
