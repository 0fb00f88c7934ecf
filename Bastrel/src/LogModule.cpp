/*
 * Formats log messages and writes them to stderr with a type mark and a module name in front. _LOG
 * gathers its variable arguments and passes them to _VLOG under the fixed name GLOBAL; both ask
 * WouldLog first, which compares against one process-wide threshold.
 */
#include <Zor/LogModule.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Zor
{

namespace
{
std::atomic<LogSeverity> g_severity{LOG_INFO};
std::mutex g_stderrLock;

const char* typeText(LogEntryType In_nType)
{
    static const char* const texts[] = {" X ", " I ", " W ", " E ", " A "};
    return In_nType <= LOG_TYPE_A ? texts[In_nType] : " ? ";
}
} // namespace

bool LogModule::WouldLog(int In_nType, LogSeverity In_nSeverity)
{
    // The threshold applies to these two types only; others are logged whatever their severity.
    if (In_nType != LOG_TYPE_INFO && In_nType != LOG_TYPE_A)
        return true;
    return In_nSeverity >= g_severity.load(std::memory_order_relaxed);
}

void LogModule::SetGlobalInfoSeverity(LogSeverity In_nSeverity)
{
    g_severity.store(In_nSeverity, std::memory_order_relaxed);
}

void LogModule::_LOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
                     const char* In_pFormat, ...)
{
    if (!WouldLog(In_nType, In_nSeverity))
        return;
    va_list args;
    va_start(args, In_pFormat);
    _VLOG(In_nType, In_pSourceFile, In_nLine, In_nSeverity, "GLOBAL", 6, In_pFormat, args);
    va_end(args);
}

void LogModule::_VLOG(LogEntryType In_nType, const char*, int, LogSeverity In_nSeverity, const char* In_pName,
                      unsigned int In_nNameLength, const char* In_pFormat, va_list In_Args)
{
    if (!WouldLog(In_nType, In_nSeverity))
        return;
    char message[4096];
    // Longer messages are cut to 4095 characters. Formatting is done before the lock is taken, so
    // it doesn't hold up other threads.
    vsnprintf(message, sizeof message, In_pFormat ? In_pFormat : "", In_Args);
    std::lock_guard<std::mutex> guard(g_stderrLock);
    fprintf(stderr, "%s[%.*s] %s\n", typeText(In_nType), static_cast<int>(In_nNameLength), In_pName, message);
}

} // namespace Zor
