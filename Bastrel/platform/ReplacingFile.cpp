#include "ReplacingFile.h"

#include "PosixFile.h"

#include <Zor/SharedFolder.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// "<name>.XXXXXXXX~" with eight lower-case hexadecimal digits: a temporary of create().
bool isTemporaryOf(const char* In_pEntry, const std::string& In_sName)
{
    const size_t length = strlen(In_pEntry);
    if (length != In_sName.size() + 10 ||
        In_sName.compare(0, std::string::npos, In_pEntry, In_sName.size()) != 0 ||
        In_pEntry[In_sName.size()] != '.' || In_pEntry[length - 1] != '~')
        return false;
    for (size_t i = In_sName.size() + 1; i < length - 1; ++i)
    {
        const char c = In_pEntry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string folderOf(const std::string& In_sPath)
{
    const size_t slash = In_sPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return In_sPath.substr(0, slash);
}
} // namespace

ReplacingFile::ReplacingFile() : m_nFd(-1) {}

ReplacingFile::~ReplacingFile()
{
    discard();
}

int ReplacingFile::create(const char* In_pTarget)
{
    discard();
    // The name itself is replaced: a link in its place is never written through (a member of a
    // group that shares the folder may have put it there).
    m_sTarget = PosixFile::nativePath(In_pTarget);
    if (m_sTarget.empty() || m_sTarget.back() == '/')
        return EISDIR;
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned int>(random()));
        std::string name = m_sTarget + suffix;
        if (name.size() >= PATH_MAX)
            return ENAMETOOLONG;
        int error = 0;
        const int fd = SharedFolder::openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0660, error);
        if (fd >= 0)
        {
            // Locked while it is written, so that the clean-up of another writer leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            m_nFd = fd;
            m_sTemporary = name;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int ReplacingFile::commit()
{
    if (m_nFd < 0)
        return EBADF;
    int error = 0;
    struct stat old;
    if (::lstat(m_sTarget.c_str(), &old) == 0)
    {
        if (S_ISDIR(old.st_mode))
            error = EISDIR;
        else if (S_ISREG(old.st_mode))
        {
            // Keep who may read and write the configuration; the owner only where we may. Only a
            // plain file at the name has rights to keep: a link's target is none of its business.
            ::fchmod(m_nFd, old.st_mode & 0777);
            if (::fchown(m_nFd, old.st_uid, old.st_gid) != 0)
                ::fchown(m_nFd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    // In a folder its group shares, the new file is the group's as everything made there.
    if (error == 0)
    {
        const int rights = SharedFolder::giveFolderGroupRights(m_nFd, m_sTemporary);
        if (rights != 0 && rights != EPERM)
            error = rights;
    }
    if (error == 0)
        error = PosixFile::commit(m_nFd);
    const int fd = m_nFd;
    m_nFd = -1;
    const int closeError = PosixFile::close(fd);
    if (error == 0)
        error = closeError;
    if (error == 0 && ::rename(m_sTemporary.c_str(), m_sTarget.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(m_sTemporary.c_str());
        m_sTemporary.clear();
        return error;
    }
    m_sTemporary.clear();
    // The rename itself must reach the disk too.
    const int dirFd = ::open(folderOf(m_sTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    removeStaleTemporaries();
    return 0;
}

void ReplacingFile::removeStaleTemporaries()
{
    const std::string folder = folderOf(m_sTarget);
    const size_t slash = m_sTarget.rfind('/');
    const std::string name = slash == std::string::npos ? m_sTarget : m_sTarget.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir))
    {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer that still runs holds the lock on its temporary; a killed one left it free.
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

void ReplacingFile::discard()
{
    if (m_nFd >= 0)
    {
        PosixFile::close(m_nFd);
        m_nFd = -1;
    }
    if (!m_sTemporary.empty())
    {
        ::unlink(m_sTemporary.c_str());
        m_sTemporary.clear();
    }
}

} // namespace Zor
