#pragma once

#include <cstdint>

namespace Zor
{

// Stands in for the Windows clocks: the precise system file time, the tick counts and the
// performance counter.
class SystemClock
{
public:
    // The current UTC time in 100-nanosecond units since 1601-01-01 (CLOCK_REALTIME).
    static uint64_t preciseFileTime();
    // Milliseconds since boot, suspend included (CLOCK_BOOTTIME), as GetTickCount64 counts.
    static uint64_t tickCount64();
    // The raw monotonic clock (CLOCK_MONOTONIC_RAW) in 100-nanosecond units (a 10 MHz
    // counter); false when it cannot be read.
    static bool performanceCounter(uint64_t& Out_nTicks);
};

} // namespace Zor
