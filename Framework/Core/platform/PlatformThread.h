#pragma once

#include <cstdint>

namespace Zor::Vyr
{

// Thread identity of the operating system: the kernel thread id and the thread's short name.
class PlatformThread
{
public:
    // The kernel id of the calling thread (what /proc/self/task lists).
    static int64_t currentId();
    // Names the calling thread; the kernel keeps at most 15 bytes, cut at a character boundary.
    static bool setCurrentName(const char* In_pName);
    // Copies the calling thread's name (at most 15 bytes and a zero) into the buffer of 16 bytes.
    static void currentName(char* In_pBuffer16);
};

} // namespace Zor::Vyr
