/*
 * Keeps a process-wide started flag and counter in atomics; the compare-exchange in start lets one
 * caller win, so concurrent calls count once.
 */
#include "SocketStartup.h"

#include <atomic>

namespace Zor
{

namespace
{
std::atomic<bool> g_started{false};
std::atomic<unsigned> g_startCount{0};
} // namespace

bool SocketStartup::start()
{
    bool expected = false;
    if (g_started.compare_exchange_strong(expected, true))
        g_startCount.fetch_add(1);
    return true;
}

bool SocketStartup::isStarted()
{
    return g_started.load();
}

unsigned SocketStartup::startCount()
{
    return g_startCount.load();
}

} // namespace Zor
