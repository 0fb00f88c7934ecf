#include <Zor/LogModule.h>
#include <Zor/SocketAddress.h>

#include "SlowSinkReport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Zor::SocketAddress;
using Zor::String;

// Keeps the lines written while it lives.
class LineSink : public Zor::LogModule
{
public:
    LineSink()
    {
        m_nThreshold = Zor::LOG_TRACE;
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    ~LineSink() override { unregisterSink(); }
    void Output(Zor::LogEntryType, Zor::LogSeverity, const char*, int) override
    {
        if (ZorTest::isSlowSinkReport())
            return;
        lines.emplace_back(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
    }
    size_t count(const std::string& In_sText) const
    {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(In_sText) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// The resolver reads its marker files once per process: each case runs in a child process
// started in a folder holding the markers of that case.
int runChild(const std::vector<std::string>& In_Markers, const std::string& In_sCase)
{
    char pattern[] = "/tmp/zorresolveXXXXXX";
    const std::string folder = mkdtemp(pattern);
    for (const std::string& marker : In_Markers)
    {
        const size_t eq = marker.find('=');
        std::ofstream(folder + "/" + marker.substr(0, eq))
            << (eq == std::string::npos ? "" : marker.substr(eq + 1));
    }
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(folder.c_str()) != 0)
            _exit(99);
        setenv("ZOR_TEST_RESOLVE_CASE", In_sCase.c_str(), 1);
        const std::string filter = "--gtest_filter=ResolverMarkerChildMode.Run";
        execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    if (!Zor::Testing::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }))
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // A filter that matched nothing would end the child with 0 as well.
    const bool ran = access((folder + "/child.ran").c_str(), F_OK) == 0;
    std::system(("rm -rf '" + folder + "'").c_str());
    return !ran ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ResolverMarkerChildMode, Run)
{
    const char* which = std::getenv("ZOR_TEST_RESOLVE_CASE");
    if (!which)
        GTEST_SKIP() << "only run as a child of ResolverMarkers";
    const std::string name = which;
    LineSink sink;
    SocketAddress address;
    ASSERT_TRUE(address.setIPAddress(String("127.0.0.1"), 1, SocketAddress::AllowIPv4));
    String resolved;
    const bool reverse = address.getResolvedName(resolved);
    SocketAddress unknown;
    // A numeric IPv6 text under IPv4 only: a failed lookup that asks no name server.
    EXPECT_FALSE(unknown.setIPAddress(String("::1"), 1, SocketAddress::AllowIPv4));
    if (name == "none")
    {
        EXPECT_TRUE(reverse);
        EXPECT_TRUE(sink.lines.empty());
    }
    else if (name == "debug")
    {
        EXPECT_EQ(sink.count("determinating address 127.0.0.1 took "), 1u);
        EXPECT_EQ(sink.count("determinating address ::1 failed and took "), 1u);
        EXPECT_EQ(sink.count("more than"), 0u);
    }
    else if (name == "disable")
    {
        EXPECT_FALSE(reverse);
        EXPECT_TRUE(resolved.isEmpty());
        EXPECT_EQ(sink.count("resolving disabled"), 1u);
    }
    else if (name == "warntime")
    {
        // Whether a lookup takes a millisecond or more varies; no line may report a time that is
        // not above the limit.
        for (const std::string& line : sink.lines)
        {
            EXPECT_NE(line.find("more than 0 ms"), std::string::npos) << line;
            EXPECT_EQ(line.find("(0 ms)"), std::string::npos) << line;
        }
    }
    std::ofstream("child.ran");
}

TEST(ResolverMarkers, MarkerFilesSwitchTheResolver)
{
    EXPECT_EQ(runChild({}, "none"), 0);
    EXPECT_EQ(runChild({"resolve.debug"}, "debug"), 0);
    EXPECT_EQ(runChild({"resolve.disable", "resolve.debug"}, "disable"), 0);
    EXPECT_EQ(runChild({"resolve.warntime=0"}, "warntime"), 0);
}

} // namespace
