#include <Zor/Vector.h>

#include <Zor/String.h>
#include <Zor/VectorData.h>

#include "library/LoadOrder.h"

#include <algorithm>

namespace Zor
{

TypeClass Vector::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_VECTOR){"Vector", &Object::s_TypeClass,
                                                                   new VectorData(), 1};

namespace
{

VectorData* emptyVectorData()
{
    return static_cast<VectorData*>(Vector::s_TypeClass.getDefaultData());
}

} // namespace

Vector::Vector() : Object(emptyVectorData(), AdoptTag{}) {}

Vector::Vector(const Vector& In_Other) : Object(In_Other, TrustedTag{}) {}

Vector& Vector::operator=(const Vector& In_Other)
{
    // Both sides are Vectors: the type test of a general assignment cannot fail.
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Vector::~Vector() = default;

const TypeClass& Vector::getType() const
{
    return s_TypeClass;
}

const VectorData& Vector::data() const
{
    // A handle emptied through a base-class assignment reads as empty.
    return m_pData ? static_cast<const VectorData&>(*m_pData) : *emptyVectorData();
}

VectorData& Vector::writable()
{
    initRef();
    return static_cast<VectorData&>(*m_pData);
}

VectorElement& Vector::slot(uint32_t In_nIndex)
{
    return writable().elements()[In_nIndex];
}

const VectorElement& Vector::slot(uint32_t In_nIndex) const
{
    return data().elements()[In_nIndex];
}

uint32_t Vector::size() const
{
    return static_cast<uint32_t>(data().elements().size());
}

Object& Vector::getAt(uint32_t In_nIndex)
{
    VectorElement& element = slot(In_nIndex);
    // Through the untyped interface an element may take a value of any type.
    element.rebuild(VectorElement::kindOf<Object>());
    return element.object();
}

const Object& Vector::getAt(uint32_t In_nIndex) const
{
    return slot(In_nIndex).object();
}

Vector& Vector::append(const Object& In_Object)
{
    // Built before the list changes, so a handle to one of its own elements stays valid.
    appendElement(VectorElement(In_Object));
    return *this;
}

void Vector::appendElement(VectorElement&& In_Element)
{
    writable().elements().push_back(std::move(In_Element));
}

Vector& Vector::insertAt(uint32_t In_nIndex, const Object& In_Object)
{
    insertElement(In_nIndex, VectorElement(In_Object));
    return *this;
}

void Vector::insertElement(uint32_t In_nIndex, VectorElement&& In_Element)
{
    std::vector<VectorElement>& elements = writable().elements();
    elements.insert(elements.begin() + In_nIndex, std::move(In_Element));
}

Vector& Vector::erase(uint32_t In_nIndex)
{
    std::vector<VectorElement>& elements = writable().elements();
    elements.erase(elements.begin() + In_nIndex);
    if (elements.empty())
        clearRef();
    return *this;
}

Vector& Vector::add(const Vector& In_Other)
{
    // Holding the other list keeps it apart from this one while this one changes (a list added to
    // itself is copied first and then appended to with the elements it held before).
    const Vector source(In_Other);
    const std::vector<VectorElement>& from = source.data().elements();
    if (from.empty())
        return *this;
    std::vector<VectorElement>& to = writable().elements();
    to.reserve(to.size() + from.size());
    to.insert(to.end(), from.begin(), from.end());
    return *this;
}

Vector& Vector::copy(const Vector& In_Other)
{
    const Vector source(In_Other);
    if (source.data().elements().empty())
        return clear();
    std::vector<VectorElement>& to = writable().elements();
    to = source.data().elements();
    return *this;
}

Vector& Vector::resize(uint32_t In_nCount)
{
    if (In_nCount == 0)
        return clear();
    if (In_nCount == size())
        return *this;
    writable().elements().resize(In_nCount);
    return *this;
}

Vector& Vector::clear()
{
    clearRef();
    return *this;
}

uint32_t Vector::find(const Object& In_Object) const
{
    const std::vector<VectorElement>& elements = data().elements();
    for (size_t i = 0; i < elements.size(); ++i)
    {
        if (In_Object.compare(elements[i].object()) == 0)
            return static_cast<uint32_t>(i);
    }
    return s_nNotFound;
}

Vector& Vector::sort()
{
    if (size() < 2)
        return *this;
    std::vector<VectorElement>& elements = writable().elements();
    std::sort(elements.begin(), elements.end(),
              [](const VectorElement& In_Left, const VectorElement& In_Right)
              { return In_Left.object().compare(In_Right.object()) < 0; });
    return *this;
}

} // namespace Zor
