#include <Zor/Vyr/SharedFiles.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    struct stat file;
    if (::fstat(fd, &file) != 0)
        return false;
    if (file.st_uid != ::geteuid() || !S_ISREG(file.st_mode))
        return true;
    struct stat folder;
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folderPath.constData(), &folder) != 0)
        return false;
    if (!(folder.st_mode & S_IWGRP))
        return true; // not a shared folder: the umask decides
    if (file.st_nlink > 1)
    {
        // Another name of the file may lie anywhere: its rights are not this folder's to give.
        errno = EMLINK;
        return false;
    }
    // A folder without its set-group-id bit hands new files the maker's own group. The group's
    // rights go only to the folder's group: never to the maker's when the change of group failed.
    if (file.st_gid != folder.st_gid && ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0)
        return false;
    const mode_t wanted = (file.st_mode & S_IRWXU) | S_IRGRP | S_IWGRP;
    return (file.st_mode & 07777) == wanted || ::fchmod(fd, wanted) == 0;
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
