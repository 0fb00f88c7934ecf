#pragma once

#include <cstddef>
#include <cstdint>

namespace Zor
{

// The Blowfish key schedule (18 subkeys, four S-boxes) with the block function. Blocks are
// two 32-bit halves; in byte form the first four bytes are the left half and the last four the
// right half, each most significant byte first (the byte order of the published test vectors).
class BlowfishSchedule
{
public:
    // Longest key in bytes; a longer key is cut to this length.
    static constexpr size_t s_nMaxKeyLength = 56;
    // Bytes per block.
    static constexpr size_t s_nBlockSize = 8;

    // An unkeyed schedule.
    BlowfishSchedule();
    // Copies the schedule.
    BlowfishSchedule(const BlowfishSchedule& In_Other) = default;
    // Copies the schedule.
    BlowfishSchedule& operator=(const BlowfishSchedule& In_Other) = default;
    // Wipes the schedule.
    ~BlowfishSchedule();

    // Keys the schedule with the first min(In_nLength, 56) bytes; false (schedule unchanged) for
    // an empty or missing key.
    bool setKey(const unsigned char* In_pKey, size_t In_nLength);
    // True once a key was set.
    bool isKeyed() const { return m_bKeyed; }
    // Returns to the unkeyed schedule.
    void clear();

    // Enciphers one block in place.
    void encryptBlock(uint32_t& InOut_nLeft, uint32_t& InOut_nRight) const
    {
        uint32_t left = InOut_nLeft;
        uint32_t right = InOut_nRight;
        for (int i = 0; i < 16; i += 2)
        {
            left ^= m_P[i];
            right ^= f(left);
            right ^= m_P[i + 1];
            left ^= f(right);
        }
        InOut_nLeft = right ^ m_P[17];
        InOut_nRight = left ^ m_P[16];
    }
    // Deciphers one block in place.
    void decryptBlock(uint32_t& InOut_nLeft, uint32_t& InOut_nRight) const
    {
        uint32_t left = InOut_nLeft;
        uint32_t right = InOut_nRight;
        for (int i = 17; i > 1; i -= 2)
        {
            left ^= m_P[i];
            right ^= f(left);
            right ^= m_P[i - 1];
            left ^= f(right);
        }
        InOut_nLeft = right ^ m_P[0];
        InOut_nRight = left ^ m_P[1];
    }

    // Enciphers In_nBlocks blocks of bytes, each on its own (ECB); In_pIn may equal Out_pOut.
    void encryptEcb(unsigned char* Out_pOut, const unsigned char* In_pIn, size_t In_nBlocks) const;
    // Deciphers In_nBlocks blocks of bytes, each on its own (ECB); In_pIn may equal Out_pOut.
    void decryptEcb(unsigned char* Out_pOut, const unsigned char* In_pIn, size_t In_nBlocks) const;

    // Reads the two halves of the block at In_pBlock.
    static void load(const unsigned char* In_pBlock, uint32_t& Out_nLeft, uint32_t& Out_nRight)
    {
        Out_nLeft = loadBigEndian(In_pBlock);
        Out_nRight = loadBigEndian(In_pBlock + 4);
    }
    // Writes the two halves as the block at Out_pBlock.
    static void store(unsigned char* Out_pBlock, uint32_t In_nLeft, uint32_t In_nRight)
    {
        storeBigEndian(Out_pBlock, In_nLeft);
        storeBigEndian(Out_pBlock + 4, In_nRight);
    }

private:
    uint32_t f(uint32_t In_nValue) const
    {
        return ((m_S[0][In_nValue >> 24] + m_S[1][(In_nValue >> 16) & 0xff]) ^
                m_S[2][(In_nValue >> 8) & 0xff]) +
               m_S[3][In_nValue & 0xff];
    }
    static uint32_t loadBigEndian(const unsigned char* In_p)
    {
        return (uint32_t(In_p[0]) << 24) | (uint32_t(In_p[1]) << 16) | (uint32_t(In_p[2]) << 8) | In_p[3];
    }
    static void storeBigEndian(unsigned char* Out_p, uint32_t In_nValue)
    {
        Out_p[0] = static_cast<unsigned char>(In_nValue >> 24);
        Out_p[1] = static_cast<unsigned char>(In_nValue >> 16);
        Out_p[2] = static_cast<unsigned char>(In_nValue >> 8);
        Out_p[3] = static_cast<unsigned char>(In_nValue);
    }

    uint32_t m_P[18];
    uint32_t m_S[4][256];
    bool m_bKeyed;
};

} // namespace Zor
