/*
 * Offers file and folder helpers that keep a Windows-style interface on top of POSIX calls. Paths
 * are encoded to native bytes just before each system call, and failures are mostly logged here
 * and returned as false, -1 or an empty string, so callers need not read errno. Several helpers
 * act on the item at the name itself, not on what a link there points to. The two folder probes
 * share one routine that creates a uniquely named file, and both remove it again.
 */
#include <Zor/Vyr/FileHelpers.h>

#include "FileSystem.h"
#include "FrameworkLog.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/StringConversion.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

QString errorText(int code)
{
    return QString::fromUtf8(static_cast<const char*>(Zor::String::ErrorText(code)));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// True when something (a dangling link too) has that name.
bool nameExists(const QString& path)
{
    struct stat info = {};
    return !path.isEmpty() && ::lstat(nativePath(path).constData(), &info) == 0;
}

// The suffix of the folder probes' file names: the machine id where an application runs.
QString probeSuffix()
{
    if (Application::instance())
    {
        try
        {
            // getMachineId may throw; the suffix only labels the probe file, so that is no reason
            // to fail the probe.
            return fromZorString(Application::getMachineId().toString());
        }
        catch (const std::exception&)
        {
            // No machine id: the plain suffix does as well.
        }
    }
    return QStringLiteral("test");
}

// Creates a probe file in the folder; its descriptor, or -1.
int createProbe(const QString& folder, std::string& path)
{
    // Without an application the prefix is "writable.test."; createUniqueFile completes the name
    // and hands the full path back.
    const QByteArray prefix = QStringLiteral("writable.%1.").arg(probeSuffix()).toUtf8();
    return FileSystem::createUniqueFile(nativePath(folder).constData(), prefix.constData(), path);
}

struct timespec toTimespec(const QDateTime& time)
{
    struct timespec result = {};
    if (!time.isValid())
    {
        // An invalid date tells futimens to leave that time stamp as it is.
        result.tv_nsec = UTIME_OMIT;
        return result;
    }
    const qint64 ms = time.toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    // Division truncates toward zero, but tv_nsec must not be negative. For -1500 ms, seconds is
    // -1 and rest -500; the correction gives -2 s and 500 ms, which is again -1.5 s.
    if (rest < 0)
    {
        rest += 1000;
        --seconds;
    }
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>(rest * 1000000);
    return result;
}

} // namespace

// The two outputs are written only on success; on false they keep the caller's values.
bool GetAvailableDiskSpace(const QString& path, quint64& freeBytes, quint64& totalBytes)
{
    uint64_t freeSpace = 0;
    uint64_t totalSpace = 0;
    if (path.isEmpty() || !FileSystem::volumeSpace(nativePath(path).constData(), freeSpace, totalSpace))
        return false;
    freeBytes = freeSpace;
    totalBytes = totalSpace;
    return true;
}

// Moves a file, creating the target's folder when needed and replacing an existing target file.
// False means that the target was refused or the move failed, with the reason in the log.
bool MoveFileW(const QString& source, const QString& target)
{
    frameworkLog(Zor::LOG_DEBUG, Zor::LOG_TYPE_INFO) << "Moving " << source << " to " << target;
    const QByteArray targetPath = nativePath(target);
    struct stat info = {};
    // lstat sees a link at the target as the link itself, so a link is replaced, whatever the mode
    // of the file it points to.
    if (::lstat(targetPath.constData(), &info) == 0)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << "Overwriting existing target file " << target;
        // The old target is replaced only together with the move, never removed before it; a
        // folder or a read-only file is not replaced at all.
        if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && FileSystem::isReadOnly(info)))
        {
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Failed to remove existing target file " << target;
            return false;
        }
    }
    const QString folder = QFileInfo(target).absolutePath();
    // The result of mkpath is not looked at; if the folder could not be made, the move below fails
    // and reports it.
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);

    const int error = FileSystem::moveReplacing(nativePath(source).constData(), targetPath.constData());
    if (error != 0)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to move " << source << ": " << errorText(error).simplified();
        return false;
    }
    return true;
}

bool isReadable(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        // Saved first, because the logging calls may overwrite errno.
        const int error = errno;
        if (error == EACCES)
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "No read-permissions for \"" << path << "\"";
        else
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Could not check whether \"" << path << "\" is readable (error: " << error << ")";
        return false;
    }
    if (::close(fd) != 0)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "CloseHandle failed with errorCode: " << errno << " while checking if \"" << path
            << "\" is readable";
        return false;
    }
    return true;
}

// Tests that a file can be created in the folder; whether it can also be deleted does not affect
// the result, unlike in doesDirectoryAllowRWD.
bool doesDirectoryAllowRW(const QString& folder)
{
    std::string path;
    const int fd = createProbe(folder, path);
    if (fd < 0)
        return false;
    // Gone with its last descriptor, as a file opened for deletion on close.
    ::unlink(path.c_str());
    return ::close(fd) == 0;
}

bool doesDirectoryAllowRWD(const QString& folder)
{
    std::string path;
    const int fd = createProbe(folder, path);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat info = {};
    // Both parts must hold: the removal succeeds and the name is really gone afterwards.
    return ::unlink(path.c_str()) == 0 && ::lstat(path.c_str(), &info) != 0;
}

bool _deleteFile(const QString& path, Zor::LogObject* logger, const Zor::String& logHeader)
{
    QFile file(path);
    return _deleteFile(file, logger, logHeader);
}

// Succeeds when nothing with that name is left, so a file that was already missing counts as
// deleted. The passed QFile is closed in any case where it has a name.
bool _deleteFile(QFile& file, Zor::LogObject* logger, const Zor::String& logHeader)
{
    const QString name = file.fileName();
    if (name.isEmpty())
    {
        LogMessage(logger, logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Tried to delete file with empty filename.";
        return false;
    }
    file.close();
    if (!nameExists(name))
        return true;
    // The outcome is judged by whether the name still exists, not by the return value, so a file
    // removed by somebody else in the meantime is also a success.
    file.remove();
    QString failure = file.errorString();
    int failureCode = file.error();
    if (nameExists(name))
    {
        // One more try with the owner's write bit; never hand write access to anybody else,
        // and put the old bits back when that did not help.
        const QFileDevice::Permissions before = file.permissions();
        // Adds write permission to the bits already there and remembers whether that worked, so
        // that only a real change is undone.
        const bool changed = file.setPermissions(before | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (file.remove())
            return true;
        // Read before the permissions are restored, since that call can reset the error held by
        // the QFile.
        failure = file.errorString();
        failureCode = file.error();
        if (changed && nameExists(name))
            file.setPermissions(before);
    }
    if (nameExists(name))
    {
        LogMessage(logger, logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Failed to delete file '" << name << "' : " << failure << "(" << failureCode << ")";
        return false;
    }
    return true;
}

// Deletes matching files directly in the folder, hidden ones included, and does not descend into
// subfolders. One failure is logged and the rest are still tried.
void DeleteFiles(const QString& folder, const QStringList& nameFilters)
{
    QDir dir(folder);
    const QStringList names =
        dir.entryList(nameFilters, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
    {
        if (!dir.remove(name))
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Could not delete file: " << name;
    }
}

// Climbs from the start folder, removing each empty one, until it reaches the stop folder, which
// is kept. With start /a/b/c and stop /a it removes c, then b, and returns true at /a. A folder
// that cannot be removed, for instance because it still has content, ends the climb with false.
bool RemoveEmptyDirectories(const QString& startFolder, const QString& stopFolder)
{
    const QString stop = QDir(stopFolder).absolutePath();
    QString current = QDir(startFolder).absolutePath();
    // The trailing slash makes the prefix test respect whole names: /a/bc does not count as lying
    // inside /a/b. The root already ends with one.
    const QString stopPrefix = stop.endsWith(QLatin1Char('/')) ? stop : stop + QLatin1Char('/');
    for (;;)
    {
        if (!QFileInfo(current).exists() || current == stop)
            return true;
        // Never climb past the stop folder: a start outside it would empty the tree up to "/".
        if (!current.startsWith(stopPrefix))
        {
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Not removing directories outside of " << stop << ": " << current;
            return false;
        }
        // rmdir itself refuses a folder with content, so no separate check is needed that could be
        // outdated by the time of the removal.
        if (::rmdir(nativePath(current).constData()) == 0)
        {
            frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Removed empty directory " << current;
            // For a path without a trailing slash, absolutePath is the parent folder.
            current = QFileInfo(current).absolutePath();
            continue;
        }
        const int error = errno;
        // A folder with content is an expected end of the climb and is not logged; POSIX allows
        // either code for it.
        if (error != ENOTEMPTY && error != EEXIST)
            frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
                << "Failed to remove empty directory " << current << "; Error: " << error << " "
                << errorText(error);
        return false;
    }
}

int GetNumberOfProcessors()
{
    const int count = QThread::idealThreadCount();
    if (count != -1)
        return count;
    // Used when Qt cannot tell the count; the result is at least 1 even if the system cannot tell
    // either.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// Returns the space allocated for the file, -1 if it does not exist, or its logical size if the
// allocation cannot be read.
qint64 GetFileSizeOnDisk(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "The file  " << path << " doesn't exist";
        return -1;
    }
    const qint64 logicalSize = info.size();
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        const int error = errno;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "The file  " << path << " could not be opened; Error: " << error << " " << errorText(error);
        return logicalSize;
    }
    struct stat status = {};
    qint64 result = logicalSize;
    // st_blocks counts units of 512 bytes here, whatever the block size of the file system. A file
    // of 5000 bytes that occupies 16 units gives 8192, while a sparse file can give less than its
    // logical size.
    if (::fstat(fd, &status) == 0)
        result = static_cast<qint64>(status.st_blocks) * 512;
    else
    {
        const int error = errno;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to get GetFileInformationByHandleEx for the file  " << path << "; Error: " << error
            << " " << errorText(error);
    }
    ::close(fd);
    return result;
}

// The file must already be open, because the lock is taken on its descriptor; null or a closed
// file gives false.
bool TryLockFile(QFile* file)
{
    return file && file->isOpen() && FileSystem::tryLock(file->handle());
}

bool SetFileTime(const QString& path, const QDateTime& creation, const QDateTime& lastAccess,
                 const QDateTime& lastWrite)
{
    // The file at the name, never one a link there points to.
    const int fd =
        ::open(nativePath(path).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
    {
        frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << QStringLiteral("Cannot open file to set file time for file '%1'").arg(path);
        return false;
    }
    // There is no call here to set a creation date, so a valid one is only noted in the log and
    // does not make the function fail.
    if (creation.isValid())
        frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << QStringLiteral("Creation date cannot be set on this system; ignored for file '%1'").arg(path);
    // futimens expects the access time first and the modification time second.
    const struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    const bool done = ::futimens(fd, times) == 0;
    ::close(fd);
    if (!done)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << QStringLiteral("Cannot set file time for file '%1'").arg(path);
        return false;
    }
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << QStringLiteral(
               "Successfully set creation date '%1', last access date '%2', last write date '%3' for "
               "file '%4'")
               .arg(creation.toString(Qt::TextDate), lastAccess.toString(Qt::TextDate),
                    lastWrite.toString(Qt::TextDate), path);
    return true;
}

// Sets or clears attributes, of which only read-only can be changed here; it is mapped to the
// write bits of the file mode. A single attribute already in the wanted state succeeds without
// touching the file.
bool SetFileAttribute(const QString& path, int attributes, bool set)
{
    const QByteArray native = nativePath(path);
    struct stat info = {};
    // The item at the name: a link there is neither followed nor changed.
    if (::lstat(native.constData(), &info) != 0)
    {
        const int error = errno;
        frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << QStringLiteral("Failed to get file attributes for file '%1'; Error: %2 %3")
                   .arg(path)
                   .arg(error)
                   .arg(errorText(error));
        return false;
    }
    int current = 0;
    if (FileSystem::isReadOnly(info))
        current |= FileAttributeReadOnly;
    if (S_ISDIR(info.st_mode))
        current |= FileAttributeDirectory;

    const bool write = set ? (current & attributes) == 0 : (current & attributes) == attributes;
    if (write)
    {
        const int wanted = set ? current | attributes : current & ~attributes;
        int error = 0;
        // The exclusive or leaves the bits that would change; if one of them is not read-only, the
        // request is refused as a whole and the mode stays untouched.
        if ((wanted ^ current) & ~FileAttributeReadOnly)
            error = ENOTSUP;
        else
        {
            // Setting read-only takes the write bit from everybody, clearing it gives it back to
            // the owner alone: 0664 becomes 0444 and then 0644. The mask 07777 drops the file type
            // and keeps the special bits.
            const mode_t mode = (wanted & FileAttributeReadOnly) ? (info.st_mode & 07777 & ~0222)
                                                                 : ((info.st_mode & 07777) | S_IWUSR);
            if (::fchmodat(AT_FDCWD, native.constData(), mode, AT_SYMLINK_NOFOLLOW) != 0)
                error = errno;
        }
        if (error != 0)
        {
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << QStringLiteral("Cannot %1 file attribute '%2' for file '%3'; Error: %4 %5")
                       .arg(set ? QStringLiteral("set") : QStringLiteral("unset"))
                       .arg(attributes)
                       .arg(path)
                       .arg(error)
                       .arg(errorText(error));
            return false;
        }
    }
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << QStringLiteral("Sucessfully %1 file attribute '%2' for file '%3'")
               .arg(set ? QStringLiteral("set") : QStringLiteral("unset"))
               .arg(attributes)
               .arg(path);
    return true;
}

// Returns the MD5 digest as 32 lowercase hex digits, or an empty string on failure, which callers
// must check before comparing two results.
QString GetFileCheckSum(const QString& path)
{
    // Only logs the missing file; the open below then fails and produces the empty result.
    if (!QFileInfo::exists(path))
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << QStringLiteral("The file '%1' doesn't exits: failed to get the checksum").arg(path);
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read error half-way would give the digest of a part of the file: no digest then.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << QStringLiteral("Cannot open file '%1': failed to get the checksum").arg(path);
        return QString();
    }
    const QString digest = QString::fromLatin1(hash.result().toHex());
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << QStringLiteral("Calculated checksum for file '%1' is '%2'").arg(path, digest);
    file.close();
    return digest;
}

} // namespace Zor::Vyr
