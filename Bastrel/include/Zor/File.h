#pragma once

#include <Zor/IOByteStream.h>
#include <Zor/ShareStream.h>
#include <Zor/String.h>
#include <Zor/VarText.h>

#include <cstdint>

namespace Zor
{

// A byte stream over a file opened with a share mode, and the library's static file functions:
// access checks, path creation, removal, path splitting and disk space. Paths take '\' and '/'
// as separators.
class File : public IOByteStream
{
public:
    // Results of the static functions.
    enum ACCESS_RESULT
    {
        ACCESS_OK = 0,
        FILE_NOT_FOUND = 1,
        FILE_ACCESS_DENIED = 2,
        FILE_ACCESS_FAILED = 3,
        PATH_NOT_FOUND = 4,
        PATH_ACCESS_DENIED = 5,
        PATH_ACCESS_FAILED = 6,
        PATH_NOT_EMPTY = 7
    };

    // The type object ("File", based on "IOByteStream").
    static TypeClass s_TypeClass;

    // A closed file.
    File();
    // Opens at once; see open.
    File(const char* In_pName, int In_nOpenMode, int In_nShareMode, int In_nProtection);
    // Closes the file.
    ~File() override;

    // Type "File".
    const TypeClass& getType() const override;

    // Opens the file (open-mode bits: read 1, write 2, truncate 0x10; share flags as ShareStream).
    bool open(const char* In_pName, int In_nOpenMode, int In_nShareMode, int In_nProtection);
    // Whether the file is open.
    bool isOpen() const;
    // Closes the file; true.
    bool close() override;
    // Closes the file; true.
    bool clear() override;
    // Writes out what is buffered; true.
    bool flush() override;
    // Bytes left to read; Failed while closed.
    unsigned long dataAvailable(int In_nMode) override;
    // Reads; Failed (with a warning) while closed.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    // Writes; Failed (with a warning) while closed.
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;

    // Access test: bit 1 read, bit 2 write, 0 existence.
    static ACCESS_RESULT access(const String& In_sPath, int In_nMode);
    // Access test; on failure Out_sFailing names the file or directory the result is about.
    static ACCESS_RESULT access(const String& In_sPath, int In_nMode, String& Out_sFailing);
    // Access test of the directory that holds the path (the topmost missing piece on failure).
    static ACCESS_RESULT accessPath(const String& In_sPath, int In_nMode, String& Out_sFailing);
    // Creates every missing directory of the path, one level at a time from the top.
    static ACCESS_RESULT assertPath(const String& In_sPath, String& Out_sFailing, int In_nUnused = 0);
    // Creates the single directory of the path.
    static ACCESS_RESULT makePath(const String& In_sPath, String& Out_sFailing, int In_nUnused = 0);
    // Removes a file or an empty directory.
    static ACCESS_RESULT remove(const String& In_sPath);
    // Removes a file or an empty directory; Out_sFailing names what the result is about.
    static ACCESS_RESULT remove(const String& In_sPath, String& Out_sFailing);
    // The text of a result for a path.
    static String getErrorText(ACCESS_RESULT In_nResult, const String& In_sPath);
    // The text of a result for a path with its parameters.
    static VarText getErrorVarText(ACCESS_RESULT In_nResult, const String& In_sPath);
    // The text before the last separator, empty when there is none.
    static String getPath(const String& In_sPath);
    // The root of a path: a network host, a drive, or the leading separator.
    static String getRoot(const String& In_sPath);
    // True for '\' and '/'.
    static bool isDirSeparator(char In_c) { return In_c == '\\' || In_c == '/'; }

    // Total and caller-available bytes of the volume; false (both all ones) when it failed.
    static bool DiskSpaceInfo(const char* In_pDirectory, uint64_t& Out_nTotal, uint64_t& Out_nFreeForCaller);
    // Bytes free for the caller, all ones on failure.
    static uint64_t FreeSpace(const char* In_pDirectory);
    // Total bytes of the volume, all ones on failure.
    static uint64_t MaxSpace(const char* In_pDirectory);

private:
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    ShareStream m_stream;
};

} // namespace Zor
