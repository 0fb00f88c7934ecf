#pragma once

namespace Zor::Vyr
{

// How the program runs its main window and ends, after ProgramStart has checked its command line
// and data folder and the Qt application exists.
namespace MainWindowRun
{

// Limit of the orderly end after SIGTERM, SIGINT or SIGHUP, in seconds: past it the system ends
// the program (SIGALRM), as it does at a second such signal.
constexpr unsigned s_nSignalEndLimitSeconds = 10;

// Builds the main window (whose construction asks for the login), shows it and runs the event
// loop until the window closes, or until SIGTERM, SIGINT or SIGHUP comes: that one cancels every
// wait, rejects every dialog and ends the loop without the questions of a close (nobody may be
// there to answer them). The window then goes and finishProgram runs. Returns the exit code: the
// event loop's, or 128 plus the signal's number.
int runMainWindow();

// The program's end after its window: returns when the window's work has ended (it gets a
// moment), and the caller returns from main as usual. When a thread is still in a call that
// cannot be cut short (a name lookup that the resolver holds), the settings and the standard
// streams are written and the process ends at once with `result`: no destructor of the program
// may run under that thread, and the program must not wait for it.
void finishProgram(int result);

} // namespace MainWindowRun

} // namespace Zor::Vyr
