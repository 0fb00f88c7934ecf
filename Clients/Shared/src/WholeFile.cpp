#include <Zor/Vyr/WholeFile.h>

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/ScopeGuard.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{
QString systemError(const char* step, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(error)));
}

bool writeAll(int fd, const QByteArray& data, int* error)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

const char s_temporaryMark[] = ".zor-write-";
// A file name's longest form in bytes.
constexpr qsizetype s_nNameMax = 255;

// ".<name>.zor-write-" and six random letters or digits, for a file beside the target; a long
// name is cut (at a character boundary) so that the temporary name stays within the limit where
// the target's own name does.
QByteArray temporaryName(const QByteArray& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray tail(s_temporaryMark);
    for (int i = 0; i < 6; ++i)
        tail += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    QByteArray name = target;
    const qsizetype room = s_nNameMax - 1 - tail.size();
    if (name.size() > room)
    {
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return '.' + name + tail;
}

// Writes the bytes to a temporary file beside the target and then puts it in place: renamed over
// the target, or (replace false) linked to the target's name, which fails when a file of that name
// exists (existed is then set and nothing changes). Everything happens in the target's folder as
// the place opened it; a link or anything but a regular file at the target's name is refused.
bool putWholeFile(const QString& path, const QByteArray& data, QString* error, WholeFileSync sync,
                  bool replace, bool* existed, const SharedPlace& place)
{
    QByteArray name;
    QString reason;
    const int folder = place.openFolderOf(path, &name, &reason);
    if (folder < 0)
    {
        if (error)
            *error = reason;
        return false;
    }
    const ScopeGuard closeFolder([folder] { ::close(folder); });

    mode_t mode = 0660;
    gid_t group = static_cast<gid_t>(-1);
    struct stat old;
    if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (!S_ISREG(old.st_mode))
        {
            if (error)
                *error = place.failure(path, S_ISLNK(old.st_mode)   ? ELOOP
                                             : S_ISDIR(old.st_mode) ? EISDIR
                                                                    : Zor::SharedFolder::NotAFile);
            return false;
        }
        if (!replace)
        {
            if (existed)
                *existed = true;
            if (error)
                *error = QStringLiteral("Cannot create %1: it exists").arg(path);
            return false;
        }
        mode = old.st_mode & 0660;
        group = old.st_gid;
    }
    else if (errno != ENOENT)
    {
        if (error)
            *error = systemError("Cannot replace", path, errno);
        return false;
    }

    // Held until the file is renamed: a temporary nobody holds is a leftover of a killed writer.
    // A sweep may take the file in the moment between its making and its lock; then another.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = temporaryName(name);
        do
            fd = ::openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
        {
            if (error)
                *error = systemError("Cannot create a temporary file for", path, errno);
            return false;
        }
        // (A file system without flock gets no lock, but keeps its writes.)
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat made;
        if (taken || (::fstat(fd, &made) == 0 && made.st_nlink == 0))
        {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
    {
        if (error)
            *error =
                QStringLiteral("Cannot create a temporary file for %1: taken away again and again").arg(path);
        return false;
    }
    int failure = 0;
    const char* step = nullptr;
    // The old file's group and bits where the folder is no shared one, else the folder's rule.
    const int rights = giveMadeFileRights(folder, temporary.constData(), fd, mode, group);
    if (rights != 0 && rights != EPERM)
    {
        failure = rights;
        step = "Cannot set the permissions for";
    }
    if (failure == 0 && !writeAll(fd, data, &failure))
        step = "Cannot write";
    if (failure == 0 && sync == WholeFileSync::Now && ::fsync(fd) != 0)
    {
        failure = errno;
        step = "Cannot flush";
    }
    // Renamed (or linked) while still locked, so that no sweep takes it between the close and
    // the rename. A link put at the name meanwhile is replaced, never followed.
    if (failure == 0 && replace && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
    {
        failure = errno;
        step = "Cannot replace";
    }
    if (failure == 0 && !replace && ::linkat(folder, temporary.constData(), folder, name.constData(), 0) != 0)
    {
        failure = errno;
        step = "Cannot create";
        if (failure == EEXIST && existed)
            *existed = true;
    }
    if (failure != 0 || !replace)
        ::unlinkat(folder, temporary.constData(), 0);
    // After fsync a failed close loses nothing: the content is on disk and in place.
    ::close(fd);
    if (failure != 0)
    {
        if (error)
            *error = systemError(step, path, failure);
        return false;
    }
    // The rename itself must reach the disk too.
    if (sync == WholeFileSync::Now)
        ::fsync(folder);
    return true;
}
} // namespace

bool writeWholeFile(const QString& path, const QByteArray& data, QString* error, WholeFileSync sync,
                    const SharedPlace& place)
{
    return putWholeFile(path, data, error, sync, true, nullptr, place);
}

bool createWholeFile(const QString& path, const QByteArray& data, QString* error, bool* existed)
{
    if (existed)
        *existed = false;
    return putWholeFile(path, data, error, WholeFileSync::Now, false, existed, SharedPlace());
}

bool isWholeFileTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.zor-write-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(fileName).hasMatch();
}

int removeWholeFileLeftovers(const QString& folder)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    const int removed = removeWholeFileLeftovers(fd);
    ::close(fd);
    return removed;
}

int removeWholeFileLeftovers(int folderFd)
{
    int removed = 0;
    for (const QByteArray& name : folderEntryNames(folderFd))
        if (isWholeFileTemporaryName(QFile::decodeName(name)) && removeUnheldFile(folderFd, name.constData()))
            ++removed;
    return removed;
}

} // namespace Zor::Vyr
