#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace Zor::Vyr
{

// The POSIX side of the framework's file helpers. Functions that fail return the errno value
// (0 for success) or -1 with errno set, as each says.
class FileSystem
{
public:
    // Free bytes for unprivileged users and total bytes of the volume holding the path (statvfs).
    static bool volumeSpace(const char* In_pPath, uint64_t& Out_Free, uint64_t& Out_Total);

    // Gives the source the target's name, replacing a target in one step (rename). Across file
    // systems the content goes to a new file beside the target, which is then renamed over it,
    // and the source is removed last. The old target stays whole until the new one is complete.
    // Returns 0 or the errno value of the step that failed.
    static int moveReplacing(const char* In_pSource, const char* In_pTarget);

    // Creates a new file "<folder>/<prefix><16 random hex digits>" exclusively, never through a
    // link, mode 0600; returns the descriptor (read-write) or -1 with errno set.
    static int createUniqueFile(const char* In_pFolder, const char* In_pPrefix, std::string& Out_Path);

    // True when no write permission bit is set: the counterpart of a read-only attribute.
    static bool isReadOnly(const struct stat& In_Info) { return (In_Info.st_mode & 0222) == 0; }

    // Takes an exclusive advisory lock (flock) on the descriptor without waiting.
    static bool tryLock(int In_nFd);
};

} // namespace Zor::Vyr
