/*
 * Owns a fixed block of bytes with a fill mark and a read position, so that bytes read ahead
 * survive between two reads.
 */
#include <Zor/ReadBuffer.h>

namespace Zor
{

ReadBuffer::ReadBuffer(unsigned long In_nCapacity)
    : m_pData(In_nCapacity ? new unsigned char[In_nCapacity] : nullptr),
      m_nCapacity(static_cast<unsigned int>(In_nCapacity)), m_nPosition(0), m_nFill(0)
{
}

ReadBuffer::~ReadBuffer()
{
    delete[] m_pData;
}

void ReadBuffer::setSize(unsigned long In_nSize)
{
    // A new block is made only for a different size; in both cases the content is dropped.
    if (In_nSize != m_nCapacity)
    {
        delete[] m_pData;
        m_pData = In_nSize ? new unsigned char[In_nSize] : nullptr;
        m_nCapacity = static_cast<unsigned int>(In_nSize);
    }
    clear();
}

void ReadBuffer::clear()
{
    m_nPosition = 0;
    m_nFill = 0;
}

void ReadBuffer::setRange(unsigned int In_nPosition, unsigned int In_nFill)
{
    // Fill is limited first, because position is limited by it: with capacity 100, setRange(120,
    // 150) gives fill 100 and position 100.
    m_nFill = In_nFill <= m_nCapacity ? In_nFill : m_nCapacity;
    m_nPosition = In_nPosition <= m_nFill ? In_nPosition : m_nFill;
}

} // namespace Zor
