#pragma once

#include <Zor/GenericEVPDigest.h>

namespace Zor
{

// SHA-512 or SHA-256.
class SHA2 : public GenericEVPDigest
{
public:
    // SHA-512.
    SHA2() : GenericEVPDigest(HASH_SHA512) {}
    // SHA-512 (HASH_SHA512) or SHA-256 (HASH_SHA256).
    explicit SHA2(HashType In_nType) : GenericEVPDigest(In_nType) {}
};

} // namespace Zor
