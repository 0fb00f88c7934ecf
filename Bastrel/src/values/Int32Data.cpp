/*
 * Stores 32 bits as a signed number and gives them an order, a text form and a 4-byte form. Text
 * may be given as a signed or an unsigned number, but comparing and printing treat the value as
 * signed.
 */
#include <Zor/Int32Data.h>

#include <Zor/Int32.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include "text/NumberValueText.h"

namespace Zor
{

Int32Data::Int32Data(int32_t In_nValue) : ObjectData(1), m_nValue(In_nValue) {}

Int32Data::~Int32Data() = default;

ObjectData* Int32Data::getCopy() const
{
    return new Int32Data(m_nValue);
}

const TypeClass& Int32Data::getType() const
{
    return Int32::s_TypeClass;
}

// Compares instead of subtracting, as a difference such as -2147483648 - 1 would overflow. A value
// stored from 4294967295 sorts as -1, below 0.
int Int32Data::_compare(const ObjectData& In_Other) const
{
    const int32_t other = static_cast<const Int32Data&>(In_Other).m_nValue;
    return m_nValue < other ? -1 : (m_nValue > other ? 1 : 0);
}

void Int32Data::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("unsigned: %u  signed: %d", static_cast<uint32_t>(m_nValue), m_nValue);
}

String Int32Data::toString() const
{
    return String(m_nValue);
}

// Accepts -2147483648 to 4294967295; a rejected text leaves the stored value unchanged.
bool Int32Data::fromString(const String& In_sText)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!NumberValueText::readWhole(In_sText, negative, magnitude))
        return false;
    // A text beyond 32 bits would otherwise be cut and stored as a different number.
    if (negative ? magnitude > 0x80000000ull : magnitude > 0xFFFFFFFFull)
        return false;
    // Unsigned negation wraps by definition: for -5 the low 32 bits of 0 - 5 are 0xFFFFFFFB, which
    // reads as -5 when signed.
    const uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    m_nValue = static_cast<int32_t>(bits);
    return true;
}

bool Int32Data::isNullData() const
{
    return m_nValue == 0;
}

uint32_t Int32Data::GetByteLength(ObjectsByteFormat*) const
{
    return 4;
}

bool Int32Data::Write(ObjectsByteFormat* In_pFormat) const
{
    // Going through uint32_t stops sign extension: -1 is passed as 0xFFFFFFFF, which fits the 4
    // bytes.
    return In_pFormat->writeNumber(static_cast<uint32_t>(m_nValue), 4);
}

bool Int32Data::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t value = 0;
    if (!In_pFormat->readNumber(value, 4))
        return false;
    m_nValue = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

} // namespace Zor
