#pragma once

#include <cstdint>

namespace Zor
{

// The calling thread's last error code (the stand-in of GetLastError and SetLastError). Only the
// library's own operations set it; logging never touches it, so a line written between the
// failure and the caller's question does not change the answer.
class LastError
{
public:
    // The calling thread's last error code; 0 until something set it.
    static uint32_t get();
    // Sets the calling thread's last error code.
    static void set(uint32_t In_nCode);
};

} // namespace Zor
