#pragma once

#include <Zor/ObjectData.h>
#include <Zor/ObjectLess.h>

#include <set>

namespace Zor
{

// The elements of a Set: a balanced tree of unique handles.
class SetData : public ObjectData
{
public:
    // The tree type: elements ordered by Object::compare.
    using Tree = std::set<Object, ObjectLess>;

    // Builds an empty set with use count 1.
    SetData();
    // Copies the tree (the handles shared), use count 1.
    SetData(const SetData& In_Other);

    // A copy of the set, use count 1.
    ObjectData* getCopy() const override;
    // Type "Set".
    const TypeClass& getType() const override;
    // The larger set is greater; with equal sizes the first differing element in order decides.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "size: n".
    void toDebugString(String& Out_sText) const override;
    // The count and the elements tagged.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the u32 count and the elements tagged, in the set's order.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the count and the elements; an element equal to one already held is dropped.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The tree.
    Tree& tree() { return m_Tree; }
    // The tree.
    const Tree& tree() const { return m_Tree; }

protected:
    // Destroys the tree.
    ~SetData() override;

private:
    Tree m_Tree;
};

} // namespace Zor
