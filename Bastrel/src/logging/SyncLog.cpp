/*
 * Sends entries to LogModule under the name GLOBAL, unless the calling thread has marked itself
 * quiet; the flag is per thread, so other threads go on logging.
 */
#include "logging/SyncLog.h"

#include <Zor/LogModule.h>

#include <cstdarg>

namespace Zor::SyncLog
{

namespace
{
thread_local bool t_bQuiet = false;
} // namespace

void setQuietThread(bool In_bQuiet)
{
    t_bQuiet = In_bQuiet;
}

bool isQuietThread()
{
    return t_bQuiet;
}

void global(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
            const char* In_pFormat, ...)
{
    if (t_bQuiet)
        return;
    va_list args;
    va_start(args, In_pFormat);
    // The 6 is the length of "GLOBAL".
    LogModule::_VLOG(In_nType, In_pSourceFile, In_nLine, In_nSeverity, "GLOBAL", 6, In_pFormat, args);
    va_end(args);
}

} // namespace Zor::SyncLog
