/*
 * Moves files, creates files with random names, reports volume space and takes file locks through
 * POSIX calls. A move is first tried as a plain rename; only when source and target lie on
 * different file systems does it copy into a unique file beside the target, rename that over the
 * target and remove the source. The order of these steps keeps the old target whole until the copy
 * is complete.
 */
#include "FileSystem.h"

#include <Zor/Vyr/WriteAll.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Zor::Vyr
{
namespace
{

// "/x/y" gives "/x", "/y" gives "/", and a bare "y" gives ".".
std::string folderOf(const std::string& In_Path)
{
    const size_t slash = In_Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return In_Path.substr(0, slash);
}

std::string nameOf(const std::string& In_Path)
{
    const size_t slash = In_Path.rfind('/');
    return slash == std::string::npos ? In_Path : In_Path.substr(slash + 1);
}

// Copies the source into a new file beside the target and renames it over the target.
int copyReplacing(const char* In_pSource, const char* In_pTarget)
{
    const int source = ::open(In_pSource, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source < 0)
        return errno;
    struct stat info = {};
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    {
        // Directories are not copied; the caller gets EXDEV, the same error the rename gave.
        const int error = S_ISDIR(info.st_mode) ? EXDEV : (errno ? errno : EINVAL);
        ::close(source);
        return error;
    }

    const std::string target(In_pTarget);
    std::string temporary;
    const std::string prefix = "." + nameOf(target) + ".";
    // Created in the target's own folder, so the final rename stays within one file system and can
    // replace the target in one step.
    const int copy = FileSystem::createUniqueFile(folderOf(target).c_str(), prefix.c_str(), temporary);
    if (copy < 0)
    {
        const int error = errno;
        ::close(source);
        return error;
    }

    int error = 0;
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(copy, buffer.data(), static_cast<size_t>(got)))
        {
            error = errno;
            break;
        }
    }
    if (error == 0)
    {
        // What a rename would have kept: permission bits, owner where allowed, times.
        ::fchmod(copy, info.st_mode & 0777);
        [[maybe_unused]] int ignored = ::fchown(copy, info.st_uid, info.st_gid);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(copy, times);
        // The content must reach the disk before the rename, or a power loss could leave the
        // target's name on an incomplete file.
        if (::fsync(copy) != 0)
            error = errno;
    }
    // Closing can still report a failed write; an earlier error takes precedence.
    if (::close(copy) != 0 && error == 0)
        error = errno;
    ::close(source);
    if (error == 0 && ::rename(temporary.c_str(), In_pTarget) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
    }
    // If this fails, the target has already been replaced and the source exists as well.
    if (::unlink(In_pSource) != 0)
        return errno;
    return 0;
}

} // namespace

bool FileSystem::volumeSpace(const char* In_pPath, uint64_t& Out_Free, uint64_t& Out_Total)
{
    struct statvfs info = {};
    if (::statvfs(In_pPath, &info) != 0)
        return false;
    // Block counts are in units of f_frsize; widening first avoids overflow where the fields have
    // 32 bits.
    Out_Free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    Out_Total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}

int FileSystem::moveReplacing(const char* In_pSource, const char* In_pTarget)
{
    if (::rename(In_pSource, In_pTarget) == 0)
        return 0;
    // Any other error would also stop a copy or needs the caller's decision, so it is returned
    // unchanged.
    if (errno != EXDEV)
        return errno;
    return copyReplacing(In_pSource, In_pTarget);
}

int FileSystem::createUniqueFile(const char* In_pFolder, const char* In_pPrefix, std::string& Out_Path)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        std::string path(In_pFolder);
        if (path.empty() || path.back() != '/')
            path += '/';
        path += In_pPrefix;
        for (unsigned char byte : random)
        {
            // High half first: byte 0xa3 gives "a3", so eight bytes give 16 digits.
            path += "0123456789abcdef"[byte >> 4];
            path += "0123456789abcdef"[byte & 0xF];
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            Out_Path = path;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool FileSystem::tryLock(int In_nFd)
{
    // The lock belongs to the open file, not to a path, and ends when its last descriptor is
    // closed.
    return In_nFd >= 0 && ::flock(In_nFd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace Zor::Vyr
