#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace Zor::Vyr
{

// Writes every byte, going on after a signal; false (with errno) when the file takes no more.
// Safe in a signal handler.
inline bool writeAll(int In_nFd, const char* In_pData, size_t In_nSize)
{
    while (In_nSize > 0)
    {
        const ssize_t written = ::write(In_nFd, In_pData, In_nSize);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        In_pData += written;
        In_nSize -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace Zor::Vyr
