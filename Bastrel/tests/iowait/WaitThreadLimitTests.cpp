// One I/O wait thread watches at most 1023 sockets besides its wake-up channel: with an I/O pool
// of one thread, 1024 connected connections give 1023 watched ones and one task that waits in
// the pool (nothing is thrown) until a slot comes free.

#include "FramePeer.h"
#include "WaitUntil.h"

#include <Zor/IOWaitThread.h>
#include <Zor/LockGuard.h>
#include <Zor/MessengerPool.h>
#include <Zor/SocketAddress.h>
#include <Zor/ThreadedNetConnectorBase.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using namespace Zor;
using namespace Zor::Testing;

// A listening socket that never accepts: the kernel completes the connects into its backlog.
struct Backlog
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Backlog()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4096);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Backlog() { close(fd); }
};

TEST(WaitThreadLimitTest, OneThreadWatches1023SocketsAndTheNextTaskWaitsInThePool)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 4096 && limit.rlim_max >= 4096)
    {
        limit.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, 4096u) << "the test needs 4096 descriptors (hard limit " << limit.rlim_max
                                     << ")";
    LogObject::getLogObject("SyncObject");
    FrameRegistry registry;
    Backlog server;
    AutoPointer<ConnectionOwner> owner(new ConnectionOwner());
    ASSERT_TRUE(owner->start());
    AutoPointer<MessengerPool> ioPool(
        new MessengerPool(RelationParam(owner.ptr()), "IO", true, IOWaitThread::IOWaitCreate, Object()));
    AutoPointer<MessengerPool> messengers(new MessengerPool(RelationParam(owner.ptr()), "Msg", false,
                                                            MessengerPool::StdMessengerCreate, Object()));
    ioPool->setLimits(1, 0, 0, 30000);
    messengers->setLimits(2, 0, 0, 30000);
    ASSERT_TRUE(ioPool->Begin());
    ASSERT_TRUE(messengers->Begin());
    std::vector<AutoPointer<ThreadedNetConnectorBase>> connections;
    for (int index = 0; index < 1024; ++index)
    {
        connections.emplace_back(new ThreadedNetConnectorBase(
            FrameRegistry::tcpStream(), registry.protocol(), nullptr, true,
            RelationParam(owner.ptr(), owner.ptr(), messengers.ptr(), ioPool.ptr()), "limit", 0, 12));
        AutoPointer<ConnectionHelper> helper(new SocketAddress("127.0.0.1", server.port));
        connections.back()->BeginWith(helper.ptr());
    }
    // Which task is left waiting depends on timing: the last connect's wait, or the read wait
    // of a connection whose connect was watched before the others' read waits took every slot.
    auto progress = [&]
    {
        std::map<int, int> states;
        for (auto& connection : connections)
            ++states[connection->GetConnectionState()];
        std::string text =
            "established " + std::to_string(owner->reports(ZOR_CONNECTION_ESTABLISHED).size()) + ", failed " +
            std::to_string(owner->reports(ZOR_CONNECTION_FAILED).size()) + ", I/O tasks pending " +
            std::to_string(ioPool->GetPendingTaskCount()) + ", states:";
        for (auto [state, count] : states)
            text += " " + std::to_string(state) + "x" + std::to_string(count);
        return text;
    };
    // Both lists under one hold of the pool's lock: a wait thread that goes from used to free
    // between two separate reads would be counted twice.
    auto waitThreads = [&]
    {
        LockGuard guard(ioPool->GetLock());
        return ioPool->GetUsedCount() + ioPool->GetFreeCount();
    };
    ASSERT_TRUE(owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1023)) << progress();
    EXPECT_TRUE(waitUntil([&] { return ioPool->GetPendingTaskCount() == 1; })) << progress();
    EXPECT_EQ(waitThreads(), 1u);
    EXPECT_TRUE(owner->reports(ZOR_CONNECTION_FAILED).empty());
    // A connection that ends frees a slot: the waiting one is watched (and connects, if that was
    // what it waited for).
    for (auto& connection : connections)
        if (connection->GetConnectionState() == ThreadedConnectionBase::CONNECTED)
        {
            connection->SyncClose();
            break;
        }
    EXPECT_TRUE(owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1024)) << progress();
    EXPECT_TRUE(waitUntil([&] { return ioPool->GetPendingTaskCount() == 0; }))
        << ioPool->GetPendingTaskCount();
    EXPECT_EQ(waitThreads(), 1u);
    for (auto& connection : connections)
        connection->SyncClose();
    for (auto& connection : connections)
        EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    // Every watched connection that closes is reported ended, without an error of its own.
    EXPECT_TRUE(owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1024));
    const auto ended = owner->reports(ZOR_CONNECTION_SHUTDOWN);
    EXPECT_EQ(ended.size(), 1024u);
    for (const Report& report : ended)
        EXPECT_EQ(report.extra, 0u);
    connections.clear();
    EXPECT_TRUE(owner->Exit(100, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(owner->Join(ZorTest::s_nWaitLimitMs));
    ioPool->Join(ZorTest::s_nWaitLimitMs);
    messengers->Join(ZorTest::s_nWaitLimitMs);
    owner->release();
}

} // namespace
