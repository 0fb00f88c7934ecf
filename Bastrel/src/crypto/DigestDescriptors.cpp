#include "crypto/DigestDescriptors.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

namespace Zor
{

namespace
{
EVP_MD* fetchDigest(const char* In_pName)
{
    if (EVP_MD* md = EVP_MD_fetch(nullptr, In_pName, nullptr))
        return md;
    ERR_clear_error();
    // A process held to FIPS algorithms gets no digest from elsewhere.
    if (EVP_default_properties_is_fips_enabled(nullptr))
        return nullptr;
    return DigestDescriptors::fetchFromLegacyProvider(In_pName);
}

struct Descriptors
{
    const EVP_MD* digests[4] = {};
    const EVP_CIPHER* aes256cbc = nullptr;

    Descriptors()
    {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_ADD_ALL_CIPHERS,
                            nullptr);
        digests[1] = fetchDigest("ripemd160");
        digests[2] = fetchDigest("sha512");
        digests[3] = fetchDigest("sha256");
        aes256cbc = EVP_CIPHER_fetch(nullptr, "aes-256-cbc", nullptr);
        ERR_clear_error();
    }
};

// Looked up on first use; kept (never freed) for the life of the process.
const Descriptors& descriptors()
{
    static const Descriptors* s_pDescriptors = new Descriptors();
    return *s_pDescriptors;
}
} // namespace

EVP_MD* DigestDescriptors::fetchFromLegacyProvider(const char* In_pName)
{
    // A context of our own, so that the process's default context keeps its providers.
    static OSSL_LIB_CTX* s_pContext = []
    {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (context)
        {
            OSSL_PROVIDER_load(context, "legacy");
            OSSL_PROVIDER_load(context, "default");
        }
        return context;
    }();
    if (!s_pContext)
        return nullptr;
    EVP_MD* md = EVP_MD_fetch(s_pContext, In_pName, nullptr);
    if (!md)
        ERR_clear_error();
    return md;
}

const EVP_MD* DigestDescriptors::digest(int In_nType)
{
    return In_nType >= 1 && In_nType <= 3 ? descriptors().digests[In_nType] : nullptr;
}

const EVP_CIPHER* DigestDescriptors::aes256cbc()
{
    return descriptors().aes256cbc;
}

} // namespace Zor
