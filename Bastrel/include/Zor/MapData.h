#pragma once

#include <Zor/ObjectData.h>
#include <Zor/ObjectLess.h>

#include <map>

namespace Zor
{

// The pairs of a Map: a balanced tree of (key, value) handles with unique keys.
class MapData : public ObjectData
{
public:
    // The tree type: keys ordered by Object::compare.
    using Tree = std::map<Object, Object, ObjectLess>;

    // Builds an empty map with use count 1.
    MapData();
    // Copies the tree (the handles shared), use count 1.
    MapData(const MapData& In_Other);

    // A copy of the map, use count 1.
    ObjectData* getCopy() const override;
    // Type "Map".
    const TypeClass& getType() const override;
    // Walks both maps in key order comparing key, then value; a map that ends first is less.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "size: n".
    void toDebugString(String& Out_sText) const override;
    // A map has no byte form yet: only an empty map is written (as nothing); any other fails.
    bool Write(ObjectsByteFormat* In_pFormat) const override;

    // The tree.
    Tree& tree() { return m_Tree; }
    // The tree.
    const Tree& tree() const { return m_Tree; }

protected:
    // Destroys the tree.
    ~MapData() override;

private:
    Tree m_Tree;
};

} // namespace Zor
