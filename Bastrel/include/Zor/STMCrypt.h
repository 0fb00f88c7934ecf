#pragma once

#include <Zor/Crypt.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

// The library's byte-wise stream scrambler with ciphertext feedback. Position and running byte
// persist between calls, so one object serves one direction of one stream.
class STMCrypt : public Crypt
{
public:
    // Running byte at the start of every stream.
    static constexpr unsigned char s_nStartValue = 0x5a;

    // No key: encrypt and decrypt refuse to work until setkey.
    STMCrypt();
    // Keys the scrambler.
    explicit STMCrypt(const String& In_sKey);
    // Copies the stream state; the key text is shared.
    STMCrypt(const STMCrypt& In_Other);
    // Copies the stream state; the key text is shared.
    STMCrypt& operator=(const STMCrypt& In_Other);
    // Releases the key.
    ~STMCrypt() override = default;

    // Keeps the key and starts a new stream.
    void setkey(const String& In_sKey);

    // 1.
    unsigned int getBlockSize() override { return 1; }
    // Scrambles any number of bytes; raises "No key set" without a key.
    void encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override;
    // Unscrambles any number of bytes; raises "No key set" without a key.
    void decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override;

private:
    void bindKey();

    unsigned char m_nRunning = s_nStartValue;
    String m_sKey;
    const unsigned char* m_pKey = nullptr;
    unsigned int m_nKeyLength = 0;
    unsigned int m_nKeyPosition = 0;
};

} // namespace Zor
