#pragma once

#include <Zor/DateTime.h>
#include <Zor/FileTime.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

class DirectoryReader;
struct DirectoryEntry;

// Walks the entries of one directory: Find once, then FindNext until it answers false. The
// entries "." and ".." are delivered like any other (see IsDots).
class FindFile
{
public:
    // No search.
    FindFile();
    // A new enumerator for the same directory, started afresh.
    FindFile(const FindFile& In_other);
    // Closes the search.
    virtual ~FindFile();

    // Starts a search of every entry of the directory; true also for an empty directory.
    bool Find(const char* In_pDirectory);
    // Moves to the next entry; false when the search is exhausted or was never started.
    bool FindNext();
    // Ends the search and frees the entries.
    void Close();
    // Closes the system's search handle.
    virtual void CloseContext();

    // The search directory followed by the current entry's name.
    virtual String GetFilePath() const;
    // The current entry's name (empty without one).
    virtual String GetFileName() const;
    // The absolute directory of the search.
    virtual String GetRoot() const;
    // "file://" followed by the file path; valid until the next call or search.
    virtual const char* GetFileURL();
    // The current entry's size; false without one or with a null pointer.
    virtual bool GetFileSize(uint64_t* Out_pSize) const;
    // The low 32 bits of the size, 0 without a current entry.
    unsigned int GetLength() const;
    // The last access time as a DateTime.
    virtual bool GetLastAccessTime(DateTime& Out_time) const;
    // The last access time as a file time.
    virtual bool GetLastAccessTime(FILETIME* Out_pTime) const;
    // The last write time as a DateTime.
    virtual bool GetLastWriteTime(DateTime& Out_time) const;
    // The last write time as a file time.
    virtual bool GetLastWriteTime(FILETIME* Out_pTime) const;
    // The creation time as a DateTime.
    virtual bool GetCreationTime(DateTime& Out_time) const;
    // The creation time as a file time.
    virtual bool GetCreationTime(FILETIME* Out_pTime) const;
    // True when a current entry has every attribute bit of the mask.
    virtual bool MatchesMask(unsigned long In_nMask) const;
    // Converts a file time to a DateTime.
    static void FileTimeToDateTime(DateTime& Out_time, const FILETIME* In_pTime);

    // The current entry may not be written (no write permission at all).
    bool IsReadOnly() const { return MatchesMask(1); }
    // The current entry's name starts with a dot ("." and ".." excepted).
    bool IsHidden() const { return MatchesMask(2); }
    // The current entry is a device, pipe or socket.
    bool IsSystem() const { return MatchesMask(4); }
    // The current entry is a directory.
    bool IsDirectory() const { return MatchesMask(16); }
    // The current entry is marked for archiving (never on this system).
    bool IsArchived() const { return MatchesMask(32); }
    // The current entry has no other attribute.
    bool IsNormal() const { return MatchesMask(128); }
    // The current entry is temporary (never on this system).
    bool IsTemporary() const { return MatchesMask(256); }
    // The current entry is compressed (never on this system).
    bool IsCompressed() const { return MatchesMask(2048); }
    // True for an entry that is no directory.
    bool IsRegularFile() const { return m_pCurrent && !IsDirectory(); }
    // Always false.
    bool IsSymbolicLink() const { return false; }
    // True for a directory entry named "." or "..".
    bool IsDots() const;

private:
    FindFile& operator=(const FindFile&) = delete;
    bool fetchNext();

    DirectoryEntry* m_pCurrent;
    DirectoryEntry* m_pNext;
    DirectoryReader* m_pReader;
    String m_sRoot;
    String m_sSearchDirectory;
    String m_sFilePath;
    String m_sFileURL;
    char m_cSeparator;
};

} // namespace Zor
