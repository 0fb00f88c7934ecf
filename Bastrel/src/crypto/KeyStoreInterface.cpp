/*
 * Keeps the pointer to the process-wide key store and makes Base64 identifiers from a text, the
 * current time and random bytes.
 */
#include <Zor/KeyStoreInterface.h>

#include <Zor/SHA2.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass KeyStoreInterface::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_KEYSTORE_TYPES){
    "KeyStoreInterface", &RefObject::s_TypeClass, nullptr, 0};

KeyStoreInterface* KeyStoreInterface::s_pGlobalKeyStore = nullptr;

KeyStoreInterface::~KeyStoreInterface()
{
    // Destroying some other store must not unregister the global one.
    if (s_pGlobalKeyStore == this)
        s_pGlobalKeyStore = nullptr;
}

String KeyStoreInterface::createBase64UID(const String& In_sText)
{
    // Bytes 0 to 63 hold the hash, 64 to 71 the UTC milliseconds with the lowest byte first, and
    // 72 to 79 random bytes.
    unsigned char bytes[80];
    DateTime now;
    now.setToUTCTime();
    uint64_t milliseconds = now.millisecondsFromZero();
    for (int i = 0; i < 8; ++i, milliseconds >>= 8)
        bytes[64 + i] = static_cast<unsigned char>(milliseconds);
    CryptKey::randomize(bytes + 72, 8);

    SHA2 digest(Hash::HASH_SHA512);
    digest.addData(reinterpret_cast<const unsigned char*>(In_sText.c_str()), In_sText.size());
    // The tail has to be filled before this point. Hashing it along with the text makes the hash
    // differ between calls for the same text, and the tail is also kept readable in the result.
    digest.addData(bytes + 64, 16);
    const unsigned char* hash = digest.getKeyBuffer();
    for (int i = 0; i < 64; ++i)
        bytes[i] = hash[i];
    String text;
    text.convertToBase64(bytes, sizeof bytes);
    return text;
}

} // namespace Zor
