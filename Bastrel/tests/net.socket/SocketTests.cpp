// The socket wrapper, socket addresses from sockets, the connection helpers and checkForData,
// over loopback TCP pairs made with plain system calls.
#include <Zor/AutoPointer.h>
#include <Zor/FileHelper.h>
#include <Zor/Socket.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/UDPConnectionHelper.h>

#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Zor::AutoPointer;
using Zor::Socket;
using Zor::SocketAddress;
using Zor::String;
using Zor::Testing::LogCapture;

constexpr uint32_t kFailed = 0xFFFFFFFFu;

uint16_t portOf(const sockaddr_in& In_Address)
{
    return ntohs(In_Address.sin_port);
}

// A connected loopback TCP pair: the client descriptor goes into a Socket, the server end stays plain.
struct Pair
{
    Socket socket;
    int peer = -1;
    uint16_t clientPort = 0;
    uint16_t serverPort = 0;

    Pair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        serverPort = portOf(address);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        {
            peer = accept(listener, nullptr, nullptr);
            length = sizeof address;
            getsockname(client, reinterpret_cast<sockaddr*>(&address), &length);
            clientPort = portOf(address);
            socket.Attach(client);
        }
        ::close(listener);
    }
    ~Pair()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

TEST(Socket, AttachDetachAndCloseWarnings)
{
    Pair pair;
    ASSERT_TRUE(pair.socket.IsValid());
    EXPECT_EQ(pair.socket.getSocketType(), SOCK_STREAM);
    const int handle = pair.socket.getHandle();
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Socket empty;
    LogCapture log;
    EXPECT_FALSE(pair.socket.Attach(other));
    EXPECT_EQ(pair.socket.getHandle(), handle);
    empty.Close();
    EXPECT_EQ(log.count("Attach(ZOR_SOCKET In_hNewSocket): already attached"), 1);
    EXPECT_EQ(log.count("Close(): no valid socket"), 1);

    // Descriptor 0 is a socket like any other; moves leave the source without a handle.
    ASSERT_TRUE(empty.Attach(other));
    EXPECT_EQ(empty.getSocketType(), SOCK_DGRAM);
    Socket moved(std::move(empty));
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(moved.getHandle(), other);
    EXPECT_EQ(moved.Detach(), other);
    EXPECT_FALSE(moved.IsValid());
    EXPECT_EQ(moved.getSocketType(), 0);
    ::close(other);
}

TEST(Socket, HeldByteComesFirst)
{
    Pair pair;
    ASSERT_GE(pair.peer, 0);
    ASSERT_EQ(send(pair.peer, "abc", 3, 0), 3);
    // Without the probe the call takes one byte into hand and counts it with the rest.
    ASSERT_TRUE(Zor::Testing::waitUntil([&] { return pair.socket.getDataAvailable(true) == 3; }, 20000));
    char buffer[8] = {};
    // FIONREAD sees 3 queued: nothing is held yet.
    EXPECT_EQ(pair.socket.getDataAvailable(false), 3u);
    ASSERT_EQ(pair.socket.Recv(buffer, 1, 0), 1);
    EXPECT_EQ(buffer[0], 'a');

    // Drain, then wait for the next bytes: with nothing queued the call takes one byte into hand.
    ASSERT_EQ(pair.socket.Recv(buffer, 2, 0), 2);
    std::thread later([&] { send(pair.peer, "xyz", 3, 0); });
    EXPECT_GE(pair.socket.getDataAvailable(false), 1u);
    later.join();
    // The bytes may also have been queued before the call, which then only counted them.
    int queued = 0;
    ASSERT_TRUE(Zor::Testing::waitUntil(
        [&] { return ioctl(pair.socket.getHandle(), FIONREAD, &queued) == 0 && queued >= 2; }, 20000));
    if (queued == 2)
    {
        // One byte in hand: queued bytes answer the count of the queue alone.
        EXPECT_EQ(pair.socket.getDataAvailable(false), 2u);
        EXPECT_EQ(pair.socket.getDataAvailable(true), 2u);
    }

    // A one-byte peek gives the held byte and keeps it.
    std::fill(buffer, buffer + sizeof buffer, 0);
    EXPECT_EQ(pair.socket.Recv(buffer, 1, MSG_PEEK), 1);
    EXPECT_EQ(buffer[0], 'x');
    // A longer peek delivers the held byte first and the queued rest, consuming nothing.
    EXPECT_EQ(pair.socket.Recv(buffer, 8, MSG_PEEK), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_EQ(pair.socket.Recv(buffer, 8, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_EQ(pair.socket.getDataAvailable(true), 0u);
}

TEST(Socket, ProbeTellsIdleFromClosed)
{
    Pair pair;
    ASSERT_GE(pair.peer, 0);
    EXPECT_EQ(pair.socket.getDataAvailable(true), 0u);
    // The probe leaves the socket blocking: a blocking read below waits for the close.
    ::shutdown(pair.peer, SHUT_WR);
    ASSERT_TRUE(
        Zor::Testing::waitUntil([&] { return pair.socket.getDataAvailable(true) == kFailed; }, 20000));
    // Without the probe, a closed peer counts 0.
    EXPECT_EQ(pair.socket.getDataAvailable(false), 0u);
    pair.socket.Close();
    EXPECT_EQ(pair.socket.getDataAvailable(true), kFailed);
}

TEST(Socket, AddressesFromASocket)
{
    Pair pair;
    ASSERT_GE(pair.peer, 0);
    SocketAddress peer(&pair.socket);
    ASSERT_TRUE(peer.isValid());
    String text;
    EXPECT_TRUE(peer.getIPString(text));
    EXPECT_STREQ(text.c_str(), "127.0.0.1");
    EXPECT_EQ(portOf(*reinterpret_cast<const sockaddr_in*>(peer.getAddress())), pair.serverPort);
    // Host text and port follow the socket's address.
    EXPECT_EQ(peer.getPort(), pair.serverPort);
    EXPECT_STREQ(peer.getName().c_str(), "127.0.0.1");

    // An address that named another host takes the socket's wholly.
    SocketAddress own(String("localhost"), 1, SocketAddress::AllowIPv4);
    ASSERT_TRUE(own.setLocalAddress(&pair.socket));
    EXPECT_EQ(portOf(*reinterpret_cast<const sockaddr_in*>(own.getAddress())), pair.clientPort);
    EXPECT_EQ(own.getPort(), pair.clientPort);
    EXPECT_STREQ(own.getName().c_str(), "127.0.0.1");

    // No socket, and a socket without a peer.
    Socket unconnected;
    ASSERT_TRUE(unconnected.Create(true, false));
    LogCapture log;
    SocketAddress none;
    EXPECT_FALSE(none.setAddress(static_cast<const Socket*>(nullptr)));
    EXPECT_FALSE(none.setAddress(&unconnected));
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(log.count("setAddress(Socket * In_pSocket): In_pSocket is NULL"), 1);
    EXPECT_EQ(log.count("setAddress(Socket * In_pSocket): getpeername failed with code " +
                        std::to_string(ENOTCONN)),
              1);
}

TEST(Socket, ConnectionAddressesCarryThePorts)
{
    Pair pair;
    ASSERT_GE(pair.peer, 0);
    AutoPointer<Zor::TCPConnection> connection(new Zor::TCPConnection());
    ASSERT_TRUE(connection->attach(&pair.socket, nullptr));
    AutoPointer<SocketAddress> remote(connection->getRemoteAddress());
    AutoPointer<SocketAddress> local(connection->getLocalAddress());
    ASSERT_TRUE(remote.ptr() && local.ptr());
    EXPECT_EQ(remote->getPort(), pair.serverPort);
    EXPECT_EQ(local->getPort(), pair.clientPort);
    uint16_t port = 0;
    EXPECT_TRUE(remote->getPort(port));
    EXPECT_STREQ(remote->getInfo().c_str(), "127.0.0.1");
    EXPECT_STREQ(remote->getName().c_str(), "127.0.0.1");
}

TEST(ConnectionHelpers, FileHelperFromHelper)
{
    AutoPointer<Zor::FileHelper> named(new Zor::FileHelper("journal.dat"));
    AutoPointer<Zor::FileHelper> target(new Zor::FileHelper());
    AutoPointer<Zor::FileHelper> unnamed(new Zor::FileHelper());
    AutoPointer<SocketAddress> address(new SocketAddress());
    EXPECT_EQ(named->getConnectionType(), 48);
    EXPECT_FALSE(target->isValidFileName());
    EXPECT_FALSE(target->fromHelper(address.ptr()));
    EXPECT_FALSE(target->fromHelper(nullptr));
    EXPECT_TRUE(target->fromHelper(named.ptr()));
    EXPECT_STREQ(target->getFileName().c_str(), "journal.dat");
    EXPECT_STREQ(target->getInfo().c_str(), "journal.dat");
    EXPECT_TRUE(target->fromHelper(target.ptr()));
    // Taking over an unnamed helper answers its flag: false, and the name is gone.
    EXPECT_FALSE(target->fromHelper(unnamed.ptr()));
    EXPECT_FALSE(target->isValidFileName());
    EXPECT_FALSE(named->setFileHelper());
    EXPECT_FALSE(named->isValidFileName());
}

TEST(ConnectionHelpers, UdpHelperCases)
{
    AutoPointer<SocketAddress> local(new SocketAddress(String("127.0.0.1"), 5000, SocketAddress::AllowIPv4));
    AutoPointer<SocketAddress> remote(new SocketAddress(String("127.0.0.1"), 6000, SocketAddress::AllowIPv4));
    AutoPointer<Zor::UDPConnectionHelper> helper(new Zor::UDPConnectionHelper());
    EXPECT_EQ(helper->getConnectionType(), 2);
    EXPECT_FALSE(helper->allowBroadcast());

    // Two null addresses with broadcast clear the helper, broadcast included.
    EXPECT_TRUE(helper->setAddress(nullptr, nullptr, true));
    EXPECT_FALSE(helper->allowBroadcast());
    EXPECT_FALSE(helper->isValid());

    EXPECT_TRUE(helper->setAddress(local.ptr(), remote.ptr(), false));
    EXPECT_TRUE(helper->isValid());
    EXPECT_TRUE(helper->verify());
    EXPECT_EQ(helper->getRemoteAddress()->getPort(), 6000);
    EXPECT_STREQ(helper->getInfo().c_str(), "127.0.0.1");

    // A plain address becomes the local one, without remote and with broadcast.
    AutoPointer<Zor::UDPConnectionHelper> fromPlain(new Zor::UDPConnectionHelper());
    EXPECT_TRUE(fromPlain->fromHelper(local.ptr()));
    EXPECT_TRUE(fromPlain->allowBroadcast());
    EXPECT_EQ(fromPlain->getLocalAddress()->getPort(), 5000);
    EXPECT_FALSE(fromPlain->getRemoteAddress()->isValid());
    EXPECT_STREQ(fromPlain->getInfo().c_str(), "");

    // Another UDP helper is copied; a file helper is refused.
    AutoPointer<Zor::UDPConnectionHelper> copy(new Zor::UDPConnectionHelper());
    EXPECT_TRUE(copy->fromHelper(helper.ptr()));
    EXPECT_FALSE(copy->allowBroadcast());
    EXPECT_EQ(copy->getRemoteAddress()->getPort(), 6000);
    AutoPointer<Zor::FileHelper> file(new Zor::FileHelper("x"));
    EXPECT_FALSE(copy->fromHelper(file.ptr()));
    EXPECT_FALSE(copy->fromHelper(nullptr));
}

// A protocol that answers a script of peek results, the last one for ever.
class ScriptedProtocol : public Zor::MessageToByteStream
{
public:
    explicit ScriptedProtocol(std::vector<PEEKRESULT> In_Script) : m_Script(std::move(In_Script)) {}
    PEEKRESULT peekFormat(uint32_t& Out_nType) override
    {
        const PEEKRESULT result = m_Script[std::min(calls, m_Script.size() - 1)];
        ++calls;
        Out_nType = 7;
        return result;
    }
    bool read(Zor::Message*&) override { return false; }
    bool write(Zor::Message*) override { return false; }
    size_t calls = 0;

private:
    std::vector<PEEKRESULT> m_Script;
};

AutoPointer<Zor::TCPConnection> preparedConnection()
{
    AutoPointer<Zor::TCPConnection> connection(new Zor::TCPConnection());
    AutoPointer<SocketAddress> address(new SocketAddress(String("127.0.0.1"), 1, SocketAddress::AllowIPv4));
    connection->prepare(address.ptr());
    return connection;
}

TEST(Connection, CheckForData)
{
    using P = Zor::MessageToByteStream;
    struct Case
    {
        const char* what;
        std::vector<P::PEEKRESULT> script;
        bool valid;
        uint32_t timeout;
        P::PEEKRESULT expected;
        size_t calls;
        bool validAfter;
    };
    const Case cases[] = {
        {"time-out 0 peeks once", {P::PEEK_NO_DATA}, true, 0, P::PEEK_NO_DATA, 1, true},
        {"invalid connection answers at once",
         {P::PEEK_INCOMPLETE},
         false,
         60000,
         P::PEEK_INCOMPLETE,
         1,
         false},
        {"stream error closes", {P::PEEK_STREAM_FAILED}, true, 60000, P::PEEK_STREAM_FAILED, 1, false},
        {"waits for a complete message",
         {P::PEEK_NO_DATA, P::PEEK_INCOMPLETE, P::PEEK_OK},
         true,
         60000,
         P::PEEK_OK,
         3,
         true},
        {"wrong format ends the wait",
         {P::PEEK_NO_DATA, P::PEEK_WRONG_FORMAT},
         true,
         60000,
         P::PEEK_WRONG_FORMAT,
         2,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AutoPointer<Zor::TCPConnection> connection =
            c.valid ? preparedConnection() : AutoPointer<Zor::TCPConnection>(new Zor::TCPConnection());
        ASSERT_EQ(connection->isValid(), c.valid);
        AutoPointer<ScriptedProtocol> protocol(new ScriptedProtocol(c.script));
        uint32_t length = 0;
        EXPECT_EQ(connection->checkForData(nullptr, protocol.ptr(), c.timeout, length), c.expected);
        EXPECT_EQ(protocol->calls, c.calls);
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(connection->isValid(), c.validAfter);
    }
}

} // namespace
