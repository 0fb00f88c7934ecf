#include "SingleInstanceLock.h"

#include <Zor/Vyr/SharedFiles.h>

#include <QFile>

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace Zor::Vyr
{

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
}

SingleInstanceLock::Result SingleInstanceLock::take(const QString& path)
{
    m_nError = 0;
    if (m_nFd >= 0)
        return Result::Taken;
    // Close-on-exec: a child program (systemctl, a helper) must not inherit and keep the lock.
    // The file gets the data folder's group rights, so a start under another account of the
    // group may lock it too.
    const int fd = SharedFiles::openLockFile(path);
    if (fd < 0)
    {
        m_nError = errno;
        return Result::Failed;
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        m_nError = errno;
        ::close(fd);
        return m_nError == EWOULDBLOCK ? Result::Held : Result::Failed;
    }
    m_nFd = fd;
    return Result::Taken;
}

} // namespace Zor::Vyr
