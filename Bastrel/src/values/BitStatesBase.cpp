/*
 * Reads and changes single bits, ranges and whole arrays of bits stored in bytes. Bit n lies in
 * byte n / 8 at position n % 8, counted from the lowest bit. The range methods fetch the array and
 * its size in bytes once, clamp the range and then go through SetBit(), while the whole-array
 * methods work on bytes directly.
 */
#include <Zor/BitStatesBase.h>

#include <cstring>

namespace Zor
{

namespace
{

// In_nLength counts bytes: a length of 2 admits bits 0 to 15, and 16 / 8 = 2 fails. The sign test
// is needed because -1 / 8 is 0 in C++ and would pass.
bool inside(int In_nBit, int In_nLength)
{
    return In_nBit >= 0 && In_nBit / 8 < In_nLength;
}

} // namespace

// A null array or a bit outside it reads as off. Bit 10, for example, is tested in byte 1 with
// mask 4.
bool BitStatesBase::GetBit(int In_nBit, const unsigned char* In_pData, int In_nLength)
{
    if (!In_pData || !inside(In_nBit, In_nLength))
        return false;
    return (In_pData[In_nBit / 8] & (1u << (In_nBit % 8))) != 0;
}

// A bit outside the array is ignored. Setting bit 10 ORs byte 1 with 0x04, and clearing it ANDs
// that byte with 0xFB, so the other seven bits stay.
void BitStatesBase::SetBit(int In_nBit, unsigned char* In_pData, int In_nLength, bool In_bOn)
{
    if (!In_pData || !inside(In_nBit, In_nLength))
        return;
    const auto mask = static_cast<unsigned char>(1u << (In_nBit % 8));
    if (In_bOn)
        In_pData[In_nBit / 8] |= mask;
    else
        In_pData[In_nBit / 8] &= static_cast<unsigned char>(~mask);
}

void BitStatesBase::ClearStates()
{
    const int size = GetDataSize();
    if (size > 0)
        std::memset(GetNonConstData(), 0, static_cast<size_t>(size));
}

// Turns on the used bits and leaves the spare ones of the last byte alone. With 10 used bits in 2
// bytes, byte 0 becomes 0xFF and byte 1 is ORed with 0x03.
void BitStatesBase::FillStates()
{
    int used = GetUsedBitCount();
    const int size = GetDataSize();
    // A used count larger than the array holds would otherwise write past its end.
    if (used > size * 8)
        used = size * 8;
    if (used <= 0)
        return;
    unsigned char* data = GetNonConstData();
    std::memset(data, 0xFF, static_cast<size_t>(used / 8));
    // With a multiple of 8 there is no partial byte: for 16 bits in 2 bytes, data[2] would lie
    // outside the array.
    if (used % 8 != 0)
        data[used / 8] |= static_cast<unsigned char>((1u << (used % 8)) - 1);
}

// In_nEnd is exclusive: 3 and 6 clear bits 3, 4 and 5. The range is clamped to the stored bytes,
// and nothing changes if it ends up empty.
void BitStatesBase::ClearStates(int In_nFirst, int In_nEnd)
{
    unsigned char* data = GetNonConstData();
    const int size = GetDataSize();
    const int first = In_nFirst < 0 ? 0 : In_nFirst;
    const int end = In_nEnd < size * 8 ? In_nEnd : size * 8;
    for (int bit = first; bit < end; ++bit)
        SetBit(bit, data, size, false);
}

void BitStatesBase::FillStates(int In_nFirst, int In_nEnd)
{
    unsigned char* data = GetNonConstData();
    const int size = GetDataSize();
    const int first = In_nFirst < 0 ? 0 : In_nFirst;
    const int end = In_nEnd < size * 8 ? In_nEnd : size * 8;
    for (int bit = first; bit < end; ++bit)
        SetBit(bit, data, size, true);
}

// Copies the shorter of the two lengths; bytes of this array beyond the source keep their values.
void BitStatesBase::SetStates(const unsigned char* In_pBytes, int In_nLength)
{
    const int size = GetDataSize();
    const int count = In_nLength < size ? In_nLength : size;
    if (!In_pBytes || count <= 0)
        return;
    std::memcpy(GetNonConstData(), In_pBytes, static_cast<size_t>(count));
}

bool BitStatesBase::IsClear() const
{
    const unsigned char* data = GetData();
    const int size = GetDataSize();
    for (int i = 0; i < size; ++i)
    {
        if (data[i] != 0)
            return false;
    }
    return true;
}

// Sizes are compared in bytes, and the whole bytes must match. Two empty arrays are equal without
// their pointers being passed to memcmp.
bool BitStatesBase::operator==(const BitStatesBase& In_Other) const
{
    const int size = GetDataSize();
    if (size != In_Other.GetDataSize())
        return false;
    return size <= 0 || std::memcmp(GetData(), In_Other.GetData(), static_cast<size_t>(size)) == 0;
}

} // namespace Zor
