/*
 * Serves reads and writes of a seekable descriptor from one heap buffer, which at a given moment
 * is a read window, a block of pending writes, or idle. In both active states m_nWindowPos is the
 * file offset of the buffer's first byte; while idle, m_nPos holds the position. underflow fills
 * the window, overflow turns the buffer over to writing, and flushBuffer ends writing before a
 * refill or a move. Because the state is shared, each switch has to take logicalPosition before it
 * clears the pointers it is computed from.
 */
#include "FdStreamBuf.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

// A size of 0 becomes 1, since refilling and writing both need room for at least one byte.
FdStreamBuf::FdStreamBuf(int In_nFd, unsigned int In_nBufferSize)
    : m_nFd(In_nFd), m_pBuffer(new char[In_nBufferSize ? In_nBufferSize : 1]),
      m_nSize(In_nBufferSize ? In_nBufferSize : 1), m_nWindowPos(0), m_nCached(0), m_nPos(0), m_nError(0),
      m_nFailedAt(-1)
{
}

// Pending bytes are written here, so the descriptor must still be open when the buffer is
// destroyed.
FdStreamBuf::~FdStreamBuf()
{
    flushBuffer();
    delete[] m_pBuffer;
}

void FdStreamBuf::reset(int In_nFd)
{
    // The flush must run before m_nFd changes, or the old file's bytes would land in the new one.
    flushBuffer();
    m_nFd = In_nFd;
    m_nWindowPos = 0;
    // Bytes cached from the old descriptor must not answer reads of the new one.
    m_nCached = 0;
    m_nPos = 0;
    m_nError = 0;
    // Kept over the close, for the owner to see what the last flush lost.
    if (In_nFd >= 0)
        m_nFailedAt = -1;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

// Derives the offset from whichever area is active: a window at 1000 with the read pointer 24
// bytes in gives 1024.
int64_t FdStreamBuf::logicalPosition() const
{
    if (pbase())
        return m_nWindowPos + (pptr() - pbase());
    if (eback())
        return m_nWindowPos + (gptr() - eback());
    return m_nPos;
}

// pwrite may take fewer bytes than offered, so the loop goes on with the rest: of 100 bytes at
// offset 0 with 60 written, the next call writes 40 at offset 60.
bool FdStreamBuf::writeAll(const char* In_pData, size_t In_nCount, int64_t In_nAt)
{
    while (In_nCount > 0)
    {
        ssize_t n = ::pwrite(m_nFd, In_pData, In_nCount, In_nAt);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_nError = errno;
            m_nFailedAt = In_nAt;
            return false;
        }
        // No progress without an error would loop forever, so it is reported as EIO.
        if (n == 0)
        {
            m_nError = EIO;
            m_nFailedAt = In_nAt;
            return false;
        }
        In_pData += n;
        In_nCount -= static_cast<size_t>(n);
        In_nAt += n;
    }
    return true;
}

bool FdStreamBuf::flushBuffer()
{
    if (!pbase())
        return true;
    const int64_t start = m_nWindowPos;
    const size_t count = static_cast<size_t>(pptr() - pbase());
    // The put area is closed before the write, so a failed write is not repeated by a later flush;
    // the position moves past the buffered bytes either way.
    setp(nullptr, nullptr);
    m_nPos = start + static_cast<int64_t>(count);
    if (count == 0)
        return true;
    return writeAll(m_pBuffer, count, start);
}

bool FdStreamBuf::moveTo(int64_t In_nPos)
{
    if (!flushBuffer())
        return false;
    // Inside the window only the read pointer moves. The upper bound is inclusive: with 100 bytes
    // cached from offset 0, position 100 keeps the window and the next read refills from there.
    if (m_nCached > 0 && In_nPos >= m_nWindowPos && In_nPos <= m_nWindowPos + m_nCached)
    {
        setg(m_pBuffer, m_pBuffer + (In_nPos - m_nWindowPos), m_pBuffer + m_nCached);
        return true;
    }
    // Only the get area goes; m_nWindowPos and m_nCached stay, so moving back into the window
    // needs no new read.
    setg(nullptr, nullptr, nullptr);
    m_nPos = In_nPos;
    return true;
}

FdStreamBuf::int_type FdStreamBuf::underflow()
{
    if (gptr() && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (m_nFd < 0)
        return traits_type::eof();
    const int64_t pos = logicalPosition();
    if (!flushBuffer())
        return traits_type::eof();
    // After a seek away and back the bytes may still be cached. The upper bound is exclusive here,
    // because a byte must actually be available.
    if (m_nCached > 0 && pos >= m_nWindowPos && pos < m_nWindowPos + m_nCached)
    {
        setg(m_pBuffer, m_pBuffer + (pos - m_nWindowPos), m_pBuffer + m_nCached);
        return traits_type::to_int_type(*gptr());
    }
    ssize_t n;
    do
    {
        n = ::pread(m_nFd, m_pBuffer, m_nSize, pos);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
    {
        if (n < 0)
            m_nError = errno;
        // At the end of the file or on failure the position stays at pos, so a later read tries
        // the same place again.
        m_nCached = 0;
        setg(nullptr, nullptr, nullptr);
        m_nPos = pos;
        return traits_type::eof();
    }
    m_nWindowPos = pos;
    m_nCached = static_cast<unsigned int>(n);
    setg(m_pBuffer, m_pBuffer, m_pBuffer + n);
    return traits_type::to_int_type(*gptr());
}

// Copies window by window, letting underflow refill, and returns a short count when the file ends
// or a read fails.
std::streamsize FdStreamBuf::xsgetn(char* Out_pData, std::streamsize In_nCount)
{
    std::streamsize done = 0;
    while (done < In_nCount)
    {
        if (!gptr() || gptr() >= egptr())
        {
            if (traits_type::eq_int_type(underflow(), traits_type::eof()))
                break;
        }
        std::streamsize chunk = std::min<std::streamsize>(egptr() - gptr(), In_nCount - done);
        std::memcpy(Out_pData + done, gptr(), static_cast<size_t>(chunk));
        gbump(static_cast<int>(chunk));
        done += chunk;
    }
    return done;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type In_c)
{
    if (m_nFd < 0)
        return traits_type::eof();
    if (!pbase())
    {
        // Writing starts here: the read-ahead no longer matches the file.
        const int64_t pos = logicalPosition();
        setg(nullptr, nullptr, nullptr);
        m_nCached = 0;
        m_nWindowPos = pos;
        setp(m_pBuffer, m_pBuffer + m_nSize);
    }
    else if (pptr() == epptr())
    {
        if (!flushBuffer())
            return traits_type::eof();
        // flushBuffer left m_nPos just behind the written bytes, and the next block starts there:
        // a full 65536-byte buffer from offset 0 continues at 65536.
        m_nWindowPos = m_nPos;
        setp(m_pBuffer, m_pBuffer + m_nSize);
    }
    // Called with eof, overflow stores nothing and only guarantees a put area with free room;
    // xsputn relies on this.
    if (traits_type::eq_int_type(In_c, traits_type::eof()))
        return traits_type::not_eof(In_c);
    *pptr() = traits_type::to_char_type(In_c);
    pbump(1);
    return In_c;
}

std::streamsize FdStreamBuf::xsputn(const char* In_pData, std::streamsize In_nCount)
{
    if (m_nFd < 0 || In_nCount <= 0)
        return 0;
    if (pbase() && epptr() - pptr() >= In_nCount)
    {
        std::memcpy(pptr(), In_pData, static_cast<size_t>(In_nCount));
        pbump(static_cast<int>(In_nCount));
        return In_nCount;
    }
    // Besides making room, this drops the read window, which the direct write below could
    // otherwise leave out of date.
    if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()))
        return 0;
    if (In_nCount >= static_cast<std::streamsize>(m_nSize))
    {
        // Large pieces go straight to the file after what is buffered.
        const int64_t pos = logicalPosition();
        if (!flushBuffer())
            return 0;
        if (!writeAll(In_pData, static_cast<size_t>(In_nCount), pos))
            return 0;
        // Neither area is active after the direct write, so m_nPos has to carry the position.
        m_nPos = pos + In_nCount;
        return In_nCount;
    }
    std::streamsize done = 0;
    while (done < In_nCount)
    {
        if (pptr() == epptr() && traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()))
            return done;
        std::streamsize chunk = std::min<std::streamsize>(epptr() - pptr(), In_nCount - done);
        std::memcpy(pptr(), In_pData + done, static_cast<size_t>(chunk));
        pbump(static_cast<int>(chunk));
        done += chunk;
    }
    return done;
}

int FdStreamBuf::sync()
{
    return flushBuffer() ? 0 : -1;
}

// Reading and writing share one position, so In_nWhich has no effect.
FdStreamBuf::pos_type FdStreamBuf::seekoff(off_type In_nOffset, std::ios_base::seekdir In_nDir,
                                           std::ios_base::openmode In_nWhich)
{
    if (m_nFd < 0)
        return pos_type(off_type(-1));
    int64_t target;
    if (In_nDir == std::ios_base::cur)
    {
        target = logicalPosition() + In_nOffset;
        // A plain position query returns here and leaves buffer and window untouched.
        if (In_nOffset == 0)
            return pos_type(target);
    }
    else if (In_nDir == std::ios_base::end)
    {
        const int64_t pos = logicalPosition();
        // The size must include pending bytes: with 500 bytes in the file and 24 appended in the
        // buffer, fstat reports 524 only after this flush.
        if (!flushBuffer())
            return pos_type(off_type(-1));
        m_nPos = pos;
        struct stat st;
        if (::fstat(m_nFd, &st) != 0)
        {
            m_nError = errno;
            return pos_type(off_type(-1));
        }
        target = st.st_size + In_nOffset;
    }
    else
        target = In_nOffset;
    if (target < 0 || !moveTo(target))
        return pos_type(off_type(-1));
    return pos_type(target);
}

FdStreamBuf::pos_type FdStreamBuf::seekpos(pos_type In_nPos, std::ios_base::openmode In_nWhich)
{
    return seekoff(off_type(In_nPos), std::ios_base::beg, In_nWhich);
}

} // namespace Zor
