#include "FileRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Zor::Platform
{

int FileRename::renameNoReplace(const char* In_pFrom, const char* In_pTo)
{
    if (renameat2(AT_FDCWD, In_pFrom, AT_FDCWD, In_pTo, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target as well.
    if (link(In_pFrom, In_pTo) != 0)
        return errno;
    if (unlink(In_pFrom) != 0)
    {
        const int unlinkError = errno;
        unlink(In_pTo);
        return unlinkError;
    }
    return 0;
}

} // namespace Zor::Platform
