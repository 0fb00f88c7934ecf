/*
 * Encrypts and decrypts byte by byte with a repeating key, where each step also mixes in the
 * previous ciphertext byte. Key position and running byte carry over between calls, so a message
 * may be split into pieces of different sizes. Both directions advance the same state; setkey puts
 * it back to the start.
 */
#include <Zor/STMCrypt.h>

namespace Zor
{

STMCrypt::STMCrypt() = default;

STMCrypt::STMCrypt(const String& In_sKey)
{
    setkey(In_sKey);
}

STMCrypt::STMCrypt(const STMCrypt& In_Other)
    : Crypt(In_Other), m_nRunning(In_Other.m_nRunning), m_sKey(In_Other.m_sKey),
      m_nKeyPosition(In_Other.m_nKeyPosition)
{
    bindKey();
}

STMCrypt& STMCrypt::operator=(const STMCrypt& In_Other)
{
    if (this != &In_Other)
    {
        // The copy resumes at the same point of the key, not at its start.
        m_nRunning = In_Other.m_nRunning;
        m_sKey = In_Other.m_sKey;
        m_nKeyPosition = In_Other.m_nKeyPosition;
        bindKey();
    }
    return *this;
}

void STMCrypt::bindKey()
{
    // The view points into this object's own handle, which shares the key bytes.
    m_pKey = reinterpret_cast<const unsigned char*>(m_sKey.c_str());
    m_nKeyLength = m_sKey.size();
    if (m_nKeyPosition >= m_nKeyLength)
        m_nKeyPosition = 0;
}

void STMCrypt::setkey(const String& In_sKey)
{
    m_sKey = In_sKey;
    m_nKeyPosition = 0;
    m_nRunning = s_nStartValue;
    bindKey();
}

void STMCrypt::encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength)
{
    if (m_nKeyLength == 0)
        throw "No key set";
    for (unsigned int i = 0; i < In_nLength; ++i)
    {
        // The cast keeps the low eight bits of the sum. Key byte 0x41, running byte 0x10 and input
        // 0x61 give 0x51 ^ 0x61 = 0x30, which becomes the next running byte.
        const unsigned char c = static_cast<unsigned char>((m_pKey[m_nKeyPosition] + m_nRunning) ^
                                                           static_cast<unsigned char>(In_pIn[i]));
        Out_pOut[i] = static_cast<char>(c);
        m_nKeyPosition = m_nKeyPosition + 1 == m_nKeyLength ? 0 : m_nKeyPosition + 1;
        m_nRunning = c;
    }
}

void STMCrypt::decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength)
{
    if (m_nKeyLength == 0)
        throw "No key set";
    for (unsigned int i = 0; i < In_nLength; ++i)
    {
        // Taken before the output is written, so input and output may be the same buffer.
        const unsigned char c = static_cast<unsigned char>(In_pIn[i]);
        Out_pOut[i] = static_cast<char>(static_cast<unsigned char>(m_pKey[m_nKeyPosition] + m_nRunning) ^ c);
        m_nRunning = c;
        m_nKeyPosition = m_nKeyPosition + 1 == m_nKeyLength ? 0 : m_nKeyPosition + 1;
    }
}

} // namespace Zor
