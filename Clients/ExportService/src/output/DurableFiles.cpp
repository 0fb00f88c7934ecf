/*
 * Collects the paths an export wrote and makes them durable in one round, either with one syncfs
 * per file system or with one fsync per path. Callers add paths, often built by fileWithFolders,
 * then call syncAll, which empties the set whatever the outcome. startWriteback can run earlier to
 * shorten that wait and promises nothing about durability. The counters and the observer are
 * shared by the whole process, while the path set belongs to one object and has no lock.
 */
#include "output/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

std::atomic<quint64> s_rounds{0};
std::atomic<quint64> s_syncCalls{0};

std::mutex& observerMutex()
{
    static std::mutex mutex;
    return mutex;
}

DurableFiles::Observer& observer()
{
    static DurableFiles::Observer callback;
    return callback;
}

QString failure(const char* step, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(error)));
}

// A descriptor of what the path names, never through a link at its end, but a folder given with a
// trailing "/" as given (a configured export folder, which may be a link); -1 when it is gone (not
// an error: an uploaded file is removed) or a link stands there (nothing the export wrote).
int openNamed(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that stands at the path, and O_NOCTTY keeps
    // a terminal there from becoming the controlling one.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(),
                    path.endsWith(QLatin1Char('/')) ? flags | O_DIRECTORY : flags | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openForSync(const QString& path, QString* error, bool* failed)
{
    const int fd = openNamed(path);
    // ELOOP is what O_NOFOLLOW reports for a link at the end of the path. These three cases leave
    // `failed` untouched, so syncAll can still succeed.
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
    {
        *failed = true;
        if (error)
            *error = failure("Cannot open for syncing", path, errno);
    }
    return fd;
}

} // namespace

DurableFiles::Mode DurableFiles::modeFrom(const QString& text)
{
    return text.trimmed().compare(QLatin1String("Files"), Qt::CaseInsensitive) == 0 ? Mode::Files
                                                                                    : Mode::Filesystem;
}

void DurableFiles::add(const QString& path)
{
    if (!path.isEmpty())
        m_paths.insert(path);
}

void DurableFiles::add(const QStringList& paths)
{
    for (const QString& path : paths)
        add(path);
}

QStringList DurableFiles::paths() const
{
    QStringList list(m_paths.begin(), m_paths.end());
    list.sort();
    return list;
}

QStringList DurableFiles::fileWithFolders(const QString& file, const QString& root)
{
    QStringList paths{file};
    const QString cleanRoot =
        root.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QString folder = QFileInfo(file).absolutePath();
    // The added "/" keeps "/export2" from counting as below "/export". A file directly in root
    // also takes this branch, as its folder equals root.
    if (cleanRoot.isEmpty() || !folder.startsWith(cleanRoot + QLatin1Char('/')))
    {
        // The folder the file was written in, as given.
        paths.append(folder + QLatin1Char('/'));
        return paths;
    }
    paths.append(folder);
    // Date folders made for this file: their names in the folders above must last too, up to
    // the export folder as configured.
    while (folder.size() > cleanRoot.size())
    {
        // With root "/export", the file "/export/2024/05/a.wav" gives itself, "/export/2024/05",
        // "/export/2024" and last "/export/".
        folder = QFileInfo(folder).absolutePath();
        paths.append(folder.size() > cleanRoot.size() ? folder : folder + QLatin1Char('/'));
    }
    return paths;
}

bool DurableFiles::syncAll(Mode mode, QString* error)
{
    if (m_paths.isEmpty())
        return true;
    const QStringList synced = paths();
    // Emptied before the syncs, so paths that fail are forgotten too; a caller that wants another
    // try must add them again.
    m_paths.clear();
    bool failed = false;
    std::set<dev_t> devices;
    for (const QString& path : synced)
    {
        const int fd = openForSync(path, error, &failed);
        if (fd < 0)
            continue;
        if (mode == Mode::Filesystem)
        {
            struct stat info;
            // insert() reports false for a device already seen, so 200 files on one file system
            // cost one syncfs. If fstat fails, the path is synced without this check.
            if (::fstat(fd, &info) == 0 && !devices.insert(info.st_dev).second)
            {
                ::close(fd);
                continue;
            }
        }
        const int result = mode == Mode::Filesystem ? ::syncfs(fd) : ::fsync(fd);
        s_syncCalls.fetch_add(1, std::memory_order_relaxed);
        if (result != 0)
        {
            // The loop goes on after a failure so that the other paths still get their sync;
            // `error` ends up with the last failure. errno is read before close() can change it.
            failed = true;
            if (error)
                *error = failure("Cannot sync", path, errno);
        }
        ::close(fd);
    }
    s_rounds.fetch_add(1, std::memory_order_relaxed);
    {
        // The observer runs under the lock, so it must not call setObserver. Its list also holds
        // paths that were skipped or failed.
        std::lock_guard<std::mutex> lock(observerMutex());
        if (observer())
            observer()(synced);
    }
    return !failed;
}

void DurableFiles::startWriteback(const QStringList& paths)
{
    for (const QString& path : paths)
    {
        const int fd = openNamed(path);
        if (fd < 0)
            continue;
        struct stat info;
        // Offset 0 with length 0 means the whole file. The result is ignored because the later
        // sync reports real failures.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
}

DurableFiles::Counters DurableFiles::counters()
{
    return Counters{s_rounds.load(std::memory_order_relaxed), s_syncCalls.load(std::memory_order_relaxed)};
}

void DurableFiles::setObserver(Observer callback)
{
    std::lock_guard<std::mutex> lock(observerMutex());
    observer() = std::move(callback);
}

} // namespace Zor::Vyr
