#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/FileFormat.h>
#include <Zor/Vyr/SharedFiles.h>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace Zor::Vyr
{

ConfigFileLock::ConfigFileLock(const QString& configFilePath)
    : m_sLockFilePath(configFilePath + QLatin1String(FileFormat::LockSuffix))
{
}

ConfigFileLock::~ConfigFileLock()
{
    unlock();
}

bool ConfigFileLock::lock(Mode mode, int timeoutMs, QString* error)
{
    if (m_nFd < 0)
    {
        // Made with the data folder's group rights, so the other program's account may lock it.
        m_nFd = SharedFiles::openLockFile(m_sLockFilePath);
        if (m_nFd < 0)
        {
            if (error)
                *error = openFailure(errno);
            return false;
        }
    }
    return take(mode, timeoutMs, error);
}

bool ConfigFileLock::lockForReading(int timeoutMs, QString* error)
{
    if (m_nFd < 0)
    {
        m_nFd = SharedFiles::openLockFile(m_sLockFilePath);
        const int failure = errno;
        if (m_nFd < 0 && (failure == EACCES || failure == EPERM || failure == EROFS))
            return true;
        if (m_nFd < 0)
        {
            if (error)
                *error = openFailure(failure);
            return false;
        }
    }
    return take(Shared, timeoutMs, error);
}

QString ConfigFileLock::openFailure(int failure) const
{
    // A link or a FIFO that a member of the group put in the file's place is said in words.
    const QString refused = SharedFiles::refusal(m_sLockFilePath, failure);
    if (!refused.isEmpty())
        return refused;
    return QStringLiteral("Cannot open the lock file %1: %2")
        .arg(m_sLockFilePath, QString::fromLocal8Bit(std::strerror(failure)));
}

bool ConfigFileLock::take(Mode mode, int timeoutMs, QString* error)
{
    const int operation = (mode == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // flock has no time limit of its own: try again in short steps until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (::flock(m_nFd, operation) == 0)
        {
            m_bLocked = true;
            return true;
        }
        const int failure = errno;
        if (failure != EWOULDBLOCK && failure != EINTR)
        {
            if (error)
                *error = QStringLiteral("Cannot lock %1: %2")
                             .arg(m_sLockFilePath, QString::fromLocal8Bit(std::strerror(failure)));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            if (error)
                *error = QStringLiteral("Timed out after %1 ms waiting for the lock %2")
                             .arg(timeoutMs)
                             .arg(m_sLockFilePath);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ConfigFileLock::unlock()
{
    if (m_nFd >= 0)
    {
        ::close(m_nFd); // closing ends the flock
        m_nFd = -1;
    }
    m_bLocked = false;
}

} // namespace Zor::Vyr
