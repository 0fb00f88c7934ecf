#pragma once

struct evp_cipher_ctx_st;

namespace Zor
{

// Owner of one OpenSSL cipher context for block-wise AES-256-CBC (padding off until finalized).
class AESCrypt
{
public:
    // Bytes per block.
    static constexpr int s_nBlockSize = 16;
    // Bytes of a key.
    static constexpr int s_nKeySize = 32;

    // No context.
    AESCrypt();
    // Frees the context.
    ~AESCrypt();

    AESCrypt(const AESCrypt&) = delete;
    AESCrypt& operator=(const AESCrypt&) = delete;

    // A new context for encryption with the 32-byte key and the 16-byte IV, padding off.
    bool initEncrypt(const unsigned char* In_pKey, const unsigned char* In_pIV);
    // A new context for decryption with the 32-byte key and the 16-byte IV, padding off.
    bool initDecrypt(const unsigned char* In_pKey, const unsigned char* In_pIV);
    // Enciphers In_nLength bytes into Out_pOut (room for In_nLength + 16); Out_nLength gets the count.
    bool updateEncrypt(const unsigned char* In_pIn, int In_nLength, unsigned char* Out_pOut,
                       int& Out_nLength);
    // Deciphers In_nLength bytes into Out_pOut (room for In_nLength + 16); Out_nLength gets the count.
    bool updateDecrypt(const unsigned char* In_pIn, int In_nLength, unsigned char* Out_pOut,
                       int& Out_nLength);
    // Switches padding on and finishes the encryption (room for 16 bytes).
    bool finalizeEncrypt(unsigned char* Out_pOut, int& Out_nLength);
    // Switches padding on and finishes the decryption (room for 16 bytes).
    bool finalizeDecrypt(unsigned char* Out_pOut, int& Out_nLength);
    // 16.
    int getBlockSize() const { return s_nBlockSize; }
    // Frees the context.
    void resetHelper();

private:
    bool init(const unsigned char* In_pKey, const unsigned char* In_pIV, int In_nEncrypt);

    evp_cipher_ctx_st* m_pContext;
};

} // namespace Zor
