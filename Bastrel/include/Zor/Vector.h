#pragma once

#include <Zor/Object.h>
#include <Zor/VectorElement.h>

#include <cstdint>

namespace Zor
{

class VectorData;

// Ordered, indexed list of handles of any type; copies share the list, a change makes it private.
class Vector : public Object
{
public:
    // Type "Vector", stream id 1; its default data is the shared empty list.
    static TypeClass s_TypeClass;
    // Result of find when the object is not present.
    static constexpr uint32_t s_nNotFound = 0xFFFFFFFF;

    // The shared empty list.
    Vector();
    // Shares the other's list.
    Vector(const Vector& In_Other);
    // Shares the other's list.
    Vector& operator=(const Vector& In_Other);
    // Releases the list.
    ~Vector() override;

    // Type "Vector".
    const TypeClass& getType() const override;

    // Number of elements.
    uint32_t size() const;
    // Makes the list private and answers element In_nIndex (below size; not tested).
    Object& operator[](uint32_t In_nIndex) { return getAt(In_nIndex); }
    // Element In_nIndex (below size; not tested).
    const Object& operator[](uint32_t In_nIndex) const { return getAt(In_nIndex); }
    // Makes the list private and answers element In_nIndex (below size; not tested).
    Object& getAt(uint32_t In_nIndex);
    // Element In_nIndex (below size; not tested).
    const Object& getAt(uint32_t In_nIndex) const;

    // Appends a handle to In_Object.
    Vector& append(const Object& In_Object);
    // Inserts a handle to In_Object before In_nIndex (at most size).
    Vector& insertAt(uint32_t In_nIndex, const Object& In_Object);
    // Removes element In_nIndex (below size); an emptied list returns to the shared default.
    Vector& erase(uint32_t In_nIndex);
    // Appends every element of In_Other in order (a list added to itself is doubled).
    Vector& add(const Vector& In_Other);
    // Replaces the elements by In_Other's (the handles shared).
    Vector& copy(const Vector& In_Other);
    // Truncates, or appends undefined handles; 0 returns to the shared default.
    Vector& resize(uint32_t In_nCount);
    // Empties the list (the shared default).
    Vector& clear();
    // First index whose element compares equal to In_Object; s_nNotFound when none does.
    uint32_t find(const Object& In_Object) const;
    // Orders the elements ascending by compare (equal elements in no fixed order).
    Vector& sort();

protected:
    // The list, read only.
    const VectorData& data() const;
    // The list, made private first.
    VectorData& writable();
    // Makes the list private and answers slot In_nIndex.
    VectorElement& slot(uint32_t In_nIndex);
    // Slot In_nIndex.
    const VectorElement& slot(uint32_t In_nIndex) const;
    // Appends the slot.
    void appendElement(VectorElement&& In_Element);
    // Inserts the slot before In_nIndex (at most size).
    void insertElement(uint32_t In_nIndex, VectorElement&& In_Element);
};

} // namespace Zor
