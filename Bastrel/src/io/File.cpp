/*
 * Serves a disk file through the stream interface and offers static helpers for paths. An open
 * file points both sides of the base class at its own member m_stream, so the base does the actual
 * reading and writing. The static functions answer with an ACCESS_RESULT, leave the system's error
 * code in errno, and where they take Out_sFailing, name the path that caused the trouble. They
 * look for that path by climbing from the given one towards the root.
 */
#include <Zor/File.h>

#include <Zor/LogModule.h>

#include "library/LoadOrder.h"
#include "PosixFile.h"

#include <cerrno>
#include <climits>

namespace Zor
{

TypeClass File::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_FILE){"File", &IOByteStream::s_TypeClass, nullptr,
                                                               0};

namespace
{
File::ACCESS_RESULT fileCode(int In_nError)
{
    switch (In_nError)
    {
    case 0:
        return File::ACCESS_OK;
    case ENOENT:
    case ENOTDIR: // a piece of the path is no directory: the path does not exist
        return File::FILE_NOT_FOUND;
    case EACCES:
        return File::FILE_ACCESS_DENIED;
    default:
        return File::FILE_ACCESS_FAILED;
    }
}

File::ACCESS_RESULT pathCode(File::ACCESS_RESULT In_nFileCode)
{
    // Relies on the enum order: each PATH_ code lies three above the FILE_ code of the same
    // meaning, so FILE_NOT_FOUND becomes PATH_NOT_FOUND. The order must not change without this
    // line.
    return In_nFileCode == File::ACCESS_OK ? File::ACCESS_OK
                                           : static_cast<File::ACCESS_RESULT>(In_nFileCode + 3);
}

// The directory that holds the path; "/" for a path directly below the root, empty for the
// root itself and for a path without a separator.
String parentOf(const String& In_sPath)
{
    // "a/b" gives "a", "/a" gives "/" and "/" gives an empty string, which ends the climb in
    // accessPath.
    String parent = File::getPath(In_sPath);
    if (parent.isEmpty() && In_sPath.size() > 1 && File::isDirSeparator(In_sPath[0u]))
        return String("/");
    return parent;
}

// A failure the path is not missing for (the directory above exists).
bool isRealFailure(File::ACCESS_RESULT In_nResult, const String& In_sFailing)
{
    // PATH_NOT_FOUND with an empty failing path is accessPath's way of saying that there was no
    // directory to check, as for "file.txt". It must not hide the caller's own error.
    return In_nResult != File::ACCESS_OK && !(In_nResult == File::PATH_NOT_FOUND && In_sFailing.isEmpty());
}
} // namespace

File::File() {}

File::File(const char* In_pName, int In_nOpenMode, int In_nShareMode, int In_nProtection)
{
    open(In_pName, In_nOpenMode, In_nShareMode, In_nProtection);
}

File::~File()
{
    m_stream.close();
    // The streams are the file's own member: nothing to delete.
    m_pIn = nullptr;
    // The base destructor runs after m_stream is gone and calls clear() on whatever these pointers
    // still hold, so both must be null by then.
    m_pOut = nullptr;
}

const TypeClass& File::getType() const
{
    return s_TypeClass;
}

bool File::open(const char* In_pName, int In_nOpenMode, int In_nShareMode, int In_nProtection)
{
    if (!m_stream.is_open())
    {
        // A stream set from outside may still be in place; it is let go, and deleted if owned,
        // before the member takes over.
        releaseStream();
        m_pIn = &m_stream;
        m_pOut = &m_stream;
        // m_stream is a member, so the base class must not delete it.
        m_bOwnIn = false;
        m_bOwnOut = false;
    }
    m_stream.open(In_pName, In_nOpenMode, In_nShareMode, In_nProtection);
    return isOpen();
}

bool File::isOpen() const
{
    return m_stream.is_open();
}

bool File::close()
{
    m_stream.close();
    return true;
}

bool File::clear()
{
    // The base version would drop the stream pointers; here they stay and only the file is closed.
    return close();
}

bool File::flush()
{
    m_stream.flush();
    return true;
}

unsigned long File::dataAvailable(int In_nMode)
{
    // After close() the base pointers still refer to m_stream, so the null check in the base class
    // does not notice a closed file.
    if (!isOpen())
        return Failed;
    return IOByteStream::dataAvailable(In_nMode);
}

unsigned long File::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (!isOpen())
    {
        Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "readData(..): no valid file");
        return Failed;
    }
    return IOByteStream::readData(Out_pBuffer, In_nLength, In_nMode);
}

unsigned long File::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    if (!isOpen())
    {
        Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "writeData(..): no valid file");
        return Failed;
    }
    return IOByteStream::writeData(In_pData, In_nLength, In_nMode);
}

// ---------------------------------------------------------------------------------------------
// Static functions

File::ACCESS_RESULT File::access(const String& In_sPath, int In_nMode)
{
    const int error = PosixFile::access(In_sPath.c_str(), In_nMode);
    // Also set to 0 on success. The callers below and getErrorVarText pick the code up from here.
    errno = error;
    return fileCode(error);
}

File::ACCESS_RESULT File::access(const String& In_sPath, int In_nMode, String& Out_sFailing)
{
    const ACCESS_RESULT result = access(In_sPath, In_nMode);
    if (result == ACCESS_OK)
    {
        Out_sFailing = String();
        return ACCESS_OK;
    }
    // The climb makes access checks of its own and overwrites errno, so the code is kept for the
    // case that the path itself is at fault.
    const int error = errno;
    // For "/a/b/c" with "/a" missing, the answer is PATH_NOT_FOUND with "/a" as the failing path,
    // which says more than a missing "/a/b/c".
    const ACCESS_RESULT above = accessPath(In_sPath, 1, Out_sFailing);
    if (isRealFailure(above, Out_sFailing))
        return above;
    errno = error;
    Out_sFailing = In_sPath;
    return result;
}

File::ACCESS_RESULT File::accessPath(const String& In_sPath, int In_nMode, String& Out_sFailing)
{
    const String directory = parentOf(In_sPath);
    if (directory.isEmpty())
    {
        Out_sFailing = String();
        return PATH_NOT_FOUND;
    }
    const ACCESS_RESULT own = access(directory, In_nMode);
    if (own == ACCESS_OK)
    {
        Out_sFailing = String();
        return ACCESS_OK;
    }
    const int error = errno;
    // Recursion makes the topmost failing directory win. Levels further up are checked with mode
    // 1, whatever mode the caller asked for on the nearest directory.
    const ACCESS_RESULT above = accessPath(directory, 1, Out_sFailing);
    if (isRealFailure(above, Out_sFailing))
        return above;
    errno = error;
    Out_sFailing = directory;
    return pathCode(own);
}

File::ACCESS_RESULT File::assertPath(const String& In_sPath, String& Out_sFailing, int)
{
    // Each round creates one level; a path of n pieces needs at most n rounds.
    for (int round = 0; round <= PATH_MAX && PosixFile::access(In_sPath.c_str(), 0) != 0; ++round)
    {
        const ACCESS_RESULT missing = accessPath(In_sPath, 1, Out_sFailing);
        // Either the directories above are all fine or there are none, so the path itself is the
        // piece to create.
        if (missing == ACCESS_OK || (missing == PATH_NOT_FOUND && Out_sFailing.isEmpty()))
            Out_sFailing = In_sPath;
        const String piece = Out_sFailing;
        const int error = PosixFile::makeDirectory(piece.c_str());
        // EEXIST is no failure here, since another process may have made the directory in between.
        // The loop condition then decides whether the path is reachable.
        if (error != 0 && error != EEXIST)
        {
            // Asks whether the folder above is the cause. If so, its path and errno are the ones
            // reported.
            const ACCESS_RESULT why = accessPath(piece, 2, Out_sFailing);
            if (why != ACCESS_OK)
                return why;
            // The folder above is fine, yet the directory could not be made (a file in the way).
            errno = error;
            Out_sFailing = piece;
            return PATH_ACCESS_FAILED;
        }
    }
    // The loop can also end at its round limit, so reaching this point does not yet prove that the
    // path exists.
    if (PosixFile::access(In_sPath.c_str(), 0) != 0)
    {
        Out_sFailing = In_sPath;
        return PATH_ACCESS_FAILED;
    }
    Out_sFailing = String();
    return ACCESS_OK;
}

File::ACCESS_RESULT File::makePath(const String& In_sPath, String& Out_sFailing, int)
{
    if (access(In_sPath, 0, Out_sFailing) == ACCESS_OK)
        return ACCESS_OK;
    // Creates one level only; missing directories above lead to a failure, unlike in assertPath.
    const int error = PosixFile::makeDirectory(In_sPath.c_str());
    if (error == 0)
    {
        Out_sFailing = String();
        return ACCESS_OK;
    }
    const ACCESS_RESULT why = accessPath(In_sPath, 2, Out_sFailing);
    if (why != ACCESS_OK)
        return why;
    // accessPath has overwritten errno, so the code from the failed creation is put back.
    errno = error;
    Out_sFailing = In_sPath;
    return PATH_ACCESS_FAILED;
}

File::ACCESS_RESULT File::remove(const String& In_sPath)
{
    String failing;
    return remove(In_sPath, failing);
}

File::ACCESS_RESULT File::remove(const String& In_sPath, String& Out_sFailing)
{
    // The type is not checked beforehand: removal as a file is tried first, then as a directory,
    // so one call serves both.
    int error = PosixFile::removeFile(In_sPath.c_str());
    if (error == 0)
    {
        Out_sFailing = String();
        return ACCESS_OK;
    }
    const int directoryError = PosixFile::removeDirectory(In_sPath.c_str());
    if (directoryError == 0)
    {
        Out_sFailing = String();
        return ACCESS_OK;
    }
    // A directory reports why it could not go; anything else why the file could not.
    if (error == EISDIR)
        error = directoryError;
    ACCESS_RESULT result;
    switch (error)
    {
    case EPERM:
    case EACCES:
        result = FILE_ACCESS_DENIED;
        break;
    case ENOENT:
        result = FILE_NOT_FOUND;
        break;
    // Removing a filled directory fails first with EISDIR and then with ENOTEMPTY, which ends
    // here. The cause is already exact, so the access check below is skipped.
    case ENOTEMPTY:
        errno = error;
        Out_sFailing = In_sPath;
        return PATH_NOT_EMPTY;
    default:
        result = FILE_ACCESS_FAILED;
        break;
    }
    // A directory further up may be the true cause and then replaces the result; otherwise the
    // code from the removal stands.
    const ACCESS_RESULT why = access(In_sPath, 2, Out_sFailing);
    if (isRealFailure(why, Out_sFailing))
        return why;
    errno = error;
    Out_sFailing = In_sPath;
    return result;
}

VarText File::getErrorVarText(ACCESS_RESULT In_nResult, const String& In_sPath)
{
    // Taken before other calls can change it. The number is right only if errno still holds the
    // code of the failure being described.
    const String number(static_cast<int64_t>(errno));
    switch (In_nResult)
    {
    case ACCESS_OK:
        return VarText("There was no error.");
    case FILE_NOT_FOUND:
        return VarText("The file '$1' was not found!", In_sPath);
    case FILE_ACCESS_DENIED:
        return VarText("The access is not granted to the file '$1'!", In_sPath);
    case FILE_ACCESS_FAILED:
        return VarText("The access to file '$1' failed with code '$2'!", In_sPath, number);
    case PATH_NOT_FOUND:
        return VarText("The path '$1' was not found!", In_sPath);
    case PATH_ACCESS_DENIED:
        return VarText("The access is not granted to the path '$1'!", In_sPath);
    case PATH_ACCESS_FAILED:
        return VarText("The access to path '$1' failed with code '$2'!", In_sPath, number);
    case PATH_NOT_EMPTY:
        return VarText("The path '$1' is not empty!", In_sPath);
    default:
        return VarText("An unknown failure code '$1' was given for '$2'!",
                       String(static_cast<int64_t>(In_nResult)), In_sPath);
    }
}

String File::getErrorText(ACCESS_RESULT In_nResult, const String& In_sPath)
{
    return getErrorVarText(In_nResult, In_sPath).getText();
}

String File::getPath(const String& In_sPath)
{
    // "/a/b.txt" gives "/a", "/a/b/" gives "/a/b", and "/b.txt" gives an empty string. The counter
    // stays one above the index, so the unsigned value does not wrap below zero.
    for (uint32_t i = In_sPath.size(); i > 0; --i)
    {
        if (isDirSeparator(In_sPath[i - 1]))
            return In_sPath.substr(0, i - 1);
    }
    return String();
}

String File::getRoot(const String& In_sPath)
{
    const uint32_t n = In_sPath.size();
    if (n == 0)
        return String();
    // "/usr/lib" gives "/", and "//host/share" gives "//host" without the separator that follows.
    if (isDirSeparator(In_sPath[0u]))
    {
        if (n > 1 && isDirSeparator(In_sPath[1u]))
        {
            for (uint32_t i = 2; i < n; ++i)
            {
                if (isDirSeparator(In_sPath[i]))
                    return In_sPath.substr(0, i);
            }
            return In_sPath;
        }
        return In_sPath.substr(0, 1);
    }
    // "C:/x" gives "C:/" and "C:x" gives "C:". The length test keeps index 2 inside the string.
    if (n > 1 && In_sPath[1u] == ':')
        return In_sPath.substr(0, n > 2 && isDirSeparator(In_sPath[2u]) ? 3 : 2);
    return String();
}

bool File::DiskSpaceInfo(const char* In_pDirectory, uint64_t& Out_nTotal, uint64_t& Out_nFreeForCaller)
{
    const int error =
        PosixFile::diskSpace(In_pDirectory ? In_pDirectory : "", Out_nTotal, Out_nFreeForCaller);
    if (error == 0)
        return true;
    // All bits set marks an unknown size. FreeSpace and MaxSpace ignore the false returned here,
    // so a failure reaches their callers as 2^64 - 1, which passes a test for enough room.
    Out_nTotal = ~uint64_t(0);
    Out_nFreeForCaller = ~uint64_t(0);
    LogModule::_LOG(LOG_TYPE_WARNING, "File", __LINE__, LOG_INFO, "GetDiskFreeSpaceEx failed for %s with %d.",
                    In_pDirectory ? In_pDirectory : "", error);
    // Set again because logging may have changed errno.
    errno = error;
    return false;
}

uint64_t File::FreeSpace(const char* In_pDirectory)
{
    uint64_t total = 0;
    uint64_t free = 0;
    DiskSpaceInfo(In_pDirectory, total, free);
    return free;
}

uint64_t File::MaxSpace(const char* In_pDirectory)
{
    uint64_t total = 0;
    uint64_t free = 0;
    DiskSpaceInfo(In_pDirectory, total, free);
    return total;
}

} // namespace Zor
