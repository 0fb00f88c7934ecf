/*
 * Copies log lines to standard error while a debugger is attached. Output tests the threshold
 * first and the debugger last, so filtered entries cost no detection, and debuggerAttached keeps
 * its answer between calls.
 */
#include <Zor/LogModuleDebugWindow.h>

#include "ConsoleWriter.h"
#include "DebuggerPresence.h"

#include <ctime>
#include <time.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// A debugger is looked for at most this often.
constexpr int64_t s_nRecheckMs = 500;

int64_t coarseMonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

LogModuleDebugWindow::LogModuleDebugWindow() : m_pErr(std::make_unique<ConsoleWriter>(STDERR_FILENO)) {}

LogModuleDebugWindow::~LogModuleDebugWindow()
{
    unregisterSink();
}

bool LogModuleDebugWindow::debuggerAttached()
{
    const int64_t now = coarseMonotonicMs();
    // INT64_MIN marks "never checked" and is tested first, since subtracting it would overflow.
    // After a check at 1000, calls up to 1499 reuse the answer and 1500 checks again.
    if (m_nCheckedAt == INT64_MIN || now - m_nCheckedAt >= s_nRecheckMs)
    {
        m_bAttached = DebuggerPresence::isAttached();
        m_nCheckedAt = now;
    }
    return m_bAttached;
}

void LogModuleDebugWindow::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    if (Ignore(In_nType, In_nSeverity, m_nThreshold) || !debuggerAttached())
        return;
    const size_t length = static_cast<size_t>(s_Offset + s_StrLen);
    s_pBuffer[length] = '\n';
    s_pBuffer[length + 1] = '\0';
    m_pErr->write("", 0, s_pBuffer, length + 1);
    // The terminator goes back over the newline because the buffer is shared between sinks.
    s_pBuffer[length] = '\0';
}

} // namespace Zor
