#pragma once

#include <QString>

namespace Zor::Vyr
{

// One running export service per data folder: an exclusive flock on a lock file. The lock lasts
// as long as the object (the entry routine keeps it for the whole process); a holder that crashed
// or was killed releases it with its process, so a stale file never blocks a new start.
class SingleInstanceLock
{
public:
    enum class Result
    {
        // The lock is ours.
        Taken,
        // Another process holds it.
        Held,
        // The lock file cannot be opened or locked (lastError tells why).
        Failed
    };

    SingleInstanceLock() = default;
    // Releases the lock.
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Creates the file when missing (with the data folder's group rights, never for others) and
    // locks it without waiting. A link, a FIFO or another kind in its place fails at once
    // (lastError: a SharedFolder refusal).
    Result take(const QString& path);
    // The errno of the last failure; 0 after success.
    int lastError() const { return m_nError; }

private:
    int m_nFd = -1;
    int m_nError = 0;
};

} // namespace Zor::Vyr
