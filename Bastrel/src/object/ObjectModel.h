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

// Adds to the global use count (a per-thread share: no shared cache line is written).
void addGlobalUseCount(int32_t In_nDelta);

// Sum of every addGlobalUseCount so far, of live and finished threads alike.
int64_t rawGlobalUseCount();

#pragma GCC visibility pop

} // namespace Zor::ObjectModel
