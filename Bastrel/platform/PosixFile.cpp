#include "PosixFile.h"

#include <Zor/SharedFolder.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Zor
{

std::string PosixFile::nativePath(const char* In_pPath)
{
    std::string path(In_pPath ? In_pPath : "");
    for (char& c : path)
    {
        if (c == '\\')
            c = '/';
    }
    return path;
}

int PosixFile::openShared(const char* In_pPath, int In_nMode, int In_nShareFlag, int& Out_nError)
{
    Out_nError = 0;
    const std::string path = nativePath(In_pPath);
    const bool bWrite = (In_nMode & ModeWrite) != 0;
    const bool bRead = (In_nMode & ModeRead) != 0;
    const bool bTruncate = bWrite && (In_nMode & ModeTruncate) != 0;

    int fd;
    if (bWrite || (In_nMode & ModeNoFollow))
    {
        // A writer opens the existing file or creates a missing one, but never empties a file it
        // merely failed to open: truncation happens only after the share lock below is held. What
        // is written lies in a folder a group may share: never through a link, never a FIFO.
        const int flags = bWrite ? (bRead ? O_RDWR : O_WRONLY) | O_CREAT : O_RDONLY;
        fd = SharedFolder::openFile(path, flags, 0660, Out_nError);
        if (fd < 0)
            return -1;
    }
    else
    {
        // A reader may go through a link (an administrator's), but never waits on a FIFO.
        do
        {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
        {
            Out_nError = errno;
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0)
            Out_nError = errno;
        else if (!S_ISREG(st.st_mode))
            Out_nError = S_ISDIR(st.st_mode) ? EISDIR : SharedFolder::NotAFile;
        else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            Out_nError = errno;
        if (Out_nError != 0)
        {
            ::close(fd);
            return -1;
        }
    }
    // Windows share modes become advisory flock locks among the library's own openers:
    // "deny write" and "deny all" are what the log file (others may read, not write) and the
    // log packer (exclusive, retried while the live file is still open for writing) rely on.
    // "Deny none" and "deny read" take no lock.
    int lockOp = 0;
    if (In_nShareFlag == ShareDenyReadWrite)
        lockOp = LOCK_EX;
    else if (In_nShareFlag == ShareDenyWrite)
        lockOp = bWrite ? LOCK_EX : LOCK_SH;
    if (lockOp != 0)
    {
        int rc;
        do
        {
            rc = ::flock(fd, lockOp | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
        {
            Out_nError = errno;
            ::close(fd);
            return -1;
        }
    }

    if (bTruncate)
    {
        int rc;
        do
        {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
        {
            Out_nError = errno;
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int PosixFile::commit(int In_nFd)
{
    if (::fsync(In_nFd) != 0)
        return errno;
    return 0;
}

int PosixFile::close(int In_nFd)
{
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (::close(In_nFd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int PosixFile::access(const char* In_pPath, int In_nMode)
{
    int mode = F_OK;
    if (In_nMode & 1)
        mode |= R_OK;
    if (In_nMode & 2)
        mode |= W_OK;
    if (::access(nativePath(In_pPath).c_str(), mode) != 0)
        return errno;
    return 0;
}

int PosixFile::makeDirectory(const char* In_pPath)
{
    if (::mkdir(nativePath(In_pPath).c_str(), 02770) != 0)
        return errno;
    return 0;
}

int PosixFile::removeFile(const char* In_pPath)
{
    const std::string path = nativePath(In_pPath);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    if (::unlink(path.c_str()) != 0)
        return errno;
    return 0;
}

int PosixFile::removeDirectory(const char* In_pPath)
{
    if (::rmdir(nativePath(In_pPath).c_str()) != 0)
        return errno;
    return 0;
}

int PosixFile::diskSpace(const char* In_pDirectory, uint64_t& Out_nTotal, uint64_t& Out_nFree)
{
    struct statvfs sv;
    if (::statvfs(nativePath(In_pDirectory).c_str(), &sv) != 0)
        return errno;
    Out_nTotal = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
    Out_nFree = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    return 0;
}

bool PosixFile::absolutePath(const char* In_pPath, std::string& Out_sPath)
{
    std::string path = nativePath(In_pPath);
    if (path.empty() || path[0] != '/')
    {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        path = std::string(cwd) + "/" + path;
    }
    // Fold "." and ".." lexically, keeping a trailing separator.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        pos = next + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    if (result.empty() || path.back() == '/')
        result += "/";
    if (result.size() >= PATH_MAX)
        return false;
    Out_sPath = result;
    return true;
}

} // namespace Zor
