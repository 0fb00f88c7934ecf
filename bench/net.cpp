// Transports against plain system calls on the same work. tcp_echo: 1 GiB echoed over loopback,
// a TCPConnection client (64 KiB whole-mode writes and reads) against a TCPListener-accepted
// echo connection, and the same transfer with a plain epoll echo loop and a plain send/recv
// client. serial_pty: 16 MiB written into a pty's master and read by a SerialConnection on the
// other side in 64 KiB whole-mode reads, against plain poll/read on the same kind of pty.
#include <Zor/AutoPointer.h>
#include <Zor/SerialConnection.h>
#include <Zor/SerialHelper.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/TCPListener.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Both totals are whole multiples of the block, 16384 blocks for TCP and 256 for the pty. The TCP
// loops count in full blocks and rely on this to land exactly on the total.
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kTcpTotal = size_t(1) << 30;
constexpr size_t kSerialTotal = size_t(16) << 20;

// Three threads take part: the echo side, a writer, and this one reading. Writing and reading have
// to overlap, because the echo stops reading while it cannot write; a client that sent the whole
// GiB first would fill the socket buffers and stall both ends.
void oursTcpEcho(benchmark::State& state)
{
    for (auto _ : state)
    {
        Zor::AutoPointer<Zor::TCPListener> listener(new Zor::TCPListener());
        // Port 0 lets the kernel choose a free port, which is read back below for the client.
        Zor::AutoPointer<Zor::SocketAddress> local(
            new Zor::SocketAddress(Zor::String("127.0.0.1"), 0, Zor::SocketAddress::AllowIPv4));
        if (!listener->prepare(local.ptr()))
        {
            state.SkipWithError("listen failed");
            return;
        }
        sockaddr_in bound{};
        int length = sizeof bound;
        listener->getListeningSocket().getSockName(reinterpret_cast<sockaddr*>(&bound), &length);

        std::thread echo(
            [&]
            {
                if (!listener->waitForConnection())
                    return;
                Zor::AutoPointer<Zor::Connection> connection(listener->getNewConnection());
                listener->useConnection(connection.ptr());
                std::vector<char> buffer(kBlock);
                for (;;)
                {
                    // The echo takes whatever count a read in mode 0 returns and sends exactly
                    // that many bytes back in whole mode (2). Zero and 0xFFFFFFFF both end the
                    // thread.
                    const unsigned long n = connection->readData(buffer.data(), buffer.size(), 0);
                    if (n == 0xFFFFFFFFul || n == 0)
                        break;
                    if (connection->writeData(buffer.data(), n, 2) != n)
                        break;
                }
            });
        Zor::AutoPointer<Zor::TCPConnection> client(new Zor::TCPConnection());
        // The bound port comes in network byte order and is converted for SocketAddress.
        Zor::AutoPointer<Zor::SocketAddress> remote(new Zor::SocketAddress(
            Zor::String("127.0.0.1"), ntohs(bound.sin_port), Zor::SocketAddress::AllowIPv4));
        client->prepare(remote.ptr());
        client->connect();
        std::thread writer(
            [&]
            {
                std::vector<char> block(kBlock, 'e');
                // A failed write just ends the thread; the shortfall shows up in the count of
                // received bytes.
                for (size_t sent = 0; sent < kTcpTotal; sent += kBlock)
                    if (client->writeData(block.data(), kBlock, 2) != kBlock)
                        break;
            });
        std::vector<char> buffer(kBlock);
        size_t received = 0;
        while (received < kTcpTotal)
        {
            // Anything but a full block ends the transfer, so received only grows in steps of 64
            // KiB.
            if (client->readData(buffer.data(), kBlock, 2) != kBlock)
                break;
            received += kBlock;
        }
        // The order matters: the writer still uses the client and must finish before it is closed,
        // and only the close makes the echo's read end. Joining the echo first would wait forever.
        writer.join();
        client->close();
        echo.join();
        listener->close();
        // Checked after the cleanup, so an incomplete transfer leaves no thread unjoined.
        if (received != kTcpTotal)
            state.SkipWithError("transfer incomplete");
    }
    // Each byte is counted once, although it crosses the loopback in both directions.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTcpTotal));
}

// Repeats send until everything is handed to the kernel, since one call may take only part.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
// process.
bool sendAll(int In_nFd, const char* In_pData, size_t In_nLength)
{
    while (In_nLength > 0)
    {
        const ssize_t n = send(In_nFd, In_pData, In_nLength, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        In_pData += n;
        In_nLength -= static_cast<size_t>(n);
    }
    return true;
}

// The counterpart to sendAll: a block of 65536 bytes may arrive as 40000 and then 25536. If the
// peer closes in between, the result is false and the part already read is not reported.
bool recvAll(int In_nFd, char* Out_pData, size_t In_nLength)
{
    while (In_nLength > 0)
    {
        const ssize_t n = recv(In_nFd, Out_pData, In_nLength, 0);
        if (n <= 0)
            return false;
        Out_pData += n;
        In_nLength -= static_cast<size_t>(n);
    }
    return true;
}

void refTcpEcho(benchmark::State& state)
{
    for (auto _ : state)
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        // Overwrites the address with the one actually bound, so the client below can connect with
        // the same structure and the port the kernel picked.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

        // An epoll echo loop: reads what is there, writes it back, waits for room when it must.
        std::thread echo(
            [&]
            {
                // The accepted socket is non-blocking because the loop learns from EAGAIN when it
                // has to wait. The listener itself blocks, so the thread rests here until the
                // client connects.
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                const int poller = epoll_create1(EPOLL_CLOEXEC);
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.fd = fd;
                epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
                std::vector<char> buffer(kBlock);
                // Bytes read but not yet echoed, and where they start in the buffer. New data is
                // read only when pending is 0, so unsent bytes are never overwritten.
                size_t pending = 0;
                size_t offset = 0;
                bool done = false;
                while (!done)
                {
                    epoll_event ready{};
                    // There is no timeout; an interrupted wait is simply repeated.
                    if (epoll_wait(poller, &ready, 1, -1) <= 0)
                        continue;
                    if (pending == 0)
                    {
                        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
                        // Zero means the client has shut down, the normal way out of the loop.
                        // EAGAIN only means nothing was there after all.
                        if (n == 0 || (n < 0 && errno != EAGAIN))
                            break;
                        if (n < 0)
                            continue;
                        pending = static_cast<size_t>(n);
                        offset = 0;
                    }
                    // Example: of 65536 bytes read, send takes 50000. offset becomes 50000 and
                    // pending 15536; if the next send gives EAGAIN, the rest goes out after the
                    // next EPOLLOUT.
                    while (pending > 0)
                    {
                        const ssize_t n = send(fd, buffer.data() + offset, pending, MSG_NOSIGNAL);
                        if (n < 0 && errno == EAGAIN)
                            break;
                        if (n <= 0)
                        {
                            done = true;
                            break;
                        }
                        offset += static_cast<size_t>(n);
                        pending -= static_cast<size_t>(n);
                    }
                    // Only one direction is watched at a time. The events are level-triggered:
                    // EPOLLIN with unsent data, or EPOLLOUT with nothing to send, would wake the
                    // loop again and again without work.
                    event.events = pending > 0 ? EPOLLOUT : EPOLLIN;
                    epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event);
                }
                close(poller);
                close(fd);
            });
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        std::thread writer(
            [&]
            {
                std::vector<char> block(kBlock, 'e');
                for (size_t sent = 0; sent < kTcpTotal; sent += kBlock)
                    if (!sendAll(client, block.data(), kBlock))
                        break;
            });
        std::vector<char> buffer(kBlock);
        size_t received = 0;
        while (received < kTcpTotal && recvAll(client, buffer.data(), kBlock))
            received += kBlock;
        writer.join();
        // Comes after the writer is done. The shutdown makes the echo's recv return 0, without
        // which its join below would not return.
        shutdown(client, SHUT_RDWR);
        close(client);
        echo.join();
        close(listener);
        if (received != kTcpTotal)
            state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTcpTotal));
}

// Writes the whole transfer into the master side.
void feedMaster(int In_nMaster)
{
    std::vector<char> block(kBlock, 's');
    // Advances by what each write really took. Once the pty's queue is full, write blocks until
    // the other side reads, which is why the callers run this on a thread of its own.
    for (size_t sent = 0; sent < kSerialTotal;)
    {
        const ssize_t n = write(In_nMaster, block.data(), std::min(kBlock, kSerialTotal - sent));
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

void oursSerialPty(benchmark::State& state)
{
    for (auto _ : state)
    {
        int master = -1;
        int slave = -1;
        char name[128] = {};
        // openpty fills in the path of the slave device. SerialConnection opens the device itself
        // by that path, so the descriptor opened here is closed at once.
        openpty(&master, &slave, name, nullptr, nullptr);
        close(slave);
        Zor::AutoPointer<Zor::SerialHelper> helper(new Zor::SerialHelper(Zor::String(name)));
        Zor::AutoPointer<Zor::SerialConnection> connection(new Zor::SerialConnection());
        if (!connection->prepare(helper.ptr()) || !connection->connect())
        {
            state.SkipWithError("open failed");
            close(master);
            return;
        }
        std::thread feeder([&] { feedMaster(master); });
        std::vector<char> buffer(kBlock);
        size_t received = 0;
        while (received < kSerialTotal)
        {
            // A whole-mode read waits for the full length, so the request is capped at what is
            // still to come.
            const unsigned long n =
                connection->readData(buffer.data(), std::min(kBlock, kSerialTotal - received), 2);
            if (n == 0xFFFFFFFFul)
                break;
            received += n;
        }
        // The feeder writes to the master and has to be done before that descriptor is closed.
        feeder.join();
        connection->close();
        close(master);
        if (received != kSerialTotal)
            state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSerialTotal));
}

void refSerialPty(benchmark::State& state)
{
    for (auto _ : state)
    {
        int master = -1;
        int slave = -1;
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        termios raw{};
        tcgetattr(slave, &raw);
        // Raw mode passes bytes through unchanged and without waiting for a line end. The feed
        // holds no newline, so the default line mode would never deliver a finished line.
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        std::thread feeder([&] { feedMaster(master); });
        std::vector<char> buffer(kBlock);
        size_t received = 0;
        while (received < kSerialTotal)
        {
            pollfd entry{slave, POLLIN, 0};
            if (poll(&entry, 1, 1000) < 0)
                break;
            // Returns what is there, often less than a block; the loop adds up the pieces.
            const ssize_t n = read(slave, buffer.data(), std::min(kBlock, kSerialTotal - received));
            if (n <= 0)
                break;
            received += static_cast<size_t>(n);
        }
        feeder.join();
        close(slave);
        close(master);
        if (received != kSerialTotal)
            state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSerialTotal));
}

} // namespace

// The iteration count is fixed, so the library does not search for one with transfers of this
// size. Real time is used because much of the work happens on other threads, which the calling
// thread's CPU time would miss.
BENCHMARK(oursTcpEcho)->Name("ours/tcp_echo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(refTcpEcho)->Name("ref/tcp_echo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(oursSerialPty)
    ->Name("ours/serial_pty")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(refSerialPty)->Name("ref/serial_pty")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
