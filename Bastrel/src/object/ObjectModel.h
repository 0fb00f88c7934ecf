#pragma once

#include <Zor/RecursiveLock.h>

#include <atomic>
#include <cstdint>

namespace Zor
{
class ObjectData;
}

// Process-wide state of the object model, private to the library (hidden: direct calls, no PLT).
namespace Zor::ObjectModel
{
#pragma GCC visibility push(hidden)

// The global object lock: built on first use (before any type object) and never destroyed,
// so it outlives every object that can count uses.
RecursiveLock& globalLock();

// Bits of slowPathFlags(): while any is set, counting takes the global object lock.
constexpr int TraceGlobal = 1;
constexpr int TraceObjects = 2;
constexpr int Tracking = 4;

// Tracing flags and tracking state; 0 (the state at load) lets counting run lock-free.
extern std::atomic<int> g_nSlowPath;

// One thread's share of the global use count; only its own thread writes it.
struct ThreadShare
{
    std::atomic<int64_t> value{0};
};

// The calling thread's share; null before its first count and after its share was folded in.
// constinit: no dynamic initialisation, so no thread-local wrapper call is needed (clang would
// reference one that a shared library cannot resolve).
extern thread_local constinit ThreadShare* t_pShare __attribute__((tls_model("initial-exec")));

// addGlobalUseCount for a thread without a share (its first count, or at thread exit).
void addGlobalUseCountSlow(int32_t In_nDelta);

// Adds to the global use count (a per-thread share: no shared cache line is written).
inline void addGlobalUseCount(int32_t In_nDelta)
{
    ThreadShare* share = t_pShare;
    if (__builtin_expect(share != nullptr, 1))
    {
        // Single writer: a plain load and store, no locked instruction.
        share->value.store(share->value.load(std::memory_order_relaxed) + In_nDelta,
                           std::memory_order_relaxed);
        return;
    }
    addGlobalUseCountSlow(In_nDelta);
}

// Sum of every addGlobalUseCount so far, of live and finished threads alike.
int64_t rawGlobalUseCount();

#pragma GCC visibility pop

} // namespace Zor::ObjectModel
