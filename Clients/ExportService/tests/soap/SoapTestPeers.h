#pragma once

#include "SystemPython.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ZorTest
{

// A temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A child program with a pipe to its standard input and one from its standard output; its
// standard error goes to a file. Stopped (stdin closed, SIGTERM, then SIGKILL) by stop() or the
// destructor, always within a few seconds.
class ChildProcess
{
public:
    ~ChildProcess();
    // Starts argv[0] (found on PATH). False with `error` set when it could not start.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile,
               std::string& error);
    // Reads one line of its output; false when none came within the time.
    bool readLine(std::string& line, int timeoutMs);
    // Writes one line to its input.
    bool writeLine(const std::string& line);
    // Waits for it to end by itself; true (and `status` set) when it did within the time.
    bool wait(int timeoutMs, int& status);
    // Ends it; true when it ended by itself after stdin closed or SIGTERM.
    bool stop(int timeoutMs = 5000);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// One request the fake recording system received: operation, HTTP headers (lower-case names),
// body, and the file that holds the body.
struct CapturedRequest
{
    std::string operation;
    std::map<std::string, std::string> headers;
    std::string body;
    std::filesystem::path bodyFile;
    std::filesystem::path responseFile;
    // The request's path and query.
    std::string url;
    // The number of the TLS connection it came on (1 for the fake's first connection).
    int connection = 0;
};

// The fake recording system of tests/peers/recording-system on a free loopback port, with a
// certificate made for this run.
class FakeRecordingSystem
{
public:
    FakeRecordingSystem();
    ~FakeRecordingSystem();

    // Starts it with the scenario (a JSON object); false with `error` set when it did not start.
    bool start(const std::string& scenarioJson, std::string& error);
    // Replaces the scenario.
    bool setScenario(const std::string& scenarioJson);
    // Every request received so far, in order (package downloads have the operation "download").
    std::vector<CapturedRequest> requests() const;
    // The last request of the operation; empty operation when there is none.
    CapturedRequest lastRequest(const std::string& operation) const;
    // Closes every open client connection at the fake's side.
    bool closeConnections();
    // Forgets the requests received so far.
    void clearRequests();
    void stop();

    int port() const { return m_port; }
    std::string caFile() const { return (m_dir.path() / "tls" / "ca.pem").string(); }
    const std::filesystem::path& folder() const { return m_dir.path(); }
    std::string stderrText() const;

private:
    TempDir m_dir;
    ChildProcess m_process;
    int m_port = 0;
};

// tinyproxy on a free loopback port with a private configuration, optionally with a login.
class Tinyproxy
{
public:
    ~Tinyproxy();
    bool start(const std::string& user, const std::string& password, std::string& error);
    int port() const { return m_port; }
    // What tinyproxy logged.
    std::string logText() const;

private:
    TempDir m_dir;
    ChildProcess m_process;
    int m_port = 0;
};

// A loopback TCP port that nothing listens on at the moment of the call.
int freeLoopbackPort();
// True when a TCP connection to the loopback port succeeds.
bool portAccepts(int port);
// Reads a whole file.
std::string readFile(const std::filesystem::path& file);
// Runs a program (found on PATH) with the arguments, no shell; returns its exit status and puts
// its standard output (and error) into `output`.
int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 60000);
// The id the fake recording system gives its conversation `index` of seed `seed`: a SHA-1 of
// "seed/index/" laid out as a version 4 UUID.
std::string fakeConversationId(int index, int seed = 1);

} // namespace ZorTest
