/*
 * Walks one directory stream and turns each name into a record with Windows-style attribute bits
 * and tick counts. A successful open must come before next yields anything, and next then looks up
 * each name relative to the stream's own descriptor, so no full path is rebuilt. The stream and
 * its descriptor are set together in open and dropped together in close, which open and the
 * destructor also run.
 */
#include "DirectoryReader.h"

#include "PosixFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;

uint64_t toFileTime(const struct statx_timestamp& In_time)
{
    // A time before 1601 would be negative and wrap as unsigned, so it becomes 0. The Unix epoch
    // itself (tv_sec 0) gives 11644473600 * 10000000 = 116444736000000000 ticks.
    if (In_time.tv_sec < -static_cast<int64_t>(kEpochDifference))
        return 0;
    return (static_cast<uint64_t>(In_time.tv_sec + static_cast<int64_t>(kEpochDifference))) * 10000000ULL +
           In_time.tv_nsec / 100;
}
} // namespace

DirectoryReader::DirectoryReader() : m_pDir(nullptr), m_nDirFd(-1) {}

DirectoryReader::~DirectoryReader()
{
    close();
}

int DirectoryReader::open(const char* In_pDirectory)
{
    close();
    const std::string path = PosixFile::nativePath(In_pDirectory);
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir)
        return errno;
    m_pDir = dir;
    // This descriptor belongs to the stream: closedir closes it, so it must not be closed on its
    // own.
    m_nDirFd = ::dirfd(dir);
    return 0;
}

bool DirectoryReader::next(DirectoryEntry& Out_entry, int& Out_nError)
{
    Out_nError = 0;
    if (!m_pDir)
        return false;
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* entry = ::readdir(static_cast<DIR*>(m_pDir));
    if (!entry)
    {
        Out_nError = errno;
        return false;
    }
    Out_entry = DirectoryEntry();
    Out_entry.name = entry->d_name;
    struct statx st;
    if (::statx(m_nDirFd, entry->d_name, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &st) != 0)
    {
        // Gone between readdir and statx: report the name without details.
        Out_entry.attributes = DirectoryEntry::Normal;
        return true;
    }
    uint32_t attributes = 0;
    if (S_ISDIR(st.stx_mode))
        attributes |= DirectoryEntry::Directory;
    else if (!S_ISREG(st.stx_mode) && !S_ISLNK(st.stx_mode))
        attributes |= DirectoryEntry::System;
    // Read-only means no write bit for owner, group or others: 0444 qualifies, 0644 does not.
    if ((st.stx_mode & 0222) == 0)
        attributes |= DirectoryEntry::ReadOnly;
    const bool dots = Out_entry.name == "." || Out_entry.name == "..";
    if (!dots && Out_entry.name[0] == '.')
        attributes |= DirectoryEntry::Hidden;
    Out_entry.attributes = attributes ? attributes : DirectoryEntry::Normal;
    Out_entry.size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    Out_entry.lastAccessTime = toFileTime(st.stx_atime);
    Out_entry.lastWriteTime = toFileTime(st.stx_mtime);
    // Not every file system records a birth time; without one the last write time takes its place.
    Out_entry.creationTime = (st.stx_mask & STATX_BTIME) ? toFileTime(st.stx_btime) : Out_entry.lastWriteTime;
    return true;
}

void DirectoryReader::close()
{
    if (m_pDir)
    {
        ::closedir(static_cast<DIR*>(m_pDir));
        m_pDir = nullptr;
        m_nDirFd = -1;
    }
}

} // namespace Zor
