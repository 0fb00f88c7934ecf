#pragma once

#include <Zor/LogTypes.h>

namespace Zor::SyncLog
{
#pragma GCC visibility push(hidden)

// Marks the calling thread quiet: the threads of the log writer and packer write no entries, so
// they never wait for the logging lock of the file they serve.
void setQuietThread(bool In_bQuiet);
// True when the calling thread is quiet.
bool isQuietThread();
// Logs through the front end's global entry unless the calling thread is quiet.
void global(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
            const char* In_pFormat, ...) __attribute__((format(printf, 5, 6)));

#pragma GCC visibility pop
} // namespace Zor::SyncLog
