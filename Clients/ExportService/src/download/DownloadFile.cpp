#include "download/DownloadFile.h"

#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

const QLatin1String s_prefix(".zor-download-");
const QLatin1String s_suffix(".part");

// Temporary files of this process's downloads between their creation and their end: the lock
// of a file only tells other processes apart.
std::mutex& inWorkMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<QString>& inWork()
{
    static std::set<QString> files;
    return files;
}

// Root folders already swept by this process.
std::mutex& sweptRootsMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<QString>& swept()
{
    static std::set<QString> roots;
    return roots;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner)
        mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner)
        mode |= S_IWUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    return mode == 0 ? mode_t(0660) : mode;
}

} // namespace

DownloadFile::DownloadFile(QString target) : m_target(std::move(target)) {}

DownloadFile::~DownloadFile()
{
    if (!m_committed)
        discard();
}

bool DownloadFile::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zor-download-[0-9a-f]{16}\\.part$"));
    return pattern.match(fileName).hasMatch();
}

bool DownloadFile::open(QFileDevice::Permissions permissions, QString* error)
{
    const QString folder = QFileInfo(m_target).absolutePath();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const QString name =
            QString(s_prefix) +
            QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')) +
            s_suffix;
        const QString path = QDir(folder).filePath(name);
        {
            std::lock_guard<std::mutex> lock(inWorkMutex());
            inWork().insert(path);
        }
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            const int code = errno;
            {
                std::lock_guard<std::mutex> lock(inWorkMutex());
                inWork().erase(path);
            }
            if (code == EEXIST)
                continue;
            if (error)
                *error = systemText(code);
            return false;
        }
        // Held until the end: a file nobody holds any more is a leftover.
        ::flock(fd, LOCK_EX | LOCK_NB);
        ::fchmod(fd, modeOf(permissions) & 0660);
        m_fd = fd;
        m_temporary = path;
        return true;
    }
    if (error)
        *error = QStringLiteral("no free temporary name in %1").arg(folder);
    return false;
}

bool DownloadFile::write(const char* data, qint64 size, QString* error)
{
    if (m_fd < 0)
    {
        if (error)
            *error = QStringLiteral("the file is not open");
        return false;
    }
    while (size > 0)
    {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            if (error)
                *error = systemText(errno);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool DownloadFile::commit(QString* error)
{
    if (m_fd < 0)
    {
        if (error)
            *error = QStringLiteral("the file is not open");
        return false;
    }
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
    {
        if (error)
            *error = systemText(errno);
        discard();
        return false;
    }
    m_committed = true;
    ::close(m_fd);
    m_fd = -1;
    std::lock_guard<std::mutex> lock(inWorkMutex());
    inWork().erase(m_temporary);
    return true;
}

void DownloadFile::discard()
{
    if (m_temporary.isEmpty())
        return;
    if (m_fd >= 0)
    {
        // Removed while still locked, so that no cleaner sees it unheld.
        ::unlink(QFile::encodeName(m_temporary).constData());
        ::close(m_fd);
        m_fd = -1;
    }
    std::lock_guard<std::mutex> lock(inWorkMutex());
    inWork().erase(m_temporary);
    m_temporary.clear();
}

qint64 DownloadFile::availableBytes() const
{
    struct statvfs info;
    if (m_fd < 0 || ::fstatvfs(m_fd, &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

int DownloadFile::removeLeftovers(const QString& folder)
{
    int removed = 0;
    const QStringList names =
        QDir(folder).entryList(QStringList{QString(s_prefix) + QLatin1Char('*') + QString(s_suffix)},
                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
    {
        if (!isTemporaryName(name))
            continue;
        const QString path = QDir(folder).filePath(name);
        {
            std::lock_guard<std::mutex> lock(inWorkMutex());
            if (inWork().count(path))
                continue;
        }
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info;
        // Another process's download takes its lock a moment after it made its file; should this
        // take the file away in that moment, that download fails at its rename and is tried again.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    // The metadata, CSV and transcription files beside the downloads are written whole too.
    return removed + removeWholeFileLeftovers(folder);
}

int DownloadFile::removeLeftoversBelow(const QString& root, int maxDepth)
{
    // The root is the folder as configured (it may be a link); below it no link is followed.
    if (!QFileInfo(root).isDir())
        return 0;
    int removed = removeLeftovers(root);
    if (maxDepth <= 0)
        return removed;
    const QStringList folders =
        QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& folder : folders)
        removed += removeLeftoversBelow(QDir(root).filePath(folder), maxDepth - 1);
    return removed;
}

int DownloadFile::removeLeftoversOnce(const QString& root, int maxDepth)
{
    const QString key = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    {
        std::lock_guard<std::mutex> lock(sweptRootsMutex());
        if (!swept().insert(key).second)
            return 0;
    }
    return removeLeftoversBelow(key, maxDepth);
}

} // namespace Zor::Vyr
