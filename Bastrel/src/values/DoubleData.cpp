/*
 * Stores one double and gives it an order, a text form and a byte form. The byte form keeps the
 * exact bits, while the text form has six decimals, so 0.0000001 prints as 0.000000.
 */
#include <Zor/DoubleData.h>

#include <Zor/Double.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include <bit>
#include <cstdio>

namespace Zor
{

DoubleData::DoubleData(double In_dValue) : ObjectData(1), m_dValue(In_dValue) {}

DoubleData::~DoubleData() = default;

ObjectData* DoubleData::getCopy() const
{
    return new DoubleData(m_dValue);
}

const TypeClass& DoubleData::getType() const
{
    return Double::s_TypeClass;
}

int DoubleData::_compare(const ObjectData& In_Other) const
{
    const double other = static_cast<const DoubleData&>(In_Other).m_dValue;
    if (m_dValue > other)
        return 1;
    if (m_dValue < other)
        return -1;
    return 0;
}

void DoubleData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("%f", m_dValue);
}

String DoubleData::toString() const
{
    return String::getFormatted("%f", m_dValue);
}

// Parsing into a local keeps the stored value unchanged when the text does not start with a
// number.
bool DoubleData::fromString(const String& In_sText)
{
    double value = 0.0;
    if (std::sscanf(In_sText.c_str(), "%lf", &value) != 1)
        return false;
    m_dValue = value;
    return true;
}

// -0.0 counts as null too, since it compares equal to 0.0.
bool DoubleData::isNullData() const
{
    return m_dValue == 0.0;
}

uint32_t DoubleData::GetByteLength(ObjectsByteFormat*) const
{
    return 8;
}

bool DoubleData::Write(ObjectsByteFormat* In_pFormat) const
{
    // The bit pattern is written as an integer, so 1.0 goes out as 0x3FF0000000000000 and Read()
    // restores the same double.
    return In_pFormat->writeNumber(std::bit_cast<uint64_t>(m_dValue), 8);
}

bool DoubleData::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t bits = 0;
    if (!In_pFormat->readNumber(bits, 8))
        return false;
    m_dValue = std::bit_cast<double>(bits);
    return true;
}

} // namespace Zor
