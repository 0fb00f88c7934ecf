#pragma once

#include <cstdint>

namespace Zor::Platform
{

// The system clocks as the library reads them.
class PlatformClock
{
public:
    // Milliseconds of the monotonic clock, as a 32-bit count that wraps (the Windows tick count).
    static uint32_t tickCount();
    // Milliseconds of the monotonic clock, 64 bits.
    static uint64_t tickCount64();
    // The wall clock: UTC milliseconds since 1601-01-01.
    static uint64_t wallTime();
    // The local time zone's offset from UTC now, in milliseconds (east positive).
    static int64_t utcOffset();
    // Sleeps at least In_nMilliseconds (0 yields the processor).
    static void sleep(uint32_t In_nMilliseconds);
};

} // namespace Zor::Platform
