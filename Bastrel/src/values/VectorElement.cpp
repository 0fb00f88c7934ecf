#include <Zor/VectorElement.h>

#include <Zor/Map.h>
#include <Zor/Pair.h>
#include <Zor/Set.h>
#include <Zor/String.h>
#include <Zor/VarText.h>
#include <Zor/Vector.h>

#include <utility>

namespace Zor
{

namespace
{

// The handle class a slot takes for data of a given type, so that typed vectors read elements
// that were added through the untyped interface.
const VectorElement::Kind& kindForData(const Object& In_Source)
{
    for (const TypeClass* type = &In_Source.getDataType(); type; type = type->getBase())
    {
        if (type == &String::s_TypeClass)
            return VectorElement::kindOf<String>();
        if (type == &Vector::s_TypeClass)
            return VectorElement::kindOf<Vector>();
        if (type == &Map::s_TypeClass)
            return VectorElement::kindOf<Map>();
        if (type == &Set::s_TypeClass)
            return VectorElement::kindOf<Set>();
        if (type == &Pair::s_TypeClass)
            return VectorElement::kindOf<Pair>();
        if (type == &VarText::s_TypeClass)
            return VectorElement::kindOf<VarText>();
    }
    return VectorElement::kindOf<Object>();
}

// Reaches the data pointer of any handle, to hand data from one slot to another without counting.
class DataAccess : public Object
{
public:
    static ObjectData*& of(Object& In_Handle)
    {
        ObjectData* Object::*member = &DataAccess::m_pData;
        return In_Handle.*member;
    }
};

} // namespace

VectorElement::VectorElement() : m_pKind(&kindOf<Object>())
{
    new (m_Raw) Object();
}

VectorElement::VectorElement(const Object& In_Source) : m_pKind(&kindForData(In_Source))
{
    m_pKind->assign(m_Raw, In_Source);
}

VectorElement::VectorElement(const Kind& In_Kind, const Object& In_Source) : m_pKind(&In_Kind)
{
    m_pKind->assign(m_Raw, In_Source);
}

VectorElement VectorElement::takeFrom(Object& In_Source)
{
    VectorElement element;
    const Kind& kind = kindForData(In_Source);
    if (&kind != element.m_pKind)
    {
        element.m_pKind->destroy(element.m_Raw);
        element.m_pKind = &kind;
        kind.construct(element.m_Raw);
    }
    // kindForData chose a class that holds the data: no type test is needed.
    std::swap(DataAccess::of(element.object()), DataAccess::of(In_Source));
    return element;
}

VectorElement::VectorElement(const VectorElement& In_Other) : m_pKind(In_Other.m_pKind)
{
    m_pKind->copy(m_Raw, In_Other.m_Raw);
}

VectorElement::VectorElement(VectorElement&& In_Other) noexcept : m_pKind(In_Other.m_pKind)
{
    // A handle of the same class without data of its own, then the two data pointers change places.
    m_pKind->construct(m_Raw);
    std::swap(DataAccess::of(object()), DataAccess::of(In_Other.object()));
}

VectorElement::VectorElement(const Kind& In_Kind, const void* In_pSource) : m_pKind(&In_Kind)
{
    m_pKind->copy(m_Raw, In_pSource);
}

VectorElement& VectorElement::operator=(VectorElement&& In_Other) noexcept
{
    if (this == &In_Other)
        return *this;
    if (m_pKind == In_Other.m_pKind)
    {
        std::swap(DataAccess::of(object()), DataAccess::of(In_Other.object()));
        return *this;
    }
    // Another class: this slot is rebuilt as the other's class and takes its data.
    VectorElement moved(std::move(In_Other));
    m_pKind->destroy(m_Raw);
    m_pKind = moved.m_pKind;
    m_pKind->construct(m_Raw);
    std::swap(DataAccess::of(object()), DataAccess::of(moved.object()));
    return *this;
}

VectorElement& VectorElement::operator=(const VectorElement& In_Other)
{
    if (this == &In_Other)
        return *this;
    if (m_pKind == In_Other.m_pKind)
    {
        object() = In_Other.object();
        return *this;
    }
    // Another class: keep the other's handle alive while this slot is rebuilt.
    VectorElement keep(In_Other);
    m_pKind->destroy(m_Raw);
    m_pKind = keep.m_pKind;
    m_pKind->copy(m_Raw, keep.m_Raw);
    return *this;
}

VectorElement::~VectorElement()
{
    m_pKind->destroy(m_Raw);
}

void VectorElement::rebuild(const Kind& In_Kind)
{
    if (m_pKind == &In_Kind)
        return;
    // Built aside first: when the data does not fit, the slot stays as it was.
    VectorElement rebuilt(In_Kind, object());
    *this = rebuilt;
}

void VectorElement::swap(VectorElement& In_Other)
{
    if (this == &In_Other)
        return;
    VectorElement keep(std::move(*this));
    *this = std::move(In_Other);
    In_Other = std::move(keep);
}

} // namespace Zor
