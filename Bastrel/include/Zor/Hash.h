#pragma once

#include <Zor/RefObject.h>

namespace Zor
{

// A message digest: add data, then take the finished digest once.
class Hash : public RefObject
{
public:
    // The digest kinds.
    enum HashType
    {
        // RIPEMD-160, 20 bytes.
        HASH_RIPEMD160 = 1,
        // SHA-512, 64 bytes.
        HASH_SHA512 = 2,
        // SHA-256, 32 bytes.
        HASH_SHA256 = 3
    };

    // A new digest of the kind (RMD160 or SHA2); null for any other value. Free it with releaseHash.
    static Hash* getHash(HashType In_nType);
    // Deletes a digest made by getHash (nothing for null); always true.
    static bool releaseHash(Hash* In_pHash);

    // Feeds In_nLength bytes.
    virtual void addData(const unsigned char* In_pData, unsigned int In_nLength) = 0;
    // The digest length in bytes.
    virtual int getKeyBufferSize() = 0;
    // Finishes the digest (once) and answers its bytes.
    virtual const unsigned char* getKeyBuffer() = 0;
};

} // namespace Zor
