#include <Zor/Sonvra.h>

extern "C"
{
    const uint32_t s_SonvraVersionHigh = 80;
    const uint32_t s_SonvraVersionLow = 0;
    const uint32_t s_SonvraVersionBuild = 0;

    uint32_t getVersionNumber()
    {
        return s_SonvraVersionHigh * 65536u + s_SonvraVersionLow * 256u + s_SonvraVersionBuild;
    }
}
