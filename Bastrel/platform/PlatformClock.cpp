/*
 * Converts the kernel's monotonic and real-time clocks to milliseconds and provides a sleep that
 * signals do not cut short.
 */
#include "PlatformClock.h"

#include <ctime>
#include <sched.h>

namespace Zor::Platform
{

namespace
{
// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t UnixEpochMs = 11644473600000ULL;
} // namespace

uint32_t PlatformClock::tickCount()
{
    // Keeps the low 32 bits, which wrap after 2^32 ms, about 49.7 days; unsigned subtraction still
    // gives correct shorter intervals.
    return static_cast<uint32_t>(tickCount64());
}

uint64_t PlatformClock::tickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint64_t PlatformClock::wallTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixEpochMs + static_cast<uint64_t>(ts.tv_sec) * 1000 +
           static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

int64_t PlatformClock::utcOffset()
{
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds and includes daylight saving: two hours east gives 7200000.
    return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

void PlatformClock::sleep(uint32_t In_nMilliseconds)
{
    if (In_nMilliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = In_nMilliseconds / 1000;
    ts.tv_nsec = static_cast<long>(In_nMilliseconds % 1000) * 1000000;
    // An interrupted nanosleep writes the remaining time back into ts, so each repeat sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

} // namespace Zor::Platform
