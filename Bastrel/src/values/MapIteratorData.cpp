/*
 * Stores a map iterator's state as a tree position plus a plain pointer to the MapData owning that
 * tree; comparison and debug text both work from the single address that address() derives from
 * the two.
 */
#include <Zor/MapIteratorData.h>

#include <Zor/Map.h>
#include <Zor/String.h>

#include "values/TreePosition.h"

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

// The result follows memory addresses, not keys, so only 0, the same position, tells anything
// about the map.
int MapIteratorData::_compare(const ObjectData& In_Other) const
{
    return compareAddresses(address(), static_cast<const MapIteratorData&>(In_Other).address());
}

void MapIteratorData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("addr: %p", address());
}

// No reference is taken here, so the owner must outlive the position.
void MapIteratorData::set(MapData* In_pOwner, MapData::Tree::iterator In_Position)
{
    m_pOwner = In_pOwner;
    m_Position = In_Position;
}

const void* MapIteratorData::address() const
{
    return treePositionAddress(m_pOwner, m_Position);
}

} // namespace Zor
