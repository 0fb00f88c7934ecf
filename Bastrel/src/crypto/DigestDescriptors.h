#pragma once

#include <openssl/evp.h>

namespace Zor
{

// The OpenSSL descriptions of the library's digests and of its cipher, looked up once, on first
// use, and kept for the life of the process. Not while the library loads: OpenSSL reads its
// configuration once, and the library's OpenSSL start-up (which may name another configuration
// file) comes late in the load order.
class DigestDescriptors
{
public:
    // The digest for a Hash::HashType value (1 to 3); null for others or when OpenSSL lacks it.
    static const EVP_MD* digest(int In_nType);
    // The cipher "aes-256-cbc"; null when OpenSSL lacks it.
    static const EVP_CIPHER* aes256cbc();
    // Fetches a digest from a library context of its own with the "legacy" and "default"
    // providers (RIPEMD-160 lives in the legacy provider of early OpenSSL 3.0 releases). Only
    // used when the process does not ask for FIPS algorithms.
    static EVP_MD* fetchFromLegacyProvider(const char* In_pName);
};

} // namespace Zor
