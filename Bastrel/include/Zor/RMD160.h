#pragma once

#include <Zor/GenericEVPDigest.h>

namespace Zor
{

// RIPEMD-160.
class RMD160 : public GenericEVPDigest
{
public:
    // A RIPEMD-160 digest.
    RMD160() : GenericEVPDigest(HASH_RIPEMD160) {}
};

} // namespace Zor
