// Threaded connections without threads of their own: I/O wait threads of an I/O pool watch
// their sockets and a messenger pool reads them. The same sequences as on a thread of their own,
// the refusal of a serial connection, and the scale of 500 connections on a few threads.

#include "FramePeer.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <Zor/IOWaitThread.h>
#include <Zor/MessengerPool.h>
#include <Zor/SerialConnection.h>
#include <Zor/SocketAddress.h>
#include <Zor/ThreadedConnectionBase.h>
#include <Zor/ThreadedNetConnectorBase.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace
{

using namespace Zor;
using namespace Zor::Testing;
using Clock = std::chrono::steady_clock;

// Counts the threads of this process through the Linux /proc folder, which has one entry per
// thread. The result is 0 when the folder cannot be opened.
int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        // Skips the entries "." and "..", which are not threads.
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// Fixture whose owner object collects the reports of the connections and is the parent of both
// pools. A test calls makePools() first, because pooled() hands the pool pointers to each new
// connection.
class PoolConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        m_Owner = new ConnectionOwner();
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown().
        ASSERT_TRUE(m_Owner->start());
    }
    void TearDown() override
    {
        // All connections are told to close before the first wait, so they can end side by side;
        // with 500 of them, closing and waiting one by one would add up the times.
        for (auto& connection : m_Connections)
            connection->SyncClose();
        for (auto& connection : m_Connections)
            EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs)) << connection->GetName();
        // The handles go once the connections have ended and before the owner exits. The pools are
        // joined only after the owner, which is their parent.
        m_Connections.clear();
        EXPECT_TRUE(m_Owner->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(m_Owner->Join(ZorTest::s_nWaitLimitMs));
        // The pools are null when a test stops before makePools(), so each is checked before it is
        // joined.
        if (!m_IOPool.isNull())
        {
            EXPECT_TRUE(m_IOPool->Join(ZorTest::s_nWaitLimitMs));
        }
        if (!m_MessengerPool.isNull())
        {
            EXPECT_TRUE(m_MessengerPool->Join(ZorTest::s_nWaitLimitMs));
        }
        m_IOPool.clear();
        m_MessengerPool.clear();
        // release() has to come before clear(), which empties the handle the call goes through.
        m_Owner->release();
        m_Owner.clear();
    }

    // The two pools as children of the owner.
    void makePools(uint32_t In_nIOThreads, uint32_t In_nMessengers)
    {
        // The ASSERT macros return from the function they stand in, so this one must be void, and
        // a failure here does not by itself stop the calling test.
        m_IOPool =
            new MessengerPool(RelationParam(m_Owner.ptr()), "IO", true, IOWaitThread::IOWaitCreate, Object());
        m_MessengerPool = new MessengerPool(RelationParam(m_Owner.ptr()), "Msg", false,
                                            MessengerPool::StdMessengerCreate, Object());
        // The limits are set before Begin(), so the pools start with them. makePools(4, 8) asks
        // for 4 wait threads and 8 messengers.
        m_IOPool->setLimits(In_nIOThreads, 0, 0, 30000);
        m_MessengerPool->setLimits(In_nMessengers, 0, 0, 30000);
        ASSERT_TRUE(m_IOPool->Begin());
        ASSERT_TRUE(m_MessengerPool->Begin());
    }
    RelationParam pooled() const
    {
        // The first argument places the connection in the owner's tree, the second names the owner
        // itself. The serial test passes null as the first one to stay outside the tree.
        return RelationParam(m_Owner.ptr(), m_Owner.ptr(), m_MessengerPool.ptr(), m_IOPool.ptr());
    }
    ThreadedNetConnectorBase* connector(const std::string& In_sName = "conn")
    {
        auto* connection = new ThreadedNetConnectorBase(FrameRegistry::tcpStream(), m_Registry.protocol(),
                                                        nullptr, true, pooled(), In_sName.c_str(), 0, 12);
        // The list takes a handle to the connection, so the returned raw pointer stays usable
        // until TearDown() clears the list. Callers must not delete it.
        m_Connections.emplace_back(connection);
        return connection;
    }
    static AutoPointer<ConnectionHelper> at(uint16_t In_nPort)
    {
        // Callers pass ptr() of this temporary handle, which lives until the end of the full call
        // expression, so the address is valid during the call.
        return AutoPointer<ConnectionHelper>(new SocketAddress("127.0.0.1", In_nPort));
    }
    std::vector<uint32_t> connectionReports(SyncObject* In_pConnection)
    {
        std::vector<uint32_t> ids;
        // Relies on the numeric order of the report IDs: failed must lie between established and
        // shutdown. Data reports fall outside the range, and the order of the reports is kept.
        for (const Report& report : m_Owner->all(In_pConnection))
            if (report.id >= ZOR_CONNECTION_ESTABLISHED && report.id <= ZOR_CONNECTION_SHUTDOWN)
                ids.push_back(report.id);
        return ids;
    }

    // Members are destroyed in reverse order, so the registry outlasts the connections that use
    // its protocols.
    FrameRegistry m_Registry;
    AutoPointer<ConnectionOwner> m_Owner;
    AutoPointer<MessengerPool> m_IOPool;
    AutoPointer<MessengerPool> m_MessengerPool;
    std::vector<AutoPointer<ThreadedConnectionBase>> m_Connections;
};

TEST_F(PoolConnectionTest, MessagesBothWaysThenCloseReportsTheEnd)
{
    makePools(2, 2);
    FramePeer peer("echo");
    ASSERT_NE(peer.port(), 0);
    ThreadedNetConnectorBase* connection = connector();
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    // Shows that the pools serve this connection and that it has no loop of its own.
    EXPECT_FALSE(connection->IsState(SyncObject::STATE_OWN_LOOP));
    for (int value = 1; value <= 20; ++value)
        ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(value), false));
    ASSERT_TRUE(m_Owner->waitFor(DataId, 20, connection));
    const auto got = m_Owner->reports(DataId, connection);
    // The echo must keep the order of sending: got[0] holds 1 and got[19] holds 20.
    for (int index = 0; index < 20; ++index)
        EXPECT_EQ(got[index].value, index + 1);
    connection->SyncClose();
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    EXPECT_EQ(connectionReports(connection),
              (std::vector<uint32_t>{ZOR_CONNECTION_ESTABLISHED, ZOR_CONNECTION_SHUTDOWN}));
}

TEST_F(PoolConnectionTest, PeerCloseEndsTheObjectAndAClosedPortFailsWithTheError)
{
    makePools(2, 2);
    FramePeer peer("close", "2");
    ASSERT_NE(peer.port(), 0);
    ThreadedNetConnectorBase* closing = connector("closing");
    ASSERT_TRUE(closing->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, closing));
    ASSERT_TRUE(closing->SyncSendToInputStream(dataMessage(1), false));
    ASSERT_TRUE(closing->SyncSendToInputStream(dataMessage(2), false));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, closing));
    // Exactly two: both echoes must have reached the owner although the peer closes after the
    // second message.
    EXPECT_EQ(m_Owner->reports(DataId, closing).size(), 2u);
    EXPECT_TRUE(closing->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    // The state is polled, so the test does not depend on it being idle at the very moment
    // WaitForExit() returns.
    EXPECT_TRUE(waitUntil([&] { return closing->IsState(SyncObject::STATE_IDLE); }));
    EXPECT_EQ(connectionReports(closing),
              (std::vector<uint32_t>{ZOR_CONNECTION_ESTABLISHED, ZOR_CONNECTION_SHUTDOWN}));

    ThreadedNetConnectorBase* refused = connector("refused");
    refused->BeginWith(at(closedPort()).ptr());
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, refused));
    EXPECT_EQ(connectionReports(refused),
              (std::vector<uint32_t>{ZOR_CONNECTION_FAILED, ZOR_CONNECTION_SHUTDOWN}));
    // The system's error number has to travel with both reports, the failure and the shutdown that
    // follows it.
    for (const Report& report : m_Owner->all(refused))
        if (report.id == ZOR_CONNECTION_FAILED || report.id == ZOR_CONNECTION_SHUTDOWN)
        {
            EXPECT_EQ(report.extra, static_cast<uint32_t>(ECONNREFUSED));
        }
    EXPECT_TRUE(refused->WaitForExit(100, ZorTest::s_nWaitLimitMs));
}

TEST_F(PoolConnectionTest, ReconnectionWaitsForContinue)
{
    makePools(1, 2);
    FramePeer first("close", "1");
    FramePeer second("echo");
    ThreadedNetConnectorBase* connection = connector();
    connection->SetReconnectable(true);
    // Switching reconnection on a second time must return just like the first call.
    connection->SetReconnectable(true);
    ASSERT_TRUE(connection->BeginWith(at(first.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(1), false));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    // That nothing happens cannot be waited for, so the test allows a quiet time and then checks
    // that there is still only one established report.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_Owner->reports(ZOR_CONNECTION_ESTABLISHED, connection).size(), 1u);
    connection->Continue(at(second.port()).ptr());
    // The count is a total for this connection: one report from the first peer and one from the
    // second. The data count below works the same way.
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 2, connection));
    ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(2), false));
    ASSERT_TRUE(m_Owner->waitFor(DataId, 2, connection));
}

TEST_F(PoolConnectionTest, SerialConnectionIsRefused)
{
    makePools(1, 1);
    // Must exist before Begin(), since it collects only what is logged after its construction. The
    // later count() ends the capture, but the text stays available for the failure message.
    LogCapture log;
    // Outside the owner's tree: a refused object never runs, so nothing would end it there.
    AutoPointer<ThreadedConnectionBase> connection(new ThreadedConnectionBase(
        new ObjectsByteFormat(new SerialConnection()), m_Registry.protocol(), nullptr, true,
        RelationParam(nullptr, m_Owner.ptr(), m_MessengerPool.ptr(), m_IOPool.ptr()), "serial", 0, 12));
    EXPECT_FALSE(connection->Begin());
    EXPECT_GE(log.count("Non Socket Connection is not supported for IOPooling"), 1) << log.text();
    EXPECT_TRUE(connection->IsState(SyncObject::STATE_IDLE));
    // What Done would do for an object that ran: the protocol lets go of the object and the
    // owner; then the tree's reference goes, and the handle's at the end of the test.
    static_cast<MessageToByteStream*>(connection->GetInputStream())->clear();
    connection->release();
}

TEST_F(PoolConnectionTest, Scale500ConnectionsOnFourWaitThreadsAndEightMessengers)
{
    makePools(4, 8);
    FramePeer peer("echo");
    ASSERT_NE(peer.port(), 0);
    constexpr int Connections = 500;
    constexpr int Messages = 100;
    std::vector<ThreadedNetConnectorBase*> connections;
    for (int index = 0; index < Connections; ++index)
    {
        connections.push_back(connector("scale-" + std::to_string(index)));
        ASSERT_TRUE(connections.back()->BeginWith(at(peer.port()).ptr()));
    }
    // Without a connection argument the reports of all connections are counted together, here 500.
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, Connections));
    EXPECT_TRUE(m_Owner->reports(ZOR_CONNECTION_FAILED).empty());
    // The outer loop runs over the values, so each round writes to every connection and all 500
    // carry traffic at the same time. In total 500 * 100 = 50000 messages must come back.
    for (int value = 0; value < Messages; ++value)
        for (ThreadedNetConnectorBase* connection : connections)
            ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(value), false));
    ASSERT_TRUE(m_Owner->waitFor(DataId, static_cast<size_t>(Connections) * Messages));
    // Taken while the connections are still open. One thread per connection would mean at least
    // 500; the pools ask for 4 + 8 = 12, and the bound leaves room for the program's other
    // threads.
    EXPECT_LT(threadCount(), 50);
    for (ThreadedNetConnectorBase* connection : connections)
    {
        const auto got = m_Owner->reports(DataId, connection);
        // The size is checked first because the loop below indexes up to 99. Although several
        // messengers share the work, each connection's own messages must stay in order.
        ASSERT_EQ(got.size(), static_cast<size_t>(Messages)) << connection->GetName();
        for (int index = 0; index < Messages; ++index)
            ASSERT_EQ(got[index].value, index) << connection->GetName();
    }
}

} // namespace
