#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>

#include <cstdint>
#include <cstring>

namespace Zor
{

// A read or a write buffer over a lower byte stream: reads refill it from the lower stream,
// writes collect in it until it is full or flushed.
class ByteStreamBuffer
{
public:
    // The fill count that marks a failed read (sticky until reset).
    static constexpr unsigned long ReadFailed = 0xFFFFFFFFUL;

    // A buffer of the capacity over the lower stream (none: 0 bytes, every call goes through).
    explicit ByteStreamBuffer(ByteStream* In_pLower = nullptr, unsigned long In_nCapacity = 512);
    // The same lower stream and capacity, with a copy of the buffered bytes.
    ByteStreamBuffer(const ByteStreamBuffer& In_Other);
    // Takes the other's lower stream, capacity and buffered bytes.
    ByteStreamBuffer& operator=(const ByteStreamBuffer& In_Other);
    // Frees the buffer.
    virtual ~ByteStreamBuffer();

    // Points the buffer at the lower stream and resets it; the answer is false.
    bool attach(ByteStream* In_pLower);
    // Position, fill and total become 0 (buffered bytes are dropped, a read failure forgotten).
    void reset();
    // Hands out buffered bytes, refilling from the lower stream; mode 1 peeks (the buffered
    // bytes first, then the lower stream's) and consumes nothing. ByteStream::Failed on error.
    unsigned long read(void* Out_pBuffer, unsigned long In_nLength, int In_nMode);
    // Collects the bytes, flushing whenever the buffer is full; mode 4 writes through.
    unsigned long write(const void* In_pData, unsigned long In_nLength, int In_nMode);
    // Writes the buffered bytes to the lower stream and flushes it; false when either failed
    // (the buffered bytes are then dropped).
    bool flush();
    // Bytes readable now: the buffered ones plus the lower stream's (mode 1 probes).
    unsigned long dataAvailable(int In_nMode);

    // Copies small writes straight into the buffer when they fit without filling it; false
    // when the caller must take the full path of write.
    bool tryAppend(const void* In_pData, unsigned long In_nLength)
    {
        if (!m_pBuffer || m_nCapacity - m_nPosition <= In_nLength)
            return false;
        std::memcpy(m_pBuffer + m_nPosition, In_pData, In_nLength);
        m_nPosition += In_nLength;
        return true;
    }
    // Hands out buffered bytes when enough are held; false when the caller must take the full
    // path of read.
    bool tryTake(void* Out_pBuffer, unsigned long In_nLength)
    {
        if (m_nFill == ReadFailed || m_nFill - m_nPosition < In_nLength)
            return false;
        std::memcpy(Out_pBuffer, m_pBuffer + m_nPosition, In_nLength);
        m_nPosition += In_nLength;
        return true;
    }

    // The lower stream.
    ByteStream* getLower() const { return m_Lower.ptr(); }
    // The capacity in bytes.
    unsigned long getCapacity() const { return m_nCapacity; }
    // Unread bytes held when reading, collected bytes when writing.
    unsigned long getBuffered() const;
    // Bytes moved through the buffer since the last reset.
    uint64_t getTotal() const { return m_nTotal; }
    // True after a failed read, until reset.
    bool hasFailed() const { return m_nFill == ReadFailed; }

private:
    // Refills the empty read buffer with at most In_nWanted bytes (more when they wait);
    // the bytes that came, 0 at the end of the stream, ReadFailed on failure.
    unsigned long refill(unsigned long In_nWanted);

    AutoPointer<ByteStream> m_Lower;
    unsigned char* m_pBuffer;
    unsigned long m_nCapacity;
    unsigned long m_nPosition;
    unsigned long m_nFill;
    uint64_t m_nTotal;
};

} // namespace Zor
