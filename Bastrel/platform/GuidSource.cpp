#include "GuidSource.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace Zor
{

bool GuidSource::create(unsigned char* Out_pBytes)
{
    size_t filled = 0;
    while (filled < 16)
    {
        ssize_t got = getrandom(Out_pBytes + filled, 16 - filled, 0);
        if (got < 0)
        {
            // A signal before the pool was ready interrupts the call; anything else is final.
            if (errno == EINTR)
                continue;
            std::memset(Out_pBytes, 0, 16);
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    Out_pBytes[6] = static_cast<unsigned char>((Out_pBytes[6] & 0x0F) | 0x40);
    Out_pBytes[8] = static_cast<unsigned char>((Out_pBytes[8] & 0x3F) | 0x80);
    return true;
}

} // namespace Zor
