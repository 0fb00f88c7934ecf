#include "PlatformThread.h"

#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Zor::Vyr
{

int64_t PlatformThread::currentId()
{
    return static_cast<int64_t>(::gettid());
}

bool PlatformThread::setCurrentName(const char* In_pName)
{
    if (!In_pName)
        return false;
    // The kernel takes 15 bytes; a UTF-8 sequence cut in two would show as garbage.
    char name[16] = {};
    size_t length = std::strlen(In_pName);
    if (length > 15)
    {
        length = 15;
        while (length > 0 && (static_cast<unsigned char>(In_pName[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(name, In_pName, length);
    return ::pthread_setname_np(::pthread_self(), name) == 0;
}

void PlatformThread::currentName(char* In_pBuffer16)
{
    In_pBuffer16[0] = 0;
    // prctl is a plain system call, so this also works inside a signal handler.
    if (::prctl(PR_GET_NAME, In_pBuffer16, 0, 0, 0) != 0)
        In_pBuffer16[0] = 0;
    In_pBuffer16[15] = 0;
}

} // namespace Zor::Vyr
