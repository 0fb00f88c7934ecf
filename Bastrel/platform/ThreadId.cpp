#include "ThreadId.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// Bumped in the child after fork: the forking thread's cached id belongs to the parent.
std::atomic<uint32_t> g_nForkGeneration{1};

void onForkChild()
{
    g_nForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

const int g_nAtForkRegistered = pthread_atfork(nullptr, nullptr, onForkChild);
} // namespace

uint32_t ThreadId::current()
{
    static thread_local uint32_t t_nId = 0;
    static thread_local uint32_t t_nGeneration = 0;
    (void)g_nAtForkRegistered;
    const uint32_t generation = g_nForkGeneration.load(std::memory_order_relaxed);
    if (t_nGeneration != generation)
    {
        t_nId = static_cast<uint32_t>(gettid());
        t_nGeneration = generation;
    }
    return t_nId;
}

} // namespace Zor
