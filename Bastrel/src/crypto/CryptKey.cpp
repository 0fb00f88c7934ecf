/*
 * Provides what cipher keys share whatever their algorithm: random bytes, size rounding, and keys
 * made at random or from a password. The key makers ask getKeySize for the length, fill a buffer
 * of that size and pass it to setKey, whose answer they return.
 */
#include <Zor/CryptKey.h>

#include <Zor/AutoPointer.h>
#include <Zor/ByteBuffer.h>

#include "library/LoadOrder.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

namespace Zor
{

TypeClass CryptKey::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_KEYSTORE_TYPES){"CryptKey", &RefObject::s_TypeClass,
                                                                        nullptr, 0};

// A failure shows only as an empty text; use the overload with the output argument to tell it
// apart.
String CryptKey::getBase64Key() const
{
    String text;
    if (!getBase64Key(text))
        return String();
    return text;
}

// Rounds up to whole blocks, with one block as the minimum: for a block of 16, sizes 0, 1 and 16
// give 16, and 17 gives 32.
int CryptKey::getBlockAlignedSize(int In_nSize) const
{
    const int block = getBlockSize();
    if (In_nSize <= 0)
        return block;
    return (In_nSize + block - 1) / block * block;
}

// Answers as RAND_bytes does, where only 1 means success, so compare with 1 and do not test for
// nonzero. A length of 0 succeeds, a negative one fails.
int CryptKey::randomize(unsigned char* Out_pData, int In_nLength)
{
    if (In_nLength <= 0)
        return In_nLength == 0 ? 1 : 0;
    return RAND_bytes(Out_pData, In_nLength);
}

bool CryptKey::randomize(ByteBuffer& Out_Buffer)
{
    const uint32_t size = Out_Buffer.getReservedSize();
    if (size == 0)
        return true;
    return randomize(Out_Buffer.getDataDirect(), static_cast<int>(size)) == 1;
}

bool CryptKey::setRandKey()
{
    const int size = getKeySize();
    ByteBuffer key;
    unsigned char* bytes = key.getDataDirect(static_cast<uint32_t>(size));
    // The order matters: setKey is not reached unless the random generator has filled the buffer.
    const bool ok = randomize(bytes, size) == 1 && setKey(key);
    return ok;
}

bool CryptKey::setUserKey(const String& In_sPassword, Hash::HashType In_nType)
{
    Hash* hash = Hash::getHash(In_nType);
    if (!hash)
        return false;
    AutoPointer<Hash> holder(hash);
    hash->addData(reinterpret_cast<const unsigned char*>(In_sPassword.c_str()), In_sPassword.size());
    // Asking for the digest ends the hash, so the whole password has to be added before this. The
    // pointer refers to memory of the hash object, which holder keeps until the function returns.
    const unsigned char* digest = hash->getKeyBuffer();
    const int digestSize = hash->getKeyBufferSize();
    const int keySize = getKeySize();
    if (!digest || digestSize <= 0 || keySize <= 0)
        return false;
    ByteBuffer key;
    unsigned char* bytes = key.getDataDirect(static_cast<uint32_t>(keySize));
    // A digest shorter than the key is repeated: with 20 bytes for a 32-byte key, bytes 20 to 31
    // reuse digest bytes 0 to 11. One of equal or greater length is folded by XOR: with 64 bytes
    // for 32, digest bytes i and i + 32 both go into key byte i.
    if (digestSize < keySize)
        for (int i = 0; i < keySize; ++i)
            bytes[i] = digest[i % digestSize];
    else
        for (int i = 0; i < digestSize; ++i)
            bytes[i % keySize] ^= digest[i];
    const bool ok = setKey(key);
    return ok;
}

} // namespace Zor
