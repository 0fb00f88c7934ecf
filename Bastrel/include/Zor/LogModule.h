#pragma once

#include <Zor/LogTypes.h>

#include <cstdarg>

namespace Zor
{

// Process-wide logging front end. This first version writes one line per entry to stderr;
// the full front end with its sinks replaces the body, keeping these entry points.
class LogModule
{
public:
    // Logs one entry under the logger name "GLOBAL".
    static void _LOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
                     const char* In_pFormat, ...) __attribute__((format(printf, 5, 6)));

    // Logs one entry under the given logger name.
    static void _VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
                      const char* In_pName, unsigned int In_nNameLength, const char* In_pFormat, va_list In_Args)
        __attribute__((format(printf, 7, 0)));

    // True when an entry of this type and severity passes the global threshold.
    static bool WouldLog(int In_nType, LogSeverity In_nSeverity);

    // Global threshold for information entries.
    static void SetGlobalInfoSeverity(LogSeverity In_nSeverity);
};

} // namespace Zor
