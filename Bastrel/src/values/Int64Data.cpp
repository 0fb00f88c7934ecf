/*
 * Stores 64 bits as a signed number and gives them an order, a text form and an 8-byte form. Text
 * is split into sign and magnitude before it is stored, so the full unsigned range can be read as
 * well.
 */
#include <Zor/Int64Data.h>

#include <Zor/Int64.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include "text/NumberValueText.h"

namespace Zor
{

Int64Data::Int64Data(int64_t In_nValue) : ObjectData(1), m_nValue(In_nValue) {}

Int64Data::~Int64Data() = default;

ObjectData* Int64Data::getCopy() const
{
    return new Int64Data(m_nValue);
}

const TypeClass& Int64Data::getType() const
{
    return Int64::s_TypeClass;
}

int Int64Data::_compare(const ObjectData& In_Other) const
{
    const int64_t other = static_cast<const Int64Data&>(In_Other).m_nValue;
    return m_nValue < other ? -1 : (m_nValue > other ? 1 : 0);
}

void Int64Data::toDebugString(String& Out_sText) const
{
    // The format needs long long arguments, and int64_t may be plain long on some platforms, hence
    // the casts.
    Out_sText += String::getFormatted("unsigned: %llu  signed: %lld",
                                      static_cast<unsigned long long>(static_cast<uint64_t>(m_nValue)),
                                      static_cast<long long>(m_nValue));
}

String Int64Data::toString() const
{
    return String(m_nValue);
}

// A positive magnitude needs no upper limit, since uint64_t cannot exceed 64 bits:
// 18446744073709551615 is stored as -1. A rejected text changes nothing.
bool Int64Data::fromString(const String& In_sText)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!NumberValueText::readWhole(In_sText, negative, magnitude))
        return false;
    // Below -2^63 the value would otherwise be stored as a different number.
    if (negative && magnitude > 0x8000000000000000ull)
        return false;
    // The negation is done unsigned, so a magnitude of 2^63 gives the lowest int64_t without
    // signed overflow.
    m_nValue = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool Int64Data::isNullData() const
{
    return m_nValue == 0;
}

uint32_t Int64Data::GetByteLength(ObjectsByteFormat*) const
{
    return 8;
}

bool Int64Data::Write(ObjectsByteFormat* In_pFormat) const
{
    return In_pFormat->writeNumber(static_cast<uint64_t>(m_nValue), 8);
}

bool Int64Data::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t value = 0;
    if (!In_pFormat->readNumber(value, 8))
        return false;
    m_nValue = static_cast<int64_t>(value);
    return true;
}

} // namespace Zor
