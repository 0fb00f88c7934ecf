#pragma once

#include <cstddef>

namespace Zor
{

// Whether a debugger (any ptrace tracer) is attached to this process: the stand-in of
// IsDebuggerPresent, read from "TracerPid" in /proc/self/status.
class DebuggerPresence
{
public:
    // True when /proc/self/status names a tracer.
    static bool isAttached();

    // The tracer's pid in a /proc/<pid>/status text; 0 when there is none or the field is missing.
    static long tracerPid(const char* In_pStatus, size_t In_nLength);
};

} // namespace Zor
