#include <Zor/AESCryptKey.h>
#include <Zor/ByteBuffer.h>
#include <Zor/MinimalKeyStoreInterface.h>

#include "crypto/DefaultKeyMaterial.h"
#include "library/LoadOrder.h"

#include <openssl/crypto.h>

#include <cstdio>

namespace Zor
{

namespace
{
// Holds the key store's default key from load to unload.
struct DefaultKeyHolder
{
    AutoPointer<CryptKey> key;
};

DefaultKeyHolder s_DefaultKey ZOR_LOAD_ORDER(ZOR_LOAD_KEYSTORE_TYPES);

[[noreturn]] void fail(const char* In_pText)
{
    fprintf(stderr, "%s\n", In_pText);
    throw In_pText;
}

// Builds the default key (from the key setting, else the built-in bytes) and installs the global
// store. An unusable key setting leaves the store without any key.
struct KeyStoreStartup
{
    KeyStoreStartup()
    {
        if (!s_DefaultKey.key.isNull())
            fail("AESCryptKey already initialized");
        unsigned char bytes[DefaultKeyMaterial::s_nKeySize];
        if (DefaultKeyMaterial::load(bytes) != DefaultKeyMaterial::Unusable)
        {
            auto* key = new AESCryptKey();
            s_DefaultKey.key = key;
            ByteBuffer buffer;
            buffer.fillBuffer(bytes, sizeof bytes);
            OPENSSL_cleanse(bytes, sizeof bytes);
            if (!key->setKey(buffer))
                fail("AESCryptKey init failed");
        }
        auto* store = new MinimalKeyStoreInterface(s_DefaultKey.key);
        store->useStatic();
        KeyStoreInterface::s_pGlobalKeyStore = store;
    }
};

const KeyStoreStartup s_KeyStoreStartup ZOR_LOAD_ORDER(ZOR_LOAD_FINISH_KEYSTORE);
} // namespace

} // namespace Zor
