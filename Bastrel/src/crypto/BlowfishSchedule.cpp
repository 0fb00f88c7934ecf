/*
 * Expands a Blowfish key into 18 subkeys and the S-boxes, and runs the block cipher over sequences
 * of independent 8-byte blocks. setKey starts from the constant tables, mixes in the key and then
 * replaces each table entry with output of the cipher itself. Until it succeeds once, or after
 * clear, the object holds only those constants and counts as unkeyed.
 */
#include <Zor/BlowfishSchedule.h>

#include "crypto/BlowfishTables.h"

#include <openssl/crypto.h>

#include <cstring>

namespace Zor
{

BlowfishSchedule::BlowfishSchedule()
{
    clear();
}

BlowfishSchedule::~BlowfishSchedule()
{
    // The expanded tables serve as well as the key for deciphering, so they are wiped with a call
    // the compiler does not drop.
    OPENSSL_cleanse(m_P, sizeof m_P);
    OPENSSL_cleanse(m_S, sizeof m_S);
}

void BlowfishSchedule::clear()
{
    memcpy(m_P, BlowfishTables::s_InitialSubkeys, sizeof m_P);
    memcpy(m_S, BlowfishTables::s_InitialSBoxes, sizeof m_S);
    m_bKeyed = false;
}

bool BlowfishSchedule::setKey(const unsigned char* In_pKey, size_t In_nLength)
{
    // An empty key would leave the cycle through the key bytes without any byte to read.
    if (!In_pKey || In_nLength == 0)
        return false;
    // Bytes beyond s_nMaxKeyLength are ignored, so two long keys that differ only after that point
    // give the same schedule.
    const size_t length = In_nLength > s_nMaxKeyLength ? s_nMaxKeyLength : In_nLength;
    // Restarting from the constants keeps a previous key from influencing the new one.
    memcpy(m_P, BlowfishTables::s_InitialSubkeys, sizeof m_P);
    memcpy(m_S, BlowfishTables::s_InitialSBoxes, sizeof m_S);

    size_t at = 0;
    for (uint32_t& subkey : m_P)
    {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Key bytes are taken with the highest first and wrap around at the end: the key 01 02
            // 03 gives the words 0x01020301, 0x02030102 and so on.
            word = (word << 8) | In_pKey[at];
            at = at + 1 == length ? 0 : at + 1;
        }
        subkey ^= word;
    }

    // The two halves are never reset: each step ciphers the previous result with tables already
    // partly replaced. The order, subkeys before S-boxes, therefore determines the schedule and
    // cannot be changed.
    uint32_t left = 0;
    uint32_t right = 0;
    for (size_t i = 0; i < 18; i += 2)
    {
        encryptBlock(left, right);
        m_P[i] = left;
        m_P[i + 1] = right;
    }
    for (auto& box : m_S)
        for (size_t i = 0; i < 256; i += 2)
        {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    m_bKeyed = true;
    return true;
}

void BlowfishSchedule::encryptEcb(unsigned char* Out_pOut, const unsigned char* In_pIn,
                                  size_t In_nBlocks) const
{
    for (size_t i = 0; i < In_nBlocks; ++i, In_pIn += 8, Out_pOut += 8)
    {
        uint32_t left, right;
        // Both halves are read before anything is stored, so input and output may be the same
        // buffer.
        load(In_pIn, left, right);
        encryptBlock(left, right);
        store(Out_pOut, left, right);
    }
}

void BlowfishSchedule::decryptEcb(unsigned char* Out_pOut, const unsigned char* In_pIn,
                                  size_t In_nBlocks) const
{
    for (size_t i = 0; i < In_nBlocks; ++i, In_pIn += 8, Out_pOut += 8)
    {
        uint32_t left, right;
        load(In_pIn, left, right);
        decryptBlock(left, right);
        store(Out_pOut, left, right);
    }
}

} // namespace Zor
