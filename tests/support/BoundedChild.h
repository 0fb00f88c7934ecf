#pragma once

// Runs a piece of a test in a forked child, where a call that would block for ever can be
// stopped: the child is killed once the failure bound has passed. The child is this process's
// only thread (a thread's rights may be dropped for the whole child) and ends with _exit.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ZorTest
{

struct ChildEnd
{
    bool ended = false; // false: still running after the bound (then killed), or not started
    int exitCode = -1;  // the child's exit code, -1 when it did not exit
    std::string output; // what it wrote to the descriptor it was given
    std::chrono::steady_clock::duration took{};
};

// Runs the body in a child; its result is the child's exit code, and what it writes to the
// descriptor it is given comes back as output.
inline ChildEnd runBounded(const std::function<int(int)>& In_Body, std::chrono::milliseconds In_Bound)
{
    ChildEnd end;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return end;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(channel[0]);
        ::close(channel[1]);
        return end;
    }
    if (child == 0)
    {
        ::close(channel[0]);
        ::_exit(In_Body(channel[1]));
    }
    ::close(channel[1]);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < In_Bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    end.took = std::chrono::steady_clock::now() - start;
    if (ended == 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    else
    {
        end.ended = true;
        end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::fcntl(channel[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        end.output.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    return end;
}

// Writes the text whole to the descriptor (in the child).
inline void tellParent(int In_nFd, const std::string& In_sText)
{
    for (size_t done = 0; done < In_sText.size();)
    {
        const ssize_t wrote = ::write(In_nFd, In_sText.data() + done, In_sText.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

} // namespace ZorTest
