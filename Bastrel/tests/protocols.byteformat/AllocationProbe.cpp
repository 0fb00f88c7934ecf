/*
 * Replaces the program's global new and delete with malloc and free, and keeps the largest and the
 * summed request size in two atomics that AllocationProbe resets and reads.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<size_t> g_nLargest{0};
std::atomic<size_t> g_nTotal{0};

void* allocate(size_t In_nSize)
{
    size_t largest = g_nLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once another thread has stored a value
    // at least as big.
    while (In_nSize > largest &&
           !g_nLargest.compare_exchange_weak(largest, In_nSize, std::memory_order_relaxed))
    {
    }
    g_nTotal.fetch_add(In_nSize, std::memory_order_relaxed);
    // Zero bytes become one, because malloc(0) may return null and that would look like a failure.
    void* memory = std::malloc(In_nSize ? In_nSize : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
} // namespace

void* operator new(size_t In_nSize)
{
    return allocate(In_nSize);
}

void* operator new[](size_t In_nSize)
{
    return allocate(In_nSize);
}

void operator delete(void* In_pMemory) noexcept
{
    std::free(In_pMemory);
}

void operator delete[](void* In_pMemory) noexcept
{
    std::free(In_pMemory);
}

void operator delete(void* In_pMemory, size_t) noexcept
{
    std::free(In_pMemory);
}

void operator delete[](void* In_pMemory, size_t) noexcept
{
    std::free(In_pMemory);
}

namespace Zor::Testing
{

void AllocationProbe::reset()
{
    g_nLargest = 0;
    g_nTotal = 0;
}

size_t AllocationProbe::largest()
{
    return g_nLargest.load();
}

size_t AllocationProbe::total()
{
    return g_nTotal.load();
}

} // namespace Zor::Testing
