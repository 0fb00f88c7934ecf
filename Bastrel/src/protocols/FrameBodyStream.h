#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>

#include <cstdint>

namespace Zor
{

// The body of one frame on a byte stream: reads go to the stream but never past the body's
// declared length, and the bytes taken are counted. Used where the body is read from a
// stream that is no object byte format (which bounds its reads itself).
class FrameBodyStream : public ByteStream
{
public:
    // The next In_nLength bytes of the stream.
    FrameBodyStream(ByteStream* In_pStream, uint64_t In_nLength) : m_Stream(In_pStream), m_nLeft(In_nLength)
    {
    }

    bool supports(int In_nFeature) override { return m_Stream->supports(In_nFeature); }
    unsigned long dataAvailable(int In_nMode) override
    {
        const unsigned long available = m_Stream->dataAvailable(In_nMode);
        return available == Failed || available <= m_nLeft ? available : static_cast<unsigned long>(m_nLeft);
    }
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        const unsigned long length = In_nLength <= m_nLeft ? In_nLength : static_cast<unsigned long>(m_nLeft);
        if (length == 0)
            return 0;
        const unsigned long read = m_Stream->readData(Out_pBuffer, length, In_nMode);
        if (read != Failed && In_nMode != 1)
        {
            const unsigned long taken = read < length ? read : length;
            m_nLeft -= taken;
            m_nConsumed += taken;
        }
        return read;
    }
    // Bytes read from the body so far.
    uint64_t consumed() const { return m_nConsumed; }

private:
    AutoPointer<ByteStream> m_Stream;
    uint64_t m_nLeft;
    uint64_t m_nConsumed = 0;
};

} // namespace Zor
