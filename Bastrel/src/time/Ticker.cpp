#include <Zor/Ticker.h>

#include "SystemClock.h"

#include <atomic>

namespace Zor
{

namespace
{
std::atomic<Ticker::Clock> g_pClock{nullptr};
// A reading this far behind the last one is taken as older, not as a wrap.
constexpr uint32_t LagTolerance = 0xFFFF0000u;
} // namespace

uint64_t TickCount64()
{
    return SystemClock::tickCount64();
}

uint64_t TickCount64Precise()
{
    uint64_t ticks = 0;
    return SystemClock::performanceCounter(ticks) ? ticks : 0;
}

void Ticker::setClock(Clock In_pClock)
{
    g_pClock.store(In_pClock, std::memory_order_release);
}

uint64_t Ticker::readClock()
{
    const Clock clock = g_pClock.load(std::memory_order_acquire);
    return clock ? clock() : TickCount64();
}

uint64_t Ticker::start()
{
    const uint64_t now = readClock();
    m_nTicks = now;
    m_nLastTick = static_cast<uint32_t>(now);
    return now;
}

uint64_t Ticker::ticks()
{
    return advance(static_cast<uint32_t>(readClock()));
}

uint64_t Ticker::advance(uint32_t In_nNow)
{
    // Unsigned 32-bit difference: right across the counter's wrap after about 49.7 days.
    const uint32_t difference = In_nNow - m_nLastTick;
    if (difference < LagTolerance)
    {
        m_nTicks += difference;
        m_nLastTick = In_nNow;
    }
    return m_nTicks;
}

} // namespace Zor
