/*
 * Checks the host information functions of the library's C interface against what the system's own
 * commands report. The host name and the local address go through fetchText, which walks the size
 * query, the short buffer and the successful call; the login user repeats these steps by hand
 * because it fills UTF-16 units and counts the zero in its size query. The remaining tests cover a
 * null length pointer, repeated start-up and the version numbers. A machine without a usable IPv4
 * address skips the address test instead of failing it.
 */
#include <Zor/Sonvra.h>

#include "ShellCommand.h"
#include "SocketStartup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Zor::Testing::commandOutput;
using Zor::Testing::toolAvailable;

using TextFunction = int (*)(char*, uint32_t*);

// Walks the length protocol: ask with no buffer, then with one byte short of the zero, then
// with room for the zero; returns the text.
std::string fetchText(TextFunction function)
{
    // For the char functions the reported length leaves out the terminating zero. With a
    // five-letter name the query gives 5, a call with 5 still fails and leaves 5, and a call with
    // 6 succeeds and gives 5 again.
    uint32_t length = 0;
    EXPECT_EQ(function(nullptr, &length), -1);
    EXPECT_GT(length, 0u);
    const uint32_t textLength = length;

    // The filler is not zero, so the later check of the last element shows that the function
    // itself wrote the terminator.
    std::vector<char> buffer(textLength + 1, 'x');
    length = textLength;
    EXPECT_EQ(function(buffer.data(), &length), -1);
    EXPECT_EQ(length, textLength);

    length = textLength + 1;
    EXPECT_EQ(function(buffer.data(), &length), 0);
    EXPECT_EQ(length, textLength);
    EXPECT_EQ(buffer[textLength], '\0');
    return std::string(buffer.data());
}

TEST(HostInfo, HostNameIsTheComputerNameOnAConsoleSession)
{
    EXPECT_EQ(isTerminalServicesEnabled(), 0);
    const std::string name = fetchText(getHostName);
    EXPECT_EQ(name, commandOutput("uname -n"));
}

TEST(HostInfo, LocalIPIsAnUpNonLoopbackIPv4Address)
{
    // Oracle: the IPv4 addresses of interfaces that are up, as iproute2 lists them.
    std::vector<std::string> candidates;
    // Without the ip tool the list stays empty, and the address is then checked for its form only.
    if (toolAvailable("ip"))
    {
        std::istringstream lines(commandOutput("ip -4 -o addr show up"));
        std::string line;
        while (std::getline(lines, line))
        {
            // The first four fields are enough; a prefix length such as /24 is cut off the last
            // one, because getLocalIP returns the bare address.
            std::istringstream fields(line);
            std::string index, name, family, cidr;
            fields >> index >> name >> family >> cidr;
            if (family == "inet" && name != "lo" && cidr.rfind("127.", 0) != 0)
                candidates.push_back(cidr.substr(0, cidr.find('/')));
        }
    }

    // A result of -2 with a valid length pointer means no address was found, which must agree with
    // an empty candidate list.
    uint32_t length = 0;
    const int probe = getLocalIP(nullptr, &length);
    if (probe == -2)
    {
        EXPECT_TRUE(candidates.empty()) << "no address found although the machine has one";
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    }
    const std::string address = fetchText(getLocalIP);
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    // A machine can have several addresses, so any listed one is accepted.
    if (!candidates.empty())
    {
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), address), candidates.end()) << address;
    }
}

TEST(HostInfo, LoginUserIsTheEffectiveUserInUtf16)
{
    uint32_t length = 0;
    ASSERT_EQ(getLoginUser(nullptr, &length), -1);
    // This size counts the zero, unlike fetchText's: for a four-letter user the query gives 5, a
    // call with 4 fails and sets 5 again, and a call with 5 succeeds and gives 4.
    const uint32_t withZero = length;
    ASSERT_GT(withZero, 1u);

    // One unit short: no room for the zero.
    std::vector<char16_t> buffer(withZero, u'x');
    length = withZero - 1;
    EXPECT_EQ(getLoginUser(buffer.data(), &length), -1);
    EXPECT_EQ(length, withZero);

    length = withZero;
    ASSERT_EQ(getLoginUser(buffer.data(), &length), 0);
    EXPECT_EQ(length, withZero - 1);
    EXPECT_EQ(buffer[length], u'\0');

    const std::string expected = commandOutput("id -un");
    // The comparison below widens byte by byte, which matches UTF-16 for ASCII names only.
    ASSERT_EQ(expected.size(), length) << "user names here are ASCII";
    EXPECT_EQ(std::u16string(buffer.data(), length), std::u16string(expected.begin(), expected.end()));
}

TEST(HostInfo, NullLengthIsRefused)
{
    char text[64];
    char16_t wide[64];
    EXPECT_EQ(getHostName(text, nullptr), -2);
    EXPECT_EQ(getLocalIP(text, nullptr), -2);
    EXPECT_EQ(getLoginUser(wide, nullptr), -2);
}

TEST(HostInfo, SocketStartUpHappensOnce)
{
    initSonvra();
    initSonvra();
    uint32_t length = 0;
    getHostName(nullptr, &length);
    EXPECT_TRUE(Zor::SocketStartup::isStarted());
    EXPECT_EQ(Zor::SocketStartup::startCount(), 1u);
}

TEST(HostInfo, VersionNumbers)
{
    EXPECT_EQ(s_SonvraVersionHigh, 80u);
    EXPECT_EQ(s_SonvraVersionLow, 0u);
    EXPECT_EQ(s_SonvraVersionBuild, 0u);
    // 80 is 0x50, so with the other two numbers at 0 the packed value is 80 shifted left by 16
    // bits.
    EXPECT_EQ(getVersionNumber(), 0x500000u);
}

} // namespace
