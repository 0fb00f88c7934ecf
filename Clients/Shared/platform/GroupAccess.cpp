#include <Zor/Vyr/GroupAccess.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

constexpr mode_t s_nFolderMode = S_ISGID | S_IRWXU | S_IRWXG;
constexpr mode_t s_nFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;

// A descriptor closed with its scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_nFd(fd) {}
    ~Descriptor()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_nFd; }

private:
    int m_nFd;
};

bool failed(int* error, int code)
{
    if (error)
        *error = code;
    errno = code;
    return false;
}

// Opens the name in the folder as it is there: a link is not followed, a FIFO does not block.
int openItem(int folder, const char* name)
{
    int fd;
    do
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives the opened file or folder the group and its mode (folders 2770, files 0660).
bool give(int fd, const struct stat& item, gid_t group, int* error)
{
    const bool folder = S_ISDIR(item.st_mode);
    const mode_t mode = folder ? s_nFolderMode : s_nFileMode;
    if (item.st_gid == group && (item.st_mode & 07777) == mode)
    {
        if (error)
            *error = 0;
        return true;
    }
    if (item.st_uid != ::geteuid())
    {
        // Only its owner may change it (root must not take another account's file): the other
        // program gives the rights when it runs.
        const mode_t needed = folder ? S_IRWXG : (S_IRGRP | S_IWGRP);
        if (item.st_gid == group && (item.st_mode & needed) == needed)
        {
            if (error)
                *error = 0;
            return true;
        }
        return failed(error, EPERM);
    }
    // Another name of the file may lie anywhere: its rights are not this folder's to give.
    if (!folder && item.st_nlink > 1)
        return failed(error, EMLINK);
    if (item.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0)
        return failed(error, errno);
    // After a change of group too: it may have cleared the set-group-id bit.
    if (::fchmod(fd, mode) != 0)
        return failed(error, errno);
    if (error)
        *error = 0;
    return true;
}

bool isFileOrFolder(const struct stat& item)
{
    return S_ISREG(item.st_mode) || S_ISDIR(item.st_mode);
}

} // namespace

bool grantGroupFullAccess(const QString& path, int* error, struct stat* status)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty())
        return failed(error, EINVAL); // the root folder
    // The folder and the file in it opened one after the other: the group is that of the
    // folder the file was found in.
    const Descriptor folder(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failed(error, errno);
    const Descriptor item(openItem(folder.get(), name.constData()));
    if (item.get() < 0)
        return failed(error, errno);
    struct stat folderStatus;
    struct stat itemStatus;
    if (::fstat(folder.get(), &folderStatus) != 0 || ::fstat(item.get(), &itemStatus) != 0)
        return failed(error, errno);
    if (status)
        *status = itemStatus;
    if (!isFileOrFolder(itemStatus))
        return failed(error, EINVAL);
    return give(item.get(), itemStatus, folderStatus.st_gid, error);
}

bool grantFolderGroupFullAccess(const QString& folder, int* error, struct stat* status)
{
    const Descriptor item(openItem(AT_FDCWD, QFile::encodeName(folder).constData()));
    if (item.get() < 0)
        return failed(error, errno);
    struct stat itemStatus;
    if (::fstat(item.get(), &itemStatus) != 0)
        return failed(error, errno);
    if (status)
        *status = itemStatus;
    if (!S_ISDIR(itemStatus.st_mode))
        return failed(error, ENOTDIR);
    return give(item.get(), itemStatus, itemStatus.st_gid, error);
}

} // namespace Zor::Vyr
