/*
 * Puts a read buffer and a write buffer between a caller and one lower stream. Reads and
 * availability queries go through the read buffer, writes and flushes through the write buffer,
 * and both must point at the same lower stream as the base class. Without a lower stream the data
 * calls report Failed, and flush and close return false.
 */
#include <Zor/ByteBufferStream.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass ByteBufferStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_BYTEBUFFERSTREAM){
    "ByteBufferStream", &ByteStream::s_TypeClass, nullptr, 0};

ByteBufferStream::ByteBufferStream(ByteStream* In_pLower, unsigned long In_nBufferSize)
    : m_ReadBuffer(In_pLower, In_nBufferSize), m_WriteBuffer(In_pLower, In_nBufferSize)
{
    ByteStream::attach(In_pLower);
}

ByteBufferStream::ByteBufferStream(const ByteBufferStream& In_Other)
    : ByteStream(In_Other), m_ReadBuffer(In_Other.m_ReadBuffer), m_WriteBuffer(In_Other.m_WriteBuffer)
{
}

ByteBufferStream& ByteBufferStream::operator=(const ByteBufferStream& In_Other)
{
    if (this != &In_Other)
    {
        // Switches the base's stream alone; the two buffer assignments bring their own lower
        // stream along with their contents.
        ByteStream::attach(In_Other.getAttachedStream());
        m_ReadBuffer = In_Other.m_ReadBuffer;
        m_WriteBuffer = In_Other.m_WriteBuffer;
    }
    return *this;
}

ByteBufferStream::~ByteBufferStream() = default;

const TypeClass& ByteBufferStream::getType() const
{
    return s_TypeClass;
}

bool ByteBufferStream::attach(ByteStream* In_pLower)
{
    // Attaching the current stream again must not reset the buffers, or bytes read ahead and
    // writes not yet flushed would be lost.
    if (In_pLower == getAttachedStream())
        return true;
    if (!ByteStream::attach(In_pLower))
        return false;
    m_ReadBuffer.attach(In_pLower);
    m_WriteBuffer.attach(In_pLower);
    return true;
}

unsigned long ByteBufferStream::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (!getAttachedStream())
        return Failed;
    return m_ReadBuffer.read(Out_pBuffer, In_nLength, In_nMode);
}

unsigned long ByteBufferStream::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    if (!getAttachedStream())
        return Failed;
    return m_WriteBuffer.write(In_pData, In_nLength, In_nMode);
}

unsigned long ByteBufferStream::dataAvailable(int In_nMode)
{
    if (!getAttachedStream())
        return Failed;
    return m_ReadBuffer.dataAvailable(In_nMode);
}

bool ByteBufferStream::flush()
{
    if (!getAttachedStream())
        return false;
    return m_WriteBuffer.flush();
}

bool ByteBufferStream::close()
{
    ByteStream* lower = getAttachedStream();
    if (!lower)
        return false;
    // Resetting discards collected writes without sending them, so a caller that needs them
    // delivered calls flush() first.
    m_ReadBuffer.reset();
    m_WriteBuffer.reset();
    return lower->close();
}

} // namespace Zor
