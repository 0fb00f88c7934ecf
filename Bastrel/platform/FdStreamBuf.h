#pragma once

#include <cstdint>
#include <streambuf>

namespace Zor
{

// A buffered stream buffer over a POSIX file descriptor, standing in for the C runtime's FILE
// behind a Windows file stream. Reads and writes go through pread/pwrite at the buffer's own
// position, so seeking costs no system call, and a read-ahead window survives a seek to the
// end and back (the probe of how many bytes are left does exactly that).
class FdStreamBuf : public std::streambuf
{
public:
    // Wraps a descriptor (not owned) with a buffer of the given size.
    explicit FdStreamBuf(int In_nFd = -1, unsigned int In_nBufferSize = 65536);
    // Writes what is buffered.
    ~FdStreamBuf() override;

    // Points the buffer at another descriptor (position 0); what is buffered is written first.
    void reset(int In_nFd);
    // The descriptor, -1 when none.
    int fd() const { return m_nFd; }
    // Writes what is buffered; false with lastError set when a write failed.
    bool flushBuffer();
    // The errno of the last failed system call, 0 when none failed.
    int lastError() const { return m_nError; }
    // The file offset of the first byte a failed write did not put into the file (what followed
    // it in the buffer was dropped with it); -1 when no write failed since the descriptor was set.
    int64_t failedAt() const { return m_nFailedAt; }
    // The file offset from which written bytes are still only in the buffer.
    int64_t pendingFrom() const { return pbase() ? m_nWindowPos : logicalPosition(); }

protected:
    int_type underflow() override;
    int_type overflow(int_type In_c) override;
    std::streamsize xsputn(const char* In_pData, std::streamsize In_nCount) override;
    std::streamsize xsgetn(char* Out_pData, std::streamsize In_nCount) override;
    int sync() override;
    pos_type seekoff(off_type In_nOffset, std::ios_base::seekdir In_nDir,
                     std::ios_base::openmode In_nWhich) override;
    pos_type seekpos(pos_type In_nPos, std::ios_base::openmode In_nWhich) override;

private:
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

    int64_t logicalPosition() const;
    bool writeAll(const char* In_pData, size_t In_nCount, int64_t In_nAt);
    bool moveTo(int64_t In_nPos);

    int m_nFd;
    char* m_pBuffer;
    unsigned int m_nSize;
    int64_t m_nWindowPos;   // file offset of m_pBuffer[0]
    unsigned int m_nCached; // valid read-ahead bytes from m_nWindowPos
    int64_t m_nPos;         // position while neither get nor put area is active
    int m_nError;
    int64_t m_nFailedAt;
};

} // namespace Zor
