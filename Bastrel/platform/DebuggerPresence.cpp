/*
 * Finds out whether a tracer is attached by reading the process's own status text from /proc and
 * scanning it line by line for the tracer field. A status file that cannot be opened counts as no
 * tracer.
 */
#include "DebuggerPresence.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Zor
{

long DebuggerPresence::tracerPid(const char* In_pStatus, size_t In_nLength)
{
    static const char s_Key[] = "TracerPid:";
    const size_t keyLength = sizeof s_Key - 1;
    size_t pos = 0;
    while (pos < In_nLength)
    {
        // Each field starts a line.
        if (In_nLength - pos > keyLength && memcmp(In_pStatus + pos, s_Key, keyLength) == 0)
        {
            size_t i = pos + keyLength;
            while (i < In_nLength && (In_pStatus[i] == ' ' || In_pStatus[i] == '\t'))
                ++i;
            long pid = 0;
            // Stops taking digits once the value has nine, so it cannot overflow a 32-bit long;
            // "TracerPid:", a tab and "1234" give 1234.
            while (i < In_nLength && In_pStatus[i] >= '0' && In_pStatus[i] <= '9' && pid < 100000000)
                pid = pid * 10 + (In_pStatus[i++] - '0');
            return pid;
        }
        const void* lineEnd = memchr(In_pStatus + pos, '\n', In_nLength - pos);
        if (!lineEnd)
            break;
        pos = static_cast<size_t>(static_cast<const char*>(lineEnd) - In_pStatus) + 1;
    }
    return 0;
}

bool DebuggerPresence::isAttached()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    size_t length = 0;
    for (;;)
    {
        const ssize_t got = read(fd, text + length, sizeof text - length);
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
        if (length == sizeof text)
            break;
    }
    close(fd);
    // The buffer has no terminating null, so the scan relies on the length alone.
    return tracerPid(text, length) != 0;
}

} // namespace Zor
