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

// An open descriptor of the path; -1 when it is gone (not an error: an uploaded file is removed).
int openForSync(const QString& path, QString* error, bool* failed)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR)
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
    paths.append(folder);
    if (cleanRoot.isEmpty() || !folder.startsWith(cleanRoot + QLatin1Char('/')))
        return paths;
    // Date folders made for this file: their names in the folders above must last too.
    while (folder.size() > cleanRoot.size())
    {
        folder = QFileInfo(folder).absolutePath();
        paths.append(folder);
    }
    return paths;
}

bool DurableFiles::syncAll(Mode mode, QString* error)
{
    if (m_paths.isEmpty())
        return true;
    const QStringList synced = paths();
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
            failed = true;
            if (error)
                *error = failure("Cannot sync", path, errno);
        }
        ::close(fd);
    }
    s_rounds.fetch_add(1, std::memory_order_relaxed);
    {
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
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat info;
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
