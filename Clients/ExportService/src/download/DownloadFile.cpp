/*
 * Writes a download into a randomly named temporary file beside its target and swaps it in by
 * rename, so the target's name shows either its earlier content or what was written up to
 * commit(). open() must come first, as it supplies the folder and file descriptors that write(),
 * commit() and discard() work on. The sweeps tell a running download from an abandoned file by the
 * name pattern, the flock and the process-wide inWork set, which open() fills and commit() or
 * discard() empties. Each process-wide set has its own mutex.
 */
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

// Prefix, 16 hex digits and suffix must keep matching the pattern in isTemporaryName, or the
// sweeps would pass over abandoned files.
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

// Bits for others and execute bits are dropped: ReadOwner, WriteOwner and ReadGroup give 0640.
// With none of the four bits set the result is 0660, not a file nobody can open.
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

DownloadFile::DownloadFile(QString target, SharedPlace place)
    : m_target(std::move(target)), m_place(std::move(place))
{
}

DownloadFile::~DownloadFile()
{
    // Must run before closeFolder, because discard() unlinks through the folder's descriptor.
    if (!m_committed)
        discard();
    closeFolder();
}

void DownloadFile::closeFolder()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}

bool DownloadFile::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zor-download-[0-9a-f]{16}\\.part$"));
    return pattern.match(fileName).hasMatch();
}

bool DownloadFile::open(QFileDevice::Permissions permissions, QString* error)
{
    // Lets open() be called again after a failure without leaking the earlier folder descriptor.
    closeFolder();
    QString reason;
    m_folderFd = m_place.openFolderOf(m_target, &m_targetName, &reason);
    if (m_folderFd < 0)
    {
        if (error)
            *error = reason;
        return false;
    }
    const QString folder = QFileInfo(m_target).absolutePath();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // Padded with zeros to 16 digits, so a small random number still fits isTemporaryName:
        // 0x2a becomes 000000000000002a.
        const QString name =
            QString(s_prefix) +
            QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')) +
            s_suffix;
        const QString path = QDir(folder).filePath(name);
        const QByteArray native = QFile::encodeName(name);
        {
            // Registered before the file exists, so a sweep on another thread cannot take it
            // between its creation and its lock.
            std::lock_guard<std::mutex> lock(inWorkMutex());
            inWork().insert(path);
        }
        int fd;
        // O_EXCL makes a taken name fail instead of reusing that file, and mode 0600 keeps it
        // private until giveMadeFileRights sets the final rights.
        do
            fd = ::openat(m_folderFd, native.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
        {
            // Saved at once, since the calls below may change errno.
            const int code = errno;
            {
                std::lock_guard<std::mutex> lock(inWorkMutex());
                inWork().erase(path);
            }
            // A name collision only costs one of the 16 attempts; another error would most likely
            // recur, so it ends the call.
            if (code == EEXIST)
                continue;
            if (error)
                *error = systemText(code);
            closeFolder();
            return false;
        }
        // Held until the end: a file nobody holds any more is a leftover.
        ::flock(fd, LOCK_EX | LOCK_NB);
        (void)giveMadeFileRights(m_folderFd, native.constData(), fd, modeOf(permissions));
        m_fd = fd;
        m_temporary = path;
        m_temporaryName = native;
        return true;
    }
    if (error)
        *error = QStringLiteral("no free temporary name in %1").arg(folder);
    closeFolder();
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
    // One write may take only part of the bytes: of 100, if 60 are taken, the next round offers
    // the remaining 40.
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
    // Both names are resolved in the held folder descriptor, so the rename stays in that folder
    // even if its path is changed meanwhile. The lock is held until the temporary name is gone.
    if (::renameat(m_folderFd, m_temporaryName.constData(), m_folderFd, m_targetName.constData()) != 0)
    {
        if (error)
            *error = systemText(errno);
        discard();
        return false;
    }
    // From here the destructor leaves the file alone; m_temporary keeps its old path.
    m_committed = true;
    ::close(m_fd);
    m_fd = -1;
    std::lock_guard<std::mutex> lock(inWorkMutex());
    inWork().erase(m_temporary);
    return true;
}

void DownloadFile::discard()
{
    // Nothing was created yet, or an earlier discard() has already cleared the name, so repeated
    // calls do no harm.
    if (m_temporary.isEmpty())
        return;
    if (m_fd >= 0)
    {
        // Removed while still locked, so that no cleaner sees it unheld.
        ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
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
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000. Widening both
    // first keeps the product in 64 bits.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

int DownloadFile::removeLeftovers(const QString& folder)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    const int removed = removeLeftovers(fd, folder);
    ::close(fd);
    return removed;
}

int DownloadFile::removeLeftovers(int folderFd, const QString& folder)
{
    int removed = 0;
    for (const QByteArray& native : folderEntryNames(folderFd))
    {
        const QString name = QFile::decodeName(native);
        if (!isTemporaryName(name))
            continue;
        {
            std::lock_guard<std::mutex> lock(inWorkMutex());
            // Paths are compared as text, so the folder has to be spelled as open() spelled it for
            // an entry to match.
            if (inWork().count(QDir(folder).filePath(name)))
                continue;
        }
        // Another process's download takes its lock a moment after it made its file; should this
        // take the file away in that moment, that download fails at its rename and is tried again.
        if (removeUnheldFile(folderFd, native.constData()))
            ++removed;
    }
    // The metadata, CSV and transcription files beside the downloads are written whole too.
    return removed + removeWholeFileLeftovers(folderFd);
}

int DownloadFile::removeLeftoversBeside() const
{
    // Uses the same absolutePath() as open(), so this download finds its own entry in inWork and
    // keeps its file.
    return m_folderFd < 0 ? 0 : removeLeftovers(m_folderFd, QFileInfo(m_target).absolutePath());
}

namespace
{

// The leftovers in the opened folder and in its sub-folders, each entered without following a link.
int removeDownloadLeftoversBelow(int folderFd, const QString& folder, int maxDepth)
{
    // Depth 0 cleans just this folder, and 1 adds its direct sub-folders. One descriptor stays
    // open per level during the descent.
    int removed = DownloadFile::removeLeftovers(folderFd, folder);
    if (maxDepth <= 0)
        return removed;
    for (const QByteArray& name : folderEntryNames(folderFd))
    {
        int below;
        do
            below = ::openat(folderFd, name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        while (below < 0 && errno == EINTR);
        // Plain files and links end here too, as O_DIRECTORY and O_NOFOLLOW make their opening
        // fail.
        if (below < 0)
            continue;
        removed +=
            removeDownloadLeftoversBelow(below, QDir(folder).filePath(QFile::decodeName(name)), maxDepth - 1);
        ::close(below);
    }
    return removed;
}

} // namespace

int DownloadFile::removeLeftoversBelow(const QString& root, int maxDepth)
{
    // The root is the folder as configured (it may be a link); below it no link is followed.
    int fd;
    do
        fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    const int removed = removeDownloadLeftoversBelow(fd, root, maxDepth);
    ::close(fd);
    return removed;
}

int DownloadFile::removeLeftoversOnce(const QString& root, int maxDepth)
{
    // Makes "/data/out/" and "/data/./out" one key; links are not resolved, so a folder reached by
    // two names is swept once for each.
    const QString key = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    {
        std::lock_guard<std::mutex> lock(sweptRootsMutex());
        // The root is marked before the walk and the lock released, so a second caller returns 0
        // at once, even while the first still walks. A root that could not be opened stays marked
        // as well.
        if (!swept().insert(key).second)
            return 0;
    }
    return removeLeftoversBelow(key, maxDepth);
}

} // namespace Zor::Vyr
