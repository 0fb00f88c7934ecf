/*
 * Stores the bits behind a BitFieldBase handle and compares, prints and serialises them. The
 * written form is one count byte followed by that many data bytes, and Read() expects the same
 * layout.
 */
#include <Zor/BitFieldData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include <cstring>
#include <string>

namespace Zor
{

// Only the address of the type is kept, so the type object must outlive this data.
BitFieldData::BitFieldData(const TypeClass& In_Type) : ObjectData(1), m_pType(&In_Type) {}

BitFieldData::BitFieldData(const BitFieldData& In_Other)
    : ObjectData(In_Other), m_pType(In_Other.m_pType), m_Bits(In_Other.m_Bits)
{
}

BitFieldData::~BitFieldData() = default;

ObjectData* BitFieldData::getCopy() const
{
    return new BitFieldData(*this);
}

const TypeClass& BitFieldData::getType() const
{
    return *m_pType;
}

int BitFieldData::_compare(const ObjectData& In_Other) const
{
    const BitStates& other = static_cast<const BitFieldData&>(In_Other).m_Bits;
    const int size = m_Bits.GetDataSize();
    const int otherSize = other.GetDataSize();
    // Size decides before content: one byte sorts ahead of two, whatever bits are set.
    if (size != otherSize)
        return size < otherSize ? -1 : 1;
    if (size <= 0)
        return 0;
    const int result = std::memcmp(m_Bits.GetData(), other.GetData(), static_cast<size_t>(size));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void BitFieldData::toDebugString(String& Out_sText) const
{
    const int used = m_Bits.GetUsedBitCount();
    std::string text;
    text.reserve(used > 0 ? static_cast<size_t>(used) : 0);
    for (int bit = 0; bit < used; ++bit)
        text += m_Bits.IsState(bit) ? '1' : '0';
    Out_sText += text.c_str();
}

uint32_t BitFieldData::GetByteLength(ObjectsByteFormat*) const
{
    // The extra byte is the count, so 3 data bytes take 4.
    return static_cast<uint32_t>(m_Bits.GetDataSize()) + 1;
}

bool BitFieldData::Write(ObjectsByteFormat* In_pFormat) const
{
    const int size = m_Bits.GetDataSize();
    // The count is one byte: a longer bit set cannot be written without losing bits.
    if (size > 255)
        return false;
    if (!In_pFormat->writeNumber(static_cast<uint64_t>(size), 1))
        return false;
    return size == 0 || In_pFormat->writeBytes(m_Bits.GetData(), static_cast<unsigned long>(size));
}

bool BitFieldData::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t count = 0;
    if (!In_pFormat->readNumber(count, 1))
        return false;
    const int size = static_cast<int>(count);
    // Storage only grows here. SetSize() takes bits, so a count of 2 asks for 16.
    if (m_Bits.GetDataSize() < size)
        m_Bits.SetSize(size * 8);
    // Clears what the incoming bytes may not cover: with 1 byte read into a 4-byte set, the other
    // 3 stay clear. The old bits are gone even if the read then fails.
    m_Bits.ClearStates();
    return size == 0 || In_pFormat->readBytes(m_Bits.GetNonConstData(), static_cast<unsigned long>(size));
}

} // namespace Zor
