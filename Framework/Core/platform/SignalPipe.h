#pragma once

#include <vector>

namespace Zor::Vyr
{

// Turns asynchronous POSIX signals into bytes on a pipe that the main thread reads. The
// handlers only write the signal number to the pipe (async-signal-safe); everything else,
// logging included, happens in the thread that drains the pipe.
class SignalPipe
{
public:
    // Creates the pipe and installs a handler for each signal; false when the pipe cannot be
    // made. Signals installed before by this class get their earlier disposition back first.
    static bool install(const std::vector<int>& In_Signals);
    // Gives every signal installed here its earlier disposition back and closes the pipe.
    static void restore();
    // The read end of the pipe (non-blocking), -1 when not installed.
    static int readDescriptor();
    // Reads every signal number waiting in the pipe, in arrival order.
    static std::vector<int> takePending();
    // Sets SIGPIPE to be ignored, so a broken socket or pipe reports EPIPE instead of killing.
    static void ignoreBrokenPipe();
};

} // namespace Zor::Vyr
