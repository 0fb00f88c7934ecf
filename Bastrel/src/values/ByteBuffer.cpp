/*
 * Gives access to a byte array that lives in a ByteBufferData object behind m_pData. Reading goes
 * through data(), which falls back to the type's default data, and changing goes through
 * writable(), which calls initRef() first. The size rules themselves are kept by ByteBufferData.
 */
#include <Zor/ByteBuffer.h>

#include <Zor/ByteBufferData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

#include <cstring>

namespace Zor
{

// The ByteBufferData created here is the default data used by default-constructed handles and by
// reads on a null m_pData.
TypeClass ByteBuffer::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_BYTEBUFFER){"ByteBuffer", &Object::s_TypeClass,
                                                                           new ByteBufferData(), 17};

namespace
{

ByteBufferData* defaultByteBufferData()
{
    return static_cast<ByteBufferData*>(ByteBuffer::s_TypeClass.getDefaultData());
}

} // namespace

ByteBuffer::ByteBuffer() : Object(defaultByteBufferData(), AdoptTag{}) {}

ByteBuffer::ByteBuffer(const ByteBuffer& In_Other) : Object(In_Other, TrustedTag{}) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

ByteBuffer::~ByteBuffer() = default;

const TypeClass& ByteBuffer::getType() const
{
    return s_TypeClass;
}

const ByteBufferData& ByteBuffer::data() const
{
    // A handle emptied through a base-class assignment reads as empty.
    return m_pData ? static_cast<const ByteBufferData&>(*m_pData) : *defaultByteBufferData();
}

// The dereference relies on initRef() leaving m_pData set, as a handle can be null before this
// call.
ByteBufferData& ByteBuffer::writable()
{
    initRef();
    return static_cast<ByteBufferData&>(*m_pData);
}

uint32_t ByteBuffer::getSize() const
{
    return data().used();
}

uint32_t ByteBuffer::getReservedSize() const
{
    return data().reserved();
}

const unsigned char* ByteBuffer::getData() const
{
    return data().bytes();
}

ByteBuffer::State ByteBuffer::getState() const
{
    return data().getState();
}

void ByteBuffer::setReservedSize(uint32_t In_nSize)
{
    writable().setReservedSize(In_nSize);
}

void ByteBuffer::assertSize(uint32_t In_nSize)
{
    writable().assertSize(In_nSize);
}

void ByteBuffer::setSize(uint32_t In_nSize)
{
    writable().setSize(In_nSize);
}

// The size is set before the pointer is taken, because growing beyond the reservation replaces the
// array. For the same reason a pointer obtained earlier must not be used after a call that grows
// the buffer.
unsigned char* ByteBuffer::getDataDirect(uint32_t In_nSize)
{
    ByteBufferData& bytes = writable();
    bytes.setSize(In_nSize);
    return bytes.bytes();
}

unsigned char* ByteBuffer::getDataDirect()
{
    return writable().bytes();
}

void ByteBuffer::fillBuffer(const unsigned char* In_pBytes, uint32_t In_nSize)
{
    writable().fill(In_pBytes, In_nSize);
}

// Sets the used size to 0 without shrinking the reservation, so refilling up to that size needs no
// new array.
void ByteBuffer::clear()
{
    writable().setSize(0);
}

} // namespace Zor
