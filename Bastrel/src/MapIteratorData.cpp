/*
 * Holds the data behind a map iterator: the owning map and a position in its tree. Comparison and
 * debug text both rest on address(), which turns the position into one pointer, so iterators are
 * equal when they stand at the same element and their order follows memory addresses, not keys.
 */
#include <Zor/MapIteratorData.h>

#include <Zor/Map.h>
#include <Zor/String.h>

#include <functional>

namespace Zor
{

MapIteratorData::MapIteratorData() : ObjectData(1), m_pOwner(nullptr), m_Position() {}

MapIteratorData::MapIteratorData(const MapIteratorData& In_Other)
    : ObjectData(In_Other), m_pOwner(In_Other.m_pOwner), m_Position(In_Other.m_Position)
{
}

MapIteratorData::~MapIteratorData() = default;

ObjectData* MapIteratorData::getCopy() const
{
    return new MapIteratorData(*this);
}

const TypeClass& MapIteratorData::getType() const
{
    return Map::Iterator::s_TypeClass;
}

int MapIteratorData::_compare(const ObjectData& In_Other) const
{
    const void* mine = address();
    const void* theirs = static_cast<const MapIteratorData&>(In_Other).address();
    if (mine == theirs)
        return 0;
    // std::less orders even pointers into unrelated objects, for which the built-in operator
    // promises nothing.
    return std::less<const void*>()(mine, theirs) ? -1 : 1;
}

void MapIteratorData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("addr: %p", address());
}

void MapIteratorData::set(MapData* In_pOwner, MapData::Tree::iterator In_Position)
{
    m_pOwner = In_pOwner;
    m_Position = In_Position;
}

const void* MapIteratorData::address() const
{
    // Iterators without an owner all yield null and so compare equal.
    if (!m_pOwner)
        return nullptr;
    // The end has no element: the tree itself stands for it.
    if (m_Position == m_pOwner->tree().end())
        return &m_pOwner->tree();
    return &*m_Position;
}

} // namespace Zor
