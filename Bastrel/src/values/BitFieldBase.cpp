/*
 * Wraps a shared BitFieldData object in a handle for reading and changing single bits or ranges.
 * Readers go through data(), which falls back to the type's default, and changes go through
 * writable(), which makes sure there is an object to change.
 */
#include <Zor/BitFieldBase.h>

#include <Zor/BitFieldData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

namespace Zor
{

// The default data receives a reference to the type object still under construction. That works
// because the BitFieldData constructor stores only its address.
TypeClass BitFieldBase::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_BITFIELDBASE){
    "BitFieldBase", &Object::s_TypeClass, new BitFieldData(BitFieldBase::s_TypeClass), 13};

namespace
{

BitFieldData* defaultBitFieldData()
{
    return static_cast<BitFieldData*>(BitFieldBase::s_TypeClass.getDefaultData());
}

} // namespace

BitFieldBase::BitFieldBase() : Object(defaultBitFieldData(), AdoptTag{}) {}

// The number is ignored and only selects this overload, which skips the default data. The
// accessors below cope with a handle that has none.
BitFieldBase::BitFieldBase(int) : Object() {}

BitFieldBase::BitFieldBase(const BitFieldBase& In_Other) : Object(In_Other, TrustedTag{}) {}

BitFieldBase& BitFieldBase::operator=(const BitFieldBase& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

BitFieldBase::~BitFieldBase() = default;

const TypeClass& BitFieldBase::getType() const
{
    return s_TypeClass;
}

const BitFieldData& BitFieldBase::data() const
{
    // A handle without data reads as no bits.
    return m_pData ? static_cast<const BitFieldData&>(*m_pData) : *defaultBitFieldData();
}

BitFieldData& BitFieldBase::writable()
{
    // Must come before the dereference, as the handle may still be without data.
    initRef();
    return static_cast<BitFieldData&>(*m_pData);
}

void BitFieldBase::clear()
{
    writable().bits().ClearStates();
}

void BitFieldBase::clear(int In_nFrom, int In_nTo)
{
    writable().bits().ClearStates(In_nFrom, In_nTo);
}

void BitFieldBase::fill()
{
    writable().bits().FillStates();
}

void BitFieldBase::fill(int In_nFrom, int In_nTo)
{
    writable().bits().FillStates(In_nFrom, In_nTo);
}

bool BitFieldBase::isClear() const
{
    return data().bits().IsClear();
}

bool BitFieldBase::isState(int In_nBit) const
{
    return data().bits().IsState(In_nBit);
}

void BitFieldBase::setSize(int In_nBits)
{
    writable().bits().SetSize(In_nBits);
}

void BitFieldBase::setState(int In_nBit, bool In_bOn)
{
    writable().bits().SetState(In_nBit, In_bOn);
}

int BitFieldBase::getSize() const
{
    return data().bits().GetUsedBitCount();
}

} // namespace Zor
