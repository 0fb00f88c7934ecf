// TCP connections against the python peer of tests/peers/net/echo_server.py on loopback.
#include <Zor/AutoPointer.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/UDPConnection.h>

#include "LastError.h"
#include "PeerProcess.h"
#include "ThreadSleeps.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Zor::AutoPointer;
using Zor::SocketAddress;
using Zor::String;
using Zor::TCPConnection;
using Zor::Testing::EchoPeer;
using Zor::Testing::LogCapture;

// Held in a wider unsigned long on 64-bit Linux, this is 4294967295 and not the largest value of
// the type, so code that sums read results has to compare with it before adding.
constexpr unsigned long kFailed = 0xFFFFFFFFul;

// A connected client of the peer.
AutoPointer<TCPConnection> connectTo(uint16_t In_nPort, const char* In_pHost = "127.0.0.1",
                                     SocketAddress::AllowedTypes In_Types = SocketAddress::AllowIPv4)
{
    // The pointer comes back null when prepare or connect fails, and connect is not tried after a
    // failed prepare. Callers test isNull before using it.
    AutoPointer<TCPConnection> connection(new TCPConnection());
    AutoPointer<SocketAddress> address(new SocketAddress(String(In_pHost), In_nPort, In_Types));
    if (!connection->prepare(address.ptr()) || !connection->connect())
        connection.clear();
    return connection;
}

// A port on 127.0.0.1 with nothing listening on it.
uint16_t closedPort()
{
    // The port in the address stays 0, so bind has the kernel pick a free one. The socket never
    // listens, and closing it leaves the number for a connect that is to be refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // bind does not write the chosen port back into the address, so it has to be asked for while
    // the descriptor is still open.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The i / 251 term breaks the repeat every 256 bytes that i * 131 alone would have: byte 0 is 0,
// but byte 256 is 33536 + 1, whose low eight bits give 1. Data lost or shifted by a whole 256-byte
// block therefore shows up in a comparison.
std::string pattern(size_t In_nLength)
{
    std::string data(In_nLength, '\0');
    for (size_t i = 0; i < In_nLength; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

TEST(TcpConnection, ReadModesAgainstEchoPeer)
{
    struct Case
    {
        const char* peerMode;
        int readMode;
        size_t length;
    };
    // 0 takes what comes, 2 the whole length, 1 peeks (nothing consumed).
    const Case cases[] = {{"trickle", 0, 64}, {"echo", 2, 1 << 20}, {"echo", 1, 5}, {"trickle", 2, 300}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.peerMode) + " mode " + std::to_string(c.readMode));
        EchoPeer peer(c.peerMode);
        ASSERT_NE(peer.port(), 0) << "echo_server.py did not start";
        AutoPointer<TCPConnection> client = connectTo(peer.port());
        ASSERT_FALSE(client.isNull());
        const std::string sent = pattern(c.length);
        // Writing runs beside reading because the 1048576-byte case can fill the socket buffers in
        // both directions. A whole write finished before the first read could then wait for ever.
        std::thread writer([&] { EXPECT_EQ(client->writeData(sent.data(), sent.size(), 2), sent.size()); });
        std::string got(c.length, '\0');
        if (c.readMode == 1)
        {
            // Wait until everything came back, then peek twice: the bytes stay queued.
            ASSERT_TRUE(Zor::Testing::waitUntil([&] { return client->dataAvailable(1) >= c.length; }, 20000));
            EXPECT_EQ(client->readData(got.data(), got.size(), 1), c.length);
            EXPECT_EQ(got, sent);
            got.assign(c.length, '\0');
            // The full count a second time shows that the first peek consumed nothing.
            EXPECT_EQ(client->readData(got.data(), got.size(), 1), c.length);
            // Cleared again so that the comparison below can only pass with bytes delivered by the
            // consuming read.
            got.assign(c.length, '\0');
            EXPECT_EQ(client->readData(got.data(), got.size(), 2), c.length);
            EXPECT_EQ(got, sent);
        }
        else if (c.readMode == 0)
        {
            // Room for twice what comes: each read answers what is there, never waiting to fill it.
            std::string room(2 * c.length, '\0');
            size_t total = 0;
            while (total < c.length)
            {
                // Each read goes in behind the bytes already taken. With length 64 the room is
                // 128, so a first read of 10 leaves offset 10 and space for 118. A read that
                // insisted on filling that space would never return, as only 64 bytes come.
                const unsigned long n = client->readData(room.data() + total, room.size() - total, 0);
                // Both results must stop the loop: the failure value would be added to the total
                // as a huge count, and 0 would keep it going without progress.
                ASSERT_NE(n, kFailed);
                ASSERT_GT(n, 0u);
                total += n;
            }
            EXPECT_EQ(total, c.length);
            EXPECT_EQ(room.substr(0, c.length), sent);
        }
        else
        {
            EXPECT_EQ(client->readData(got.data(), got.size(), 2), c.length);
            EXPECT_EQ(got, sent);
        }
        // The writer uses the connection and the sent data by reference, so it has to finish
        // before this round's locals are destroyed.
        writer.join();
    }
}

TEST(TcpConnection, NothingThereAnswersZero)
{
    EchoPeer peer("silent");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<TCPConnection> client = connectTo(peer.port());
    ASSERT_FALSE(client.isNull());
    char buffer[16];
    // A peek with nothing there does not wait and receives nothing.
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 1), 0u);
    EXPECT_EQ(client->dataAvailable(1), 0u);
    // Modes 0 and 2 wait on a blocking socket, so the two reads below need this switch to return
    // at all. The peek above needed none.
    ASSERT_TRUE(client->setBlocking(false));
    LogCapture log;
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 2), 0u);
    EXPECT_TRUE(client->isValid());
    // An empty answer is no error: the connection stays valid and nothing is logged.
    EXPECT_EQ(log.text(), "");
}

TEST(TcpConnection, PeerCloseEndsReadsSilently)
{
    EchoPeer peer("close", "4");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<TCPConnection> client = connectTo(peer.port());
    ASSERT_FALSE(client.isNull());
    ASSERT_EQ(client->writeData("abcd", 4, 2), 4u);
    char buffer[8] = {};
    // Takes exactly the four echoed bytes, so the reads that follow find nothing queued but the
    // end of the stream.
    ASSERT_EQ(client->readData(buffer, 4, 2), 4u);
    LogCapture log;
    // A whole read that cannot complete ends as the closed connection it is.
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 2), kFailed);
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 0), kFailed);
    // A closed peer is told apart from an idle one here: an open connection with nothing queued
    // answers 0 to the same call.
    EXPECT_EQ(client->dataAvailable(1), kFailed);
    EXPECT_EQ(log.text(), "");
}

TEST(TcpConnection, WriteToResetPeerFailsWithoutSigpipe)
{
    // SIGPIPE at its default action: a send that raised it would end this program.
    struct sigaction previous
    {
    };
    struct sigaction deflt
    {
    };
    deflt.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &deflt, &previous);
    {
        // The inner scope releases the connection and the peer while SIGPIPE still has its default
        // action, before the earlier one is put back.
        EchoPeer peer("reset");
        ASSERT_NE(peer.port(), 0);
        AutoPointer<TCPConnection> client = connectTo(peer.port());
        ASSERT_FALSE(client.isNull());
        // The reset arrives shortly after the accept: wait for it to show as a closed connection.
        ASSERT_TRUE(Zor::Testing::waitUntil([&] { return client->dataAvailable(1) == kFailed; }, 20000));
        const std::string block(4096, 'x');
        unsigned long result = 0;
        // A send may still be accepted before the failure is reported, so up to 100 blocks are
        // tried and the first failure ends the loop.
        for (int i = 0; i < 100 && result != kFailed; ++i)
            result = client->writeData(block.data(), block.size(), 2);
        EXPECT_EQ(result, kFailed);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(TcpConnection, PrepareTwiceKeepsTheSocket)
{
    EchoPeer peer("echo");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<TCPConnection> client = connectTo(peer.port());
    ASSERT_FALSE(client.isNull());
    // The refused second prepare must neither replace nor close this descriptor. The echo at the
    // end shows that it still carries data.
    const int handle = client->getSocket().getHandle();
    AutoPointer<SocketAddress> address(
        new SocketAddress(String("127.0.0.1"), peer.port(), SocketAddress::AllowIPv4));
    LogCapture log;
    EXPECT_FALSE(client->prepare(address.ptr()));
    EXPECT_EQ(log.count("prepare(..): already prepared"), 1);
    EXPECT_TRUE(client->isValid());
    EXPECT_EQ(client->getSocket().getHandle(), handle);
    char reply[3] = {};
    ASSERT_EQ(client->writeData("abc", 3, 2), 3u);
    EXPECT_EQ(client->readData(reply, 3, 2), 3u);
}

TEST(TcpConnection, PrepareWithWrongHelperOrUnresolvableAddress)
{
    AutoPointer<TCPConnection> client(new TCPConnection());
    AutoPointer<Zor::UDPConnection> udp(new Zor::UDPConnection());
    LogCapture log;
    // A refused helper leaves the connection unprepared, which is why the next prepare gets as far
    // as checking the IP and does not report "already prepared".
    EXPECT_FALSE(client->prepare(udp->getHelper()));
    // An IPv6 literal where only IPv4 is allowed resolves to nothing (no name lookup).
    AutoPointer<SocketAddress> v6(new SocketAddress(String("::1"), 1, SocketAddress::AllowIPv4));
    EXPECT_FALSE(client->prepare(v6.ptr()));
    EXPECT_FALSE(client->connect());
    EXPECT_EQ(log.count("prepare(..): In_pHelper is not a SocketAddress"), 1);
    EXPECT_EQ(log.count("prepare(..): IP not valid"), 1);
    EXPECT_EQ(log.count("connect(..): not prepared"), 1);
    EXPECT_FALSE(client->isValid());
}

TEST(TcpConnection, RefusedConnectClosesAndKeepsTheError)
{
    AutoPointer<TCPConnection> client(new TCPConnection());
    AutoPointer<SocketAddress> address(
        new SocketAddress(String("127.0.0.1"), closedPort(), SocketAddress::AllowIPv4));
    ASSERT_TRUE(client->prepare(address.ptr()));
    LogCapture log;
    EXPECT_FALSE(client->connect());
    // The error is read straight after connect, before other calls can set a new one. It also has
    // to survive the closing of the socket inside connect.
    EXPECT_EQ(Zor::LastError::get(), static_cast<uint32_t>(ECONNREFUSED));
    EXPECT_FALSE(client->isValid());
    EXPECT_EQ(log.count("connect(..): socket connect failed " + std::to_string(ECONNREFUSED)), 1);
}

TEST(TcpConnection, NonBlockingConnectAnswersTrueWhileUnderWay)
{
    EchoPeer peer("echo", "", "::1");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<TCPConnection> client(new TCPConnection());
    AutoPointer<SocketAddress> address(
        new SocketAddress(String("::1"), peer.port(), SocketAddress::AllowIPv6));
    ASSERT_TRUE(client->prepare(address.ptr()));
    // This has to stand between prepare and connect: the socket must exist for the switch, and
    // connect must already find it non-blocking.
    ASSERT_TRUE(client->setBlocking(false));
    EXPECT_TRUE(client->connect());
    // Writable means that the connect attempt has ended, not that it succeeded. The exchange below
    // proves the connection.
    ASSERT_EQ(client->getSocket().Wait(POLLOUT, 20000), 1);
    // Back to blocking, since a whole read on a non-blocking socket answers 0 when the reply has
    // not arrived yet.
    ASSERT_TRUE(client->setBlocking(true));
    char reply[2] = {};
    ASSERT_EQ(client->writeData("hi", 2, 2), 2u);
    EXPECT_EQ(client->readData(reply, 2, 2), 2u);
    EXPECT_EQ(std::string(reply, 2), "hi");
}

TEST(TcpConnection, CloseFromAnotherThreadEndsBlockedCalls)
{
    EchoPeer peer("silent");
    ASSERT_NE(peer.port(), 0);
    // Each mode gets its own connection, because the close under test ends it.
    for (int readMode : {0, 2})
    {
        SCOPED_TRACE(readMode);
        AutoPointer<TCPConnection> client = connectTo(peer.port());
        ASSERT_FALSE(client.isNull());
        LogCapture log;
        std::atomic<pid_t> readerId{0};
        // Starts at 0 so that the failure value checked below can only come from the read.
        std::atomic<unsigned long> result{0};
        std::thread reader(
            [&]
            {
                char buffer[64];
                // Stored before the read starts. A value other than 0 tells the main thread whom
                // to watch, though not yet that the read is waiting.
                readerId = ZorTest::currentThreadId();
                result = client->readData(buffer, sizeof buffer, readMode);
            });
        EXPECT_TRUE(Zor::Testing::waitUntil([&] { return readerId.load() != 0; }));
        // Closing before the reader sleeps would test a read on an already closed connection
        // instead of one that is woken.
        EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(readerId.load())) << "the read blocks";
        EXPECT_TRUE(client->close());
        reader.join();
        EXPECT_EQ(result.load(), kFailed);
        EXPECT_FALSE(client->isValid());
        EXPECT_EQ(log.text(), "");
    }
}

TEST(TcpConnection, WithoutSocketAndAcrossTypes)
{
    AutoPointer<TCPConnection> client(new TCPConnection());
    char buffer[4];
    LogCapture log;
    EXPECT_EQ(client->readData(buffer, 0, 0), 0u);
    // With length 0 a read answers 0 before it looks for a socket, while a write fails and logs.
    // That is why each message is expected once below, though readData is called twice.
    EXPECT_EQ(client->writeData(buffer, 0, 0), kFailed);
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 0), kFailed);
    EXPECT_EQ(log.count("writeData(..): no valid socket"), 1);
    EXPECT_EQ(log.count("readData(..): no valid socket"), 1);
    // 0x1F sets the lowest five bits and 0x20 is the next one up, so support ends exactly there.
    EXPECT_TRUE(client->supports(0x1F));
    EXPECT_FALSE(client->supports(0x20));
    EXPECT_EQ(client->getConnectionType(), 3);

    EchoPeer peer("echo");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<TCPConnection> source = connectTo(peer.port());
    ASSERT_FALSE(source.isNull());
    AutoPointer<Zor::UDPConnection> udp(new Zor::UDPConnection());
    LogCapture typeLog;
    // The refused move comes first because it must leave the source untouched. The accepted one
    // below empties it.
    EXPECT_FALSE(udp->attachFrom(source.ptr()));
    EXPECT_EQ(typeLog.count("attachFrom(..): wrong connection type"), 1);
    EXPECT_TRUE(source->isValid());
    // The same type moves the socket and the peer address.
    EXPECT_TRUE(client->attachFrom(source.ptr()));
    EXPECT_FALSE(source->isValid());
    EXPECT_STREQ(client->getInfo().c_str(), "127.0.0.1");
    char reply[2] = {};
    ASSERT_EQ(client->writeData("ok", 2, 2), 2u);
    // The echo arrives through the receiving object, so the open socket itself was handed over and
    // not closed with the source.
    EXPECT_EQ(client->readData(reply, 2, 2), 2u);
}

} // namespace
