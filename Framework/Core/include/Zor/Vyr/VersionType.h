#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <cstdint>

namespace Zor::Vyr
{

// A three-part version number.
struct ZOR_CORE_EXPORT VersionType
{
    // Version 0.0.0.
    VersionType() = default;
    // The version high.low.build.
    VersionType(const uint32_t& high, const uint32_t& low, const uint32_t& build)
        : high(high), low(low), build(build)
    {
    }

    // Same three numbers.
    bool operator==(const VersionType& other) const = default;

    // Major number.
    uint32_t high = 0;
    // Minor number.
    uint32_t low = 0;
    // Build number.
    uint32_t build = 0;
};

} // namespace Zor::Vyr
