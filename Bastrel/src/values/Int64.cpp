/*
 * Wraps an Int64Data object holding 64 bits that can be read and written as signed or unsigned. As
 * in Int32, non-const access calls initRef() before giving out a reference, and const access
 * copies the value from the current or default data.
 */
#include <Zor/Int64.h>

#include <Zor/Int64Data.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Int64::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_INT64){"Int64", &Object::s_TypeClass,
                                                                 new Int64Data(), 12};

namespace
{

Int64Data* defaultInt64Data()
{
    return static_cast<Int64Data*>(Int64::s_TypeClass.getDefaultData());
}

} // namespace

Int64::Int64() : Object(defaultInt64Data(), AdoptTag{}) {}

Int64::Int64(const Int64& In_Other) : Object(In_Other, TrustedTag{}) {}

Int64::Int64(int In_nValue) : Object(new Int64Data(In_nValue), AdoptTag{}) {}

// Widening an unsigned int adds no sign, so 4294967295 stays positive here, unlike in Int32.
Int64::Int64(unsigned int In_nValue) : Object(new Int64Data(In_nValue), AdoptTag{}) {}

Int64::Int64(const int64_t& In_nValue) : Object(new Int64Data(In_nValue), AdoptTag{}) {}

// Values from 2^63 up are stored as negative numbers with the same bits; UInt() returns the
// original.
Int64::Int64(const uint64_t& In_nValue) : Object(new Int64Data(static_cast<int64_t>(In_nValue)), AdoptTag{})
{
}

Int64& Int64::operator=(const Int64& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Int64::~Int64() = default;

const TypeClass& Int64::getType() const
{
    return s_TypeClass;
}

const Int64Data& Int64::data() const
{
    // A handle emptied through a base-class assignment reads as 0.
    return m_pData ? static_cast<const Int64Data&>(*m_pData) : *defaultInt64Data();
}

// The reference points into the data object, so initRef() has to run before it is taken.
int64_t& Int64::Int()
{
    initRef();
    return static_cast<Int64Data*>(m_pData)->value();
}

int64_t Int64::Int() const
{
    return data().value();
}

uint64_t& Int64::UInt()
{
    // The same 64 bits seen unsigned.
    return reinterpret_cast<uint64_t&>(Int());
}

uint64_t Int64::UInt() const
{
    return static_cast<uint64_t>(data().value());
}

} // namespace Zor
