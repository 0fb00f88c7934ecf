/*
 * Opens files and folders that a group shares, and gives items the group and rights of the folder
 * they lie in. A path is split into its folder, opened with links followed, and its last name,
 * looked up from that folder's descriptor without following a link. Type checks and changes of
 * rights then work on the open descriptor, so swapping the name meanwhile does not redirect them.
 * A ScopedFd holds a descriptor until release() passes it to the caller. Failures are errno values
 * or NotAFile, which isRefusal, errorText and refusal sort and put into words.
 */
#include <Zor/SharedFolder.h>

#include <Zor/ScopedFd.h>

#include "PosixFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Zor
{

namespace
{

// Together 02770: everything for owner and group, nothing for others, and the set-group-id bit,
// through which items made inside take the folder's group.
constexpr mode_t s_nSharedFolderMode = S_ISGID | S_IRWXU | S_IRWXG;
constexpr mode_t s_nSharedFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;

// The folder part and the last name of a path ("." for a bare name).
void splitPath(const std::string& In_sPath, std::string& Out_sFolder, std::string& Out_sName)
{
    // "/srv/a" gives "/srv" and "a", "/a" gives "/" and "a". "srv/" gives "srv" and an empty name,
    // which the callers answer with ENOENT or EINVAL.
    const size_t slash = In_sPath.rfind('/');
    if (slash == std::string::npos)
    {
        Out_sFolder = ".";
        Out_sName = In_sPath;
        return;
    }
    Out_sFolder = slash == 0 ? std::string("/") : In_sPath.substr(0, slash);
    Out_sName = In_sPath.substr(slash + 1);
}

int openFolderAsGiven(const std::string& In_sFolder)
{
    // Without O_NOFOLLOW, links in the folder's path are followed. On failure errno is left for
    // the caller, who must read it before another call changes it.
    int fd;
    do
        fd = ::open(In_sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// What a name holds that open refused without saying so (a FIFO without a reader, a socket).
int kindOfRefused(int In_nFolder, const char* In_pName, int In_nError)
{
    struct stat named;
    if (::fstatat(In_nFolder, In_pName, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return In_nError;
    if (S_ISLNK(named.st_mode))
        return ELOOP;
    if (S_ISDIR(named.st_mode))
        return EISDIR;
    // A regular file can be refused too, for example with EWOULDBLOCK while another process holds
    // a lease on it; the first error then stands.
    return S_ISREG(named.st_mode) ? In_nError : SharedFolder::NotAFile;
}

} // namespace

// A file created here has the rights that In_nMode and the umask leave; the group's rights take a
// separate call of giveFolderGroupRights.
int SharedFolder::openFile(int In_nFolder, const char* In_pName, int In_nFlags, mode_t In_nMode,
                           int& Out_nError)
{
    Out_nError = 0;
    if (!In_pName || !*In_pName)
    {
        Out_nError = ENOENT;
        return -1;
    }
    // O_NOFOLLOW turns a link in the last place into ELOOP, and O_NONBLOCK keeps the open of a
    // FIFO from waiting for its other side. The mask drops other flags of the caller, O_TRUNC
    // among them, which is carried out below once the type is known.
    const int flags = (In_nFlags & (O_ACCMODE | O_CREAT | O_EXCL | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK |
                      O_NOCTTY | O_CLOEXEC;
    int fd;
    do
        fd = ::openat(In_nFolder, In_pName, flags, In_nMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        const int error = errno;
        Out_nError =
            error == ENXIO || error == EWOULDBLOCK ? kindOfRefused(In_nFolder, In_pName, error) : error;
        return -1;
    }
    // From here an early return closes the descriptor, so errno is copied to Out_nError first,
    // before the close can change it.
    ScopedFd file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
    {
        Out_nError = errno;
        return -1;
    }
    if (!S_ISREG(info.st_mode))
    {
        Out_nError = S_ISDIR(info.st_mode) ? EISDIR : NotAFile;
        return -1;
    }
    // Non-blocking mode was needed for the open alone; the caller gets a descriptor with ordinary
    // blocking behaviour.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        Out_nError = errno;
        return -1;
    }
    // Emptied only now that it is known to be a regular file. A read-only open skips this, as
    // ftruncate needs a descriptor open for writing.
    if ((In_nFlags & O_TRUNC) && (In_nFlags & O_ACCMODE) != O_RDONLY)
    {
        int rc;
        do
            rc = ::ftruncate(fd, 0);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
        {
            Out_nError = errno;
            return -1;
        }
    }
    return file.release();
}

int SharedFolder::openFile(const std::string& In_sPath, int In_nFlags, mode_t In_nMode, int& Out_nError)
{
    std::string folder;
    std::string name;
    splitPath(PosixFile::nativePath(In_sPath.c_str()), folder, name);
    if (folder == ".")
        return openFile(AT_FDCWD, name.c_str(), In_nFlags, In_nMode, Out_nError);
    const ScopedFd opened(openFolderAsGiven(folder));
    if (opened.get() < 0)
    {
        Out_nError = errno;
        return -1;
    }
    return openFile(opened.get(), name.c_str(), In_nFlags, In_nMode, Out_nError);
}

int SharedFolder::openFolder(int In_nFolder, const char* In_pName, bool In_bCreate, mode_t In_nMode,
                             int& Out_nError)
{
    Out_nError = 0;
    if (!In_pName || !*In_pName)
    {
        Out_nError = ENOENT;
        return -1;
    }
    // Remembers whether this call made the folder: one that was there already (EEXIST) is opened
    // with its rights unchanged. EEXIST also comes for a file or a link of that name, which the
    // open below then refuses.
    bool made = false;
    if (In_bCreate)
    {
        if (::mkdirat(In_nFolder, In_pName, In_nMode) == 0)
            made = true;
        else if (errno != EEXIST)
        {
            Out_nError = errno;
            return -1;
        }
    }
    int fd;
    do
        fd = ::openat(In_nFolder, In_pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        Out_nError = errno;
        // O_DIRECTORY answers ENOTDIR for a link too; say which it is.
        if (Out_nError == ENOTDIR || Out_nError == ELOOP)
        {
            struct stat named;
            if (::fstatat(In_nFolder, In_pName, &named, AT_SYMLINK_NOFOLLOW) == 0)
                Out_nError = S_ISLNK(named.st_mode) ? ELOOP : ENOTDIR;
        }
        return -1;
    }
    if (made)
        (void)giveFolderGroupRights(In_nFolder, In_pName, fd); // it works without them for this account
    return fd;
}

// Walks down from the base one step at a time, each looked up from the descriptor of the folder
// before it, so a link at any step below the base is refused. Folders made before a failing step
// stay.
int SharedFolder::openFolders(const std::string& In_sBase, const std::string& In_sRelative, bool In_bCreate,
                              mode_t In_nMode, int& Out_nError, std::string* Out_sFailedAt)
{
    Out_nError = 0;
    std::string reached = PosixFile::nativePath(In_sBase.c_str());
    while (reached.size() > 1 && reached.back() == '/')
        reached.pop_back();
    const auto fail = [&](int In_nError)
    {
        Out_nError = In_nError;
        if (Out_sFailedAt)
            *Out_sFailedAt = reached;
        return -1;
    };
    ScopedFd current(openFolderAsGiven(reached.empty() ? std::string(".") : reached));
    if (current.get() < 0)
        return fail(errno);
    const std::string relative = PosixFile::nativePath(In_sRelative.c_str());
    size_t start = 0;
    // "a//b" gives the steps "a", "" and "b"; the empty one is skipped. After the last step start
    // is size + 1, here 5 against a size of 4, which ends the loop.
    while (start <= relative.size())
    {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string step = relative.substr(start, end - start);
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        // Extended before the step is tried, so that a failure reports the path of the step that
        // was refused, ".." included.
        reached += (reached == "/" ? "" : "/") + step;
        if (step == "..")
            return fail(EINVAL);
        int error = 0;
        const int next = openFolder(current.get(), step.c_str(), In_bCreate, In_nMode, error);
        if (next < 0)
            return fail(error);
        current.reset(next);
    }
    return current.release();
}

int SharedFolder::giveGroupRights(int In_nFd, gid_t In_nGroup)
{
    struct stat item;
    if (::fstat(In_nFd, &item) != 0)
        return errno;
    const bool folder = S_ISDIR(item.st_mode);
    if (!folder && !S_ISREG(item.st_mode))
        return NotAFile;
    const mode_t wanted = folder ? s_nSharedFolderMode : s_nSharedFileMode;
    // Nothing is changed when group and mode already match, whoever owns the item. The mask 07777
    // leaves out the type bits of st_mode.
    if (item.st_gid == In_nGroup && (item.st_mode & 07777) == wanted)
        return 0;
    // Another account's item passes if its group bits suffice: a file of the right group with 0664
    // answers 0, one with 0640 answers EPERM.
    if (item.st_uid != ::geteuid())
    {
        // Only its owner may change it, and root must not take another account's item: the other
        // program gives the rights when it runs.
        const mode_t needed = folder ? S_IRWXG : (S_IRGRP | S_IWGRP);
        return item.st_gid == In_nGroup && (item.st_mode & needed) == needed ? 0 : EPERM;
    }
    // Another name of the file may lie anywhere: its rights are not this folder's to give.
    if (!folder && item.st_nlink > 1)
        return EMLINK;
    // A folder without its set-group-id bit hands new items the maker's own group, which must not
    // gain the rights meant for the folder's group: the group first, then the rights.
    if (item.st_gid != In_nGroup && ::fchown(In_nFd, static_cast<uid_t>(-1), In_nGroup) != 0)
        return errno;
    // After a change of group too: it may have cleared the set-group-id bit.
    if (::fchmod(In_nFd, wanted) != 0)
        return errno;
    return 0;
}

int SharedFolder::giveFolderGroupRights(int In_nFolder, const char* In_pName, int In_nFd)
{
    // AT_FDCWD is no real descriptor and fstat would fail on it. The overload for paths opens the
    // folder and comes back here with its descriptor, so the two do not call each other endlessly.
    if (In_nFolder == AT_FDCWD)
        return giveFolderGroupRights(In_nFd, std::string(In_pName ? In_pName : ""));
    struct stat folder;
    if (::fstat(In_nFolder, &folder) != 0)
        return errno;
    if (!(folder.st_mode & S_IWGRP))
        return 0; // not a shared folder: the umask decides
    struct stat named;
    struct stat item;
    // The name must still lead to the very item behind In_nFd; device and inode number together
    // identify it.
    if (::fstatat(In_nFolder, In_pName, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISLNK(named.st_mode))
        return ELOOP;
    if (::fstat(In_nFd, &item) != 0)
        return errno;
    // The name holds another item by now: this one is no longer the folder's.
    if (named.st_dev != item.st_dev || named.st_ino != item.st_ino)
        return ESTALE;
    return giveGroupRights(In_nFd, folder.st_gid);
}

int SharedFolder::giveFolderGroupRights(int In_nFd, const std::string& In_sPath)
{
    std::string folder;
    std::string name;
    splitPath(PosixFile::nativePath(In_sPath.c_str()), folder, name);
    if (name.empty())
        return EINVAL;
    const ScopedFd opened(openFolderAsGiven(folder));
    if (opened.get() < 0)
        return errno;
    return giveFolderGroupRights(opened.get(), name.c_str(), In_nFd);
}

// Opens the item for reading itself, so an item this account may not read fails here before its
// rights are looked at.
int SharedFolder::giveFolderGroupRights(const std::string& In_sPath, struct stat* Out_pStatus)
{
    std::string folder;
    std::string name;
    splitPath(PosixFile::nativePath(In_sPath.c_str()), folder, name);
    if (name.empty())
        return EINVAL;
    const ScopedFd opened(openFolderAsGiven(folder));
    if (opened.get() < 0)
        return errno;
    int fd;
    do
        fd = ::openat(opened.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENXIO ? kindOfRefused(opened.get(), name.c_str(), errno) : errno;
    const ScopedFd item(fd);
    // Taken before the rights are given: the caller sees the group and mode from before the
    // change.
    if (Out_pStatus && ::fstat(fd, Out_pStatus) != 0)
        return errno;
    return giveFolderGroupRights(opened.get(), name.c_str(), fd);
}

bool SharedFolder::isRefusal(int In_nError)
{
    // These codes tell what kind of item lies at the name, the same five that errorText words
    // itself. Others, such as EPERM or ESTALE, do not count as refusals.
    return In_nError == ELOOP || In_nError == NotAFile || In_nError == EISDIR || In_nError == ENOTDIR ||
           In_nError == EMLINK;
}

std::string SharedFolder::errorText(int In_nError)
{
    switch (In_nError)
    {
    case ELOOP:
        // The texts of the named cases continue a sentence that starts with the item's name; the
        // default text stands by itself, so refusal puts a colon before it.
        return "is a symbolic link";
    case NotAFile:
        return "is not a regular file (a FIFO, a socket or a device)";
    case EISDIR:
        return "is a folder";
    case ENOTDIR:
        return "is not a folder";
    case EMLINK:
        return "has other names (hard links)";
    default:
        return std::strerror(In_nError);
    }
}

std::string SharedFolder::refusal(const std::string& In_sName, int In_nError, const std::string& In_sPlace,
                                  bool In_bFolder)
{
    const std::string kind = In_bFolder ? "folders" : "files";
    switch (In_nError)
    {
    case ELOOP:
        return In_sName + " is a symbolic link; " + kind + " in " + In_sPlace +
               " are never reached through a link";
    case NotAFile:
        return In_sName + " " + errorText(NotAFile) + "; only regular files are written in " + In_sPlace;
    case EISDIR:
        return In_sName + " is a folder where a file should be";
    case ENOTDIR:
        return In_sName + " is not a folder; only folders are entered in " + In_sPlace;
    case EMLINK:
        return In_sName +
               " has other names (hard links); a file that may lie elsewhere too is never given the "
               "group's rights";
    default:
        return In_sName + ": " + std::strerror(In_nError);
    }
}

} // namespace Zor
