#include <Zor/Vyr/WholeFile.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
} // namespace

bool writeWholeFile(const QString& path, const QByteArray& data, QString* error, WholeFileSync sync)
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
        if (!S_ISREG(old.st_mode))
        {
            if (error)
                *error = QStringLiteral("Cannot replace %1: not a regular file").arg(target);
            return false;
        }
        mode = old.st_mode & 0660;
        group = old.st_gid;
    }

    QByteArray temporary = nativeTarget + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        if (error)
            *error = systemError("Cannot create a temporary file for", target, errno);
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
    if (::close(fd) != 0 && failure == 0)
    {
        failure = errno;
        step = "Cannot close";
    }
    if (failure == 0 && ::rename(temporary.constData(), nativeTarget.constData()) != 0)
    {
        failure = errno;
        step = "Cannot replace";
    }
    if (failure != 0)
    {
        ::unlink(temporary.constData());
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

} // namespace Zor::Vyr
