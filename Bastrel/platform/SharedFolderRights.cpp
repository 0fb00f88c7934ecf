#include <Zor/SharedFolderRights.h>

#include "PosixFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

int SharedFolderRights::giveFolderGroupRights(int In_nFd, const std::string& In_sPath)
{
    struct stat file;
    if (::fstat(In_nFd, &file) != 0)
        return errno;
    if (file.st_uid != ::geteuid() || !S_ISREG(file.st_mode))
        return 0; // another account's file is its owner's to change
    const std::string path = PosixFile::nativePath(In_sPath.c_str());
    const size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
    struct stat folder;
    if (::stat(folderPath.c_str(), &folder) != 0)
        return errno;
    if (!(folder.st_mode & S_IWGRP))
        return 0; // not a shared folder: the umask decides
    if (file.st_nlink > 1)
        return EMLINK; // another name may lie anywhere: its rights are not this folder's to give
    // A folder without its set-group-id bit hands new files the maker's own group, which must
    // not gain the rights meant for the folder's group.
    if (file.st_gid != folder.st_gid && ::fchown(In_nFd, static_cast<uid_t>(-1), folder.st_gid) != 0)
        return errno;
    const mode_t wanted = (file.st_mode & S_IRWXU) | S_IRGRP | S_IWGRP;
    if ((file.st_mode & 07777) != wanted && ::fchmod(In_nFd, wanted) != 0)
        return errno;
    return 0;
}

} // namespace Zor
