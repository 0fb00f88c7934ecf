#pragma once

#include <cstdint>
#include <string>

namespace Zor
{

// One directory entry in the form of a Windows find-data record.
struct DirectoryEntry
{
    // Attribute bits as Windows reports them.
    static constexpr uint32_t ReadOnly = 1;
    static constexpr uint32_t Hidden = 2;
    static constexpr uint32_t System = 4;
    static constexpr uint32_t Directory = 16;
    static constexpr uint32_t Archive = 32;
    static constexpr uint32_t Normal = 128;

    uint32_t attributes = 0;
    uint64_t creationTime = 0;   // 100-ns ticks since 1601-01-01 UTC
    uint64_t lastAccessTime = 0; // 100-ns ticks since 1601-01-01 UTC
    uint64_t lastWriteTime = 0;  // 100-ns ticks since 1601-01-01 UTC
    uint64_t size = 0;
    std::string name;
};

// Stands in for FindFirstFile/FindNextFile over opendir/readdir/lstat. Entries come in the
// order the system gives them, "." and ".." included; symbolic links are reported as what they
// are (not followed), so a walk never loops.
class DirectoryReader
{
public:
    // Nothing open.
    DirectoryReader();
    // Closes the directory.
    ~DirectoryReader();

    // Opens a directory ('\' or '/' separators); 0 or the errno.
    int open(const char* In_pDirectory);
    // The next entry; false at the end (Out_nError 0) or on failure (the errno).
    bool next(DirectoryEntry& Out_entry, int& Out_nError);
    // Closes the directory.
    void close();
    // Whether a directory is open.
    bool isOpen() const { return m_pDir != nullptr; }

private:
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    void* m_pDir;
    int m_nDirFd;
};

} // namespace Zor
