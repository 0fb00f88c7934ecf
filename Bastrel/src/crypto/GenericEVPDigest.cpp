/*
 * Wraps an OpenSSL digest computation behind the Hash interface and creates the concrete hash for
 * a type. Data goes in through addData until the first getKeyBuffer call finishes the digest;
 * after that the object only repeats its result. All of this lives in a heap-allocated State owned
 * by one object. A null State, from an unsupported type or after a move, makes the methods ignore
 * data and answer 0 or null.
 */
#include <Zor/GenericEVPDigest.h>

#include <Zor/RMD160.h>
#include <Zor/SHA2.h>
#include <Zor/SSLError.h>
#include <Zor/String.h>

#include "crypto/DigestDescriptors.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace Zor
{

// Owns the OpenSSL context and the result. The 64 bytes fit SHA-512, the longest of the supported
// digests.
struct GenericEVPDigest::State
{
    EVP_MD_CTX* context = nullptr;
    unsigned char digest[64] = {};
    unsigned int length = 0;
    bool finished = false;

    ~State()
    {
        // EVP_MD_CTX_free accepts null, so a State whose context could not be created can be
        // deleted as well.
        EVP_MD_CTX_free(context);
        OPENSSL_cleanse(digest, sizeof digest);
    }
};

// The caller owns the returned object; a type outside the three gives null.
Hash* Hash::getHash(HashType In_nType)
{
    switch (In_nType)
    {
    case HASH_RIPEMD160:
        return new RMD160();
    case HASH_SHA512:
    case HASH_SHA256:
        return new SHA2(In_nType);
    default:
        return nullptr;
    }
}

bool Hash::releaseHash(Hash* In_pHash)
{
    delete In_pHash;
    return true;
}

GenericEVPDigest::GenericEVPDigest() : GenericEVPDigest(HASH_SHA512) {}

GenericEVPDigest::GenericEVPDigest(HashType In_nType) : m_pState(nullptr)
{
    if (In_nType < HASH_RIPEMD160 || In_nType > HASH_SHA256)
        return;
    auto* state = new State();
    state->context = EVP_MD_CTX_new();
    const EVP_MD* md = DigestDescriptors::digest(In_nType);
    if (!state->context || !md || EVP_DigestInit_ex(state->context, md, nullptr) != 1)
    {
        // The destructor does not run when this constructor throws, so the State has to be deleted
        // by hand; m_pState is set only once everything has worked.
        delete state;
        throw String("EVP_DigestInit failed with ") + GetLastSSLErrorText();
    }
    // Set in advance so that getKeyBufferSize can answer before the digest is finished.
    state->length = static_cast<unsigned int>(EVP_MD_get_size(md));
    m_pState = state;
}

// m_pState has to be null before the assignment, which deletes the old State.
GenericEVPDigest::GenericEVPDigest(const GenericEVPDigest& In_Other) : Hash(In_Other), m_pState(nullptr)
{
    *this = In_Other;
}

GenericEVPDigest::GenericEVPDigest(GenericEVPDigest&& In_Other) noexcept
    : Hash(In_Other), m_pState(std::exchange(In_Other.m_pState, nullptr))
{
}

GenericEVPDigest& GenericEVPDigest::operator=(const GenericEVPDigest& In_Other)
{
    if (this == &In_Other)
        return *this;
    // The copy is completed before the old State is deleted, so a throw leaves this object as it
    // was.
    State* copy = nullptr;
    if (In_Other.m_pState)
    {
        copy = new State();
        copy->context = EVP_MD_CTX_new();
        // The running computation is duplicated too: both objects can take different further data
        // after a common beginning.
        if (!copy->context || EVP_MD_CTX_copy_ex(copy->context, In_Other.m_pState->context) != 1)
        {
            delete copy;
            throw String("EVP_MD_CTX_copy_ex failed with ") + GetLastSSLErrorText();
        }
        memcpy(copy->digest, In_Other.m_pState->digest, sizeof copy->digest);
        copy->length = In_Other.m_pState->length;
        copy->finished = In_Other.m_pState->finished;
    }
    delete m_pState;
    m_pState = copy;
    return *this;
}

GenericEVPDigest& GenericEVPDigest::operator=(GenericEVPDigest&& In_Other) noexcept
{
    if (this != &In_Other)
    {
        delete m_pState;
        m_pState = std::exchange(In_Other.m_pState, nullptr);
    }
    return *this;
}

GenericEVPDigest::~GenericEVPDigest()
{
    delete m_pState;
}

void GenericEVPDigest::addData(const unsigned char* In_pData, unsigned int In_nLength)
{
    // Data arriving after the digest was read is dropped silently; a further computation needs a
    // new object.
    if (!m_pState || m_pState->finished || In_nLength == 0)
        return;
    EVP_DigestUpdate(m_pState->context, In_pData, In_nLength);
}

int GenericEVPDigest::getKeyBufferSize()
{
    return m_pState ? static_cast<int>(m_pState->length) : 0;
}

// Returns memory owned by the State, valid until this object is destroyed, assigned to or moved
// from.
const unsigned char* GenericEVPDigest::getKeyBuffer()
{
    if (!m_pState)
        return nullptr;
    // OpenSSL allows a context to be finalized only once, so the flag makes later calls return the
    // stored bytes.
    if (!m_pState->finished)
    {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_pState->context, m_pState->digest, &length);
        m_pState->length = length;
        m_pState->finished = true;
    }
    return m_pState->digest;
}

} // namespace Zor
