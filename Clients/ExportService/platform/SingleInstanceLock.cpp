#include "SingleInstanceLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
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
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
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
