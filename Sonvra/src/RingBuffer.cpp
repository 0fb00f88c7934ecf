/*
 * Keeps bytes in first-in, first-out order in one array that writes and reads go round. Both calls
 * move as much as fits or is stored and return that count, so a short count is normal. The two
 * positions alone tell empty from full, which works because a read that empties the buffer puts
 * both back to 0.
 */
#include <Zor/RingBuffer.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Zor
{

RingBuffer::RingBuffer() : m_buffer(nullptr), m_capacity(0), m_readPosition(0), m_writePosition(0) {}

RingBuffer::RingBuffer(uint32_t size) : RingBuffer()
{
    if (size == 0)
        return;
    // If the allocation fails the capacity stays 0, and every write then returns 0.
    m_buffer = new (std::nothrow) uint8_t[size];
    if (m_buffer != nullptr)
        m_capacity = size;
}

RingBuffer::~RingBuffer()
{
    delete[] m_buffer;
}

uint32_t RingBuffer::bytesToRead() const
{
    if (m_readPosition < m_writePosition)
        return m_writePosition - m_readPosition;
    if (m_readPosition > m_writePosition)
        return m_capacity - m_readPosition + m_writePosition;
    // Equal positions: an empty buffer always stands at 0, so any other position means full.
    return m_readPosition == 0 ? 0 : m_capacity;
}

uint32_t RingBuffer::bytesToWrite() const
{
    return m_capacity - bytesToRead();
}

uint32_t RingBuffer::write(const uint8_t* data, uint32_t count)
{
    const uint32_t free = bytesToWrite();
    if (free == 0 || count == 0 || data == nullptr)
        return 0;
    const uint32_t taken = std::min(count, free);
    // With capacity 8 and position 6, writing 5 bytes puts 2 at the end and 3 at the front,
    // leaving position 3. An exact fit leaves the position at the capacity, and the next write
    // starts at the front.
    if (taken > m_capacity - m_writePosition)
    {
        const uint32_t toEnd = m_capacity - m_writePosition;
        std::memcpy(m_buffer + m_writePosition, data, toEnd);
        std::memcpy(m_buffer, data + toEnd, taken - toEnd);
        m_writePosition = taken - toEnd;
    }
    else
    {
        std::memcpy(m_buffer + m_writePosition, data, taken);
        m_writePosition += taken;
    }
    return taken;
}

uint32_t RingBuffer::read(uint8_t* out, uint32_t count)
{
    const uint32_t stored = bytesToRead();
    if (stored == 0 || count == 0 || out == nullptr)
        return 0;
    const uint32_t delivered = std::min(count, stored);
    if (delivered > m_capacity - m_readPosition)
    {
        const uint32_t toEnd = m_capacity - m_readPosition;
        std::memcpy(out, m_buffer + m_readPosition, toEnd);
        std::memcpy(out + toEnd, m_buffer, delivered - toEnd);
        m_readPosition = delivered - toEnd;
    }
    else
    {
        std::memcpy(out, m_buffer + m_readPosition, delivered);
        m_readPosition += delivered;
    }
    // Something was just read, so equal positions mean empty here, not full.
    if (m_readPosition == m_writePosition)
    {
        m_readPosition = 0;
        m_writePosition = 0;
    }
    return delivered;
}

void RingBuffer::setBufferSize(uint32_t size)
{
    // The buffer only grows.
    if (size <= m_capacity)
        return;
    uint8_t* grown = new (std::nothrow) uint8_t[size];
    if (grown == nullptr)
        return;
    // Reading straightens wrapped data into the new array, so it must come before the old one is
    // deleted.
    const uint32_t stored = read(grown, bytesToRead());
    delete[] m_buffer;
    m_buffer = grown;
    m_capacity = size;
    m_readPosition = 0;
    m_writePosition = stored;
}

} // namespace Zor
