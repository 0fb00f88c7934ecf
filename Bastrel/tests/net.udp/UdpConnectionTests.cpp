// UDP connections on 127.0.0.1. No datagram goes to a broadcast address: every send names a
// loopback address, and the broadcast flag is only read back with getsockopt.
#include <Zor/AutoPointer.h>
#include <Zor/SocketAddress.h>
#include <Zor/UDPConnection.h>
#include <Zor/UDPConnectionHelper.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace
{

using Zor::AutoPointer;
using Zor::SocketAddress;
using Zor::String;
using Zor::UDPConnection;
using Zor::UDPConnectionHelper;
using Zor::Testing::LogCapture;

// The value sendTo is expected to return when nothing was sent. All 32 bits are set, so it cannot
// be taken for a byte count such as the 5 of a successful send.
constexpr unsigned long kFailed = 0xFFFFFFFFul;

// The result of setIPAddress is not looked at, so a text that does not fit In_Types still yields a
// non-null object. Some tests use this on purpose: "::1" with AllowIPv4 gives an address that
// cannot be resolved.
AutoPointer<SocketAddress> address(const char* In_pHost, uint16_t In_nPort,
                                   SocketAddress::AllowedTypes In_Types = SocketAddress::AllowIPv4)
{
    AutoPointer<SocketAddress> result(new SocketAddress());
    result->setIPAddress(String(In_pHost), In_nPort, In_Types);
    return result;
}

// The port the connection's socket is bound to.
uint16_t localPort(UDPConnection& In_Connection)
{
    // The caller owns the returned object and has to delete it, which is why the port is copied
    // out first.
    SocketAddress* local = In_Connection.getLocalAddress();
    // The cast assumes an IPv4 address. sin_port is in network byte order, and 0 stands for "no
    // address", so callers that need a port have to rule out 0.
    const uint16_t port = local && local->getAddress()
                              ? ntohs(reinterpret_cast<const sockaddr_in*>(local->getAddress())->sin_port)
                              : 0;
    delete local;
    return port;
}

// A receiver bound to an ephemeral port of 127.0.0.1 (prepared from a plain address).
AutoPointer<UDPConnection> receiver()
{
    AutoPointer<UDPConnection> connection(new UDPConnection());
    AutoPointer<SocketAddress> local = address("127.0.0.1", 0);
    // Port 0 lets the system pick a free port, which localPort reads back afterwards. If either
    // step fails the pointer is cleared, so callers test isNull before they use it.
    if (!connection->prepare(local.ptr()) || !connection->connect())
        connection.clear();
    return connection;
}

int socketOption(UDPConnection& In_Connection, int In_nName)
{
    // Starts at -1 so that a call that writes nothing matches neither the 0 nor the 1 the tests
    // expect.
    int value = -1;
    int length = sizeof value;
    In_Connection.getSocket().getsockopt(SOL_SOCKET, In_nName, reinterpret_cast<char*>(&value), &length);
    return value;
}

TEST(UdpConnection, RoundTripNamesTheSender)
{
    // The server has to be bound first, because the client's remote address needs its port.
    AutoPointer<UDPConnection> server = receiver();
    ASSERT_FALSE(server.isNull());
    const uint16_t serverPort = localPort(*server);
    ASSERT_NE(serverPort, 0);

    AutoPointer<UDPConnection> client(new UDPConnection());
    AutoPointer<SocketAddress> local = address("127.0.0.1", 0);
    AutoPointer<SocketAddress> remote = address("127.0.0.1", serverPort);
    // With an explicit helper the broadcast flag is the caller's choice: false here, so
    // SO_BROADCAST reads 0 below. A connection prepared from a plain address reads 1.
    AutoPointer<UDPConnectionHelper> helper(new UDPConnectionHelper(local.ptr(), remote.ptr(), false));
    ASSERT_TRUE(client->prepare(helper.ptr()));
    ASSERT_TRUE(client->connect());
    EXPECT_EQ(client->getConnectionType(), 2);
    EXPECT_EQ(socketOption(*client, SO_BROADCAST), 0);
    const uint16_t clientPort = localPort(*client);

    // Before any datagram, and after a receive that found nothing, the sender is unknown.
    ASSERT_TRUE(server->setBlocking(false));
    char buffer[64] = {};
    // Nothing has been sent yet, so this read has to return 0 at once; a blocking socket would
    // wait here forever.
    EXPECT_EQ(server->readData(buffer, sizeof buffer, 0), 0u);
    EXPECT_FALSE(server->getLastReadAddress()->isValid());
    // Back to blocking, so that the next read waits for the datagram instead of racing its
    // arrival.
    ASSERT_TRUE(server->setBlocking(true));

    ASSERT_EQ(client->writeData("datagram", 8, 0), 8u);
    ASSERT_EQ(server->readData(buffer, sizeof buffer, 0), 8u);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    // Describes the most recent receive, so it is fetched only after readData. The object stays
    // with the connection and is not deleted here.
    const SocketAddress* sender = server->getLastReadAddress();
    ASSERT_TRUE(sender->isValid());
    String text;
    EXPECT_TRUE(sender->getIPString(text));
    EXPECT_STREQ(text.c_str(), "127.0.0.1");
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(sender->getAddress())->sin_port), clientPort);

    // And back through sendTo with the sender's address.
    AutoPointer<SocketAddress> back(new SocketAddress(sender));
    // The server has no fixed peer, so the reply must name its target. The client can use plain
    // readData and writeData because its helper carried a remote address.
    ASSERT_EQ(server->sendTo("reply", 5, 0, back.ptr()), 5u);
    ASSERT_EQ(client->readData(buffer, sizeof buffer, 0), 5u);
    EXPECT_EQ(std::string(buffer, 5), "reply");
}

TEST(UdpConnection, PlainAddressMeansBroadcastAndNoPeer)
{
    AutoPointer<UDPConnection> connection = receiver();
    ASSERT_FALSE(connection.isNull());
    EXPECT_EQ(socketOption(*connection, SO_BROADCAST), 1);
    sockaddr_storage peer{};
    int length = sizeof peer;
    // Asking for the peer has to fail: connect() on a connection prepared from a plain address
    // leaves the socket without one. No other call may come before the errno check, since it could
    // overwrite the value.
    EXPECT_NE(connection->getSocket().getPeerName(reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(errno, ENOTCONN);
    // prepare received a bare SocketAddress, yet the connection holds a UDPConnectionHelper with
    // broadcast allowed and an invalid remote address. The cast is unchecked and relies on that.
    auto* helper = static_cast<UDPConnectionHelper*>(connection->getHelper());
    EXPECT_TRUE(helper->allowBroadcast());
    EXPECT_FALSE(helper->getRemoteAddress()->isValid());
}

TEST(UdpConnection, SendToTextTakesOnlyDottedAddresses)
{
    AutoPointer<UDPConnection> server = receiver();
    ASSERT_FALSE(server.isNull());
    const uint16_t port = localPort(*server);
    // The client is also made by receiver(), so it has no peer and each sendTo decides the target
    // by itself.
    AutoPointer<UDPConnection> client = receiver();
    ASSERT_FALSE(client.isNull());
    // A host name (no lookup happens) and texts that are no dotted address send nothing and say so.
    LogCapture textLog;
    // Each of the four texts must fail and log one line, which gives the count of 4 after the
    // loop.
    for (const char* text : {"localhost", "127.0.0", "", "::1"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(client->sendTo("wrong", 5, 0, text, port), kFailed);
    }
    EXPECT_EQ(textLog.count("is no IPv4 address, nothing sent"), 4);
    // An address that is missing or cannot be resolved sends nothing, silently.
    LogCapture log;
    EXPECT_EQ(client->sendTo("wrong", 5, 0, static_cast<SocketAddress*>(nullptr)), kFailed);
    AutoPointer<SocketAddress> unresolvable = address("::1", port, SocketAddress::AllowIPv4);
    EXPECT_EQ(client->sendTo("wrong", 5, 0, unresolvable.ptr()), kFailed);
    EXPECT_EQ(log.text(), "");
    ASSERT_EQ(client->sendTo("right", 5, 0, "127.0.0.1", port), 5u);
    char buffer[16] = {};
    // The first datagram to arrive is the one sent to the dotted address.
    ASSERT_EQ(server->readData(buffer, sizeof buffer, 0), 5u);
    // "wrong" and "right" are both 5 bytes long, so the length alone would not show which datagram
    // arrived.
    EXPECT_EQ(std::string(buffer, 5), "right");
    // Non-blocking again: the read below has to find an empty queue and return 0, which shows that
    // none of the refused sends left a datagram behind.
    ASSERT_TRUE(server->setBlocking(false));
    EXPECT_EQ(server->readData(buffer, sizeof buffer, 0), 0u);
}

TEST(UdpConnection, ConnectFailuresCloseTheSocket)
{
    struct Case
    {
        const char* local;
        // Decides how far "::1" gets: with AllowIPv4 the address is already invalid, with
        // AllowIPv6 it is valid and fails only when the socket is to use it.
        SocketAddress::AllowedTypes localTypes;
        const char* remote;
        const char* message;
    };
    const Case cases[] = {
        // An IPv6 literal where only IPv4 is allowed has no acceptable address.
        {"127.0.0.1", SocketAddress::AllowIPv4, "::1", "prepare(..): remote address not valid"},
        {"::1", SocketAddress::AllowIPv4, "127.0.0.1", "prepare(..): local address not valid"},
        // The socket is always IPv4: an IPv6 local address cannot be bound.
        {"::1", SocketAddress::AllowIPv6, "127.0.0.1", "connect(..): socket connect failed "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        AutoPointer<UDPConnection> connection(new UDPConnection());
        AutoPointer<SocketAddress> local = address(c.local, 0, c.localTypes);
        AutoPointer<SocketAddress> remote = address(c.remote, 9, SocketAddress::AllowIPv4);
        AutoPointer<UDPConnectionHelper> helper(new UDPConnectionHelper(local.ptr(), remote.ptr(), false));
        // prepare accepts all three bad combinations. The addresses are judged in connect(), so
        // even the messages that begin with "prepare(..)" are logged there, after the capture
        // below has started.
        ASSERT_TRUE(connection->prepare(helper.ptr()));
        ASSERT_TRUE(connection->isValid());
        LogCapture log;
        EXPECT_FALSE(connection->connect());
        // A failed connect also ends the prepared state: isValid was true just before and is false
        // now.
        EXPECT_FALSE(connection->isValid());
        EXPECT_EQ(log.count(c.message), 1) << log.text();
    }
}

TEST(UdpConnection, PrepareRefusals)
{
    AutoPointer<UDPConnection> connection = receiver();
    ASSERT_FALSE(connection.isNull());
    AutoPointer<SocketAddress> local = address("127.0.0.1", 0);
    AutoPointer<UDPConnection> other(new UDPConnection());
    // Opened after receiver() has done its own prepare and connect, so it holds only the lines of
    // the refused calls.
    LogCapture log;
    // A second prepare is refused but does no harm: the connection keeps its socket and stays
    // valid.
    EXPECT_FALSE(connection->prepare(local.ptr()));
    EXPECT_TRUE(connection->isValid());
    EXPECT_FALSE(other->prepare(nullptr));
    // The prepare with a null pointer did not count, so this connection is still unprepared and
    // connect refuses as well.
    EXPECT_FALSE(other->connect());
    EXPECT_EQ(log.count("prepare(..): already prepared"), 1);
    EXPECT_EQ(log.count("prepare(..): In_pHelper is not a SocketAddress or UDPConnectionHelper"), 1);
    EXPECT_EQ(log.count("connect(..): not prepared"), 1);
}

} // namespace
