#pragma once

#include <Zor/ObjectData.h>

namespace Zor
{

// Base of every identity object: never copied as data; held through IRefObject or AutoPointer.
class RefObject : public ObjectData
{
public:
    // Type "RefObject".
    static TypeClass s_TypeClass;

    // Builds an identity object that no holder has taken yet (use count 0).
    RefObject() : ObjectData(0) {}
    // Builds a new identity object; copies nothing of the source.
    RefObject(const RefObject&) : ObjectData(0) {}
    // Builds a new identity object; copies nothing of the source.
    explicit RefObject(const RefObject*) : ObjectData(0) {}
    // Destroys the object.
    ~RefObject() override = default;

    // Null: an identity object is never copied.
    ObjectData* getCopy() const override { return nullptr; }
    // Type "RefObject".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Orders by address.
    int _compare(const ObjectData& In_Other) const override;
    // Appends nothing.
    void toDebugString(String& Out_sText) const override;
};

} // namespace Zor
