#pragma once

#include <Zor/HostInfo.h>

#include <cstdint>

// Version of the Sonvra library, exported as data and as a packed number.
extern "C"
{
    // Major version (80).
    extern const uint32_t s_SonvraVersionHigh;
    // Minor version (0).
    extern const uint32_t s_SonvraVersionLow;
    // Build number (0).
    extern const uint32_t s_SonvraVersionBuild;

    // The version packed as high * 65536 + low * 256 + build (0x500000).
    uint32_t getVersionNumber();
}
