#pragma once

#include <Zor/ByteBuffer.h>
#include <Zor/CryptKey.h>

namespace Zor
{

class AESCrypt;

// An AES-256-CBC key. Encrypt makes a fresh random IV each time and puts it after the ciphertext;
// the text is zero-padded to whole blocks (at least one zero byte), so it is read back up to its
// first zero byte.
class AESCryptKey : public CryptKey
{
public:
    // Type "AESCryptKey" (base "CryptKey").
    static TypeClass s_TypeClass;

    // No key.
    AESCryptKey();
    // A new key object sharing the other's key bytes.
    AESCryptKey(const AESCryptKey& In_Other);
    // Shares the other's key bytes.
    AESCryptKey& operator=(const AESCryptKey& In_Other);
    // Releases the key bytes.
    ~AESCryptKey() override;

    // Type "AESCryptKey".
    const TypeClass& getType() const override { return s_TypeClass; }

    // 16.
    int getBlockSize() const override { return 16; }
    // 32.
    int getKeySize() const override { return 32; }
    // Sets the key from its Base64 text; false (key unchanged) unless it holds exactly 32 bytes.
    bool setBase64Key(const String& In_sKey) override;
    // The key as Base64 text; false without a key.
    bool getBase64Key(String& Out_sKey) const override;
    using CryptKey::getBase64Key;
    // Sets the key; false (key unchanged) unless the buffer holds exactly 32 bytes.
    bool setKey(const ByteBuffer& In_Key) override;
    // The key bytes; false without a key.
    bool getKey(ByteBuffer& Out_Key) const override;
    // The key bytes; empty without a key.
    ByteBuffer getKey() const;

    // Ciphertext of the zero-padded text followed by the 16 IV bytes; false without a key.
    bool Encrypt(const String& In_sPlain, ByteBuffer& Out_Cipher) const;
    // The same as Base64 text.
    bool Encrypt(const String& In_sPlain, String& Out_sCipher) const;
    // Deciphers ciphertext and IV; the text ends at its first zero byte (null when it has none).
    // False without a key, for fewer than 16 bytes or a ciphertext that is not whole blocks.
    bool Decrypt(const ByteBuffer& In_Cipher, String& Out_sPlain) const;
    // Base64-decodes, then deciphers.
    bool Decrypt(const String& In_sCipher, String& Out_sPlain) const;

private:
    bool EncryptString(const String& In_sPlain, ByteBuffer& Out_Cipher) const;
    bool DecryptString(const ByteBuffer& In_Cipher, String& Out_sPlain) const;
    static bool EncryptBuffer(AESCrypt& In_Crypt, const ByteBuffer& In_Plain, ByteBuffer& Out_Cipher);
    static bool DecryptBuffer(AESCrypt& In_Crypt, const ByteBuffer& In_Cipher, ByteBuffer& Out_Plain);
    static bool EncryptBytes(AESCrypt& In_Crypt, const unsigned char* In_pIn, int In_nLength,
                             unsigned char* Out_pOut);
    static bool DecryptBytes(AESCrypt& In_Crypt, const unsigned char* In_pIn, int In_nLength,
                             unsigned char* Out_pOut);

    ByteBuffer m_Key;
};

} // namespace Zor
