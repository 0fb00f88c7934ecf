/*
 * Runs a program to completion with temporary files as its standard input and output. The input is
 * written in full before the start and the output is read only after the exit, so neither side can
 * block on a full pipe. The flag ok carries the result from step to step, and both files are
 * removed at the end.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Zor::Testing
{

// Runs an outside tool (an oracle such as openssl) as a child process: In_Input is its standard
// input, its standard output is answered. The child gets at most In_nSeconds; a tool that cannot be
// started, fails or runs too long gives false.
inline bool runTool(const std::vector<std::string>& In_Argv, const std::string& In_Input,
                    std::string& Out_Output, int In_nSeconds = 30)
{
    // mkstemp replaces the X characters in place, so these must be writable arrays; the child
    // later opens the files by these names.
    char inName[] = "/tmp/zor_tool_in_XXXXXX";
    char outName[] = "/tmp/zor_tool_out_XXXXXX";
    const int inFd = mkstemp(inName);
    const int outFd = mkstemp(outName);
    bool ok = inFd >= 0 && outFd >= 0;
    if (ok)
        ok = write(inFd, In_Input.data(), In_Input.size()) == static_cast<ssize_t>(In_Input.size());
    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);

    pid_t pid = -1;
    if (ok)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inName, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outName, O_WRONLY | O_TRUNC, 0);
        std::vector<char*> argv;
        // The pointers borrow from In_Argv, which outlives the spawn call; the list must end with
        // a null pointer.
        for (const std::string& arg : In_Argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (ok)
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(In_nSeconds);
        pid_t done = 0;
        // With WNOHANG, waitpid answers 0 while the child still runs, so done stays 0 only when
        // the deadline ended the loop.
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (done == 0)
        {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise remain as a zombie.
            waitpid(pid, &status, 0);
            ok = false;
        }
        else
            ok = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Out_Output is replaced only after exit status 0; otherwise it keeps its old content.
    if (ok)
    {
        std::ifstream in(outName, std::ios::binary);
        Out_Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    unlink(inName);
    unlink(outName);
    return ok;
}

} // namespace Zor::Testing
