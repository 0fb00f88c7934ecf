#pragma once

#include <Zor/ObjectData.h>

namespace Zor
{

// Plain counted pointer to data of class T.
template <class T>
class AutoPointer
{
public:
    // An empty pointer.
    AutoPointer() : m_pObject(nullptr) {}
    // Holds In_pObject and counts the use.
    AutoPointer(T* In_pObject) : m_pObject(nullptr) { assign(In_pObject); }
    // Shares the other pointer's object.
    AutoPointer(const AutoPointer& In_Other) : m_pObject(nullptr) { assign(In_Other.m_pObject); }
    // Releases the held object.
    ~AutoPointer() { assign(nullptr); }
    // Holds In_pObject; the previous object is released.
    AutoPointer& operator=(T* In_pObject)
    {
        assign(In_pObject);
        return *this;
    }
    // Shares the other pointer's object; the previous object is released.
    AutoPointer& operator=(const AutoPointer& In_Other)
    {
        assign(In_Other.m_pObject);
        return *this;
    }
    // Releases the held object and becomes empty.
    void clear() { assign(nullptr); }

    // True when empty.
    bool isNull() const { return m_pObject == nullptr; }
    // The held pointer.
    T* ptr() const { return m_pObject; }
    // The held object (no null test).
    T& ref() const { return *m_pObject; }
    // The held pointer (no null test).
    T* operator->() const { return m_pObject; }
    // The held object (no null test).
    T& operator*() const { return *m_pObject; }
    // The held pointer.
    operator T*() const { return m_pObject; }

private:
    // Counts the new use before the old one is released, so self-assignment is safe.
    void assign(T* In_pObject)
    {
        if (In_pObject == m_pObject)
            return;
        if (In_pObject)
            In_pObject->use();
        T* old = m_pObject;
        m_pObject = In_pObject;
        if (old)
            old->release();
    }

    T* m_pObject;
};

} // namespace Zor
