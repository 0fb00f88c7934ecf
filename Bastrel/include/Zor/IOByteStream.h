#pragma once

#include <Zor/ByteStream.h>

#include <iosfwd>

namespace Zor
{

// A byte stream over a standard input and/or output stream.
class IOByteStream : public ByteStream
{
public:
    // The type object ("IOByteStream", based on "ByteStream").
    static TypeClass s_TypeClass;

    // No streams.
    IOByteStream();
    // Reads and writes the stream; owned streams are deleted when released.
    IOByteStream(std::iostream* In_pStream, bool In_bOwn);
    // Reads the stream.
    IOByteStream(std::istream* In_pStream, bool In_bOwn);
    // Writes the stream.
    IOByteStream(std::ostream* In_pStream, bool In_bOwn);
    // Uses the same streams, without owning them.
    IOByteStream(const IOByteStream& In_other);
    // Releases the streams.
    ~IOByteStream() override;

    // Type "IOByteStream".
    const TypeClass& getType() const override;

    // Replaces both sides.
    void setStream(std::iostream* In_pStream, bool In_bOwn);
    // Replaces the input side.
    void setStream(std::istream* In_pStream, bool In_bOwn);
    // Replaces the output side.
    void setStream(std::ostream* In_pStream, bool In_bOwn);
    // Releases the input side.
    void releaseIStream();
    // Releases the output side.
    void releaseOStream();
    // Releases both sides.
    void releaseStream();

    // True for feature bits within peek (1) and probe (8).
    bool supports(int In_nFeature) override;
    // Bytes from the read position to the end of the input; Failed without input.
    unsigned long dataAvailable(int In_nMode) override;
    // Reads (mode 1 leaves the read position); Failed when nothing came.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    // Writes all bytes; Failed when the output failed.
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;
    // Does nothing and answers false.
    bool close() override;
    // Releases both streams.
    bool clear() override;

protected:
    std::istream* m_pIn;
    std::ostream* m_pOut;
    bool m_bOwnIn;
    bool m_bOwnOut;

private:
    IOByteStream& operator=(const IOByteStream&) = delete;
};

} // namespace Zor
