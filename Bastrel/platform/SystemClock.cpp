#include "SystemClock.h"

#include <ctime>

namespace Zor
{

namespace
{
// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t FileTimeToUnixSeconds = 11644473600ull;
} // namespace

uint64_t SystemClock::preciseFileTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A clock set before 1601 cannot be shown as a file time; it reads as the epoch.
    const int64_t seconds = int64_t(now.tv_sec) + int64_t(FileTimeToUnixSeconds);
    if (seconds < 0)
        return 0;
    return uint64_t(seconds) * 10000000ull + uint64_t(now.tv_nsec) / 100;
}

uint64_t SystemClock::tickCount64()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000ull + uint64_t(now.tv_nsec) / 1000000;
}

bool SystemClock::performanceCounter(uint64_t& Out_nTicks)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
        return false;
    Out_nTicks = uint64_t(now.tv_sec) * 10000000ull + uint64_t(now.tv_nsec) / 100;
    return true;
}

} // namespace Zor
