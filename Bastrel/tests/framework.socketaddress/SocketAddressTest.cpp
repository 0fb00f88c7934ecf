/*
 * Checks how socket addresses are built from text, numbers and raw sockaddr structures, and how
 * the allowed families steer the result. Text cases first cover the split into host and port, then
 * resolution, where the system resolver supplies the expected family. Later cases cover copying,
 * raw input and the process-wide default families. That default is shared state, so the test that
 * changes it holds a guard that puts the old value back.
 */
#include <Zor/SocketAddress.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace
{

using Zor::SocketAddress;
using Zor::String;

// Restores the process-wide families after a test changed them.
struct AllowedTypesGuard
{
    // Saved when the guard is constructed, so the guard has to exist before the first change.
    SocketAddress::AllowedTypes saved = SocketAddress::s_AllowedTypes;
    ~AllowedTypesGuard() { SocketAddress::s_AllowedTypes = saved; }
};

// Only loopback names and numeric texts: no lookup leaves the machine.
TEST(SocketAddress, HostAndPortTextTable)
{
    struct Case
    {
        const char* text;
        uint16_t portArgument;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"localhost:8080", 1, "localhost", 8080},
        {"[fe80::1]:443", 1, "[fe80::1]", 443},
        {"fe80::1", 7, "fe80::1", 7},
        {":80", 9, ":80", 9},
        {"127.0.0.1:0", 5, "127.0.0.1", 0},
        {"localhost", 21, "localhost", 21},
        {"[::1]:65535", 1, "[::1]", 65535},
        {"", 3, "", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        SocketAddress address;
        // The result is left unchecked because these rows are about the split, which must hold
        // whether or not the host resolves.
        address.setIPAddress(String(c.text), c.portArgument, SocketAddress::AllowBoth);
        EXPECT_STREQ(address.getName().c_str(), c.host);
        EXPECT_EQ(address.getPort(), c.port);
    }
}

TEST(SocketAddress, BadPortTextIsRefused)
{
    // In turn: letters, one above the 16-bit maximum of 65535, nothing after the colon, a negative
    // number, and a digit followed by a letter. None may fall back to the port argument 80.
    for (const char* text : {"myhost:http", "myhost:65536", "myhost:", "127.0.0.1:-1", "127.0.0.1:8o"})
    {
        SCOPED_TRACE(text);
        SocketAddress address;
        EXPECT_FALSE(address.setIPAddress(String(text), 80, SocketAddress::AllowBoth));
        EXPECT_FALSE(address.isValid());
    }
}

// Which families the system resolver gives for the name (the oracle for "localhost").
std::vector<int> systemFamilies(const char* In_pName)
{
    std::vector<int> families;
    addrinfo hints{};
    // With no socket type given, the resolver may list an address once per type. Repeats do no
    // harm, as the caller looks only for the last accepted family.
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    if (getaddrinfo(In_pName, nullptr, &hints, &list) != 0)
        return families;
    for (addrinfo* entry = list; entry; entry = entry->ai_next)
        families.push_back(entry->ai_family);
    freeaddrinfo(list);
    return families;
}

TEST(SocketAddress, LoopbackResolutionUnderAllowedTypes)
{
    const SocketAddress::AllowedTypes all[] = {SocketAddress::AllowBoth, SocketAddress::AllowIPv4,
                                               SocketAddress::AllowIPv6, SocketAddress::AllowIPv6Only};
    for (const char* name : {"localhost", "127.0.0.1", "::1", "[::1]"})
    {
        std::string bare = name;
        // getaddrinfo takes no brackets, so "[::1]" is cut to the three characters "::1" for the
        // oracle, while the address under test still gets the bracketed text.
        if (bare.front() == '[')
            bare = bare.substr(1, bare.size() - 2);
        const std::vector<int> families = systemFamilies(bare.c_str());
        ASSERT_FALSE(families.empty()) << name;
        for (SocketAddress::AllowedTypes allowed : all)
        {
            SCOPED_TRACE(std::string(name) + " allowed " + std::to_string(allowed));
            // The last entry of the system's list that the families accept.
            int expected = 0;
            for (int family : families)
            {
                // The IPv4 branch relies on the numeric order of AllowedTypes, so reordering that
                // enum changes what is expected here. For a list of IPv6 then IPv4 under
                // AllowIPv4, the first entry is skipped and the second sets AF_INET.
                const bool accepted = family == AF_INET ? allowed <= SocketAddress::AllowIPv4
                                                        : allowed != SocketAddress::AllowIPv4;
                if (accepted)
                    expected = family;
            }
            SocketAddress address;
            const bool resolved = address.setIPAddress(String(name), 4711, allowed);
            EXPECT_EQ(resolved, expected != 0);
            EXPECT_EQ(address.isValid(), expected != 0);
            // A refused address must hold nothing: no pointer, no length, no text. The checks
            // below dereference the address, so this case stops here.
            if (!resolved)
            {
                EXPECT_EQ(address.getAddress(), nullptr);
                EXPECT_EQ(address.getAddressLen(), 0u);
                String text;
                EXPECT_FALSE(address.getIPString(text));
                EXPECT_TRUE(address.getInfo().isEmpty());
                continue;
            }
            ASSERT_NE(address.getAddress(), nullptr);
            EXPECT_EQ(address.getAddress()->sa_family, expected);
            String text;
            ASSERT_TRUE(address.getIPString(text));
            EXPECT_STREQ(text.c_str(), expected == AF_INET ? "127.0.0.1" : "::1");
            EXPECT_STREQ(address.getInfo().c_str(), text.c_str());
            // The port sits in network byte order in a structure that depends on the family, hence
            // the two casts and ntohs.
            const uint16_t port =
                expected == AF_INET
                    ? ntohs(reinterpret_cast<const sockaddr_in*>(address.getAddress())->sin_port)
                    : ntohs(reinterpret_cast<const sockaddr_in6*>(address.getAddress())->sin6_port);
            EXPECT_EQ(port, 4711);
        }
    }
}

TEST(SocketAddress, CopiesOwnTheirAddress)
{
    SocketAddress* original = new SocketAddress(String("127.0.0.1:8080"), 0, SocketAddress::AllowIPv4);
    ASSERT_TRUE(original->isValid());
    SocketAddress copy(*original);
    SocketAddress assigned;
    assigned = *original;
    SocketAddress* fromHelper = new SocketAddress();
    EXPECT_TRUE(fromHelper->fromHelper(original));
    EXPECT_FALSE(fromHelper->fromHelper(nullptr));
    // The original goes before the checks, so a copy that merely pointed into it would be reading
    // freed memory.
    delete original;
    for (SocketAddress* address : {&copy, &assigned, fromHelper})
    {
        String text;
        ASSERT_TRUE(address->isValid());
        ASSERT_TRUE(address->getIPString(text));
        EXPECT_STREQ(text.c_str(), "127.0.0.1");
        EXPECT_EQ(address->getPort(), 8080);
        EXPECT_STREQ(address->getName().c_str(), "127.0.0.1");
    }
    delete fromHelper;
}

TEST(SocketAddress, NumericAndRawAddresses)
{
    const uint32_t loopback = SocketAddress::getIPv4AddressFromString(String("127.0.0.1"));
    EXPECT_EQ(loopback, htonl(INADDR_LOOPBACK));
    // All bits set is the answer for text that is not an IPv4 address, valid IPv6 included.
    EXPECT_EQ(SocketAddress::getIPv4AddressFromString(String("not an address")), 0xFFFFFFFFu);
    EXPECT_EQ(SocketAddress::getIPv4AddressFromString(String("::1")), 0xFFFFFFFFu);

    // The address goes in as it came out above, in network byte order; the port is a plain
    // host-order number.
    SocketAddress byNumber(loopback, 99);
    EXPECT_TRUE(byNumber.isValid());
    EXPECT_STREQ(byNumber.getName().c_str(), "127.0.0.1");
    uint32_t port = 0;
    EXPECT_TRUE(byNumber.getPort(port));
    EXPECT_EQ(port, 99u);
    EXPECT_EQ(byNumber.getConnectionType(), 35);

    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    SocketAddress raw;
    EXPECT_TRUE(raw.setAddress(reinterpret_cast<sockaddr*>(&six), sizeof six));
    String text;
    EXPECT_TRUE(raw.getIPString(text));
    EXPECT_STREQ(text.c_str(), "::1");
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    // A refused family leaves the earlier ::1 in place; only the call without arguments clears it.
    EXPECT_FALSE(raw.setAddress(&unix, sizeof unix));
    EXPECT_TRUE(raw.isValid());
    EXPECT_TRUE(raw.setAddress());
    EXPECT_FALSE(raw.isValid());
}

TEST(SocketAddress, PreferredLocalAddressFollowsAllowedTypes)
{
    AllowedTypesGuard guard;
    // Holds only while no earlier test in the process has left other families behind.
    EXPECT_EQ(guard.saved, SocketAddress::AllowIPv4);
    const std::pair<SocketAddress::AllowedTypes, const char*> cases[] = {
        {SocketAddress::AllowBoth, "127.0.0.1"},
        {SocketAddress::AllowIPv4, "127.0.0.1"},
        {SocketAddress::AllowIPv6, "::1"},
        {SocketAddress::AllowIPv6Only, "::1"}};
    for (const auto& [allowed, expected] : cases)
    {
        SocketAddress::s_AllowedTypes = allowed;
        EXPECT_STREQ(SocketAddress::getPrefferedLocalAddress().c_str(), expected);
        // A default-constructed address reports the process-wide families in force at that moment.
        EXPECT_EQ(SocketAddress().getAllowedTypes(), allowed);
    }
}

} // namespace
