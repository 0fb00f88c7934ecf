/*
 * Enciphers and deciphers buffers of whole 8-byte blocks with a Blowfish key schedule, either
 * block by block on their own (ECB) or chained (CBC and CFB). The constructors pass their key to
 * setKey, which fills the schedule and splits the 64-bit IV into two chain halves. encrypt and
 * decrypt first run check, then hand an ECB buffer to the schedule or walk a chained one
 * themselves. The chain halves survive between calls, so consecutive calls continue one stream; to
 * decipher with the object that enciphered, set key and IV again first.
 */
#include <Zor/BlowFish.h>

#include "crypto/BlowFishDefaultKey.h"

#include <cstring>

namespace Zor
{

BlowFish::BlowFish()
{
    size_t length = 0;
    // Without a usable default key the cipher stays unkeyed and refuses to work.
    if (const char* key = BlowFishDefaultKey::get(length))
        setKey(key, static_cast<unsigned int>(length), ModeECB, 0);
}

BlowFish::BlowFish(const String& In_sKey, int In_nMode, uint64_t In_nIV)
{
    // setKey empties m_sKey, so the key text can only be stored after it has succeeded.
    if (setKey(In_sKey.c_str(), In_sKey.size(), In_nMode, In_nIV))
        m_sKey = In_sKey;
}

BlowFish::BlowFish(const char* In_pKey, unsigned int In_nKeyLength, int In_nMode, uint64_t In_nIV)
{
    setKey(In_pKey, In_nKeyLength, In_nMode, In_nIV);
}

bool BlowFish::setKey(const char* In_pKey, unsigned int In_nKeyLength, int In_nMode, uint64_t In_nIV)
{
    if (In_nMode < ModeECB || In_nMode > ModeCFB)
        return false;
    // Both refusals come before any member changes, so a failed call leaves the earlier key, mode
    // and chain in force.
    if (!m_Schedule.setKey(reinterpret_cast<const unsigned char*>(In_pKey), In_nKeyLength))
        return false;
    m_nMode = In_nMode;
    // The upper half of the IV goes left: 0x0011223344556677 gives left 0x00112233 and right
    // 0x44556677.
    m_nInitialLeft = m_nChainLeft = static_cast<uint32_t>(In_nIV >> 32);
    m_nInitialRight = m_nChainRight = static_cast<uint32_t>(In_nIV);
    m_sKey = String();
    return true;
}

// Leaves the chain halves alone, so a switch in mid-stream goes on from the chain value of the
// last block.
bool BlowFish::setMode(int In_nMode)
{
    if (In_nMode < ModeECB || In_nMode > ModeCFB)
        return false;
    m_nMode = In_nMode;
    return true;
}

void BlowFish::check(unsigned int In_nLength) const
{
    // Nothing is padded here: 16 bytes pass, 0 and 12 throw. The thrown value is a string literal,
    // so a handler has to catch const char*.
    if (In_nLength == 0 || In_nLength % 8 != 0)
        throw "Incorrect buffer length";
    if (!m_Schedule.isKeyed())
        throw "No key set";
}

void BlowFish::encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength)
{
    check(In_nLength);
    auto* out = reinterpret_cast<unsigned char*>(Out_pOut);
    const auto* in = reinterpret_cast<const unsigned char*>(In_pIn);
    const size_t blocks = In_nLength / 8;
    if (m_nMode == ModeECB)
    {
        m_Schedule.encryptEcb(out, in, blocks);
        return;
    }
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8)
    {
        uint32_t left, right;
        BlowfishSchedule::load(in, left, right);
        if (m_nMode == ModeCBC)
        {
            // CBC mixes the plain block into the chain and ciphers the result, which is both the
            // output and the chain value for the next block.
            m_nChainLeft ^= left;
            m_nChainRight ^= right;
            m_Schedule.encryptBlock(m_nChainLeft, m_nChainRight);
        }
        else
        {
            // CFB ciphers the chain first and uses it as key stream; the XOR with the plain block
            // then yields the cipher block.
            m_Schedule.encryptBlock(m_nChainLeft, m_nChainRight);
            m_nChainLeft ^= left;
            m_nChainRight ^= right;
        }
        BlowfishSchedule::store(out, m_nChainLeft, m_nChainRight);
    }
}

void BlowFish::decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength)
{
    check(In_nLength);
    auto* out = reinterpret_cast<unsigned char*>(Out_pOut);
    const auto* in = reinterpret_cast<const unsigned char*>(In_pIn);
    const size_t blocks = In_nLength / 8;
    if (m_nMode == ModeECB)
    {
        m_Schedule.decryptEcb(out, in, blocks);
        return;
    }
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8)
    {
        uint32_t left, right;
        BlowfishSchedule::load(in, left, right);
        uint32_t plainLeft, plainRight;
        if (m_nMode == ModeCBC)
        {
            plainLeft = left;
            plainRight = right;
            m_Schedule.decryptBlock(plainLeft, plainRight);
        }
        else
        {
            // The feedback block ciphered forwards is the key stream of this block.
            plainLeft = m_nChainLeft;
            plainRight = m_nChainRight;
            m_Schedule.encryptBlock(plainLeft, plainRight);
        }
        // CBC removes the previous cipher block from the deciphered one; CFB applies the key
        // stream to the current cipher block.
        plainLeft ^= m_nMode == ModeCBC ? m_nChainLeft : left;
        plainRight ^= m_nMode == ModeCBC ? m_nChainRight : right;
        // In both modes the chain takes the cipher block, as in encrypt. This has to follow the
        // XOR above, which still needs the old chain value in CBC.
        m_nChainLeft = left;
        m_nChainRight = right;
        BlowfishSchedule::store(out, plainLeft, plainRight);
    }
}

} // namespace Zor
