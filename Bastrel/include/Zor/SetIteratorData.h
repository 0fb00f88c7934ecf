#pragma once

#include <Zor/ObjectData.h>
#include <Zor/SetData.h>

namespace Zor
{

// A position in one Set's tree: an element, or the end. Holds no use of the set's data.
class SetIteratorData : public ObjectData
{
public:
    // Builds a position in no set, use count 1.
    SetIteratorData();
    // Copies the position, use count 1.
    SetIteratorData(const SetIteratorData& In_Other);

    // A copy of the position, use count 1.
    ObjectData* getCopy() const override;
    // Type "SetIterator".
    const TypeClass& getType() const override;
    // Orders by the address of the position.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "addr: " and the address of the position.
    void toDebugString(String& Out_sText) const override;

    // Sets the position to In_Position in In_pOwner's tree.
    void set(SetData* In_pOwner, SetData::Tree::iterator In_Position);
    // The set whose tree holds the position; null for none.
    SetData* owner() const { return m_pOwner; }
    // The position.
    SetData::Tree::iterator position() const { return m_Position; }
    // True when the position is an element (not the end, not in no set).
    bool isElement() const { return m_pOwner && m_Position != m_pOwner->tree().end(); }
    // An address that identifies the position (null in no set).
    const void* address() const;

protected:
    // Destroys the position.
    ~SetIteratorData() override;

private:
    SetData* m_pOwner;
    SetData::Tree::iterator m_Position;
};

} // namespace Zor
