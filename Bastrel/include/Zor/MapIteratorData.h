#pragma once

#include <Zor/MapData.h>
#include <Zor/ObjectData.h>

namespace Zor
{

// A position in one Map's tree: an element, or the end. Holds no use of the map's data.
class MapIteratorData : public ObjectData
{
public:
    // Builds a position in no map, use count 1.
    MapIteratorData();
    // Copies the position, use count 1.
    MapIteratorData(const MapIteratorData& In_Other);

    // A copy of the position, use count 1.
    ObjectData* getCopy() const override;
    // Type "MapIterator".
    const TypeClass& getType() const override;
    // Orders by the address of the position.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "addr: " and the address of the position.
    void toDebugString(String& Out_sText) const override;

    // Sets the position to In_Position in In_pOwner's tree.
    void set(MapData* In_pOwner, MapData::Tree::iterator In_Position);
    // The map whose tree holds the position; null for none.
    MapData* owner() const { return m_pOwner; }
    // The position.
    MapData::Tree::iterator position() const { return m_Position; }
    // True when the position is an element (not the end, not in no map).
    bool isElement() const { return m_pOwner && m_Position != m_pOwner->tree().end(); }
    // An address that identifies the position (null in no map).
    const void* address() const;

protected:
    // Destroys the position.
    ~MapIteratorData() override;

private:
    MapData* m_pOwner;
    MapData::Tree::iterator m_Position;
};

} // namespace Zor
