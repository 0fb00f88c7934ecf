/*
 * Keeps a set of bits in a heap array of bytes that each object owns alone. SetSize() turns a bit
 * count into a byte count and moves the old content over, while copying duplicates the array. The
 * pointer, byte count and used bit count change together, with a null pointer standing for zero
 * bytes.
 */
#include <Zor/BitStates.h>

#include <cstring>

namespace Zor
{

BitStates::BitStates() : m_pData(nullptr), m_nDataSize(0), m_nUsedBits(0) {}

BitStates::BitStates(int In_nBits) : BitStates()
{
    // SetSize() reads the old byte count and deletes the old pointer, so the delegated constructor
    // must have set both first.
    SetSize(In_nBits);
}

BitStates::BitStates(const BitStates& In_Other)
    : BitStatesBase(In_Other), m_pData(nullptr), m_nDataSize(0), m_nUsedBits(In_Other.m_nUsedBits)
{
    if (In_Other.m_nDataSize > 0)
    {
        m_pData = new unsigned char[static_cast<size_t>(In_Other.m_nDataSize)];
        std::memcpy(m_pData, In_Other.m_pData, static_cast<size_t>(In_Other.m_nDataSize));
        m_nDataSize = In_Other.m_nDataSize;
    }
}

BitStates& BitStates::operator=(const BitStates& In_Other)
{
    if (this != &In_Other)
    {
        // The new array is filled before the old one is released, so a failed allocation leaves
        // this object unchanged.
        unsigned char* copy = nullptr;
        if (In_Other.m_nDataSize > 0)
        {
            copy = new unsigned char[static_cast<size_t>(In_Other.m_nDataSize)];
            std::memcpy(copy, In_Other.m_pData, static_cast<size_t>(In_Other.m_nDataSize));
        }
        delete[] m_pData;
        m_pData = copy;
        m_nDataSize = In_Other.m_nDataSize;
        m_nUsedBits = In_Other.m_nUsedBits;
    }
    return *this;
}

BitStates::~BitStates()
{
    delete[] m_pData;
}

void BitStates::SetSize(int In_nBits)
{
    // Rounds up to whole bytes: 8 bits need 1 byte, 9 need 2. Subtracting first avoids the
    // overflow that adding 7 to a count near the int limit would cause.
    const int size = In_nBits < 1 ? 0 : (In_nBits - 1) / 8 + 1;
    unsigned char* fresh = nullptr;
    if (size > 0)
    {
        // The empty parentheses zero the array, so bytes gained by growing start with their bits
        // off.
        fresh = new unsigned char[static_cast<size_t>(size)]();
        const int keep = size < m_nDataSize ? size : m_nDataSize;
        if (keep > 0)
            std::memcpy(fresh, m_pData, static_cast<size_t>(keep));
    }
    delete[] m_pData;
    m_pData = fresh;
    m_nDataSize = size;
    m_nUsedBits = In_nBits < 0 ? 0 : In_nBits;
}

} // namespace Zor
