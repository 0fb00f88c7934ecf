#pragma once

#include <cstdint>

namespace Zor
{

// Kernel thread id of the calling thread (the stand-in of GetCurrentThreadId).
class ThreadId
{
public:
    // The calling thread's id (gettid), looked up once per thread.
    static uint32_t current();
};

} // namespace Zor
