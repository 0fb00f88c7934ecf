#pragma once

namespace Zor::Platform
{

// File moves that must never replace an existing file.
class FileRename
{
public:
    // Moves In_pFrom to In_pTo unless In_pTo exists; 0, EEXIST when it does, or the errno.
    static int renameNoReplace(const char* In_pFrom, const char* In_pTo);
};

} // namespace Zor::Platform
