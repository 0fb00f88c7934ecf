/*
 * Encrypts texts and buffers with a 32-byte AES key in CBC mode. EncryptString() draws a random
 * IV, extends the text to whole blocks, encrypts it and appends the IV; DecryptString() takes the
 * IV from the end and cuts the result at its first zero byte. The Encrypt and Decrypt overloads
 * wrap these two, with Base64 where the ciphertext is a String. The byte and buffer helpers work
 * on an AESCrypt that the caller has already initialised.
 */
#include <Zor/AESCryptKey.h>

#include <Zor/AESCrypt.h>

#include "library/LoadOrder.h"

#include <openssl/crypto.h>

#include <cstring>

namespace Zor
{

TypeClass AESCryptKey::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_KEYSTORE_TYPES){
    "AESCryptKey", &CryptKey::s_TypeClass, nullptr, 0};

namespace
{
// Also the AES block size, which is why the length checks use it.
constexpr int IVSize = 16;

// Wipes a buffer's bytes before it goes: it held a text or a key.
void wipe(ByteBuffer& InOut_Buffer)
{
    // Only a sole holder may overwrite the bytes, since clearing shared ones would destroy a key
    // still in use elsewhere. The reserved size also takes in bytes beyond the current content.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
    // released.
    if (InOut_Buffer.getReservedSize() != 0 && InOut_Buffer.getUseCount() == 1)
        OPENSSL_cleanse(InOut_Buffer.getDataDirect(), InOut_Buffer.getReservedSize());
    InOut_Buffer = ByteBuffer();
}
} // namespace

AESCryptKey::AESCryptKey() = default;

AESCryptKey::AESCryptKey(const AESCryptKey& In_Other) : CryptKey(In_Other), m_Key(In_Other.m_Key) {}

AESCryptKey& AESCryptKey::operator=(const AESCryptKey& In_Other)
{
    m_Key = In_Other.m_Key;
    return *this;
}

AESCryptKey::~AESCryptKey()
{
    wipe(m_Key);
}

bool AESCryptKey::setKey(const ByteBuffer& In_Key)
{
    // OpenSSL reads exactly 32 key bytes: anything else is refused here.
    if (In_Key.getSize() != static_cast<uint32_t>(getKeySize()))
        return false;
    m_Key = In_Key;
    return true;
}

bool AESCryptKey::getKey(ByteBuffer& Out_Key) const
{
    // Out_Key stays untouched without a key; the overload that returns a buffer gives an empty one
    // instead.
    if (m_Key.getSize() == 0)
        return false;
    Out_Key = m_Key;
    return true;
}

ByteBuffer AESCryptKey::getKey() const
{
    return m_Key;
}

bool AESCryptKey::setBase64Key(const String& In_sKey)
{
    ByteBuffer key;
    if (!In_sKey.convertFromBase64(key))
        return false;
    const bool ok = setKey(key);
    // After success m_Key may share these bytes, so only a refused key is wiped.
    if (!ok)
        wipe(key);
    return ok;
}

bool AESCryptKey::getBase64Key(String& Out_sKey) const
{
    if (m_Key.getSize() == 0)
        return false;
    Out_sKey.convertToBase64(m_Key.getData(), m_Key.getSize());
    return true;
}

bool AESCryptKey::EncryptBytes(AESCrypt& In_Crypt, const unsigned char* In_pIn, int In_nLength,
                               unsigned char* Out_pOut)
{
    // Without padding only whole blocks come out complete: 32 bytes give 32, while 20 are refused
    // here.
    if (In_nLength < 0 || In_nLength % IVSize != 0)
        return false;
    int produced = 0;
    // A smaller count would mean that bytes were held back in the context.
    return In_Crypt.updateEncrypt(In_pIn, In_nLength, Out_pOut, produced) && produced == In_nLength;
}

bool AESCryptKey::DecryptBytes(AESCrypt& In_Crypt, const unsigned char* In_pIn, int In_nLength,
                               unsigned char* Out_pOut)
{
    if (In_nLength < 0 || In_nLength % IVSize != 0)
        return false;
    int produced = 0;
    return In_Crypt.updateDecrypt(In_pIn, In_nLength, Out_pOut, produced) && produced == In_nLength;
}

bool AESCryptKey::EncryptBuffer(AESCrypt& In_Crypt, const ByteBuffer& In_Plain, ByteBuffer& Out_Cipher)
{
    const uint32_t length = In_Plain.getSize();
    if (length % IVSize != 0)
        return false;
    // OpenSSL may write up to one block beyond the input while it works.
    unsigned char* out = Out_Cipher.getDataDirect(length + IVSize);
    if (!EncryptBytes(In_Crypt, In_Plain.getData(), static_cast<int>(length), out))
        return false;
    // Takes the extra block of working room off again, so the ciphertext is as long as the input.
    Out_Cipher.setSize(length);
    return true;
}

bool AESCryptKey::DecryptBuffer(AESCrypt& In_Crypt, const ByteBuffer& In_Cipher, ByteBuffer& Out_Plain)
{
    const uint32_t length = In_Cipher.getSize();
    if (length % IVSize != 0)
        return false;
    unsigned char* out = Out_Plain.getDataDirect(length + IVSize);
    if (!DecryptBytes(In_Crypt, In_Cipher.getData(), static_cast<int>(length), out))
        return false;
    Out_Plain.setSize(length);
    return true;
}

bool AESCryptKey::EncryptString(const String& In_sPlain, ByteBuffer& Out_Cipher) const
{
    // This also catches a key that was never set, whose size is 0.
    if (m_Key.getSize() != static_cast<uint32_t>(getKeySize()))
        return false;
    unsigned char iv[IVSize];
    // A new IV for each call makes equal texts encrypt differently. Without random bytes nothing
    // is encrypted.
    if (randomize(iv, IVSize) != 1)
        return false;
    AESCrypt crypt;
    if (!crypt.initEncrypt(m_Key.getData(), iv))
        return false;
    // The text and at least one zero byte, up to whole blocks.
    const uint32_t length = In_sPlain.size();
    // A text of 5 bytes gives 16 * (0 + 1) = 16, one of 16 bytes gives 16 * (1 + 1) = 32, so a
    // text that already fills its blocks gets one more.
    const uint32_t padded = IVSize * (length / IVSize + 1);
    ByteBuffer plain;
    unsigned char* bytes = plain.getDataDirect(padded);
    memcpy(bytes, In_sPlain.c_str(), length);
    ByteBuffer cipher;
    const bool ok = EncryptBuffer(crypt, plain, cipher);
    // Wiped before the result is looked at, so the plain text goes on failure too.
    wipe(plain);
    if (!ok)
        return false;
    // Makes room for the IV behind the ciphertext, which getDataDirect() must keep in place. A
    // text of 5 bytes ends up as 16 + 16 = 32 bytes.
    unsigned char* out = cipher.getDataDirect(padded + IVSize);
    memcpy(out + padded, iv, IVSize);
    Out_Cipher = cipher;
    return true;
}

bool AESCryptKey::DecryptString(const ByteBuffer& In_Cipher, String& Out_sPlain) const
{
    if (m_Key.getSize() != static_cast<uint32_t>(getKeySize()))
        return false;
    const uint32_t size = In_Cipher.getSize();
    if (size < IVSize)
        return false;
    // Of 48 bytes, the first 32 are ciphertext and the last 16 the IV. A size of exactly 16 leaves
    // a length of 0.
    const uint32_t length = size - IVSize;
    if (length % IVSize != 0)
        return false;
    AESCrypt crypt;
    if (!crypt.initDecrypt(m_Key.getData(), In_Cipher.getData() + length))
        return false;
    ByteBuffer cipher;
    cipher.fillBuffer(In_Cipher.getData(), length);
    ByteBuffer plain;
    if (!DecryptBuffer(crypt, cipher, plain))
        return false;
    const unsigned char* bytes = plain.getData();
    // A text with a zero byte inside comes back cut at that byte. If there is none at all, the
    // text comes out empty and the method still returns true.
    const void* zero = length ? memchr(bytes, 0, length) : nullptr;
    if (zero)
        Out_sPlain = String(reinterpret_cast<const char*>(bytes),
                            static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - bytes));
    else
        Out_sPlain = String();
    wipe(plain);
    return true;
}

bool AESCryptKey::Encrypt(const String& In_sPlain, ByteBuffer& Out_Cipher) const
{
    return EncryptString(In_sPlain, Out_Cipher);
}

bool AESCryptKey::Encrypt(const String& In_sPlain, String& Out_sCipher) const
{
    ByteBuffer cipher;
    if (!EncryptString(In_sPlain, cipher))
        return false;
    Out_sCipher.convertToBase64(cipher.getData(), cipher.getSize());
    return true;
}

bool AESCryptKey::Decrypt(const ByteBuffer& In_Cipher, String& Out_sPlain) const
{
    return DecryptString(In_Cipher, Out_sPlain);
}

bool AESCryptKey::Decrypt(const String& In_sCipher, String& Out_sPlain) const
{
    ByteBuffer cipher;
    if (!In_sCipher.convertFromBase64(cipher))
        return false;
    return DecryptString(cipher, Out_sPlain);
}

} // namespace Zor
