#pragma once

#include <Zor/Vyr/CoreExport.h>

namespace Zor::Vyr
{

// The position of a lock site in the source: file, function and line.
struct ZOR_CORE_EXPORT _ZorMutexLockerHelper
{
    // An empty position (all zero).
    _ZorMutexLockerHelper() = default;
    // The position of a lock site.
    _ZorMutexLockerHelper(const char* file, int line, const char* function)
        : file(file), function(function), line(line)
    {
    }

    // Source file of the lock site.
    const char* file = nullptr;
    // Function of the lock site.
    const char* function = nullptr;
    // Line of the lock site.
    int line = 0;
};

} // namespace Zor::Vyr
