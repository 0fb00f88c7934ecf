#pragma once

#include <QString>

namespace Zor::Vyr
{

// The advisory lock that the service and the configuration program take around every reading
// and every read-modify-write of the job configuration file and its side files: flock on the file
// "<configuration file>.lock" beside it. The lock file stays in place; removing it would let two
// holders lock different files. A crashed holder's lock ends with its process.
class ConfigFileLock
{
public:
    // Several readers, or one writer.
    enum Mode
    {
        Shared,
        Exclusive
    };

    // How long a caller normally waits for the lock.
    static constexpr int s_nDefaultTimeoutMs = 10000;

    // A lock for the job configuration file at the path; not yet taken.
    explicit ConfigFileLock(const QString& configFilePath);
    // Releases the lock.
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;

    // Takes the lock, waiting at most the time; false with the reason in error when the lock
    // file cannot be opened or the lock stays held by another holder. Taking it again changes
    // the mode. A lock file made here gets the data folder's group rights whatever the umask (an
    // older one of this account is repaired), and one of another account that this one may only
    // read is locked through a read-only descriptor. A link, a FIFO or another kind in the lock
    // file's place is refused at once (never followed, never waited on), with a line that names
    // it and says what it is.
    bool lock(Mode mode, int timeoutMs = s_nDefaultTimeoutMs, QString* error = nullptr);
    // A shared lock for a reader that may only read the folder (an administrator reading what the
    // service's account wrote): a lock file it may not open for writing is opened for reading,
    // and when it cannot be opened at all for lack of rights (EACCES, EPERM, EROFS) the reader
    // goes on without the lock (true, isLocked() false). The files are replaced whole, so each is
    // still read whole. Other failures are those of lock().
    bool lockForReading(int timeoutMs = s_nDefaultTimeoutMs, QString* error = nullptr);
    // Releases the lock (and closes the lock file).
    void unlock();
    // True while the lock is held.
    bool isLocked() const { return m_bLocked; }
    // "<configuration file>.lock".
    const QString& lockFilePath() const { return m_sLockFilePath; }

private:
    // Waits for the flock on the open lock file.
    bool take(Mode mode, int timeoutMs, QString* error);
    // Why the lock file could not be opened, in words.
    QString openFailure(int failure) const;

    QString m_sLockFilePath;
    int m_nFd = -1;
    bool m_bLocked = false;
};

} // namespace Zor::Vyr
