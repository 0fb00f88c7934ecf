#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>

namespace Zor::Vyr
{

// Files in a folder that a group shares (the data folder of the service and its configuration
// program, 2770): whoever makes a file there, under whatever umask, the other accounts of the
// group must be able to read, write and lock it.
class ZOR_CORE_EXPORT SharedFiles
{
public:
    // Opens a lock file (made when missing) for flock: read-write, or read-only where only
    // reading is allowed (flock takes either lock on either). A file this process owns gets its
    // folder's group rights (giveFolderGroupAccess). The name is opened as it is: never through a
    // link, never blocking on a FIFO, only a regular file. The descriptor, or -1 with errno set:
    // EACCES, EPERM or EROFS only when the file can be neither written nor read (or made); a
    // link, a FIFO or another kind in its place is refused (see refusal).
    static int openLockFile(const QString& path);

    // When the open file's folder lets its group write and this process owns the file: the file
    // gets the folder's group and read and write for it, and nothing for others, whatever the
    // umask took away when it was made; the rights only once it has that group. Files of other
    // owners are left to their owners' programs (only an owner may change a mode), and so are
    // files with other names (hard links, EMLINK); the rule is SharedFolder's. False with errno
    // set when a needed change failed.
    static bool giveFolderGroupAccess(int fd, const QString& path);
    // The same for the file at the path (opened here, never through a link: a link is refused
    // with ELOOP); a missing file is left missing (false, ENOENT).
    static bool giveFolderGroupAccess(const QString& path);

    // The line that says why a file of the data folder was refused, naming it ("<path> is a
    // symbolic link; files in the data folder are never reached through a link"); empty when
    // the error is no refusal (the caller's own words then, with the system's text).
    static QString refusal(const QString& path, int error);
};

} // namespace Zor::Vyr
