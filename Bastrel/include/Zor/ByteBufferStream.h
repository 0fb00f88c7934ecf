#pragma once

#include <Zor/ByteStream.h>
#include <Zor/ByteStreamBuffer.h>

namespace Zor
{

// A byte stream with a read buffer and a write buffer over the stream it is attached to.
class ByteBufferStream : public ByteStream
{
public:
    // Type "ByteBufferStream", base "ByteStream", no stream id.
    static TypeClass s_TypeClass;

    // Attaches the lower stream and gives both buffers that many bytes.
    explicit ByteBufferStream(ByteStream* In_pLower = nullptr, unsigned long In_nBufferSize = 512);
    // The same lower stream, buffer sizes and buffered bytes.
    ByteBufferStream(const ByteBufferStream& In_Other);
    // Takes the other's lower stream and buffers.
    ByteBufferStream& operator=(const ByteBufferStream& In_Other);
    // Drops what is buffered.
    ~ByteBufferStream() override;

    // Type "ByteBufferStream" (or the derived stream's type).
    const TypeClass& getType() const override;

    // Attaches the lower stream; both buffers point at it and drop what they held.
    bool attach(ByteStream* In_pLower) override;
    // Reads through the read buffer; mode 1 peeks the buffered bytes, then the lower stream's.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    // Writes into the write buffer (mode 4 writes through).
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;
    // Buffered bytes plus the lower stream's; Failed after a failed read.
    unsigned long dataAvailable(int In_nMode) override;
    // Writes out the write buffer and flushes the lower stream.
    bool flush() override;
    // Drops both buffers (and a read failure), then closes the lower stream.
    bool close() override;

    // The read buffer.
    const ByteStreamBuffer& getReadBuffer() const { return m_ReadBuffer; }
    // The write buffer.
    const ByteStreamBuffer& getWriteBuffer() const { return m_WriteBuffer; }

protected:
    // The read buffer, for the fast paths of derived formats.
    ByteStreamBuffer& readBuffer() { return m_ReadBuffer; }
    // The write buffer, for the fast paths of derived formats.
    ByteStreamBuffer& writeBuffer() { return m_WriteBuffer; }

private:
    ByteStreamBuffer m_ReadBuffer;
    ByteStreamBuffer m_WriteBuffer;
};

} // namespace Zor
