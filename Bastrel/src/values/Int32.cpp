/*
 * Wraps an Int32Data object holding 32 bits that can be read and written as signed or unsigned.
 * The non-const accessors call initRef() and return references into the data; the const ones
 * return values and fall back to the type's default data.
 */
#include <Zor/Int32.h>

#include <Zor/Int32Data.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Int32::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_INT32){"Int32", &Object::s_TypeClass,
                                                                 new Int32Data(), 11};

namespace
{

Int32Data* defaultInt32Data()
{
    return static_cast<Int32Data*>(Int32::s_TypeClass.getDefaultData());
}

} // namespace

Int32::Int32() : Object(defaultInt32Data(), AdoptTag{}) {}

Int32::Int32(const Int32& In_Other) : Object(In_Other, TrustedTag{}) {}

Int32::Int32(int In_nValue) : Object(new Int32Data(In_nValue), AdoptTag{}) {}

// Values above 2147483647 keep their bits: 4294967295 is stored as -1, and UInt() gives 4294967295
// back.
Int32::Int32(unsigned int In_nValue) : Object(new Int32Data(static_cast<int32_t>(In_nValue)), AdoptTag{}) {}

// Where long has 64 bits, the cast keeps the low 32, so 4294967301 is stored as 5.
Int32::Int32(long In_nValue) : Object(new Int32Data(static_cast<int32_t>(In_nValue)), AdoptTag{}) {}

Int32::Int32(unsigned long In_nValue) : Object(new Int32Data(static_cast<int32_t>(In_nValue)), AdoptTag{}) {}

Int32& Int32::operator=(const Int32& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Int32::~Int32() = default;

const TypeClass& Int32::getType() const
{
    return s_TypeClass;
}

const Int32Data& Int32::data() const
{
    // A handle emptied through a base-class assignment reads as 0.
    return m_pData ? static_cast<const Int32Data&>(*m_pData) : *defaultInt32Data();
}

int32_t& Int32::Int()
{
    initRef();
    return static_cast<Int32Data*>(m_pData)->value();
}

int32_t Int32::Int() const
{
    return data().value();
}

// C++ allows an int32_t to be accessed through its unsigned counterpart, so storing 4294967295
// here makes Int() read -1.
uint32_t& Int32::UInt()
{
    // The same 32 bits seen unsigned.
    return reinterpret_cast<uint32_t&>(Int());
}

uint32_t Int32::UInt() const
{
    return static_cast<uint32_t>(data().value());
}

} // namespace Zor
