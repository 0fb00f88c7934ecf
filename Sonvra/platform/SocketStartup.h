#pragma once

namespace Zor
{

// Stands in for the WinSock start-up: POSIX sockets need none, so starting only records that
// it happened, once per process.
class SocketStartup
{
public:
    // Records the start-up when it has not happened yet; true once started.
    static bool start();
    // True after the first start().
    static bool isStarted();
    // Start-ups actually performed (0 or 1).
    static unsigned startCount();
};

} // namespace Zor
