/*
 * Runs AES-256 in CBC mode through OpenSSL, one message per context. An init call has to succeed
 * before data can be passed to the update calls, which continue the same cipher chain from call to
 * call. Each init drops the former context, so one object can serve several messages in turn.
 */
#include <Zor/AESCrypt.h>

#include "crypto/DigestDescriptors.h"

#include <openssl/evp.h>

namespace Zor
{

AESCrypt::AESCrypt() : m_pContext(nullptr) {}

AESCrypt::~AESCrypt()
{
    resetHelper();
}

void AESCrypt::resetHelper()
{
    EVP_CIPHER_CTX_free(m_pContext);
    m_pContext = nullptr;
}

bool AESCrypt::init(const unsigned char* In_pKey, const unsigned char* In_pIV, int In_nEncrypt)
{
    // Done before the checks, so a failed init leaves no context and later updates are refused.
    resetHelper();
    const EVP_CIPHER* cipher = DigestDescriptors::aes256cbc();
    if (!In_pKey || !In_pIV || !cipher)
        return false;
    m_pContext = EVP_CIPHER_CTX_new();
    // With padding on, a decrypt would hold back the last whole block until the final call; with
    // it off, each whole block comes out of the update itself.
    if (!m_pContext || EVP_CipherInit_ex(m_pContext, cipher, nullptr, In_pKey, In_pIV, In_nEncrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_pContext, 0) != 1)
    {
        resetHelper();
        return false;
    }
    return true;
}

bool AESCrypt::initEncrypt(const unsigned char* In_pKey, const unsigned char* In_pIV)
{
    return init(In_pKey, In_pIV, 1);
}

bool AESCrypt::initDecrypt(const unsigned char* In_pKey, const unsigned char* In_pIV)
{
    return init(In_pKey, In_pIV, 0);
}

bool AESCrypt::updateEncrypt(const unsigned char* In_pIn, int In_nLength, unsigned char* Out_pOut,
                             int& Out_nLength)
{
    Out_nLength = 0;
    // Null pointers are accepted only together with a zero length.
    if (!m_pContext || In_nLength < 0 || (In_nLength > 0 && (!In_pIn || !Out_pOut)))
        return false;
    return EVP_EncryptUpdate(m_pContext, Out_pOut, &Out_nLength, In_pIn, In_nLength) == 1;
}

bool AESCrypt::updateDecrypt(const unsigned char* In_pIn, int In_nLength, unsigned char* Out_pOut,
                             int& Out_nLength)
{
    Out_nLength = 0;
    if (!m_pContext || In_nLength < 0 || (In_nLength > 0 && (!In_pIn || !Out_pOut)))
        return false;
    return EVP_DecryptUpdate(m_pContext, Out_pOut, &Out_nLength, In_pIn, In_nLength) == 1;
}

bool AESCrypt::finalizeEncrypt(unsigned char* Out_pOut, int& Out_nLength)
{
    Out_nLength = 0;
    if (!m_pContext || !Out_pOut)
        return false;
    // The final call now fills up the last block, or adds a whole one if nothing is left over. For
    // 20 bytes, the update writes 16 and this writes 16 more, so Out_pOut needs room for a block.
    EVP_CIPHER_CTX_set_padding(m_pContext, 1);
    return EVP_EncryptFinal_ex(m_pContext, Out_pOut, &Out_nLength) == 1;
}

bool AESCrypt::finalizeDecrypt(unsigned char* Out_pOut, int& Out_nLength)
{
    Out_nLength = 0;
    if (!m_pContext || !Out_pOut)
        return false;
    EVP_CIPHER_CTX_set_padding(m_pContext, 1);
    return EVP_DecryptFinal_ex(m_pContext, Out_pOut, &Out_nLength) == 1;
}

} // namespace Zor
