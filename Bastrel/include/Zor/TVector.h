#pragma once

#include <Zor/String.h>
#include <Zor/Vector.h>
#include <Zor/VectorElement.h>

#include <cstdint>

namespace Zor
{

// A Vector whose elements are read and added as handles of class T.
template <class T>
class TVector : public Vector
{
public:
    // The shared empty list.
    TVector() = default;
    // Shares the other's list.
    TVector(const TVector& In_Other) = default;
    // Shares the other's list.
    TVector& operator=(const TVector& In_Other) = default;
    // Releases the list.
    ~TVector() override = default;

    // Makes the list private and answers element In_nIndex as a T (below size; not tested); throws
    // a String when the element's value is no T.
    T& operator[](uint32_t In_nIndex) { return getAt(In_nIndex); }
    // Element In_nIndex as a T (below size; not tested); throws a String when it was not added as a T.
    const T& operator[](uint32_t In_nIndex) const { return getAt(In_nIndex); }
    // Makes the list private and answers element In_nIndex as a T; throws a String when its value is no T.
    T& getAt(uint32_t In_nIndex)
    {
        VectorElement& element = slot(In_nIndex);
        element.rebuild(VectorElement::kindOf<T>());
        return static_cast<T&>(element.object());
    }
    // Element In_nIndex as a T; throws a String when it was not added as a T.
    const T& getAt(uint32_t In_nIndex) const
    {
        const T* element = slot(In_nIndex).template as<T>();
        if (!element)
            throw String::getFormatted("Vector element %u is no %s", In_nIndex, T().getType().getClassName());
        return *element;
    }

    // Appends a handle to In_Value.
    TVector& append(const T& In_Value)
    {
        appendElement(VectorElement::copyOf(In_Value));
        return *this;
    }
    // Inserts a handle to In_Value before In_nIndex (at most size).
    TVector& insertAt(uint32_t In_nIndex, const T& In_Value)
    {
        insertElement(In_nIndex, VectorElement::copyOf(In_Value));
        return *this;
    }
    // Appends every element of In_Other in order.
    TVector& add(const TVector& In_Other)
    {
        Vector::add(In_Other);
        return *this;
    }
    // Replaces the elements by In_Other's (the handles shared).
    TVector& copy(const TVector& In_Other)
    {
        Vector::copy(In_Other);
        return *this;
    }
};

} // namespace Zor
