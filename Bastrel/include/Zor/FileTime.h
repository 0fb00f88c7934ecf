#pragma once

#include <cstdint>

namespace Zor
{

// Stands in for the Windows FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FILETIME
{
    // Low 32 bits of the count.
    uint32_t dwLowDateTime;
    // High 32 bits of the count.
    uint32_t dwHighDateTime;
};

} // namespace Zor
