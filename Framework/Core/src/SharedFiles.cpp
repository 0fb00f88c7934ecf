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
    // Never through a link, never waiting on a FIFO that a member of the group put in its place.
    const std::string native = QFile::encodeName(path).toStdString();
    int error = 0;
    int fd = SharedFolder::openFile(native, O_RDWR | O_CREAT, 0660, error);
    if (fd >= 0)
    {
        (void)giveFolderGroupAccess(fd, path); // the lock works without it for this process
        return fd;
    }
    if (error == EACCES || error == EPERM || error == EROFS)
    {
        // Another account's file that this one may only read.
        const int failure = error;
        fd = SharedFolder::openFile(native, O_RDONLY, 0, error);
        if (fd >= 0)
            return fd;
        // Not there or not readable either: the first answer stands (a reader may go on without
        // the lock). Any other failure (a refusal, no descriptor left, an I/O error) is one of
        // its own.
        if (error == ENOENT || error == EACCES || error == EPERM)
            error = failure;
    }
    errno = error;
    return -1;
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
    const int error = SharedFolder::giveFolderGroupRights(QFile::encodeName(path).toStdString());
    if (error == 0)
        return true;
    errno = error;
    return false;
}

QString SharedFiles::refusal(const QString& path, int error)
{
    if (!SharedFolder::isRefusal(error))
        return QString();
    return QString::fromLocal8Bit(
        SharedFolder::refusal(QFile::encodeName(path).toStdString(), error, "the data folder"));
}

} // namespace Zor::Vyr
