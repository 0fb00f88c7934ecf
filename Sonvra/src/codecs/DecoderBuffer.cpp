/*
 * Byte buffer that loses its contents when resized; without shrink it only grows, and a failed
 * allocation leaves it with size 0.
 */
#include <Zor/DecoderBuffer.h>

#include <new>

namespace Zor
{

DecoderBuffer::~DecoderBuffer()
{
    delete[] m_pBuffer;
}

void DecoderBuffer::setBufferSize(uint32_t size, bool shrink)
{
    if (size == m_nSize || (!shrink && size < m_nSize))
        return;
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nSize = 0;
    if (size == 0)
        return;
    m_pBuffer = new (std::nothrow) unsigned char[size];
    if (m_pBuffer != nullptr)
        m_nSize = size;
}

} // namespace Zor
