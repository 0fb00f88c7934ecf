#pragma once

#include <cstddef>

namespace Zor::Testing
{

// Counts what operator new hands out in this test program, so a test can show that a read
// allocated nothing large.
struct AllocationProbe
{
    // Starts counting afresh.
    static void reset();
    // The largest single allocation since reset.
    static size_t largest();
    // All bytes allocated since reset.
    static size_t total();
};

} // namespace Zor::Testing
