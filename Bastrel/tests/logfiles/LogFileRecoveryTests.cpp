#include <Zor/LogFile.h>
#include <Zor/LogModule.h>

#include "LogFileTestHelpers.h"
#include "SyslogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Zor
{
namespace
{

using Testing::exists;
using Testing::listNames;
using Testing::readFile;
using Testing::writeFile;

// ---------------------------------------------------------------------------------------------
// A log folder whose file system fills up and frees again, played by a file size limit in a
// child process (no root needed). The child logs through the front end with the file and the
// event-log sinks; the parent checks the file, standard error and the syslog datagrams.

const char* const ModeVariable = "ZOR_TEST_DISKFULL_MODE";
const char* const DirVariable = "ZOR_TEST_DISKFULL_DIR";
constexpr int LinesBefore = 20;
constexpr int LinesDuring = 30;
constexpr int LinesAfter = 30;

off_t fileSize(const std::string& In_sPath)
{
    struct stat info;
    return stat(In_sPath.c_str(), &info) == 0 ? info.st_size : -1;
}

// The child's part, in the test program started again (see s_nChildRun).
int runDiskFullChild(const std::string& In_sMode, const std::string& In_sDir)
{
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 10;
    const rlim_t unlimited = limit.rlim_max;
    SyslogWriter::setSocketPath((In_sDir + "/syslog").c_str());
    const bool backoff = In_sMode == "backoff";
    if (!backoff)
        LogFile::s_nReopenBackoffMs = 0;
    LogModule::Start(LogModule::SINK_FILE | LogModule::SINK_EVENT, (In_sDir + "/app").c_str(), "ZorDiskFull",
                     "disk full");
    LogModule::LogFileSize(1 << 20, false);
    // Only errors reach the event log (a burst of datagrams would overflow the peer's queue).
    LogModule::SetInfoSeverity(LogModule::SINK_EVENT, LOG_ALWAYS);
    // No slow-output warnings on a loaded machine: every line lost is one of this test's.
    LogModule::setLogWarning(1 << 30);
    if (In_sMode != "ring")
    {
        LogModule::LogFileHistoryPath((In_sDir + "/history").c_str());
        LogModule::LogFileMode(1);
    }
    if (In_sMode == "async")
        LogModule::LogFileEnableAsyncWriting(1 << 20, 1024);
    // Until the asynchronous writer has written (or failed to write) everything queued.
    auto drain = [] { LogModule::LogFilePrepareStop(); };

    for (int i = 0; i < LinesBefore; ++i)
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "before %d", i);
    drain();
    const off_t size = fileSize(In_sDir + "/app.log");
    if (size <= 0)
        return 11;
    // The file may grow by a few bytes only: the next line is cut within its time stamp.
    limit.rlim_cur = static_cast<rlim_t>(size) + 10;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 12;
    for (int i = 0; i < LinesDuring; ++i)
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "during %d", i);
    drain();
    limit.rlim_cur = unlimited;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 13;
    if (!backoff)
    {
        for (int i = 0; i < LinesAfter; ++i)
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "after %d", i);
    }
    else
    {
        // Lines keep coming; once the back-off is over they reach the file again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int i = 0;
        while (readFile(In_sDir + "/app.log").find("lines lost") == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return 14;
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "after %d", i++);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int j = 0; j < LinesAfter; ++j)
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "after %d", i++);
    }
    drain();
    LogModule::Stop(-1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The dropped-line counter against the lines that really are missing from the file. The disk
// fills while the stream's buffer holds lines (no drain in between), so a whole buffer of lines
// is lost with the write that fails.

const char* const CountModeVariable = "ZOR_TEST_DROPCOUNT_MODE";
constexpr int CountLines = 5000;
constexpr int CountFullAt = 2000;
constexpr int CountFreeAt = 3000; // the fewest lines given before the disk has room again
constexpr int CountRoom = 30000;  // bytes the file may still grow when the disk fills

// Queued lines the writer thread has taken (the seam runs before each write).
std::atomic<uint64_t> s_nDropCountTaken{0};

std::string countLine(int In_nIndex)
{
    char text[32];
    snprintf(text, sizeof text, "line %06d ", In_nIndex);
    return text + std::string(In_nIndex % 97 + 20, 'x');
}

int runDropCountChild(const std::string& In_sMode, const std::string& In_sDir)
{
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 10;
    const rlim_t unlimited = limit.rlim_max;
    LogFile::s_nReopenBackoffMs = 0;
    LogFile::s_nQueueWaitMs = 60000;
    const bool async = In_sMode.find("async") != std::string::npos;
    LogFile::s_pBeforeQueuedWrite = [] { ++s_nDropCountTaken; };
    uint64_t dropped = 0;
    {
        LogFile file;
        file.setFileName((In_sDir + "/app").c_str());
        file.setMaxFileSize(1 << 30);
        if (In_sMode.find("ring") == std::string::npos)
        {
            file.setLoggingMode(1);
            file.stopPacking();
        }
        if (async)
            file.setAsyncWriting(1 << 22, 1024);
        // Lines wait in the stream's buffer until it is full.
        file.flushing(In_sMode.find("flush") != std::string::npos);
        if (!file.open())
            return 11;
        int next = 0;
        const auto give = [&]
        {
            const std::string line = countLine(next++);
            file.out(line.c_str(), static_cast<uint32_t>(line.size()));
        };
        // The writer has taken every line given so far, however long a loaded machine keeps it
        // waiting: a stop then only finishes the line in hand, well within its own limit.
        const auto writerCaughtUp = [&]
        { return !async || s_nDropCountTaken.load() >= static_cast<uint64_t>(next); };
        const auto waitForWriter = [&](const char* In_pWhen)
        {
            if (Testing::waitUntil(writerCaughtUp))
                return true;
            fprintf(stderr, "%s: the writer took %llu of %d lines\n", In_pWhen,
                    static_cast<unsigned long long>(s_nDropCountTaken.load()), next);
            return false;
        };
        while (next < CountFullAt)
            give();
        if (!waitForWriter("before the disk filled"))
            return 14;
        // The writer writes what it holds first (and starts again with the next line); the limit
        // is then taken from what is on disk, not what a buffer holds.
        file.stopAsyncThread();
        limit.rlim_cur = static_cast<rlim_t>(fileSize(In_sDir + "/app.log") + CountRoom);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 12;
        while (next < CountFreeAt)
            give();
        // The disk gets room again once a write has failed, not after a number of lines: when the
        // writer thread runs is up to the machine.
        if (!Testing::waitUntil([&] { return file.getDroppedLines() > 0 && writerCaughtUp(); }))
        {
            fprintf(stderr, "full disk: %llu lines dropped, the writer took %llu of %d lines\n",
                    static_cast<unsigned long long>(file.getDroppedLines()),
                    static_cast<unsigned long long>(s_nDropCountTaken.load()), next);
            return 14;
        }
        file.stopAsyncThread();
        limit.rlim_cur = unlimited;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 12;
        while (next < CountLines)
            give();
        if (!waitForWriter("at the end"))
            return 14;
        file.close();
        dropped = file.getDroppedLines();
    }
    FILE* out = fopen((In_sDir + "/dropped").c_str(), "w");
    if (!out)
        return 13;
    fprintf(out, "%llu\n", static_cast<unsigned long long>(dropped));
    fclose(out);
    return 0;
}

// Started again with the variables set, the test program is the child and nothing else.
[[maybe_unused]] const int s_nChildRun = []
{
    const char* mode = getenv(ModeVariable);
    const char* countMode = getenv(CountModeVariable);
    const char* dir = getenv(DirVariable);
    if (mode && dir)
        _exit(runDiskFullChild(mode, dir));
    if (countMode && dir)
        _exit(runDropCountChild(countMode, dir));
    return 0;
}();

// Runs the test program again as a child with the variables added; its standard error and
// output go to files in the folder. False (with a failure) when it did not end well.
bool runChild(const std::vector<std::string>& In_Variables, const Testing::TempFolder& In_Dir)
{
    // Everything the child needs is made before the fork: it only redirects and starts.
    std::vector<std::string> variables = In_Variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = "child";
    char* argv[] = {self.data(), nullptr};
    const std::string errPath = In_Dir / "stderr";
    const std::string outPath = In_Dir / "stdout";
    const pid_t child = fork();
    if (child < 0)
    {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0)
    {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0)
            _exit(98);
        execve("/proc/self/exe", argv, envp.data());
        _exit(99);
    }
    int status = 0;
    const bool ended = Testing::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 120000);
    if (!ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child did not end";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        ADD_FAILURE() << "child status " << status << ": " << readFile(errPath);
        return false;
    }
    return true;
}

// A datagram socket that plays the syslog daemon for the child.
class SyslogPeer
{
public:
    explicit SyslogPeer(const std::string& In_sPath)
    {
        m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, In_sPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int size = 4 << 20;
        setsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~SyslogPeer() { close(m_nFd); }
    // Every message that has arrived.
    std::vector<std::string> messages()
    {
        std::vector<std::string> all;
        char message[65536];
        for (;;)
        {
            const ssize_t got = recv(m_nFd, message, sizeof message, MSG_DONTWAIT);
            if (got <= 0)
                break;
            all.emplace_back(message, static_cast<size_t>(got));
        }
        return all;
    }

private:
    int m_nFd;
};

size_t countOf(const std::string& In_sText, const std::string& In_sPart)
{
    size_t count = 0;
    for (size_t at = In_sText.find(In_sPart); at != std::string::npos; at = In_sText.find(In_sPart, at + 1))
        ++count;
    return count;
}

class LogFileDiskFull : public ::testing::TestWithParam<const char*>
{
};

TEST_P(LogFileDiskFull, LoggingResumesWithALineThatCountsTheLostLines)
{
    const std::string mode = GetParam();
    Testing::TempFolder dir;
    SyslogPeer syslog(dir / "syslog");
    ASSERT_TRUE(
        runChild({std::string(ModeVariable) + "=" + mode, std::string(DirVariable) + "=" + dir.path()}, dir));

    const std::string log = readFile(dir / "app.log");
    SCOPED_TRACE(log);
    // Every line before and after the full disk is there once, in order; none of the lines in
    // between, and one line says how many were lost.
    size_t at = 0;
    for (int i = 0; i < LinesBefore; ++i)
    {
        const size_t found = log.find("before " + std::to_string(i) + "\n", at);
        ASSERT_NE(found, std::string::npos) << "before " << i;
        at = found;
    }
    EXPECT_EQ(log.find("during"), std::string::npos);
    const std::regex lossLine(
        R"(-- log warning: (\d+) lines lost, the log file could not be written \(([^)]*)\) --)");
    std::smatch loss;
    const std::string rest = log.substr(at);
    ASSERT_TRUE(std::regex_search(rest, loss, lossLine));
    EXPECT_EQ(countOf(log, "lines lost"), 1u);
    EXPECT_EQ(loss[2].str(), "File too large");
    const int lost = std::stoi(loss[1].str());
    // With the back-off, the first lines after the space came back were lost as well.
    const int firstAfter = lost - LinesDuring;
    if (mode == "backoff")
        EXPECT_GE(firstAfter, 0);
    else
        EXPECT_EQ(firstAfter, 0);
    at += static_cast<size_t>(loss.position(0));
    for (int i = firstAfter; i < firstAfter + LinesAfter; ++i)
    {
        const size_t found = log.find("after " + std::to_string(i) + "\n", at);
        ASSERT_NE(found, std::string::npos) << "after " << i;
        at = found;
    }
    if (firstAfter > 0)
    {
        EXPECT_EQ(log.find("after " + std::to_string(firstAfter - 1) + "\n"), std::string::npos);
    }

    // The failure was reported once on standard error and once in the event log.
    const std::string errors = readFile(dir / "stderr");
    EXPECT_EQ(countOf(errors, "LOGGING FAILED"), 1u) << errors;
    EXPECT_NE(errors.find("app.log cannot be written (File too large)"), std::string::npos) << errors;
    size_t reports = 0;
    for (const std::string& message : syslog.messages())
        if (message.find("LOGGING FAILED") != std::string::npos)
        {
            ++reports;
            EXPECT_EQ(message.substr(0, 4), "<11>") << "an error (user facility): " << message;
        }
    EXPECT_EQ(reports, 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LogFileDiskFull, ::testing::Values("ring", "sync", "async", "backoff"));

class LogFileDropCount : public ::testing::TestWithParam<const char*>
{
};

// Every line given to the file is either in it, complete, or counted as dropped, and the lines
// that say how many were lost add up to the same count.
TEST_P(LogFileDropCount, TheCounterMatchesTheLinesMissingFromTheFile)
{
    const std::string mode = GetParam();
    Testing::TempFolder dir;
    ASSERT_TRUE(runChild(
        {std::string(CountModeVariable) + "=" + mode, std::string(DirVariable) + "=" + dir.path()}, dir));
    const uint64_t dropped = std::stoull(readFile(dir / "dropped"));
    const std::string log = readFile(dir / "app.log");
    std::vector<int> seen(CountLines, 0);
    uint64_t reported = 0;
    const std::regex lossLine(
        R"(-- log warning: (\d+) lines lost, the log file could not be written \(.*\) --)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch loss;
        if (std::regex_search(line, loss, lossLine))
            reported += std::stoull(loss[1].str());
        const size_t at = line.find("line ");
        if (at == std::string::npos || line.size() < at + 11)
            continue;
        const int index = atoi(line.c_str() + at + 5);
        if (index >= 0 && index < CountLines && line.substr(at) == countLine(index))
            ++seen[index];
    }
    uint64_t missing = 0;
    for (int index = 0; index < CountLines; ++index)
    {
        EXPECT_LE(seen[index], 1) << "line " << index << " written twice";
        if (seen[index] == 0)
            ++missing;
    }
    EXPECT_GT(missing, 0u) << "the disk was full for a while";
    EXPECT_LT(missing, static_cast<uint64_t>(CountLines - CountFullAt));
    EXPECT_EQ(dropped, missing);
    EXPECT_EQ(reported, missing);
    // Before the disk filled and after it had room again, nothing is missing.
    EXPECT_EQ(seen[CountFullAt - 1], 1);
    EXPECT_EQ(seen[CountLines - 1], 1);
    printf("%s: %llu lines missing from the file, %llu counted as dropped\n", mode.c_str(),
           static_cast<unsigned long long>(missing), static_cast<unsigned long long>(dropped));
}

INSTANTIATE_TEST_SUITE_P(Modes, LogFileDropCount,
                         ::testing::Values("ring", "rotate", "async", "async flush"));

// ---------------------------------------------------------------------------------------------
// Temporaries that a killed packer left in the history folder.

TEST(LogFilePackerLeftovers, ARestartRemovesTheTemporariesAKilledPackerLeft)
{
    Testing::TempFolder dir;
    const std::string history = dir / "history";
    ASSERT_EQ(mkdir(history.c_str(), 0755), 0);
    const std::string stale = ".app.2024-05-17T10-20-30.log.gz.Ab12Cd";
    const std::string staleIndexed = ".app.2024-05-17T10-20-31[2].log.gz.x9Y8z7";
    // A packer still writing (in another process) holds its temporary locked.
    const std::string live = ".app.2024-05-17T10-20-32.log.gz.Qw3Er4";
    const std::vector<std::string> keep = {
        ".other.2024-05-17T10-20-30.log.gz.Ab12Cd", ".app.2024-05-17T10-20-30.log.gz.Ab12C",
        "app.2024-05-17T10-20-30.log.gz.Ab12Cd",    ".app.notastamp.log.gz.Ab12Cd",
        ".app.2024-05-17T10-20-30.log.gz.Ab1-Cd",   "app.2024-05-17T10-20-29.log.gz",
    };
    for (const std::string& name : {stale, staleIndexed, live})
        writeFile(history + "/" + name, std::string(1000, 'p'));
    for (const std::string& name : keep)
        writeFile(history + "/" + name, "keep");
    const int liveFd = open((history + "/" + live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX | LOCK_NB), 0);

    // Until the packer starts they count towards the history size.
    {
        LogFile file;
        file.setFileName((dir / "app").c_str());
        file.setHistoryPath(history.c_str());
        file.setMaxLogHistorySize(2500);
        EXPECT_TRUE(file.checkLogHistorySize(true)) << "3000 bytes of temporaries";
    }

    // The restart: a rotated file waits to be packed.
    const std::string rotated = "app.2024-05-17T10-20-40.log";
    writeFile(dir / rotated, "rotated lines\n");
    {
        LogFile file;
        file.setFileName((dir / "app").c_str());
        file.setHistoryPath(history.c_str());
        file.setLoggingMode(1);
        ASSERT_TRUE(Testing::waitUntil([&] { return exists(history + "/app.2024-05-17T10-20-40.log.gz"); }));
        ASSERT_TRUE(Testing::waitUntil([&] { return !exists(dir / rotated); }));
    }
    EXPECT_FALSE(exists(history + "/" + stale));
    EXPECT_FALSE(exists(history + "/" + staleIndexed));
    EXPECT_TRUE(exists(history + "/" + live)) << "a locked temporary is in use";
    for (const std::string& name : keep)
        EXPECT_EQ(readFile(history + "/" + name), "keep") << name;
    EXPECT_EQ(Testing::gunzip(history + "/app.2024-05-17T10-20-40.log.gz"), "rotated lines\n");
    close(liveFd);
}

} // namespace
} // namespace Zor
