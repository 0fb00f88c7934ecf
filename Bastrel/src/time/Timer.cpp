/*
 * Measures the ticks since start(), refreshing Ticker's count before each subtraction.
 */
#include <Zor/Timer.h>

namespace Zor
{

uint64_t Timer::start()
{
    m_nStart = Ticker::start();
    return m_nStart;
}

uint64_t Timer::difference()
{
    ticks();
    return m_nTicks - m_nStart;
}

} // namespace Zor
