/*
 * Runs the sinks for the console, syslog and the debugger and checks what arrives at the operating
 * system's end: in files put in place of descriptors 1 and 2, on a pseudo terminal, in a datagram
 * socket or from a child process. Entries go in through LogModule::_LOG. Sinks, thresholds,
 * descriptors and the syslog path belong to the whole process, so the fixture resets logging
 * around its tests, and a test that changes a descriptor or the path puts it back. The tests with
 * broken or full receivers pass by getting to their end at all.
 */
#include "LogCapture.h"

#include <Zor/LogModule.h>
#include <Zor/LogModuleStdOut.h>

#include "DebuggerPresence.h"
#include "SyslogWriter.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace Zor;

namespace
{

class LogSinkTest : public testing::Test
{
protected:
    void SetUp() override { ZorTest::resetLogging(); }
    void TearDown() override { ZorTest::resetLogging(); }

    // Line feeds are dropped and a closing one adds no empty line, so "a\nb\n" gives two elements
    // and the size equals the number of lines printed.
    static std::vector<std::string> splitLines(const std::string& In_sText)
    {
        std::vector<std::string> lines;
        std::istringstream in(In_sText);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    ZorTest::TempDir dir;
};

TEST_F(LogSinkTest, ConsolePrintsByTypeToStdoutOrStderr)
{
    {
        // Text that stdio still holds from earlier must go to the real standard output, not into
        // the file.
        fflush(stdout);
        // Both redirections live only for this block; the files are read after it has ended.
        ZorTest::RedirectFd out(1, dir.file("out"));
        ZorTest::RedirectFd err(2, dir.file("err"));
        LogModule::Start(LogModule::SINK_CONSOLE, nullptr, nullptr, nullptr);
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "info");
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "debug info");
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_TRACE, "warning");
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "error");
        LogModule::_LOG(LOG_TYPE_A, __FILE__, __LINE__, LOG_ALWAYS, "a entry");
        LogModule::_LOG(LOG_TYPE_X, __FILE__, __LINE__, LOG_ALWAYS, "x entry");
        // The sink's own threshold filters too.
        LogModule::SetGlobalInfoSeverity(LOG_TRACE);
        // The global threshold lets debug entries through now, but the console's own still stops
        // this one. Only after the sink is lowered as well does the same kind of entry appear.
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "below the sink");
        LogModule::SetInfoSeverity(LogModule::SINK_CONSOLE, LOG_DEBUG);
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "sink lowered");
        LogModule::Stop(LogModule::SINK_CONSOLE);
    }
    const auto out = splitLines(ZorTest::readFile(dir.file("out")));
    const auto err = splitLines(ZorTest::readFile(dir.file("err")));
    // Of the eight entries three reach standard output and two standard error. The first debug
    // entry, the one of type X and the one below the sink's threshold are printed nowhere.
    ASSERT_EQ(out.size(), 3u);
    // Skips the time stamp, whose digits change from run to run: 8 characters of date, a blank and
    // 12 of time make 21.
    EXPECT_EQ(out[0].substr(21), "   I [GLOBAL                   ] info");
    EXPECT_EQ(out[1].substr(21), "   A [GLOBAL                   ] a entry");
    EXPECT_EQ(out[2].substr(21), " D I [GLOBAL                   ] sink lowered");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0].substr(21), " T W [GLOBAL                   ] warning");
    EXPECT_EQ(err[1].substr(21), "   E [GLOBAL                   ] error");
}

TEST_F(LogSinkTest, ManyThreadsNeitherInterleaveNorLoseLines)
{
    const int threads = 8;
    const int perThread = 2000;
    {
        fflush(stdout);
        ZorTest::RedirectFd out(1, dir.file("out"));
        LogModule::Start(LogModule::SINK_CONSOLE, nullptr, nullptr, nullptr);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [t]
                {
                    // The number of stars runs from 0 to 299 with the line number, so lines of
                    // very different length meet, and the reader can work out how long each one
                    // has to be.
                    for (int i = 0; i < perThread; ++i)
                        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "thread %d line %d %s",
                                        t, i, std::string(static_cast<size_t>(i % 300), '*').c_str());
                });
        for (auto& worker : workers)
            worker.join();
        LogModule::Stop(LogModule::SINK_CONSOLE);
    }
    const auto lines = splitLines(ZorTest::readFile(dir.file("out")));
    // 8 threads with 2000 lines each make 16000. A line torn in two or run together with another
    // would change the count or fail the pattern below.
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
    // One digit is enough for the thread, which runs from 0 to 7. The anchors at both ends reject
    // a line with a piece of another one attached.
    const std::regex shape(
        R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d,\d\d\d   I \[GLOBAL {19}\] thread (\d) line (\d+) (\**)$)");
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        const int i = std::stoi(match[2]);
        EXPECT_EQ(match[3].length(), i % 300);
        seen.insert({t, i});
    }
    // The set drops duplicates, so together with the line count this shows that each pair of
    // thread and line number came out once.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST_F(LogSinkTest, ConsoleColoursOnlyWhenTypeOrTraceChanges)
{
    int master = -1, slave = -1;
    // The lines written to a file in the console test hold no escape codes, so the colours are
    // checked on a terminal.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int savedErr = dup(2);
    dup2(slave, 2);
    LogModule::Start(LogModule::SINK_CONSOLE, nullptr, nullptr, nullptr);
    LogModule::SetInfoSeverity(LogModule::SINK_CONSOLE, LOG_TRACE);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_DEBUG, "e1");
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "e2");
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_TRACE, "e3");
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_TRACE, "w1");
    LogModule::Stop(LogModule::SINK_CONSOLE);
    // Puts standard error back before anything is checked, so that failure messages do not end up
    // on the pseudo terminal.
    dup2(savedErr, 2);
    close(savedErr);
    close(slave);

    std::string seen;
    char chunk[4096];
    pollfd pfd = {master, POLLIN, 0};
    // The loop ends after 200 ms of silence, or when the read fails because the other side of the
    // terminal is closed and its data used up.
    while (poll(&pfd, 1, 200) > 0)
    {
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0)
            break;
        seen.append(chunk, static_cast<size_t>(got));
    }
    close(master);
    // Bright red once for e1 and e2, red for the trace error, blue for the trace warning.
    std::vector<std::string> colours;
    const std::regex escape("\x1b\\[[0-9;]*m");
    for (auto it = std::sregex_iterator(seen.begin(), seen.end(), escape); it != std::sregex_iterator(); ++it)
        colours.push_back(it->str());
    // The list must match every colour code found, so four entries may produce only these three:
    // no repeated code and no return to the default colour in between.
    const std::vector<std::string> expected = {"\x1b[0;91m", "\x1b[0;31m", "\x1b[0;34m"};
    EXPECT_EQ(colours, expected) << seen;
    EXPECT_LT(seen.find("e1"), seen.find("e2"));
}

TEST_F(LogSinkTest, FailingConsoleNeitherBlocksNorCrashes)
{
    LogModule::Start(LogModule::SINK_CONSOLE, nullptr, nullptr, nullptr);
    const int savedErr = dup(2);

    // Standard error closed.
    close(2);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "nowhere");
    // Keep descriptor 2 taken, so the pipes below get other numbers.
    ASSERT_EQ(open("/dev/null", O_WRONLY), 2);

    // A pipe whose reader is gone: no SIGPIPE ends the process.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[1], 2);
    // Descriptor 2 is now the only writing end, and with the reading end closed too a write fails
    // with EPIPE and raises SIGPIPE unless that is prevented.
    close(ends[1]);
    close(ends[0]);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "broken pipe");
    sigset_t pending;
    sigpending(&pending);
    // Surviving the write is not enough: a SIGPIPE that was only blocked would still be pending
    // and would end the process as soon as it is unblocked.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));

    // A pipe nobody reads: lines are dropped once it is full instead of waiting forever.
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[1], 2);
    close(ends[1]);
    // Several times what a pipe on Linux holds by default, 65536 bytes, and logged five times, so
    // a write that waits for room would hang the test.
    const std::string big(300000, 'b');
    for (int i = 0; i < 5; ++i)
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "%s", big.c_str());
    // The reader stays open until the entries are logged; closed earlier, this would be the broken
    // pipe case again and not the full one.
    close(ends[0]);

    dup2(savedErr, 2);
    close(savedErr);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "still alive");
    SUCCEED();
}

// A datagram socket that plays the syslog daemon.
class SyslogPeer
{
public:
    // Binds the socket first and only then passes its path to SyslogWriter, so the path already
    // has a receiver when the writer learns of it.
    explicit SyslogPeer(const std::string& In_sPath) : m_sPath(In_sPath)
    {
        m_nFd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and its last byte is never written, so the path stays
        // terminated.
        strncpy(address.sun_path, In_sPath.c_str(), sizeof address.sun_path - 1);
        bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        SyslogWriter::setSocketPath(In_sPath.c_str());
    }
    ~SyslogPeer()
    {
        close(m_nFd);
        // Takes the path back, so that later entries are not sent to a peer that is gone.
        SyslogWriter::setSocketPath(nullptr);
    }
    // The next message, or "" when none arrives soon.
    std::string receive()
    {
        pollfd pfd = {m_nFd, POLLIN, 0};
        // Waiting for a message that never comes takes half a second and gives an empty string,
        // which the tests use to check that nothing more was sent.
        if (poll(&pfd, 1, 500) <= 0)
            return "";
        char message[65536];
        // On a datagram socket one recv takes exactly one message, so two entries never arrive
        // joined.
        const ssize_t got = recv(m_nFd, message, sizeof message, 0);
        return got > 0 ? std::string(message, static_cast<size_t>(got)) : "";
    }

private:
    std::string m_sPath;
    int m_nFd;
};

TEST_F(LogSinkTest, EventLogSendsTheMessageTextToSyslog)
{
    SyslogPeer peer(dir.file("log"));
    LogModule::Start(LogModule::SINK_EVENT, nullptr, "ZorTest", nullptr);
    // Thread ids are switched on here, yet the expected texts below hold the bare message: what
    // belongs to the log line's prefix is not sent to syslog.
    LogModule::EnableThreadID(true, false);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "information %d", 1);
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "a warning");
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "an error\nwith a line feed");
    LogModule::_LOG(LOG_TYPE_X, __FILE__, __LINE__, LOG_INFO, "never reported");
    LogModule::_LOG(LOG_TYPE_A, __FILE__, __LINE__, LOG_INFO, "an A entry");

    const std::string tag = " ZorTest[" + std::to_string(getpid()) + "]: ";
    // The groups catch the priority, the tag with the process id, and the text. A dot does not
    // match a line feed, so a raw one in the message would fail the match.
    const std::regex stamp(R"(^<(\d+)>[A-Z][a-z][a-z] [ 0-9]\d \d\d:\d\d:\d\d( ZorTest\[\d+\]: )(.*)$)");
    struct Expected
    {
        int priority;
        const char* text;
    };
    // A syslog priority is the facility times 8 plus the severity. With facility 1 (user), 14 is 8
    // + 6 for information, 12 is 8 + 4 for a warning and 11 is 8 + 3 for an error. The line feed
    // arrives as a backslash and an n.
    const Expected expected[] = {
        {14, "information 1"}, {12, "a warning"}, {11, "an error\\nwith a line feed"}, {14, "an A entry"}};
    for (const Expected& e : expected)
    {
        const std::string message = peer.receive();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(message, match, stamp)) << message;
        EXPECT_EQ(std::stoi(match[1]), e.priority);
        EXPECT_EQ(match[2].str(), tag);
        EXPECT_EQ(match[3].str(), e.text);
    }
    // Five entries were logged and four messages read, so an empty answer here shows that type X
    // was not sent.
    EXPECT_EQ(peer.receive(), "");
}

TEST_F(LogSinkTest, SyslogDownOrFullNeverBlocks)
{
    {
        SyslogPeer silent(dir.file("full"));
        LogModule::Start(LogModule::SINK_EVENT, nullptr, "ZorTest", nullptr);
        // Nobody reads: the queue fills and the rest is dropped.
        for (int i = 0; i < 5000; ++i)
            LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "flood %d", i);
        LogModule::Stop(LogModule::SINK_EVENT);
    }
    // No socket is bound to this path, so there is nobody to take the message.
    SyslogWriter::setSocketPath(dir.file("nobody-listens").c_str());
    LogModule::Start(LogModule::SINK_EVENT, nullptr, "ZorTest", nullptr);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "into the void");
    // No SyslogPeer is alive here to reset the path, so the test has to do it.
    SyslogWriter::setSocketPath(nullptr);
    SUCCEED();
}

TEST(DebuggerPresenceTest, ReadsTracerPid)
{
    struct Case
    {
        const char* status;
        long pid;
    };
    // The key counts only at the start of a line: in the fourth row it follows "Name:" and the
    // answer is 0, not 99. A blank may replace the tab and the last line needs no line feed, as
    // "TracerPid: 12" shows. A missing key gives 0, the same as no tracer.
    const Case cases[] = {
        {"Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n", 0},
        {"Name:\tx\nTracerPid:\t4711\n", 4711},
        {"TracerPid: 12", 12},
        {"Name:\tTracerPid:\t99\n", 0},
        {"Name:\tx\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebuggerPresence::tracerPid(c.status, strlen(c.status)), c.pid) << c.status;
    // Expects that the test run itself has no debugger attached.
    EXPECT_FALSE(DebuggerPresence::isAttached());
}

// Runs a child that logs through the debugger sink, traced or not; returns its stderr.
std::string debuggerSinkOutput(const std::string& In_sErrFile, bool In_bTraced, bool& In_bSkipped)
{
    In_bSkipped = false;
    // A child is needed because this process can then act as its tracer, and because the child's
    // changes to descriptor 2 and to the sinks do not reach the test.
    const pid_t child = fork();
    if (child == 0)
    {
        // The file is created even if nothing is logged, so the parent can read it in either case.
        const int file = open(In_sErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        if (In_bTraced)
        {
            // Makes the parent the tracer. Exit code 3 tells the parent that the system refused
            // this, which it reports as skipped.
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(3);
            // Stops the child until the parent has seen it and lets it go on.
            raise(SIGSTOP);
        }
        // The child inherits the parent's sinks through fork; they are stopped so that only the
        // debugger sink can write to the file.
        LogModule::Stop(-1);
        LogModule::Start(LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
        LogModule::_LOG(LOG_TYPE_X, __FILE__, __LINE__, LOG_INFO, "to the debugger");
        LogModule::Stop(-1);
        // Leaves without exit handlers and static destructors, which belong to the test program
        // the child was copied from.
        _exit(0);
    }
    int status = 0;
    for (;;)
    {
        if (waitpid(child, &status, 0) != child)
            break;
        // Only a traced child is reported as stopped here, since waitpid is called without
        // WUNTRACED. For an untraced one the first answer is its end and the loop is left at once.
        if (WIFSTOPPED(status))
        {
            // SIGSTOP was only the signal to meet at and is replaced by 0, as handing it on would
            // stop the child again. Any other signal is passed to the child as it would have
            // received it.
            const int signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            continue;
        }
        break;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        In_bSkipped = true;
    return ZorTest::readFile(In_sErrFile);
}

TEST_F(LogSinkTest, DebuggerSinkWritesOnlyWhileTraced)
{
    bool skipped = false;
    EXPECT_EQ(debuggerSinkOutput(dir.file("plain"), false, skipped), "");
    const std::string traced = debuggerSinkOutput(dir.file("traced"), true, skipped);
    // A system that forbids ptrace skips the test at this point, after the untraced half has
    // already been checked.
    if (skipped)
        GTEST_SKIP() << "ptrace is not permitted here";
    // Searches for the end of the line instead of comparing all of it, because a time stamp may
    // come before it.
    EXPECT_NE(traced.find(" X [GLOBAL                   ] to the debugger\n"), std::string::npos) << traced;
}

TEST_F(LogSinkTest, ColourCodingSwitch)
{
    EXPECT_TRUE(LogModuleStdOut::colorCodingEnabled());
    LogModuleStdOut::setColorCoding(false);
    EXPECT_FALSE(LogModuleStdOut::colorCodingEnabled());
    // The setting is static and outlives the test, so it is switched on again for the tests that
    // expect colours.
    LogModuleStdOut::setColorCoding(true);
    EXPECT_EQ(LogModuleStdOut::attributeOf(LOG_TYPE_INFO, LOG_TRACE), 8);
    EXPECT_EQ(LogModuleStdOut::attributeOf(LOG_TYPE_A, LOG_INFO), 15);
    EXPECT_EQ(LogModuleStdOut::attributeOf(LOG_TYPE_X, LOG_INFO), 0);
}

} // namespace
