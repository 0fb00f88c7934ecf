#include <Zor/Vyr/SharedFiles.h>

#include <Zor/SharedFolder.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

int SharedFiles::openLockFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    {
        // Another account's file that this one may only read.
        const int failure = errno;
        do
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
        // Not there or not readable either: the first answer stands (a reader may go on without
        // the lock). Any other failure (no descriptor left, an I/O error) is one of its own.
        if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == EPERM))
            errno = failure;
        return fd;
    }
    if (fd >= 0)
        (void)giveFolderGroupAccess(fd, path); // the lock works without it for this process
    return fd;
}

bool SharedFiles::giveFolderGroupAccess(int fd, const QString& path)
{
    const int error = SharedFolder::giveFolderGroupRights(fd, QFile::encodeName(path).toStdString());
    if (error == 0)
        return true;
    errno = error;
    return false;
}

bool SharedFiles::giveFolderGroupAccess(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool given = giveFolderGroupAccess(fd, path);
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return given;
}

} // namespace Zor::Vyr
