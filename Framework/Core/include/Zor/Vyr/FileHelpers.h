#pragma once

#include <Zor/String.h>
#include <Zor/Vyr/CoreExport.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

// Attribute bits of SetFileAttribute. Only the read-only bit can be changed here: it stands for
// a file without any write permission bit.
enum FileAttributeBits : int
{
    FileAttributeReadOnly = 0x1,
    FileAttributeDirectory = 0x10
};

// Free bytes for the calling user and total bytes of the volume holding the path; false (and
// both left alone) when the volume cannot be asked.
ZOR_CORE_EXPORT bool GetAvailableDiskSpace(const QString& path, quint64& freeBytes, quint64& totalBytes);

// Moves the file onto the target, replacing an existing target in one step; across file systems
// the file is copied beside the target first. A failed move leaves the old target as it was.
// A read-only target (no write permission bit) is not replaced.
ZOR_CORE_EXPORT bool MoveFileW(const QString& source, const QString& target);

// True when the file or folder can be opened (a folder: listed) for reading.
ZOR_CORE_EXPORT bool isReadable(const QString& path);

// True when a new file can be created in the folder (it is removed again at once).
ZOR_CORE_EXPORT bool doesDirectoryAllowRW(const QString& folder);

// True when a new file can be created in the folder and removed again.
ZOR_CORE_EXPORT bool doesDirectoryAllowRWD(const QString& folder);

// Deletes the file; true when it is gone (also when it never existed). Lines go through the
// logger with the header.
ZOR_CORE_EXPORT bool _deleteFile(const QString& path, Zor::LogObject* logger = nullptr,
                                 const Zor::String& logHeader = Zor::String());

// Closes and deletes the file; true when it is gone (also when it never existed).
ZOR_CORE_EXPORT bool _deleteFile(QFile& file, Zor::LogObject* logger = nullptr,
                                 const Zor::String& logHeader = Zor::String());

// Deletes every file of the folder (no sub-folders) whose name matches one of the wildcards.
ZOR_CORE_EXPORT void DeleteFiles(const QString& folder, const QStringList& nameFilters);

// Removes the start folder and then each parent while they are empty, up to (not including)
// the stop folder; true when the walk reached the stop folder or a folder that is gone.
// A start folder outside the stop folder is left alone (false).
ZOR_CORE_EXPORT bool RemoveEmptyDirectories(const QString& startFolder, const QString& stopFolder);

// The number of processors to plan threads for.
ZOR_CORE_EXPORT int GetNumberOfProcessors();

// The bytes the file takes on disk (its allocated blocks); the logical size when that cannot
// be read, -1 for a missing file.
ZOR_CORE_EXPORT qint64 GetFileSizeOnDisk(const QString& path);

// Takes an exclusive lock on the open file without waiting; true when granted. The lock lasts
// until the file is closed. On Linux the lock is advisory (flock): it keeps out other lockers,
// not readers or writers that do not ask for it.
ZOR_CORE_EXPORT bool TryLockFile(QFile* file);

// Sets the last access and last write times (an invalid date-time leaves that time alone). The
// creation time cannot be set on Linux and is ignored.
ZOR_CORE_EXPORT bool SetFileTime(const QString& path, const QDateTime& creation, const QDateTime& lastAccess,
                                 const QDateTime& lastWrite);

// Sets (set true) or clears the attribute bits; only FileAttributeReadOnly can be changed.
ZOR_CORE_EXPORT bool SetFileAttribute(const QString& path, int attributes, bool set);

// The MD5 digest of the file as 32 lower-case hexadecimal digits; empty when it cannot be read.
ZOR_CORE_EXPORT QString GetFileCheckSum(const QString& path);

} // namespace Zor::Vyr
