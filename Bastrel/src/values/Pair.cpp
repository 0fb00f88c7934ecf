/*
 * Implements a handle to two values that are kept in a PairData. A new handle starts on the shared
 * default data, and const access reads through data() without copying. Changes go through
 * writable(), which first makes the data private, so that they stay out of other handles that
 * shared it.
 */
#include <Zor/Pair.h>

#include <Zor/PairData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

namespace Zor
{

// The PairData built here is the default data that defaultPairData() returns.
TypeClass Pair::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_PAIR){"Pair", &Object::s_TypeClass, new PairData(),
                                                               3};

namespace
{

PairData* defaultPairData()
{
    return static_cast<PairData*>(Pair::s_TypeClass.getDefaultData());
}

} // namespace

Pair::Pair() : Object(defaultPairData(), AdoptTag{}) {}

Pair::Pair(const Pair& In_Other) : Object(In_Other, TrustedTag{}) {}

Pair::Pair(const Object& In_Value1, const Object& In_Value2)
    : Object(new PairData(In_Value1, In_Value2), AdoptTag{})
{
}

Pair& Pair::operator=(const Pair& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Pair::~Pair() = default;

const TypeClass& Pair::getType() const
{
    return s_TypeClass;
}

const PairData& Pair::data() const
{
    // A handle emptied through a base-class assignment reads as the default pair.
    return m_pData ? static_cast<const PairData&>(*m_pData) : *defaultPairData();
}

PairData& Pair::writable()
{
    initRef();
    return static_cast<PairData&>(*m_pData);
}

// Makes the data private even when the caller only reads, because the reference allows writing. It
// is tied to the data the pair holds now.
Object& Pair::Value1()
{
    return writable().value1();
}

const Object& Pair::Value1() const
{
    return data().value1();
}

void Pair::Value1(const Object& In_Value)
{
    // Held first: In_Value may live inside the data that making the pair private replaces.
    const Object keep(In_Value);
    writable().value1() = keep;
}

Object& Pair::Value2()
{
    return writable().value2();
}

const Object& Pair::Value2() const
{
    return data().value2();
}

void Pair::Value2(const Object& In_Value)
{
    const Object keep(In_Value);
    writable().value2() = keep;
}

} // namespace Zor
