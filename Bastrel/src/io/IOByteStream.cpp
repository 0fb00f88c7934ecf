/*
 * Adapts standard C++ streams to the byte stream interface, with one pointer for reading and one
 * for writing. Both may refer to the same object, and each side has a flag telling whether this
 * object deletes it. Reading and writing use these streams directly instead of the stream attached
 * below, and answer Failed when their side is not set. End-of-file and fail flags are cleared
 * before each transfer, so one that fell short does not block the next.
 */
#include <Zor/IOByteStream.h>

#include "library/LoadOrder.h"

#include <cerrno>
#include <iostream>

namespace Zor
{

TypeClass IOByteStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_IOBYTESTREAM){
    "IOByteStream", &ByteStream::s_TypeClass, nullptr, 0};

IOByteStream::IOByteStream() : m_pIn(nullptr), m_pOut(nullptr), m_bOwnIn(false), m_bOwnOut(false) {}

IOByteStream::IOByteStream(std::iostream* In_pStream, bool In_bOwn)
    : m_pIn(In_pStream), m_pOut(In_pStream), m_bOwnIn(In_bOwn), m_bOwnOut(In_bOwn)
{
}

IOByteStream::IOByteStream(std::istream* In_pStream, bool In_bOwn)
    : m_pIn(In_pStream), m_pOut(nullptr), m_bOwnIn(In_bOwn), m_bOwnOut(false)
{
}

IOByteStream::IOByteStream(std::ostream* In_pStream, bool In_bOwn)
    : m_pIn(nullptr), m_pOut(In_pStream), m_bOwnIn(false), m_bOwnOut(In_bOwn)
{
}

// The copy uses the same streams but never owns them: only the original deletes them.
IOByteStream::IOByteStream(const IOByteStream& In_other)
    : ByteStream(In_other), m_pIn(In_other.m_pIn), m_pOut(In_other.m_pOut), m_bOwnIn(false), m_bOwnOut(false)
{
}

IOByteStream::~IOByteStream()
{
    releaseStream();
}

const TypeClass& IOByteStream::getType() const
{
    return s_TypeClass;
}

void IOByteStream::setStream(std::iostream* In_pStream, bool In_bOwn)
{
    releaseStream();
    m_pIn = In_pStream;
    m_pOut = In_pStream;
    m_bOwnIn = In_bOwn;
    m_bOwnOut = In_bOwn;
}

void IOByteStream::setStream(std::istream* In_pStream, bool In_bOwn)
{
    // Replaces the input side only; the output side keeps its stream.
    releaseIStream();
    m_pIn = In_pStream;
    m_bOwnIn = In_bOwn;
}

void IOByteStream::setStream(std::ostream* In_pStream, bool In_bOwn)
{
    releaseOStream();
    m_pOut = In_pStream;
    m_bOwnOut = In_bOwn;
}

void IOByteStream::releaseIStream()
{
    if (!m_pIn)
        return;
    m_pIn->clear();
    // An owned stream given for both sides is deleted once, with the output side.
    const bool sharedWithOutput = static_cast<std::ios*>(m_pIn) == static_cast<std::ios*>(m_pOut) && m_pOut;
    // While the output side still uses the same object, the duty to delete it moves there instead
    // of being carried out.
    if (m_bOwnIn && !sharedWithOutput)
        delete m_pIn;
    else if (m_bOwnIn && sharedWithOutput)
        m_bOwnOut = true;
    m_pIn = nullptr;
    m_bOwnIn = false;
}

void IOByteStream::releaseOStream()
{
    if (!m_pOut)
        return;
    m_pOut->clear();
    // Compared as std::ios, the base shared by both sides, because the istream and ostream parts
    // of one iostream can have different addresses.
    const bool sharedWithInput = m_pIn && static_cast<std::ios*>(m_pIn) == static_cast<std::ios*>(m_pOut);
    if (m_bOwnOut && !sharedWithInput)
        delete m_pOut;
    else if (m_bOwnOut && sharedWithInput)
        m_bOwnIn = true;
    m_pOut = nullptr;
    m_bOwnOut = false;
}

void IOByteStream::releaseStream()
{
    // For an owned stream on both sides, this step only clears the input pointer; the next one
    // finds no sharing left and deletes the object once.
    releaseIStream();
    releaseOStream();
}

bool IOByteStream::supports(int In_nFeature)
{
    // True if no bit outside these two is asked for, which includes 0.
    return (In_nFeature & ~(FeaturePeek | FeatureProbe)) == 0;
}

unsigned long IOByteStream::dataAvailable(int)
{
    if (!m_pIn)
        return Failed;
    // tellg answers -1 on a failed stream, so flags left by an earlier read must go first.
    m_pIn->clear(m_pIn->rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    const std::streampos position = m_pIn->tellg();
    m_pIn->seekg(0, std::ios::end);
    const std::streampos end = m_pIn->tellg();
    m_pIn->seekg(position);
    // With position 100 and end 350 the result is 250. A stream that cannot seek ends up here; its
    // fail flag is removed so that later reads still work.
    if (m_pIn->fail() || position == std::streampos(-1) || end == std::streampos(-1) || end < position)
    {
        m_pIn->clear(m_pIn->rdstate() & ~std::ios::failbit);
        return Failed;
    }
    return static_cast<unsigned long>(end - position);
}

unsigned long IOByteStream::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (!m_pIn)
        return Failed;
    if (In_nLength == 0)
        return 0;
    // A read that hit the end before leaves the stream usable for the next one.
    m_pIn->clear(m_pIn->rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    // Mode 1 only looks at the data: the position is noted here and restored after the read.
    const std::streampos position = In_nMode == 1 ? m_pIn->tellg() : std::streampos(0);
    errno = 0;
    m_pIn->read(static_cast<char*>(Out_pBuffer), static_cast<std::streamsize>(In_nLength));
    // Count, end flag and errno are saved now, since clearing, seeking and logging below can
    // change them.
    const std::streamsize got = m_pIn->gcount();
    const bool atEnd = m_pIn->eof();
    const int error = errno;
    if (In_nMode == 1)
    {
        // A read that reached the end has set the fail flag, and seekg would then do nothing.
        m_pIn->clear(m_pIn->rdstate() & ~(std::ios::eofbit | std::ios::failbit));
        m_pIn->seekg(position);
    }
    // A short read is a success: with 10 bytes left, a request for 16 returns 10, and the
    // following one returns Failed.
    if (got > 0)
        return static_cast<unsigned long>(got);
    if (atEnd)
        Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "readData(..): eof");
    else
        Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "readData(..): file read failed with %d", error);
    return Failed;
}

unsigned long IOByteStream::writeData(const void* In_pData, unsigned long In_nLength, int)
{
    if (!m_pOut)
        return Failed;
    // An end of file met by a read on the same stream does not stop a write.
    m_pOut->clear(m_pOut->rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    errno = 0;
    m_pOut->write(static_cast<const char*>(In_pData), static_cast<std::streamsize>(In_nLength));
    // The answer is the full length or Failed, with no partial count. Success means that the
    // stream took the bytes, which may still wait in its buffer.
    if (m_pOut->fail())
    {
        Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "writeData(..): file write failed with %d",
            errno);
        return Failed;
    }
    return In_nLength;
}

bool IOByteStream::close()
{
    return false;
}

bool IOByteStream::clear()
{
    // Afterwards reads and writes answer Failed until setStream supplies a new stream.
    releaseStream();
    return true;
}

} // namespace Zor
