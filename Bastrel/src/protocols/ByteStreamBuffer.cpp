/*
 * Collects bytes between a caller and a lower stream, in one direction per object. When reading,
 * refill() loads the buffer, m_nFill is the number of bytes loaded and m_nPosition the next one to
 * hand out. When writing, m_nFill stays 0 and m_nPosition counts the bytes collected until flush()
 * sends them. A failed refill stores ReadFailed in m_nFill, which makes later reads and
 * availability queries fail until reset() or flush() clears it.
 */
#include <Zor/ByteStreamBuffer.h>

#include <algorithm>
#include <cstring>

namespace Zor
{

// A capacity of 0 leaves the buffer null, and read() and write() then pass straight through to the
// lower stream.
ByteStreamBuffer::ByteStreamBuffer(ByteStream* In_pLower, unsigned long In_nCapacity)
    : m_Lower(In_pLower), m_pBuffer(In_nCapacity ? new unsigned char[In_nCapacity] : nullptr),
      m_nCapacity(In_nCapacity), m_nPosition(0), m_nFill(0), m_nTotal(0)
{
}

ByteStreamBuffer::ByteStreamBuffer(const ByteStreamBuffer& In_Other)
    : m_Lower(In_Other.m_Lower),
      m_pBuffer(In_Other.m_nCapacity ? new unsigned char[In_Other.m_nCapacity] : nullptr),
      m_nCapacity(In_Other.m_nCapacity), m_nPosition(In_Other.m_nPosition), m_nFill(In_Other.m_nFill),
      m_nTotal(In_Other.m_nTotal)
{
    if (m_pBuffer)
        std::memcpy(m_pBuffer, In_Other.m_pBuffer, m_nCapacity);
}

ByteStreamBuffer& ByteStreamBuffer::operator=(const ByteStreamBuffer& In_Other)
{
    if (this == &In_Other)
        return *this;
    // The old memory is reused when the capacities match; otherwise it is replaced, so that the
    // copy below always fits.
    if (m_nCapacity != In_Other.m_nCapacity)
    {
        delete[] m_pBuffer;
        m_pBuffer = In_Other.m_nCapacity ? new unsigned char[In_Other.m_nCapacity] : nullptr;
        m_nCapacity = In_Other.m_nCapacity;
    }
    if (m_pBuffer)
        std::memcpy(m_pBuffer, In_Other.m_pBuffer, m_nCapacity);
    m_Lower = In_Other.m_Lower;
    m_nPosition = In_Other.m_nPosition;
    m_nFill = In_Other.m_nFill;
    m_nTotal = In_Other.m_nTotal;
    return *this;
}

ByteStreamBuffer::~ByteStreamBuffer()
{
    delete[] m_pBuffer;
}

bool ByteStreamBuffer::attach(ByteStream* In_pLower)
{
    m_Lower = In_pLower;
    // Bytes held for the old stream must not be handed out or sent after the switch. This also
    // clears an earlier ReadFailed state.
    reset();
    return false;
}

void ByteStreamBuffer::reset()
{
    m_nPosition = 0;
    m_nFill = 0;
    m_nTotal = 0;
}

// Derives the count from the direction in use: with m_nFill 100 and m_nPosition 30, 70 bytes are
// left to read; with m_nFill 0 and m_nPosition 30, 30 bytes wait to be flushed.
unsigned long ByteStreamBuffer::getBuffered() const
{
    if (m_nFill == ReadFailed)
        return 0;
    return m_nFill > 0 ? m_nFill - m_nPosition : m_nPosition;
}

// Replaces the buffer contents, so it may run only once all loaded bytes are handed out. It first
// takes what the lower stream has ready, up to the full capacity, and falls back to a plain read
// of at most In_nWanted bytes if that yields nothing. A result of 0 means that this last read
// brought nothing either.
unsigned long ByteStreamBuffer::refill(unsigned long In_nWanted)
{
    ByteStream* lower = m_Lower.ptr();
    const auto fail = [this]()
    {
        m_nPosition = 0;
        m_nFill = ReadFailed;
        return ReadFailed;
    };
    if (!lower)
        return fail();
    unsigned long got = 0;
    if (lower->supports(ByteStream::FeatureBlocking))
    {
        // Take whatever is there without waiting; wait below only for what the caller needs.
        lower->setBlocking(false);
        const unsigned long read = lower->readData(m_pBuffer, m_nCapacity, 2);
        // Restored before the result is checked, so the failure path also leaves the stream
        // blocking.
        lower->setBlocking(true);
        if (read == ByteStream::Failed)
            return fail();
        // The clamp keeps m_nFill inside the buffer even if the lower stream reports more than was
        // asked for.
        got = std::min(read, m_nCapacity);
    }
    else if (lower->supports(ByteStream::FeatureProbe))
    {
        const unsigned long available = lower->dataAvailable(1);
        if (available == ByteStream::Failed)
            return fail();
        if (available > 0)
        {
            const unsigned long ask = std::min(available, m_nCapacity);
            const unsigned long read = lower->readData(m_pBuffer, ask, 2);
            if (read == ByteStream::Failed)
                return fail();
            got = std::min(read, ask);
        }
    }
    if (got == 0)
    {
        // Asks for no more than the caller still needs, since this read may wait: with a capacity
        // of 4096 and 20 bytes wanted, it asks for 20.
        const unsigned long ask = std::min(m_nCapacity, In_nWanted);
        const unsigned long read = lower->readData(m_pBuffer, ask, 2);
        if (read == ByteStream::Failed)
            return fail();
        got = std::min(read, ask);
    }
    m_nTotal += got;
    m_nPosition = 0;
    m_nFill = got;
    return got;
}

unsigned long ByteStreamBuffer::read(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (m_nFill == ReadFailed)
        return ByteStream::Failed;
    ByteStream* lower = m_Lower.ptr();
    if (!lower)
        return ByteStream::Failed;
    if (m_nCapacity == 0)
        return lower->readData(Out_pBuffer, In_nLength, In_nMode);
    unsigned char* out = static_cast<unsigned char*>(Out_pBuffer);
    if (In_nMode == 1)
    {
        // A peek sees what this buffer already took from the lower stream, then what waits there.
        const unsigned long buffered = std::min(m_nFill - m_nPosition, In_nLength);
        std::memcpy(out, m_pBuffer + m_nPosition, buffered);
        if (buffered == In_nLength)
            return In_nLength;
        const unsigned long peeked = lower->readData(out + buffered, In_nLength - buffered, 1);
        // Bytes already held count as a valid shorter peek, so a failure below is reported only
        // when there are none.
        if (peeked == ByteStream::Failed)
            return buffered > 0 ? buffered : ByteStream::Failed;
        return buffered + std::min(peeked, In_nLength - buffered);
    }
    unsigned long copied = 0;
    while (copied < In_nLength)
    {
        if (m_nPosition == m_nFill)
        {
            const unsigned long got = refill(In_nLength - copied);
            // Failure wins over partial success: bytes copied in earlier rounds are not reported.
            if (got == ReadFailed)
                return ByteStream::Failed;
            if (got == 0)
                break; // the end of the lower stream
        }
        const unsigned long count = std::min(m_nFill - m_nPosition, In_nLength - copied);
        std::memcpy(out + copied, m_pBuffer + m_nPosition, count);
        m_nPosition += count;
        copied += count;
    }
    return copied;
}

unsigned long ByteStreamBuffer::write(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    ByteStream* lower = m_Lower.ptr();
    if (!lower)
        return ByteStream::Failed;
    if (!m_pBuffer || In_nMode == 4 || m_nCapacity == 0)
    {
        // Bytes written through must not overtake the ones collected before them.
        if (m_nPosition > 0 && !flush())
            return ByteStream::Failed;
        return lower->writeData(In_pData, In_nLength, In_nMode);
    }
    const unsigned char* in = static_cast<const unsigned char*>(In_pData);
    unsigned long copied = 0;
    while (copied < In_nLength)
    {
        // With capacity 8, 5 bytes collected and 10 to write, the first round copies 3 and
        // flushes, and the second leaves 7 collected. Flushing as soon as the buffer is full keeps
        // this count above 0, so the loop moves on.
        const unsigned long count = std::min(m_nCapacity - m_nPosition, In_nLength - copied);
        std::memcpy(m_pBuffer + m_nPosition, in + copied, count);
        m_nPosition += count;
        copied += count;
        if (m_nPosition == m_nCapacity && !flush())
            return ByteStream::Failed;
    }
    return In_nLength;
}

bool ByteStreamBuffer::flush()
{
    ByteStream* lower = m_Lower.ptr();
    if (!lower)
        return false;
    if (m_nPosition > 0)
    {
        const unsigned long written = lower->writeData(m_pBuffer, m_nPosition, 2);
        // A short or failed write drops everything collected, so a later flush does not send the
        // accepted part twice.
        if (written != m_nPosition)
        {
            reset();
            return false;
        }
        m_nTotal += written;
    }
    const bool flushed = lower->flush();
    m_nPosition = 0;
    m_nFill = 0;
    if (!flushed)
        m_nTotal = 0;
    return flushed;
}

unsigned long ByteStreamBuffer::dataAvailable(int In_nMode)
{
    ByteStream* lower = m_Lower.ptr();
    if (m_nFill == ReadFailed || !lower)
        return ByteStream::Failed;
    const unsigned long buffered = m_nFill - m_nPosition;
    // Buffered bytes are added to those waiting below: 3 held and 10 waiting give 13. Mode 0 with
    // an empty buffer is left to the lower stream.
    if ((In_nMode & 1) || buffered > 0)
    {
        const unsigned long waiting = lower->dataAvailable(1);
        if (waiting == ByteStream::Failed)
            return buffered > 0 ? buffered : ByteStream::Failed;
        return buffered + waiting;
    }
    return lower->dataAvailable(0);
}

} // namespace Zor
