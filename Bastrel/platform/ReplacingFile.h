#pragma once

#include <string>

namespace Zor
{

// Writes a file whole: the new content goes to a temporary file in the target's folder, which
// is flushed to disk and renamed over the target only when everything was written. On any
// failure the target keeps its old content and the temporary file is removed.
class ReplacingFile
{
public:
    // Nothing created yet.
    ReplacingFile();
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();

    // Creates the temporary file beside the target; 0 or the errno. The target is the name
    // itself: a symbolic link there is replaced, never written through.
    int create(const char* In_pTarget);
    // The descriptor of the temporary file, -1 when none.
    int fd() const { return m_nFd; }
    // Flushes the temporary file to disk, gives it the permissions and owner of the regular file
    // at the target (none from a link), or the group's rights in a folder its group shares,
    // renames it over the target and flushes the folder; 0 or the errno (the temporary file is
    // then gone).
    // After a rename, temporaries of the target that a killed writer left behind are removed.
    int commit();
    // Closes and removes the temporary file.
    void discard();

private:
    // Removes the target's temporaries that no writer holds locked.
    void removeStaleTemporaries();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    std::string m_sTarget;
    std::string m_sTemporary;
    int m_nFd;
};

} // namespace Zor
