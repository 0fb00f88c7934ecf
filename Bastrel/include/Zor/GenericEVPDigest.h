#pragma once

#include <Zor/Hash.h>

namespace Zor
{

// A digest over OpenSSL's digest interface.
class GenericEVPDigest : public Hash
{
public:
    // A SHA-512 digest.
    GenericEVPDigest();
    // A digest of the kind; throws a String "EVP_DigestInit failed with ..." when OpenSSL cannot start
    // it. Any other kind gives a digest without state, which ignores data and answers no bytes.
    explicit GenericEVPDigest(HashType In_nType);
    // A digest with a copy of the other's state (data added so far included).
    GenericEVPDigest(const GenericEVPDigest& In_Other);
    // Takes over the other's state; the other is left without one.
    GenericEVPDigest(GenericEVPDigest&& In_Other) noexcept;
    // Replaces the state by a copy of the other's.
    GenericEVPDigest& operator=(const GenericEVPDigest& In_Other);
    // Replaces the state by the other's; the other is left without one.
    GenericEVPDigest& operator=(GenericEVPDigest&& In_Other) noexcept;
    // Frees the digest context.
    ~GenericEVPDigest() override;

    // Feeds In_nLength bytes (ignored once the digest is finished).
    void addData(const unsigned char* In_pData, unsigned int In_nLength) override;
    // The digest length: 20, 64 or 32; 0 without state.
    int getKeyBufferSize() override;
    // Finishes the digest on the first call and answers its bytes (the same on later calls); null
    // without state.
    const unsigned char* getKeyBuffer() override;

private:
    struct State;
    State* m_pState;
};

} // namespace Zor
