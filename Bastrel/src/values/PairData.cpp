/*
 * Stores the two values behind a Pair and gives them an order, a debug text and a byte form, which
 * is the first value followed by the second, with no count or length of its own.
 */
#include <Zor/PairData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/Pair.h>
#include <Zor/String.h>

namespace Zor
{

PairData::PairData() : ObjectData(1) {}

PairData::PairData(const Object& In_Value1, const Object& In_Value2)
    : ObjectData(1), m_Value1(In_Value1), m_Value2(In_Value2)
{
}

PairData::PairData(const PairData& In_Other)
    : ObjectData(In_Other), m_Value1(In_Other.m_Value1), m_Value2(In_Other.m_Value2)
{
}

PairData::~PairData() = default;

ObjectData* PairData::getCopy() const
{
    return new PairData(*this);
}

const TypeClass& PairData::getType() const
{
    return Pair::s_TypeClass;
}

int PairData::_compare(const ObjectData& In_Other) const
{
    // The cast is unchecked, so the caller must pass a PairData. The second values count only on a
    // tie: results of 0 and then -1 give -1, while a first result of 1 ends the comparison.
    const PairData& other = static_cast<const PairData&>(In_Other);
    const int result = m_Value1.compare(other.m_Value1);
    return result != 0 ? result : m_Value2.compare(other.m_Value2);
}

void PairData::toDebugString(String& Out_sText) const
{
    Out_sText += " Value1: ";
    Out_sText += m_Value1.toDebugString();
    Out_sText += " Value2: ";
    Out_sText += m_Value2.toDebugString();
}

uint32_t PairData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    return GetByteLengthByID(m_Value1, In_pFormat) + GetByteLengthByID(m_Value2, In_pFormat);
}

bool PairData::Write(ObjectsByteFormat* In_pFormat) const
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    return level && WriteByID(m_Value1, In_pFormat) && WriteByID(m_Value2, In_pFormat);
}

// Must read in the order Write() uses. If the second value fails, the first stays as read.
bool PairData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    return level && ReadByID(m_Value1, In_pFormat) && ReadByID(m_Value2, In_pFormat);
}

} // namespace Zor
