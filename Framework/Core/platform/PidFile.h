#pragma once

#include <QString>

namespace Zor::Vyr
{

// A pid file held with an exclusive advisory lock (flock) for the life of the process. A
// crashed holder releases the lock with its last descriptor, so a stale file never blocks.
class PidFile
{
public:
    // Outcome of take.
    enum class Result
    {
        Taken, // the file is ours and holds our pid
        Held,  // another process holds the lock
        Failed // the file cannot be opened or locked
    };

    // An object that holds no file.
    PidFile() = default;
    // Releases the lock and closes the file; does not remove it (see remove).
    ~PidFile();

    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // Opens (creating, mode 0644) and locks the file, then replaces its content with the pid
    // text and a line end. On Held, heldPid tells the holder's pid when the file names one. The
    // name is opened as it is: a link, a FIFO or another kind in its place fails at once
    // (lastError: a SharedFolder refusal).
    Result take(const QString& In_Path, const QString& In_PidText);
    // Removes the file (while the lock is still held) and closes it; false when unlinking fails.
    bool remove();
    // True while the file is held.
    bool isHeld() const { return m_fd >= 0; }
    // The pid read from a file held by another process; 0 when it held none.
    qint64 heldPid() const { return m_heldPid; }
    // The errno of the last failure.
    int lastError() const { return m_errno; }

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_heldPid = 0;
    int m_errno = 0;
};

} // namespace Zor::Vyr
