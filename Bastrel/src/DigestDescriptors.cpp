/*
 * Looks up the OpenSSL digests and the AES-256-CBC cipher once, while the library loads, and hands
 * out the stored pointers afterwards. The static object at the end runs the constructor, which
 * fills file-level variables that the accessors only read. A digest the default context can't
 * supply is sought in a private context that has the legacy provider.
 */
#include "DigestDescriptors.h"

#include "LoadOrder.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

namespace Zor
{

namespace
{
// Indexed by digest type: 1 is RIPEMD-160, 2 SHA-512, 3 SHA-256. Slot 0 stays null.
const EVP_MD* g_Digests[4] = {};
const EVP_CIPHER* g_pAes256Cbc = nullptr;

EVP_MD* fetchDigest(const char* In_pName)
{
    if (EVP_MD* md = EVP_MD_fetch(nullptr, In_pName, nullptr))
        return md;
    ERR_clear_error();
    return DigestDescriptors::fetchFromLegacyProvider(In_pName);
}
} // namespace

DigestDescriptors::DigestDescriptors()
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                            OPENSSL_INIT_ADD_ALL_CIPHERS,
                        nullptr);
    g_Digests[1] = fetchDigest("ripemd160");
    g_Digests[2] = fetchDigest("sha512");
    g_Digests[3] = fetchDigest("sha256");
    g_pAes256Cbc = EVP_CIPHER_fetch(nullptr, "aes-256-cbc", nullptr);
    // A failed fetch leaves entries in the error queue, which lastErrorText() would otherwise
    // report later.
    ERR_clear_error();
}

EVP_MD* DigestDescriptors::fetchFromLegacyProvider(const char* In_pName)
{
    // A context of our own, so that the process's default context keeps its providers.
    static OSSL_LIB_CTX* s_pContext = []
    {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (context)
        {
            OSSL_PROVIDER_load(context, "legacy");
            // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default
            // one, so it has to be named too.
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
    return In_nType >= 1 && In_nType <= 3 ? g_Digests[In_nType] : nullptr;
}

const EVP_CIPHER* DigestDescriptors::aes256cbc()
{
    return g_pAes256Cbc;
}

const char* DigestDescriptors::lastErrorText(char* Out_pBuffer, size_t In_nSize)
{
    // Peeking leaves the error queued, so a second call gives the same text.
    ERR_error_string_n(ERR_peek_error(), Out_pBuffer, In_nSize);
    return Out_pBuffer;
}

// Built while the library loads, before the type objects.
const DigestDescriptors s_DigestDescriptors ZOR_LOAD_ORDER(ZOR_LOAD_DIGESTS);

} // namespace Zor
