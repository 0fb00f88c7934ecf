#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// ".<name>.zor-write-XXXXXX" beside the target; a long name is cut (at a character boundary) so
// that the temporary name stays within the limit where the target's own name does.
QByteArray temporaryTemplate(const QString& target)
{
    const QFileInfo info(target);
    const QByteArray tail = QByteArray(s_temporaryMark) + "XXXXXX";
    QByteArray name = QFile::encodeName(info.fileName());
    const qsizetype room = s_nNameMax - 1 - tail.size();
    if (name.size() > room)
    {
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    const QByteArray folder = QFile::encodeName(info.path());
    return folder + '/' + '.' + name + tail;
}

// Writes the bytes to a temporary file beside the target and then puts it in place: renamed over
// the target, or (replace false) linked to the target's name, which fails when a file of that name
// exists (existed is then set and nothing changes).
bool putWholeFile(const QString& path, const QByteArray& data, QString* error, WholeFileSync sync,
                  bool replace, bool* existed)
{
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QByteArray nativeTarget = QFile::encodeName(target);

    mode_t mode = 0660;
    gid_t group = static_cast<gid_t>(-1);
    struct stat old;
    if (::stat(nativeTarget.constData(), &old) == 0)
    {
        if (!replace)
        {
            if (existed)
                *existed = true;
            if (error)
                *error = QStringLiteral("Cannot create %1: it exists").arg(target);
            return false;
        }
        if (!S_ISREG(old.st_mode))
        {
            if (error)
                *error = QStringLiteral("Cannot replace %1: not a regular file").arg(target);
            return false;
        }
        mode = old.st_mode & 0660;
        group = old.st_gid;
    }

    // Held until the file is renamed: a temporary nobody holds is a leftover of a killed writer.
    // A sweep may take the file in the moment between its making and its lock; then another.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = temporaryTemplate(target);
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
        {
            if (error)
                *error = systemError("Cannot create a temporary file for", target, errno);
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
            *error = QStringLiteral("Cannot create a temporary file for %1: taken away again and again")
                         .arg(target);
        return false;
    }
    int failure = 0;
    const char* step = nullptr;
    if (::fchmod(fd, mode) != 0)
    {
        failure = errno;
        step = "Cannot set the permissions for";
    }
    if (failure == 0 && group != static_cast<gid_t>(-1))
        (void)::fchown(fd, static_cast<uid_t>(-1), group); // keep the old group where we may
    if (failure == 0 && !writeAll(fd, data, &failure))
        step = "Cannot write";
    if (failure == 0 && sync == WholeFileSync::Now && ::fsync(fd) != 0)
    {
        failure = errno;
        step = "Cannot flush";
    }
    // Renamed (or linked) while still locked, so that no sweep takes it between the close and
    // the rename.
    if (failure == 0 && replace && ::rename(temporary.constData(), nativeTarget.constData()) != 0)
    {
        failure = errno;
        step = "Cannot replace";
    }
    if (failure == 0 && !replace && ::link(temporary.constData(), nativeTarget.constData()) != 0)
    {
        failure = errno;
        step = "Cannot create";
        if (failure == EEXIST && existed)
            *existed = true;
    }
    if (failure != 0 || !replace)
        ::unlink(temporary.constData());
    // After fsync a failed close loses nothing: the content is on disk and in place.
    ::close(fd);
    if (failure != 0)
    {
        if (error)
            *error = systemError(step, target, failure);
        return false;
    }
    if (sync == WholeFileSync::ByCaller)
        return true;
    // The rename itself must reach the disk too.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
} // namespace

bool writeWholeFile(const QString& path, const QByteArray& data, QString* error, WholeFileSync sync)
{
    return putWholeFile(path, data, error, sync, true, nullptr);
}

bool createWholeFile(const QString& path, const QByteArray& data, QString* error, bool* existed)
{
    if (existed)
        *existed = false;
    return putWholeFile(path, data, error, WholeFileSync::Now, false, existed);
}

bool isWholeFileTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.zor-write-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(fileName).hasMatch();
}

int removeWholeFileLeftovers(const QString& folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QStringList{QStringLiteral(".*.zor-write-*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
    {
        if (!isWholeFileTemporaryName(name))
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        // Only a file no writer holds, and still the one under the name (a writer may have
        // renamed it and another may have made a new one of that name meanwhile).
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(native.constData(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace Zor::Vyr
