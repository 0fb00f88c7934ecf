#pragma once

#include <Zor/Object.h>

namespace Zor
{

// Counted typed handle to an identity object of class T.
template <class T>
class IRefObject : public Object
{
public:
    // An undefined handle.
    IRefObject() = default;
    // Holds In_pObject (null: undefined); throws a text when its type is not T's type.
    IRefObject(T* In_pObject) { assign(In_pObject); }
    // Shares the other handle's object.
    IRefObject(const IRefObject& In_Other) : Object(In_Other, TrustedTag{}) {}
    // Shares the other handle's object.
    IRefObject& operator=(const IRefObject& In_Other)
    {
        Object::operator=(In_Other);
        return *this;
    }
    // Shares a general handle's object; throws a String when it is no T.
    IRefObject& operator=(const Object& In_Other)
    {
        Object::operator=(In_Other);
        return *this;
    }
    // Holds In_pObject (null: undefined); throws a text when its type is not T's type.
    void assign(T* In_pObject)
    {
        if (!secure_assignData(In_pObject))
            throw "given ObjectData is not assignable in IRefObject::assign(object_type* In_pObjectData)";
    }

    // The held object, null when undefined.
    T* ptr() { return static_cast<T*>(m_pData); }
    // The held object, null when undefined.
    const T* ptr() const { return static_cast<const T*>(m_pData); }
    // The held object, null when undefined.
    T* operator->() { return ptr(); }
    // The held object, null when undefined.
    const T* operator->() const { return ptr(); }

    // T's type.
    const TypeClass& getType() const override { return T::s_TypeClass; }
};

} // namespace Zor
