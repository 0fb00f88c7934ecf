#pragma once

#include <Zor/Hash.h>
#include <Zor/RefObject.h>
#include <Zor/String.h>

namespace Zor
{

class ByteBuffer;

// An abstract symmetric key: its block and key size, its bytes and their Base64 form, and keys made
// from random bytes or from a password.
class CryptKey : public RefObject
{
public:
    // Type "CryptKey" (base "RefObject", stream id 0).
    static TypeClass s_TypeClass;

    // Type "CryptKey".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Bytes per cipher block.
    virtual int getBlockSize() const = 0;
    // Bytes of a key.
    virtual int getKeySize() const = 0;
    // Sets the key from its Base64 text.
    virtual bool setBase64Key(const String& In_sKey) = 0;
    // The key as Base64 text; false without a key.
    virtual bool getBase64Key(String& Out_sKey) const = 0;
    // Sets the key bytes.
    virtual bool setKey(const ByteBuffer& In_Key) = 0;
    // The key bytes; false without a key.
    virtual bool getKey(ByteBuffer& Out_Key) const = 0;

    // The key as Base64 text; empty without a key.
    String getBase64Key() const;
    // In_nSize raised to the next multiple of the block size (one block for 0 or less).
    int getBlockAlignedSize(int In_nSize) const;
    // The same as getBlockAlignedSize.
    int getFrameAlignedSize(int In_nSize) const { return getBlockAlignedSize(In_nSize); }
    // The block size.
    int getFrameSize() const { return getBlockSize(); }
    // A key of getKeySize random bytes; false when the generator fails.
    bool setRandKey();
    // A key from a digest of the password: repeated when shorter than a key, folded by XOR when
    // longer; false for a digest kind other than 1 to 3.
    bool setUserKey(const String& In_sPassword, Hash::HashType In_nType);

    // Fills In_nLength bytes from OpenSSL's random generator; 1 on success.
    static int randomize(unsigned char* Out_pData, int In_nLength);
    // Fills the buffer's reserved bytes from OpenSSL's random generator.
    static bool randomize(ByteBuffer& Out_Buffer);

protected:
    // A key object nobody holds yet.
    CryptKey() = default;
    // A new key object (identity objects copy nothing of the base).
    CryptKey(const CryptKey& In_Other) : RefObject(In_Other) {}
};

} // namespace Zor
