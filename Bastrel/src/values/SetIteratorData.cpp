/*
 * Keeps the place of a Set::Iterator as the SetData being walked and a position in its tree, from
 * which address() makes one pointer that identifies the place for comparison and debug text.
 */
#include <Zor/SetIteratorData.h>

#include <Zor/Set.h>
#include <Zor/String.h>

#include "values/TreePosition.h"

namespace Zor
{

SetIteratorData::SetIteratorData() : ObjectData(1), m_pOwner(nullptr), m_Position() {}

SetIteratorData::SetIteratorData(const SetIteratorData& In_Other)
    : ObjectData(In_Other), m_pOwner(In_Other.m_pOwner), m_Position(In_Other.m_Position)
{
}

SetIteratorData::~SetIteratorData() = default;

ObjectData* SetIteratorData::getCopy() const
{
    return new SetIteratorData(*this);
}

const TypeClass& SetIteratorData::getType() const
{
    return Set::Iterator::s_TypeClass;
}

// Orders places by memory address, so the result does not follow element order.
int SetIteratorData::_compare(const ObjectData& In_Other) const
{
    return compareAddresses(address(), static_cast<const SetIteratorData&>(In_Other).address());
}

void SetIteratorData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("addr: %p", address());
}

// In_Position must belong to the tree of a non-null In_pOwner, because address() compares it with
// that tree's end.
void SetIteratorData::set(SetData* In_pOwner, SetData::Tree::iterator In_Position)
{
    m_pOwner = In_pOwner;
    m_Position = In_Position;
}

const void* SetIteratorData::address() const
{
    return treePositionAddress(m_pOwner, m_Position);
}

} // namespace Zor
