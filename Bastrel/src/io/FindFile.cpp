/*
 * Walks through one directory while staying an entry ahead. Find opens the directory and reads the
 * first entry into m_pNext; each FindNext moves that entry to m_pCurrent, which the getters
 * report, and reads the following one. FindNext must therefore be called once before the first
 * entry can be queried. Close frees both entries and the reader, and Find calls it first, so one
 * object can search repeatedly.
 */
#include <Zor/FindFile.h>

#include "DirectoryReader.h"
#include "PosixFile.h"

#include <cerrno>
#include <climits>

namespace Zor
{

namespace
{
FILETIME asFileTime(uint64_t In_nTicks)
{
    // The low half comes first: 0x123456789 splits into 0x23456789 and 0x1.
    return FILETIME{static_cast<uint32_t>(In_nTicks), static_cast<uint32_t>(In_nTicks >> 32)};
}
} // namespace

FindFile::FindFile() : m_pCurrent(nullptr), m_pNext(nullptr), m_pReader(nullptr), m_cSeparator('/') {}

// The copy opens the same directory again and starts at its beginning; the position of the other
// search is not taken over. The delegated constructor must null the pointers first, since Find
// begins by deleting them.
FindFile::FindFile(const FindFile& In_other) : FindFile()
{
    if (!In_other.m_sSearchDirectory.isEmpty())
        Find(In_other.m_sSearchDirectory.c_str());
}

FindFile::~FindFile()
{
    Close();
}

bool FindFile::Find(const char* In_pDirectory)
{
    Close();
    std::string directory = PosixFile::nativePath(In_pDirectory);
    // The ending separator lets FindNext append a name directly. An empty directory string stays
    // empty, so "." is opened and the paths have no prefix.
    if (!directory.empty() && directory.back() != '/')
        directory += m_cSeparator;
    m_sSearchDirectory = String(directory.c_str());
    m_sFilePath = String();
    m_sRoot = String();
    // The search pattern ("*.*" after the directory) must fit a path.
    if (directory.size() + 3 >= PATH_MAX)
        return false;
    m_pReader = new DirectoryReader();
    if (m_pReader->open(directory.empty() ? "." : directory.c_str()) != 0)
    {
        Close();
        return false;
    }
    // A false result with errno 0 means that there are no entries. Find still succeeds then, and
    // the first FindNext returns false.
    if (!fetchNext() && errno != 0)
    {
        Close();
        return false;
    }
    std::string absolute;
    if (!PosixFile::absolutePath(In_pDirectory, absolute))
    {
        Close();
        return false;
    }
    // The root is the absolute path without its last piece: "/data/in" gives "/data", "/data"
    // gives "/", and "/" stays as it is.
    const size_t slash = absolute.rfind('/');
    if (slash != std::string::npos && slash > 0)
        absolute.resize(slash);
    else if (slash == 0 && absolute.size() > 1)
        absolute.resize(1);
    m_sRoot = String(absolute.c_str());
    return true;
}

bool FindFile::fetchNext()
{
    int error = 0;
    DirectoryEntry entry;
    if (!m_pReader || !m_pReader->next(entry, error))
    {
        errno = error;
        return false;
    }
    if (!m_pNext)
        m_pNext = new DirectoryEntry();
    *m_pNext = entry;
    return true;
}

bool FindFile::FindNext()
{
    if (!m_pReader || !m_pNext)
    {
        // Past the end the getters that read the current entry answer false, 0 or empty, while
        // GetFilePath keeps the last path.
        delete m_pCurrent;
        m_pCurrent = nullptr;
        return false;
    }
    std::swap(m_pCurrent, m_pNext);
    // After the swap this is the previous entry. It must go before the next read, because a failed
    // fetchNext leaves m_pNext untouched and only a null there ends the walk.
    delete m_pNext;
    m_pNext = nullptr;
    fetchNext();
    m_sFilePath = m_sSearchDirectory + m_pCurrent->name.c_str();
    return true;
}

void FindFile::Close()
{
    delete m_pCurrent;
    delete m_pNext;
    m_pCurrent = nullptr;
    m_pNext = nullptr;
    if (m_pReader)
        CloseContext();
}

void FindFile::CloseContext()
{
    delete m_pReader;
    m_pReader = nullptr;
}

String FindFile::GetFilePath() const
{
    return m_sFilePath;
}

String FindFile::GetFileName() const
{
    return m_pCurrent ? String(m_pCurrent->name.c_str()) : String();
}

String FindFile::GetRoot() const
{
    return m_sRoot;
}

const char* FindFile::GetFileURL()
{
    m_sFileURL = String("file://") + m_sFilePath;
    // The pointer belongs to m_sFileURL and holds until the next call or the end of this object.
    return m_sFileURL.c_str();
}

bool FindFile::GetFileSize(uint64_t* Out_pSize) const
{
    if (!m_pCurrent || !Out_pSize)
        return false;
    *Out_pSize = m_pCurrent->size;
    return true;
}

unsigned int FindFile::GetLength() const
{
    // Keeps the low 32 bits only: 5 GiB reads as 1 GiB. GetFileSize gives the full value.
    return m_pCurrent ? static_cast<unsigned int>(m_pCurrent->size) : 0;
}

bool FindFile::GetLastAccessTime(DateTime& Out_time) const
{
    FILETIME time;
    if (!GetLastAccessTime(&time))
        return false;
    FileTimeToDateTime(Out_time, &time);
    return true;
}

bool FindFile::GetLastAccessTime(FILETIME* Out_pTime) const
{
    if (!m_pCurrent || !Out_pTime)
        return false;
    *Out_pTime = asFileTime(m_pCurrent->lastAccessTime);
    return true;
}

bool FindFile::GetLastWriteTime(DateTime& Out_time) const
{
    FILETIME time;
    if (!GetLastWriteTime(&time))
        return false;
    FileTimeToDateTime(Out_time, &time);
    return true;
}

bool FindFile::GetLastWriteTime(FILETIME* Out_pTime) const
{
    if (!m_pCurrent || !Out_pTime)
        return false;
    *Out_pTime = asFileTime(m_pCurrent->lastWriteTime);
    return true;
}

bool FindFile::GetCreationTime(DateTime& Out_time) const
{
    FILETIME time;
    if (!GetCreationTime(&time))
        return false;
    FileTimeToDateTime(Out_time, &time);
    return true;
}

bool FindFile::GetCreationTime(FILETIME* Out_pTime) const
{
    if (!m_pCurrent || !Out_pTime)
        return false;
    *Out_pTime = asFileTime(m_pCurrent->creationTime);
    return true;
}

bool FindFile::MatchesMask(unsigned long In_nMask) const
{
    // All bits of the mask must be set, so a mask of 0 matches whichever entry is current.
    return m_pCurrent && (m_pCurrent->attributes & In_nMask) == In_nMask;
}

void FindFile::FileTimeToDateTime(DateTime& Out_time, const FILETIME* In_pTime)
{
    if (In_pTime)
        Out_time.setToDateTime(*In_pTime);
}

bool FindFile::IsDots() const
{
    return m_pCurrent && IsDirectory() && (m_pCurrent->name == "." || m_pCurrent->name == "..");
}

} // namespace Zor
