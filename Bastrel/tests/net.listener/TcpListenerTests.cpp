// The TCP listener with plain POSIX sockets as its clients, on loopback.
#include <Zor/AutoPointer.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/TCPListener.h>
#include <Zor/UDPConnection.h>
#include <Zor/UDPConnectionHelper.h>

#include "ThreadSleeps.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using Zor::AutoPointer;
using Zor::SocketAddress;
using Zor::String;
using Zor::TCPConnection;
using Zor::TCPListener;
using Zor::Testing::LogCapture;

// A listener on an ephemeral port of the host.
AutoPointer<TCPListener> listenOn(const char* In_pHost, SocketAddress::AllowedTypes In_Types)
{
    AutoPointer<TCPListener> listener(new TCPListener());
    AutoPointer<SocketAddress> address(new SocketAddress());
    // Port 0 lets the system choose a free one, so tests do not collide over a fixed number.
    // boundPort finds out which it was.
    address->setIPAddress(String(In_pHost), 0, In_Types);
    // A failed prepare is reported as a null pointer, so callers check isNull before using the
    // listener.
    if (!listener->prepare(address.ptr()))
        listener.clear();
    return listener;
}

// The listening socket's own address.
sockaddr_storage boundAddress(const TCPListener& In_Listener)
{
    // Large enough for an IPv4 or an IPv6 address; the family stored in it tells which one it
    // holds.
    sockaddr_storage address{};
    int length = sizeof address;
    In_Listener.getListeningSocket().getSockName(reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

uint16_t boundPort(const TCPListener& In_Listener)
{
    // Both address structures keep the port in network byte order, so it is converted for
    // whichever family was bound.
    const sockaddr_storage address = boundAddress(In_Listener);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// A plain client socket connected to the port of a loopback address; -1 on failure.
int plainClient(uint16_t In_nPort, bool In_bIPv6 = false)
{
    // The kernel completes a connection as soon as it can queue it in the listener's backlog. That
    // is why a test can connect first and call waitForConnection afterwards in the same thread.
    const int fd = socket(In_bIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result = -1;
    if (In_bIPv6)
    {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(In_nPort);
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    else
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(In_nPort);
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts, hands the socket to a new connection and echoes one message through it.
void acceptAndEcho(TCPListener& In_Listener, int In_nClient)
{
    // A failed ASSERT in here leaves only this helper, not the test that called it.
    ASSERT_GE(In_nClient, 0);
    ASSERT_TRUE(In_Listener.waitForConnection());
    // The order matters: waiting makes one accepted socket pending, getNewConnection supplies an
    // object to hold it, and useConnection moves the socket into that object.
    AutoPointer<Zor::Connection> connection(In_Listener.getNewConnection());
    ASSERT_FALSE(connection.isNull());
    ASSERT_TRUE(In_Listener.useConnection(connection.ptr()));
    // With MSG_NOSIGNAL a connection that is already closed fails the check instead of ending the
    // process with SIGPIPE.
    ASSERT_EQ(send(In_nClient, "ping", 4, MSG_NOSIGNAL), 4);
    char buffer[4] = {};
    ASSERT_EQ(connection->readData(buffer, 4, 2), 4u);
    ASSERT_EQ(connection->writeData(buffer, 4, 2), 4u);
    char reply[4] = {};
    // Waits until all four bytes are there, even if they arrive in pieces.
    ASSERT_EQ(recv(In_nClient, reply, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(reply, 4), "ping");
    // The helper closes the client, so callers must not use the descriptor afterwards.
    close(In_nClient);
}

TEST(TcpListener, AcceptHandOverAndEcho)
{
    AutoPointer<TCPListener> listener = listenOn("127.0.0.1", SocketAddress::AllowIPv4);
    ASSERT_FALSE(listener.isNull());
    EXPECT_TRUE(listener->isValid());
    EXPECT_EQ(listener->getConnectionType(), 3);
    const int client = plainClient(boundPort(*listener));
    acceptAndEcho(*listener, client);
    // The peer address names the client's own port.
    ASSERT_NE(listener->getPeerAddress(), nullptr);
    String text;
    // The listener still knows the peer after the connection has been handed over and the helper
    // has returned.
    EXPECT_TRUE(listener->getPeerAddress()->getIPString(text));
    EXPECT_STREQ(text.c_str(), "127.0.0.1");
}

TEST(TcpListener, OnePendingSocketAtATime)
{
    AutoPointer<TCPListener> listener = listenOn("127.0.0.1", SocketAddress::AllowIPv4);
    ASSERT_FALSE(listener.isNull());
    LogCapture log;
    // Nothing has been accepted yet, so there is no socket to drop and none to hand out.
    EXPECT_FALSE(listener->unUsedConnection());
    AutoPointer<TCPConnection> nothing(new TCPConnection());
    EXPECT_FALSE(listener->useConnection(nothing.ptr()));
    EXPECT_EQ(log.count("useConnection(..): no connection available"), 1);

    // Both clients connect before anything is accepted, one after the other, so the first is the
    // one taken first.
    const int first = plainClient(boundPort(*listener));
    const int second = plainClient(boundPort(*listener));
    ASSERT_TRUE(listener->waitForConnection());
    // The second client waits in the backlog: a second wait answers false without taking it.
    EXPECT_FALSE(listener->waitForConnection());

    // A UDP connection is refused and the pending socket stays for the next taker.
    AutoPointer<Zor::UDPConnection> udp(new Zor::UDPConnection());
    LogCapture typeLog;
    EXPECT_FALSE(listener->useConnection(udp.ptr()));
    EXPECT_EQ(typeLog.count("useConnection(..): wrong connection type"), 1);
    AutoPointer<TCPConnection> connection(new TCPConnection());
    ASSERT_TRUE(listener->useConnection(connection.ptr()));
    EXPECT_TRUE(connection->isValid());

    // reUseConnection gives the socket back; the next use hands the same one out again.
    const int handle = connection->getSocket().getHandle();
    ASSERT_TRUE(listener->reUseConnection(connection.ptr()));
    EXPECT_FALSE(connection->isValid());
    // The connection gave its socket away just now, so it has nothing to return a second time.
    EXPECT_FALSE(listener->reUseConnection(connection.ptr()));
    ASSERT_TRUE(listener->useConnection(connection.ptr()));
    EXPECT_EQ(connection->getSocket().getHandle(), handle);

    // The second client, accepted and dropped unused: it sees the close.
    ASSERT_TRUE(listener->waitForConnection());
    EXPECT_TRUE(listener->unUsedConnection());
    EXPECT_FALSE(listener->unUsedConnection());
    char byte;
    // The call blocks until the close arrives. An orderly close gives 0 and a reset gives -1; both
    // count as closed.
    EXPECT_LE(recv(second, &byte, 1, 0), 0);
    close(first);
    close(second);
}

TEST(TcpListener, PrepareRefusals)
{
    AutoPointer<TCPListener> listener = listenOn("127.0.0.1", SocketAddress::AllowIPv4);
    ASSERT_FALSE(listener.isNull());
    const uint16_t port = boundPort(*listener);
    // Derived from another kind of connection helper than the listener can use, so it is refused
    // for its type. The second attempt has the right type and is refused because the listener is
    // already attached.
    AutoPointer<Zor::UDPConnectionHelper> other(new Zor::UDPConnectionHelper());
    AutoPointer<SocketAddress> again(new SocketAddress(String("127.0.0.1"), 0, SocketAddress::AllowIPv4));
    LogCapture log;
    // Another kind of helper: refused, and the listener keeps listening.
    EXPECT_FALSE(listener->prepare(other.ptr()));
    EXPECT_TRUE(listener->isValid());
    EXPECT_FALSE(listener->prepare(again.ptr()));
    EXPECT_EQ(log.count("prepare(..): In_pHelper is not a SocketAddress"), 1);
    EXPECT_EQ(log.count("prepare(..): already attached"), 1);
    EXPECT_TRUE(listener->isValid());
    // The same port shows that the original socket was kept and not replaced by a new one.
    EXPECT_EQ(boundPort(*listener), port);

    // A port in use: the bind fails, the listener is closed and the error stays.
    AutoPointer<TCPListener> second(new TCPListener());
    // The first listener still holds this port and lives until the end of the test, so the bind
    // has to fail with EADDRINUSE.
    AutoPointer<SocketAddress> taken(new SocketAddress(String("127.0.0.1"), port, SocketAddress::AllowIPv4));
    LogCapture bindLog;
    EXPECT_FALSE(second->prepare(taken.ptr()));
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(bindLog.count("prepare(..): socket bind failed with " + std::to_string(EADDRINUSE)), 1);
}

TEST(TcpListener, DualStackAcceptsIPv4Clients)
{
    // In spite of the name AllowIPv6Only, which concerns the address that is set, the resulting
    // socket is expected to take IPv4 clients too.
    AutoPointer<TCPListener> listener = listenOn("::", SocketAddress::AllowIPv6Only);
    ASSERT_FALSE(listener.isNull());
    const int client = plainClient(boundPort(*listener), false);
    acceptAndEcho(*listener, client);
    String text;
    ASSERT_NE(listener->getPeerAddress(), nullptr);
    EXPECT_TRUE(listener->getPeerAddress()->getIPString(text));
    // An IPv4 client on an IPv6 socket shows up in its mapped form, with ::ffff: before the IPv4
    // address.
    EXPECT_STREQ(text.c_str(), "::ffff:127.0.0.1");
}

TEST(TcpListener, EmptyHostListensOnLoopbackOnly)
{
    struct Case
    {
        SocketAddress::AllowedTypes types;
        int family;
    };
    // The second case needs a host with IPv6 on its loopback interface.
    for (const Case& c : {Case{SocketAddress::AllowIPv4, AF_INET}, Case{SocketAddress::AllowIPv6, AF_INET6}})
    {
        SCOPED_TRACE(c.types);
        AutoPointer<TCPListener> listener = listenOn("", c.types);
        ASSERT_FALSE(listener.isNull());
        const sockaddr_storage address = boundAddress(*listener);
        // The family is checked first because it decides which address structure the cast below
        // may read.
        ASSERT_EQ(address.ss_family, c.family);
        if (c.family == AF_INET)
            EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        else
            EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr));
        // The client has to use the listener's family: a socket bound to the IPv6 loopback address
        // does not receive connections to 127.0.0.1.
        const int client = plainClient(boundPort(*listener), c.family == AF_INET6);
        acceptAndEcho(*listener, client);
    }
}

TEST(TcpListener, CloseFromAnotherThreadEndsTheAccept)
{
    AutoPointer<TCPListener> listener = listenOn("127.0.0.1", SocketAddress::AllowIPv4);
    ASSERT_FALSE(listener.isNull());
    LogCapture log;
    std::atomic<pid_t> acceptorId{0};
    // Stays -1 while the wait is running; afterwards it is 1 for an accepted client and 0 for a
    // wait that ended without one.
    std::atomic<int> result{-1};
    std::thread acceptor(
        [&]
        {
            acceptorId = ZorTest::currentThreadId();
            result = listener->waitForConnection() ? 1 : 0;
        });
    EXPECT_TRUE(Zor::Testing::waitUntil([&] { return acceptorId.load() != 0; }));
    // The id is stored just before the wait begins, so it does not prove that the thread is
    // blocked. Sleeping does, and only then does the close below meet a waiting accept.
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(acceptorId.load())) << "the accept blocks";
    EXPECT_TRUE(listener->close());
    // If the close did not wake the accept, the test would hang here.
    acceptor.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(listener->isValid());
    // Ending the wait by a close is normal and must not be logged as an error.
    EXPECT_EQ(log.text(), "");
}

// The handler runs in the acceptor's thread while the test reads the counter in its own, so the
// counter is atomic.
std::atomic<int> g_nSignals{0};
void countSignal(int)
{
    ++g_nSignals;
}

TEST(TcpListener, SignalsDoNotEndTheAccept)
{
    struct sigaction action
    {
    };
    struct sigaction previous
    {
    };
    action.sa_handler = countSignal;
    action.sa_flags = 0; // no SA_RESTART: the signal interrupts the blocked accept
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    g_nSignals = 0;

    AutoPointer<TCPListener> listener = listenOn("127.0.0.1", SocketAddress::AllowIPv4);
    ASSERT_FALSE(listener.isNull());
    std::atomic<pid_t> acceptorId{0};
    std::atomic<int> result{-1};
    std::thread acceptor(
        [&]
        {
            acceptorId = ZorTest::currentThreadId();
            result = listener->waitForConnection() ? 1 : 0;
        });
    EXPECT_TRUE(Zor::Testing::waitUntil([&] { return acceptorId.load() != 0; }));
    for (int i = 1; i <= 5; ++i)
    {
        // Each signal is sent only once the thread sleeps again, so all five interrupt a blocked
        // accept and none arrives between two calls.
        EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(acceptorId.load())) << "the accept blocks";
        // Aimed at the acceptor itself; a signal sent to the whole process could be taken by
        // another thread and interrupt nothing.
        pthread_kill(acceptor.native_handle(), SIGUSR1);
        // Waits until the handler has really run, so that the result is not looked at before the
        // signal has had an effect.
        ASSERT_TRUE(Zor::Testing::waitUntil([&] { return g_nSignals.load() >= i; }));
        EXPECT_EQ(result.load(), -1) << "the accept ended at a signal";
    }
    // Only a real client may end the wait, which then has to answer true.
    const int client = plainClient(boundPort(*listener));
    acceptor.join();
    EXPECT_EQ(result.load(), 1);
    close(client);
    // Signal handlers belong to the whole process, so the previous one is put back for later
    // tests.
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
