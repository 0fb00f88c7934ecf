#pragma once

#include "WaitLimit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace ZorTest
{

// The kernel's id of the calling thread.
inline pid_t currentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// True when the thread of this process sleeps in the kernel (state S: blocked on a lock, a
// condition, a read), waiting at most In_nMilliseconds for it; false at once when the thread has
// ended. A test that needs another thread to be blocked inside a call waits for this instead of
// sleeping for a while.
inline bool waitUntilThreadSleeps(pid_t In_nThreadId, int In_nMilliseconds = s_nWaitLimitMs)
{
    const std::string path = "/proc/self/task/" + std::to_string(In_nThreadId) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
    for (;;)
    {
        std::ifstream stat(path);
        if (!stat)
            return false;
        std::stringstream text;
        text << stat.rdbuf();
        const std::string line = text.str();
        // "tid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
        const size_t end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S')
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace ZorTest
