#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>

#include <exception>

namespace Zor::Vyr
{

// Installs the crash handler once: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) in any thread then
// leaves a text crash report (mode 0600) in the owner-only folder crashReportFolder() before the
// signal takes its default course (a core dump where the system allows one). True when installed.
ZOR_CORE_EXPORT bool installCrashHandler();

// Removes the crash handler; false when none was installed.
ZOR_CORE_EXPORT bool removeCrashHandler();

// Gives the calling thread the alternate signal stack on which the crash handler reports a stack
// overflow; the framework's own threads do this when they start.
ZOR_CORE_EXPORT void prepareThreadForCrashHandler();

// Sets the folder under which crash reports are kept (empty: the application's log folder, or the
// current folder when there is none); takes effect at the next installCrashHandler.
ZOR_CORE_EXPORT void setCrashReportBaseFolder(const QString& folder);

// The folder that receives crash reports: "CrashDumps" inside the base folder.
ZOR_CORE_EXPORT QString crashReportFolder();

// Writes "<program>.Crash.<local time>.log" (mode 0600) in the current folder, naming the
// program, the time, the process id and the exception. Neither throws nor rethrows.
ZOR_CORE_EXPORT void logUncaughtExceptionBeforeCrash(std::exception_ptr exception);

} // namespace Zor::Vyr
