/*
 * Opens folders and files through descriptors and words the failures for display. A path goes to
 * openFolderOf, which splits off the last name and has openFolder open the parent; openFile then
 * opens that name inside the parent through openFileIn, which also sets the rights of a file it
 * has just made. A descriptor that is returned belongs to the caller, who must close it. The free
 * functions at the end work inside a folder that is already open: they set rights, list names and
 * delete a file nobody holds locked.
 */
#include <Zor/Vyr/SharedPlace.h>

#include <Zor/SharedFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::string nativeText(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

SharedPlace SharedPlace::dataFolder(const QString& base)
{
    return SharedPlace{base, QStringLiteral("the data folder")};
}

SharedPlace SharedPlace::exportFolder(const QString& base)
{
    return SharedPlace{base, QStringLiteral("the export folder")};
}

// Compares text only: "." and ".." are resolved, symbolic links are not. The added slash keeps
// siblings out: with base /srv/data, /srv/data and /srv/data/x are held but /srv/database is not.
// A base of "/" already ends in a slash and gets no second one.
bool SharedPlace::holds(const QString& path) const
{
    if (base.isEmpty())
        return false;
    const QString root = cleanAbsolute(base);
    const QString item = cleanAbsolute(path);
    return item == root || item.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

int SharedPlace::openFolder(const QString& folder, bool create, QString* error, int* code) const
{
    QString from = cleanAbsolute(folder);
    QString below;
    if (holds(folder))
    {
        const QString root = cleanAbsolute(base);
        // With base /srv/data and folder /srv/data/a/b, from becomes /srv/data and below becomes
        // /a/b. A folder outside the base stays whole in from, with below empty.
        below = from.mid(root.size());
        from = root;
    }
    int failed = 0;
    std::string failedAt;
    const int fd =
        Zor::SharedFolder::openFolders(nativeText(from), nativeText(below), create, 0770, failed, &failedAt);
    if (fd >= 0)
        return fd;
    if (code)
        *code = failed;
    if (error)
        *error = failure(QFile::decodeName(QByteArray::fromStdString(failedAt)), failed, true);
    return -1;
}

int SharedPlace::openFolderOf(const QString& path, QByteArray* name, QString* error, int* code) const
{
    const QFileInfo info(path);
    const QByteArray own = QFile::encodeName(info.fileName());
    // A path ending in a slash has an empty file name, and the dot names are folders, so none of
    // them can be opened as a file.
    if (own.isEmpty() || own == "." || own == "..")
    {
        if (code)
            *code = EISDIR;
        if (error)
            *error = failure(path, EISDIR);
        return -1;
    }
    const int fd = openFolder(info.absolutePath(), false, error, code);
    if (fd >= 0 && name)
        *name = own;
    return fd;
}

int SharedPlace::openFile(const QString& path, int flags, QString* error, int* code, bool* created) const
{
    QByteArray name;
    const int folder = openFolderOf(path, &name, error, code);
    if (folder < 0)
        return -1;
    int failed = 0;
    const int fd = openFileIn(folder, name.constData(), flags, &failed, created);
    ::close(folder);
    if (fd < 0)
    {
        if (code)
            *code = failed;
        if (error)
            *error = failure(path, failed);
    }
    return fd;
}

int SharedPlace::openFileIn(int folderFd, const char* name, int flags, int* code, bool* created)
{
    int failed = 0;
    int fd = -1;
    bool made = false;
    if ((flags & O_CREAT) && !(flags & O_EXCL))
    {
        // Made here or found there: a name removed in between is tried again.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
        {
            // Creating exclusively first is what tells a file made here from one found: only the
            // maker gets past O_EXCL, and only a made file has its rights changed below.
            fd = Zor::SharedFolder::openFile(folderFd, name, flags | O_EXCL, 0600, failed);
            made = fd >= 0;
            if (fd < 0 && failed == EEXIST)
                fd = Zor::SharedFolder::openFile(folderFd, name, flags & ~O_CREAT, 0, failed);
            if (fd < 0 && failed != ENOENT)
                break;
        }
    }
    else
    {
        fd = Zor::SharedFolder::openFile(folderFd, name, flags, 0600, failed);
        made = fd >= 0 && (flags & O_CREAT);
    }
    if (fd >= 0 && made)
        (void)giveMadeFileRights(folderFd, name, fd); // the file works without them
    if (created)
        *created = made;
    if (fd < 0 && code)
        *code = failed;
    return fd;
}

QString SharedPlace::failure(const QString& path, int code, bool folder) const
{
    return QFile::decodeName(QByteArray::fromStdString(
        Zor::SharedFolder::refusal(nativeText(path), code, nativeText(words), folder)));
}

// Returns 0 or an errno value. A group-writable folder counts as shared, and then mode and group
// are ignored. Elsewhere the mode is cut to owner and group reading and writing, so 0644 becomes
// 0640.
int giveMadeFileRights(int folderFd, const char* name, int fd, mode_t mode, gid_t group)
{
    struct stat folder;
    if (::fstat(folderFd, &folder) != 0)
        return errno;
    if (folder.st_mode & S_IWGRP)
        return Zor::SharedFolder::giveFolderGroupRights(folderFd, name, fd);
    // Another group only where this account may hand the file to it (a member, or root).
    if (group != static_cast<gid_t>(-1))
        (void)::fchown(fd, static_cast<uid_t>(-1), group);
    return ::fchmod(fd, mode & 0660) == 0 ? 0 : errno;
}

QList<QByteArray> folderEntryNames(int folderFd)
{
    QList<QByteArray> names;
    // closedir closes the descriptor it was given, so a duplicate is used and the caller's stays
    // open. Both share one read position, hence the rewind: without it, a second listing of the
    // same folder could come out empty.
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return names;
    DIR* listing = ::fdopendir(own);
    if (!listing)
    {
        ::close(own);
        return names;
    }
    ::rewinddir(listing);
    while (const struct dirent* entry = ::readdir(listing))
    {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    return names;
}

bool removeUnheldFile(int folderFd, const char* name)
{
    int fd;
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a symbolic
    // link.
    do
        fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat held;
    struct stat named;
    // The order matters: the lock comes first, then the name is looked up again. If the file was
    // renamed or replaced in between, device or inode differ and the name now belongs to another
    // file, which must stay.
    const bool removed =
        ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlinkat(folderFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace Zor::Vyr
