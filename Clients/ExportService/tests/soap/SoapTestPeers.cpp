/*
 * Runs the programs that the SOAP tests talk to, a Node server that plays the recording system and
 * a tinyproxy, as child processes with their files in temporary directories. ChildProcess does the
 * shared work: it starts a program with pipes on stdin and stdout and stderr in a file, exchanges
 * lines with it and ends it. The Node server reports its port in a first line on stdout and then
 * answers one line for each command, while tinyproxy is ready once its port accepts a connection.
 * Both have to be started before their ports mean anything. What the server received is read back
 * from the files in its capture directory.
 */
#include "SoapTestPeers.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so that the children inherit the test program's environment.
extern char** environ;

namespace ZorTest
{

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait without limit".
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child to end; true when it did within the time.
bool waitForExit(pid_t pid, int timeoutMs, int* status)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        pid_t done = ::waitpid(pid, status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as ended; the status
        // then keeps the caller's value.
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        // The deadline is checked after waitpid, so even a timeout of 0 notices a child that has
        // already ended.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zor-soap-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // terminating null. If it fails, m_path stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()))
        m_path = buffer.data();
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failed removal without an exception, which must not
    // leave a destructor.
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
}

ChildProcess::~ChildProcess()
{
    stop();
}

// Looks up argv[0] on the PATH, so argv must not be empty. On success the parent's pipe ends are
// in m_in and m_out; stderr goes to a file, so nobody has to drain it while the child runs.
bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& stderrFile, std::string& error)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the children. A child holding a copy of the
    // write end of its own stdin would never see end of file there.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 do not carry the close-on-exec flag, so stdin and stdout survive
    // the exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The error number is the return value and is not taken from errno, hence strerror(result)
    // below.
    int result = ::posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    // The parent then closes the child's ends. If it kept out[1] open, reading from out[0] would
    // never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (result != 0)
    {
        ::close(in[1]);
        ::close(out[0]);
        m_pid = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    m_in = in[1];
    m_out = out[0];
    return true;
}

// Lines are served from m_buffer first, since one read can bring several: after "a\nb" the call
// returns "a" and "b" stays for the next one. The result is false on a timeout, an error and end
// of file alike; a line without its newline stays in the buffer.
bool ChildProcess::readLine(std::string& line, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos)
        {
            line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return true;
        }
        if (m_out < 0)
            return false;
        pollfd pfd{m_out, POLLIN, 0};
        // The time left is worked out anew in each round, so a child that sends a few bytes at a
        // time cannot stretch the total wait.
        int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[4096];
        ssize_t got = ::read(m_out, chunk, sizeof chunk);
        if (got <= 0)
        {
            ::close(m_out);
            // The -1 keeps later calls to what is buffered and keeps stop() from closing the
            // descriptor twice.
            m_out = -1;
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

bool ChildProcess::writeLine(const std::string& line)
{
    if (m_in < 0)
        return false;
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size())
    {
        // A pipe may take only part of the text, so the loop goes on from the first unwritten
        // byte.
        ssize_t written = ::write(m_in, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// The status is the raw value from waitpid, to be taken apart with WIFEXITED and its relatives.
// Without a child the result is true and the status is left alone.
bool ChildProcess::wait(int timeoutMs, int& status)
{
    if (m_pid <= 0)
        return true;
    if (!waitForExit(m_pid, timeoutMs, &status))
        return false;
    // The process id may be reused once the child has been reaped, so it is forgotten here and
    // stop() cannot signal a stranger.
    m_pid = -1;
    return true;
}

// Closes stdin, asks with SIGTERM and uses SIGKILL only after the timeout, which makes the result
// false. Every field is reset, so a second call does nothing and returns true.
bool ChildProcess::stop(int timeoutMs)
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
    bool clean = true;
    if (m_pid > 0)
    {
        int status = 0;
        ::kill(m_pid, SIGTERM);
        if (!waitForExit(m_pid, timeoutMs, &status))
        {
            clean = false;
            ::kill(m_pid, SIGKILL);
            waitForExit(m_pid, timeoutMs, &status);
        }
        m_pid = -1;
    }
    // The read end is closed last, so a child that still writes while it shuts down does not hit a
    // broken pipe.
    if (m_out >= 0)
        ::close(m_out);
    m_out = -1;
    return clean;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which one. The
// result is 0 if either call fails.
int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool portAccepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns the exit code, or -1 if the program did not start, ran out of time or was ended by a
// signal. The output holds stdout first and stderr after it, not interleaved.
int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs)
{
    TempDir dir;
    fs::path errors = dir.path() / "stderr";
    ChildProcess child;
    std::string error;
    if (!child.start(argv, errors, error))
    {
        output = error;
        return -1;
    }
    // The child's stdin stays open until it ends; read its output until end of file.
    std::string line;
    output.clear();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (child.readLine(line, remainingMs(deadline)))
        output += line + "\n";
    int status = 0;
    // End of file on stdout can come shortly before the exit itself, so 100 ms are added even when
    // no time is left.
    bool ended = child.wait(remainingMs(deadline) + 100, status);
    if (!ended)
    {
        child.stop(1000);
        output += readFile(errors) + "\n(timed out)";
        return -1;
    }
    output += readFile(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FakeRecordingSystem::FakeRecordingSystem() = default;

// Stopping in the destructor body ends the server before the members go, and with them the
// directory it works in.
FakeRecordingSystem::~FakeRecordingSystem()
{
    stop();
}

bool FakeRecordingSystem::start(const std::string& scenarioJson, std::string& error)
{
    const fs::path source = fs::path(ZOR_SOURCE_DIR) / "tests/peers";
    const fs::path wsdl = fs::path(ZOR_BINARY_DIR) / "Clients/Shared/soap/ZorWebService.wsdl";
    if (!fs::exists(source / "node_modules/soap"))
    {
        error =
            "the npm packages of tests/peers are missing: run scripts/bootstrap.sh (npm ci in tests/peers)";
        return false;
    }
    if (!fs::exists(wsdl))
    {
        error = "the generated WSDL is missing: " + wsdl.string();
        return false;
    }
    fs::create_directories(m_dir.path() / "captures");
    // The temporary stream is closed at the end of this statement, so the scenario is complete on
    // disk before the server starts.
    std::ofstream(m_dir.path() / "scenario.json") << scenarioJson;
    if (!m_process.start({"node", (source / "recording-system/server.js").string(), "--wsdl", wsdl.string(),
                          "--tls-dir", (m_dir.path() / "tls").string(), "--capture-dir",
                          (m_dir.path() / "captures").string(), "--scenario",
                          (m_dir.path() / "scenario.json").string(), "--exit-on-stdin-close"},
                         m_dir.path() / "stderr.txt", error))
        return false;
    std::string line;
    // The first line on stdout is a JSON object with the port, such as {"port":40123}.
    if (!m_process.readLine(line, 60000))
    {
        error = "the fake recording system did not start: " + stderrText();
        return false;
    }
    QJsonObject ready = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    m_port = ready.value(QStringLiteral("port")).toInt();
    // Text that is no JSON, a missing port and a port that is no number all arrive here as 0.
    if (m_port <= 0)
    {
        error = "unexpected ready line: " + line;
        return false;
    }
    return true;
}

// Commands and answers are one line each, so the JSON must be compact; the indented form contains
// newlines. Waiting for the answer means that requests sent after this call come after the
// server's confirmation.
bool FakeRecordingSystem::setScenario(const std::string& scenarioJson)
{
    QJsonObject command;
    command.insert(QStringLiteral("scenario"),
                   QJsonDocument::fromJson(QByteArray::fromStdString(scenarioJson)).object());
    if (!m_process.writeLine(QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString()))
        return false;
    std::string line;
    return m_process.readLine(line, 30000) && line.find("\"ok\":true") != std::string::npos;
}

bool FakeRecordingSystem::closeConnections()
{
    if (!m_process.writeLine("{\"closeConnections\":true}"))
        return false;
    std::string line;
    return m_process.readLine(line, 30000) && line.find("\"ok\":true") != std::string::npos;
}

// The list is rebuilt from the files at each call, with one entry for each .json file.
std::vector<CapturedRequest> FakeRecordingSystem::requests() const
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dir.path() / "captures"))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    // A directory is read in no particular order. Sorting compares names as text, so the part
    // before the dash decides the order of the requests.
    std::sort(files.begin(), files.end());
    std::vector<CapturedRequest> result;
    for (const fs::path& file : files)
    {
        CapturedRequest request;
        std::string stem = file.stem().string();
        // A stem such as "0003-login" gives "login". Without a dash, find returns npos, npos + 1
        // is 0, and the whole stem is taken.
        request.operation = stem.substr(stem.find('-') + 1);
        QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file))).object();
        QJsonObject headers = meta.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers[it.key().toStdString()] = it.value().toString().toStdString();
        request.url = meta.value(QStringLiteral("url")).toString().toStdString();
        request.connection = meta.value(QStringLiteral("connection")).toInt();
        // Both paths are set whether or not the files exist; without a body file the body stays
        // empty.
        request.bodyFile = file.parent_path() / (stem + ".xml");
        request.responseFile = file.parent_path() / (stem + ".response.xml");
        if (fs::exists(request.bodyFile))
            request.body = readFile(request.bodyFile);
        result.push_back(request);
    }
    return result;
}

// Later matches overwrite earlier ones. If there is none, the result is a default request with an
// empty operation.
CapturedRequest FakeRecordingSystem::lastRequest(const std::string& operation) const
{
    CapturedRequest found;
    for (const CapturedRequest& request : requests())
        if (request.operation == operation)
            found = request;
    return found;
}

void FakeRecordingSystem::clearRequests()
{
    for (const auto& entry : fs::directory_iterator(m_dir.path() / "captures"))
        fs::remove(entry.path());
}

void FakeRecordingSystem::stop()
{
    m_process.stop();
}

std::string FakeRecordingSystem::stderrText() const
{
    return readFile(m_dir.path() / "stderr.txt");
}

Tinyproxy::~Tinyproxy()
{
    m_process.stop();
}

bool Tinyproxy::start(const std::string& user, const std::string& password, std::string& error)
{
    m_port = freeLoopbackPort();
    std::ofstream config(m_dir.path() / "tinyproxy.conf");
    config << "Port " << m_port << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 60\n"
           << "MaxClients 20\n"
           << "Allow 127.0.0.1\n"
           << "LogLevel Connect\n"
           << "LogFile \"" << (m_dir.path() / "tinyproxy.log").string() << "\"\n";
    if (::geteuid() == 0)
    {
        // Run as root it would change to "nobody", who may not write our log.
        config << "User root\nGroup root\n";
    }
    // An empty user leaves out BasicAuth, and the proxy then asks for no login.
    if (!user.empty())
        config << "BasicAuth " << user << " " << password << "\n";
    // Closing writes out the buffered text before tinyproxy reads the file.
    config.close();
    // With -d tinyproxy stays in the foreground, so the process started here is the one that
    // stop() signals.
    if (!m_process.start({"tinyproxy", "-d", "-c", (m_dir.path() / "tinyproxy.conf").string()},
                         m_dir.path() / "stderr.txt", error))
        return false;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    // No ready line is read from tinyproxy, so the port is tried every 20 ms for up to 30 seconds.
    while (!portAccepts(m_port))
    {
        if (Clock::now() > deadline)
        {
            error = "tinyproxy did not listen: " + readFile(m_dir.path() / "stderr.txt") + logText();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Tinyproxy::logText() const
{
    return readFile(m_dir.path() / "tinyproxy.log");
}

// Builds an id in the form of a version 4 UUID from the SHA-1 of "seed/index/", for example "1/0/"
// for seed 1 and index 0. The same pair gives the same id every time.
std::string fakeConversationId(int index, int seed)
{
    const std::string hex =
        QCryptographicHash::hash(QByteArray::number(seed) + '/' + QByteArray::number(index) + '/',
                                 QCryptographicHash::Sha1)
            .toHex()
            .toStdString();
    // Keeps the low two bits and sets the top one, so the digit is 8, 9, a or b, as the UUID
    // variant requires: e is 14, 14 & 3 is 2, and 2 | 8 is 10, written as a.
    const int variant = (std::stoi(hex.substr(16, 1), nullptr, 16) & 0x3) | 0x8;
    // Hex digits 12 and 16 are skipped, because the version 4 and the variant stand in their
    // places. Of the 40 digits, those from 32 on are not used.
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + '-' +
           "0123456789abcdef"[variant] + hex.substr(17, 3) + '-' + hex.substr(20, 12);
}

} // namespace ZorTest
