#pragma once

#include <cstdint>

namespace Zor
{

// Fixed-capacity byte FIFO over one block of memory. Not thread-safe: a producer and a
// consumer on different threads need a lock of their own around it.
class RingBuffer
{
public:
    // An empty buffer without memory (capacity 0).
    RingBuffer();
    // An empty buffer of size bytes; capacity 0 when size is 0 or the memory cannot be had.
    explicit RingBuffer(uint32_t size);
    // Frees the memory block.
    ~RingBuffer();

    // Copies would share or duplicate the block behind the caller's back.
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Bytes stored and ready to read.
    uint32_t bytesToRead() const;
    // Bytes that a write can still take.
    uint32_t bytesToWrite() const;
    // Stores up to count bytes of data; returns the bytes taken.
    uint32_t write(const uint8_t* data, uint32_t count);
    // Moves up to count stored bytes to out in FIFO order; returns the bytes delivered.
    uint32_t read(uint8_t* out, uint32_t count);
    // Grows the capacity to size bytes keeping the stored bytes; smaller sizes change nothing.
    void setBufferSize(uint32_t size);

private:
    uint8_t* m_buffer;
    uint32_t m_capacity;
    uint32_t m_readPosition;
    uint32_t m_writePosition;
};

} // namespace Zor
