#pragma once

#include <cstdint>
#include <iostream>

namespace Zor
{

class FdStreamBuf;

// A binary file stream opened with a share mode: the log file, the log packer and the file
// class open every file through it.
class ShareStream : public std::iostream
{
public:
    // Open-mode bit: read.
    static constexpr int ModeRead = 1;
    // Open-mode bit: write.
    static constexpr int ModeWrite = 2;
    // Open-mode bit: empty the file (with write).
    static constexpr int ModeTruncate = 0x10;
    // Open-mode bit: read the name as it is, never through a link (writing never follows one).
    static constexpr int ModeNoFollow = 0x100;

    // Share flag: others may neither read nor write.
    static constexpr int ShareDenyReadWrite = 0x10;
    // Share flag: others may read, not write.
    static constexpr int ShareDenyWrite = 0x20;
    // Share flag: others may write, not read.
    static constexpr int ShareDenyRead = 0x30;
    // Share flag: others may read and write.
    static constexpr int ShareDenyNone = 0x40;

    // A closed stream.
    ShareStream();
    // Opens at once; see open.
    ShareStream(const char* In_pName, int In_nFlags, int In_nShareFlag, int In_nProtection);
    // Closes the file.
    ~ShareStream() override;

    // Opens the file unless the stream is open already: write without truncate opens the file
    // or creates it when missing (never empties it), write with truncate empties it, read only
    // requires the file. Only a regular file is opened (a FIFO does not block), and a file opened
    // for writing is reached without following a link: a link, a FIFO or another kind in its
    // place is refused (lastError: ELOOP, EISDIR or SharedFolder::NotAFile). The protection
    // argument has no effect. Sets the fail bit on failure.
    virtual void open(const char* In_pName, int In_nFlags, int In_nShareFlag, int In_nProtection);
    // Flushes, commits to disk when opened for writing, closes and clears the error state;
    // false when any of these steps failed.
    virtual bool close();

    // Whether a file is open.
    bool is_open() const { return m_nFd >= 0; }
    // Sets whether close commits to disk; returns the previous setting.
    bool autoflush(bool In_bCommit);
    // The file descriptor, -1 while closed.
    int get_fd() const { return m_nFd; }
    // Flushes the buffer and commits the file to disk; true on success.
    bool sysflush();
    // The errno of the last failed open, write or commit, 0 when none failed.
    int lastError() const;
    // The file offset of the first byte a failed write did not put into the file (the rest of
    // the buffer was dropped with it), also after the close; -1 when no write failed since open.
    int64_t failedAt() const;
    // The file offset from which written bytes are still only in the buffer.
    int64_t pendingFrom() const;

private:
    ShareStream(const ShareStream&) = delete;
    ShareStream& operator=(const ShareStream&) = delete;

    FdStreamBuf* m_pBuffer;
    int m_nFd;
    bool m_bCommit;
    int m_nOpenError;
};

} // namespace Zor
