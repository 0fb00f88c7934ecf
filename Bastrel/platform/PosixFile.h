#pragma once

#include <cstdint>
#include <string>

namespace Zor
{

// Stands in for the Windows file calls of the library: paths accept both '\' and '/' as
// separators and are handed to the system with '/'; every function answers with 0 or the
// errno of the failed call and never throws.
class PosixFile
{
public:
    // Open-mode bits as the library passes them (the C runtime's values).
    static constexpr int ModeRead = 1;
    static constexpr int ModeWrite = 2;
    static constexpr int ModeTruncate = 0x10;
    // Read the name as it is, never through a link (a writer never follows one).
    static constexpr int ModeNoFollow = 0x100;

    // Share flags (the C runtime's values).
    static constexpr int ShareDenyReadWrite = 0x10;
    static constexpr int ShareDenyWrite = 0x20;
    static constexpr int ShareDenyRead = 0x30;
    static constexpr int ShareDenyNone = 0x40;

    // The path with every '\' turned into '/'.
    static std::string nativePath(const char* In_pPath);

    // Opens a file for the open-mode bits; answers the descriptor, or -1 with the errno in
    // Out_nError (EWOULDBLOCK when another holder's share lock refuses this open). Only a regular
    // file is opened, and a FIFO never blocks the open; a writer opens the name itself, never
    // through a link (see SharedFolder::openFile for the refusals).
    static int openShared(const char* In_pPath, int In_nMode, int In_nShareFlag, int& Out_nError);
    // Forces the written data of a descriptor to disk; 0 or the errno.
    static int commit(int In_nFd);
    // Closes a descriptor; 0 or the errno.
    static int close(int In_nFd);

    // The access test: bit 1 read, bit 2 write, 0 existence only; 0 or the errno.
    static int access(const char* In_pPath, int In_nMode);
    // Creates one directory; 0 or the errno.
    static int makeDirectory(const char* In_pPath);
    // Removes a file (not a directory); 0 or the errno.
    static int removeFile(const char* In_pPath);
    // Removes an empty directory; 0 or the errno.
    static int removeDirectory(const char* In_pPath);
    // Total and caller-available bytes of the volume that holds the directory; 0 or the errno.
    static int diskSpace(const char* In_pDirectory, uint64_t& Out_nTotal, uint64_t& Out_nFree);
    // The absolute form of a path, with "." and ".." folded away (no links resolved); false
    // when the working directory cannot be had or the result is longer than PATH_MAX.
    static bool absolutePath(const char* In_pPath, std::string& Out_sPath);
};

} // namespace Zor
