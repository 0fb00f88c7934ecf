/*
 * Holds the sorted tree of pairs behind Map and supplies what the base class needs to copy,
 * compare and describe it. Copying duplicates the tree, so later inserts and erases in one copy do
 * not show in the other.
 */
#include <Zor/MapData.h>

#include <Zor/Map.h>
#include <Zor/String.h>

namespace Zor
{

MapData::MapData() : ObjectData(1) {}

MapData::MapData(const MapData& In_Other) : ObjectData(In_Other), m_Tree(In_Other.m_Tree) {}

MapData::~MapData() = default;

ObjectData* MapData::getCopy() const
{
    return new MapData(*this);
}

const TypeClass& MapData::getType() const
{
    return Map::s_TypeClass;
}

// Walks both trees in key order, and the first difference decides, key before value. If one map
// runs out first, it is the smaller: {1:a} against {1:a, 2:b} gives -1, and two empty maps give 0.
int MapData::_compare(const ObjectData& In_Other) const
{
    const Tree& other = static_cast<const MapData&>(In_Other).m_Tree;
    auto mine = m_Tree.begin();
    auto theirs = other.begin();
    for (; mine != m_Tree.end() && theirs != other.end(); ++mine, ++theirs)
    {
        int result = mine->first.compare(theirs->first);
        if (result == 0)
            result = mine->second.compare(theirs->second);
        if (result != 0)
            return result;
    }
    if (mine == m_Tree.end())
        return theirs == other.end() ? 0 : -1;
    return 1;
}

void MapData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("size: %u", static_cast<uint32_t>(m_Tree.size()));
}

bool MapData::Write(ObjectsByteFormat*) const
{
    // Writing nothing for a filled map would let it arrive empty: refuse until maps have a byte form.
    return m_Tree.empty();
}

} // namespace Zor
