/*
 * Wraps a DoubleData object so that it can be used like a plain double. The non-const conversion
 * calls initRef() and hands out a reference for writing, while the const one reads the current
 * data or the type's default.
 */
#include <Zor/Double.h>

#include <Zor/DoubleData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Double::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_DOUBLE){"Double", &Object::s_TypeClass,
                                                                   new DoubleData(), 16};

namespace
{

DoubleData* defaultDoubleData()
{
    return static_cast<DoubleData*>(Double::s_TypeClass.getDefaultData());
}

} // namespace

Double::Double() : Object(defaultDoubleData(), AdoptTag{}) {}

Double::Double(const Double& In_Other) : Object(In_Other, TrustedTag{}) {}

Double::Double(double In_dValue) : Object(new DoubleData(In_dValue), AdoptTag{}) {}

Double& Double::operator=(const Double& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Double::~Double() = default;

const TypeClass& Double::getType() const
{
    return s_TypeClass;
}

// Overload resolution picks this conversion for a non-const Double even when the caller just
// reads. Assigning through the reference changes the stored value directly.
Double::operator double&()
{
    initRef();
    return static_cast<DoubleData*>(m_pData)->value();
}

Double::operator const double&() const
{
    // A handle emptied through a base-class assignment reads as 0.0.
    return m_pData ? static_cast<const DoubleData&>(*m_pData).value() : defaultDoubleData()->value();
}

} // namespace Zor
