#pragma once

#include <termios.h>

namespace Zor::Vyr
{

// The crash-signal stand-in: handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE that write a text
// report (signal, code, address, thread, backtrace, memory map) with async-signal-safe calls
// only, put a terminal that the keyboard reader changed back into its old mode, and then let
// the signal take its default course, so that a core dump follows where the system allows one.
class CrashSignals
{
public:
    // Makes the owner-only report folder (0700) when missing, remembers it and the program path,
    // gives the calling thread an alternate signal stack and installs the handlers. False when
    // the folder is unusable or a handler cannot be installed (nothing stays installed then).
    static bool install(const char* In_pReportFolder, const char* In_pProgramPath);
    // Gives the signals their earlier handlers back; false when none were installed.
    static bool remove();
    // True while the handlers are installed.
    static bool installed();
    // Gives the calling thread its own alternate signal stack (for stack overflows), freed when
    // the thread ends; does nothing when the handlers are not installed or the thread has one.
    static void prepareThread();
    // Remembers a terminal's settings to restore when the process crashes.
    static void rememberTerminal(int In_nFd, const struct termios& In_Saved);
    // Forgets the terminal again (its settings were restored the normal way).
    static void forgetTerminal(int In_nFd);
    // Makes the folder with mode 0700, or checks that an existing one is a real folder of this
    // user (not a link) and sets it to 0700, through the opened folder.
    static bool prepareFolder(const char* In_pFolder);
};

} // namespace Zor::Vyr
