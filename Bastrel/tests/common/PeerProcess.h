#pragma once

#include "SystemPython.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Zor::Testing
{

// A peer program the test starts and ends by its own pid. Its standard input is a pipe that
// closes with this object (peers that read it end by themselves); its first output line is
// kept (peers print their port there).
class PeerProcess
{
public:
    // Starts the program; started() tells whether it runs.
    explicit PeerProcess(const std::vector<std::string>& In_Argv)
    {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const std::string& arg : In_Argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&m_nPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_nInput = in[1];
        m_nOutput = out[0];
    }

    ~PeerProcess()
    {
        if (m_nInput >= 0)
            ::close(m_nInput);
        if (m_nPid > 0)
        {
            kill(m_nPid, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(m_nPid, &status, WNOHANG) == 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    kill(m_nPid, SIGKILL);
                    waitpid(m_nPid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (m_nOutput >= 0)
            ::close(m_nOutput);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_nPid > 0; }
    pid_t pid() const { return m_nPid; }

    // The first line the peer writes (without its line end); empty when none came within the limit.
    std::string firstLine(int In_nMilliseconds = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
        while (m_sLine.find('\n') == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            pollfd entry{m_nOutput, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(m_nOutput, buffer, sizeof buffer);
            if (got <= 0)
                return std::string();
            m_sLine.append(buffer, static_cast<size_t>(got));
        }
        return m_sLine.substr(0, m_sLine.find('\n'));
    }

    // Writes to the peer's standard input; false when it was not all taken.
    bool writeInput(const std::string& In_sData)
    {
        return m_nInput >= 0 &&
               ::write(m_nInput, In_sData.data(), In_sData.size()) == static_cast<ssize_t>(In_sData.size());
    }

    // The first line the peer writes that contains the needle; empty when none came within the limit.
    std::string lineWith(const std::string& In_sNeedle, int In_nMilliseconds = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
        for (;;)
        {
            for (size_t start = 0, end; (end = m_sLine.find('\n', start)) != std::string::npos;
                 start = end + 1)
            {
                const std::string line = m_sLine.substr(start, end - start);
                if (line.find(In_sNeedle) != std::string::npos)
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            pollfd entry{m_nOutput, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(m_nOutput, buffer, sizeof buffer);
            if (got <= 0)
                return std::string();
            m_sLine.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    pid_t m_nPid = -1;
    int m_nInput = -1;
    int m_nOutput = -1;
    std::string m_sLine;
};

// The TCP peer of tests/peers/net/echo_server.py in a mode ("echo", "close", "reset", "silent",
// "trickle"), listening on the host; its port is 0 when it did not start.
class EchoPeer
{
public:
    EchoPeer(const std::string& In_sMode, const std::string& In_sArgument = std::string(),
             const std::string& In_sHost = "127.0.0.1")
        : m_Process(arguments(In_sMode, In_sArgument, In_sHost))
    {
        if (m_Process.started())
        {
            const std::string line = m_Process.firstLine();
            m_nPort = line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
        }
    }
    uint16_t port() const { return m_nPort; }

private:
    static std::vector<std::string> arguments(const std::string& In_sMode, const std::string& In_sArgument,
                                              const std::string& In_sHost)
    {
        std::vector<std::string> argv{ZorTest::systemPython(),
                                      std::string(ZOR_SOURCE_DIR) + "/tests/peers/net/echo_server.py",
                                      In_sMode};
        if (!In_sArgument.empty())
            argv.push_back(In_sArgument);
        argv.push_back("--host");
        argv.push_back(In_sHost);
        return argv;
    }

    PeerProcess m_Process;
    uint16_t m_nPort = 0;
};

} // namespace Zor::Testing
