/*
 * Publishes the module's version as three constants and one packed number: 2.3.4 gives 131072 +
 * 768 + 4 = 131844.
 */
#include <Zor/Sonvra.h>

#include "ModuleVersion.h"

extern "C"
{
    const uint32_t s_SonvraVersionHigh = ZOR_MODULE_VERSION_MAJOR;
    const uint32_t s_SonvraVersionLow = ZOR_MODULE_VERSION_MINOR;
    const uint32_t s_SonvraVersionBuild = ZOR_MODULE_VERSION_BUILD;

    uint32_t getVersionNumber()
    {
        return s_SonvraVersionHigh * 65536u + s_SonvraVersionLow * 256u + s_SonvraVersionBuild;
    }
}
