/*
 * Puts the standard stream interface on a file opened for sharing. An open gets its descriptor
 * from PosixFile and hands it to the FdStreamBuf, which does the transfers; closing and sysflush
 * write the buffer out before they commit. An m_nFd of -1 means closed, and a failed open leaves
 * it so and keeps the reason for lastError.
 */
#include <Zor/ShareStream.h>

#include "FdStreamBuf.h"
#include "PosixFile.h"

#include <cerrno>

namespace Zor
{

ShareStream::ShareStream()
    : std::iostream(nullptr), m_pBuffer(new FdStreamBuf()), m_nFd(-1), m_bCommit(false), m_nOpenError(0)
{
    // Setting a buffer also clears the badbit that the null buffer in the initialiser raised.
    rdbuf(m_pBuffer);
}

ShareStream::ShareStream(const char* In_pName, int In_nFlags, int In_nShareFlag, int In_nProtection)
    : ShareStream()
{
    open(In_pName, In_nFlags, In_nShareFlag, In_nProtection);
}

ShareStream::~ShareStream()
{
    close();
    delete m_pBuffer;
}

void ShareStream::open(const char* In_pName, int In_nFlags, int In_nShareFlag, int In_nProtection)
{
    if (m_nFd >= 0)
        return;
    if (!In_pName || !*In_pName || (In_nFlags & (ModeRead | ModeWrite)) == 0)
    {
        m_nOpenError = EINVAL;
        setstate(std::ios_base::failbit);
        return;
    }
    int error = 0;
    const int fd = PosixFile::openShared(In_pName, In_nFlags, In_nShareFlag, error);
    if (fd < 0)
    {
        m_nOpenError = error;
        setstate(std::ios_base::failbit);
        return;
    }
    m_nOpenError = 0;
    m_nFd = fd;
    m_bCommit = (In_nFlags & ModeWrite) != 0;
    m_pBuffer->reset(fd);
    clear();
}

bool ShareStream::close()
{
    if (m_nFd < 0)
        return true;
    // The buffer goes out first, or the commit would miss its bytes. A failure here only changes
    // the result: the descriptor is still closed.
    bool ok = m_pBuffer->flushBuffer();
    if (m_bCommit && PosixFile::commit(m_nFd) != 0)
        ok = false;
    const int fd = m_nFd;
    m_nFd = -1;
    m_pBuffer->reset(-1);
    if (PosixFile::close(fd) != 0)
        ok = false;
    clear();
    return ok;
}

bool ShareStream::autoflush(bool In_bCommit)
{
    const bool old = m_bCommit;
    m_bCommit = In_bCommit;
    return old;
}

bool ShareStream::sysflush()
{
    if (m_nFd < 0)
        return false;
    if (!m_pBuffer->flushBuffer())
        return false;
    return PosixFile::commit(m_nFd) == 0;
}

int ShareStream::lastError() const
{
    // The error of a failed open comes first, and stays until an open succeeds.
    return m_nOpenError ? m_nOpenError : m_pBuffer->lastError();
}

int64_t ShareStream::failedAt() const
{
    return m_pBuffer->failedAt();
}

int64_t ShareStream::pendingFrom() const
{
    return m_pBuffer->pendingFrom();
}

} // namespace Zor
