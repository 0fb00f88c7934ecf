#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Zor
{

// Names in a folder that a group shares (the data folder of the service and its configuration
// program, export folders; 2770): any member of the group may put a symbolic link, a FIFO or a
// file of another owner under a name the programs use, and the service may run as root. What the
// programs write there is reached without following a link and without blocking on a FIFO, and
// is refused unless it is what it should be (a regular file, a folder); what they make there
// gets the folder's group and the group's rights. Every function answers 0 or an errno, or one
// of the refusals below, and never throws.
class SharedFolder
{
public:
    // Refusal beyond errno: the name holds a FIFO, a socket or a device where a regular file
    // should be. (ELOOP: a symbolic link; EISDIR: a folder; ENOTDIR: a file where a folder
    // should be; EMLINK: a file with other names, whose rights are not the folder's to give.)
    static constexpr int NotAFile = 0x5a01;

    // Opens the name in the opened folder (AT_FDCWD: the working folder) as it is there: never
    // through a link, never blocking on a FIFO, and only when it is a regular file. The flags are
    // open(2)'s access mode with O_CREAT, O_EXCL, O_APPEND and O_TRUNC; the file is emptied only
    // once it has passed the checks, and O_CLOEXEC is always added. The descriptor (blocking), or
    // -1 with Out_nError set.
    static int openFile(int In_nFolder, const char* In_pName, int In_nFlags, mode_t In_nMode,
                        int& Out_nError);
    // The same for a path: its folder as given (an administrator may have made it a link), its
    // last name as it is there.
    static int openFile(const std::string& In_sPath, int In_nFlags, mode_t In_nMode, int& Out_nError);

    // Opens the folder of that name in the opened folder, never through a link, made first with
    // In_nMode when missing and In_bCreate (a folder made here gets the group's rights, as
    // giveFolderGroupRights gives them). The descriptor (O_DIRECTORY, O_CLOEXEC), or -1 with
    // Out_nError set (ELOOP for a link, ENOTDIR for anything else in its place).
    static int openFolder(int In_nFolder, const char* In_pName, bool In_bCreate, mode_t In_nMode,
                          int& Out_nError);
    // Opens the folders of a relative path one step after another below the base folder, which
    // is taken as given: no step below it is reached through a link. Empty steps and "." are
    // skipped, ".." is refused (EINVAL). Out_sFailedAt, when given, receives the path of the step
    // that failed (base and steps joined by '/').
    static int openFolders(const std::string& In_sBase, const std::string& In_sRelative, bool In_bCreate,
                           mode_t In_nMode, int& Out_nError, std::string* Out_sFailedAt = nullptr);

    // The one rule for rights in a shared folder. When the folder lets its group write, the item
    // that the name in it holds (this very descriptor, checked without following a link) gets the
    // folder's group and that group's rights: folders 2770, files 0660, nothing for others,
    // whatever the umask took away; the rights only once it has the group. In a folder the group
    // may not write nothing changes. An item of another owner is only checked (EPERM when it
    // lacks the group or the group's rights: its owner's program gives them); a file with other
    // names is refused (EMLINK); a link (ELOOP) and any other kind (NotAFile) too.
    static int giveFolderGroupRights(int In_nFolder, const char* In_pName, int In_nFd);
    // The same for a descriptor and the path it was opened by (its folder opened as given).
    static int giveFolderGroupRights(int In_nFd, const std::string& In_sPath);
    // The same for the item at the path, opened here (ENOENT for a missing one, left missing).
    // Out_pStatus, when given, receives what the name held once it was opened.
    static int giveFolderGroupRights(const std::string& In_sPath, struct stat* Out_pStatus = nullptr);
    // The rule itself for an opened item and the group it is to have (the shared data folder
    // itself keeps its own group).
    static int giveGroupRights(int In_nFd, gid_t In_nGroup);

    // True for the refusals above (a link, a FIFO or another kind, a hard link, a file where a
    // folder should be or a folder where a file should be).
    static bool isRefusal(int In_nError);
    // The error in words: a refusal as what the name is ("is a symbolic link"), anything else as
    // the system's text.
    static std::string errorText(int In_nError);
    // One line that names the item and says why it was refused, e.g. "Zor.Ferrow.log is a
    // symbolic link; files in the data folder are never reached through a link". In_sPlace is
    // the folder in words ("the data folder", "the export folder"); In_bFolder when the name
    // should have been a folder. Errors that are no refusal read "<name>: <system text>".
    static std::string refusal(const std::string& In_sName, int In_nError, const std::string& In_sPlace,
                               bool In_bFolder = false);
};

} // namespace Zor
