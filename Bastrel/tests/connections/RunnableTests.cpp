// Threaded connections on a thread of their own, against the python peer of
// tests/peers/net/frame_peer.py: one attempt, failures, reconnection, TLS, protocol changes and
// delayed messages.

#include "FramePeer.h"
#include "TlsMaterial.h"
#include "WaitUntil.h"

#include <Zor/CTX_Instance.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SocketAddress.h>
#include <Zor/ThreadedConnectionBase.h>
#include <Zor/ThreadedNetConnectorBase.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace
{

using namespace Zor;
using namespace Zor::Testing;
using Clock = std::chrono::steady_clock;

// Fixture for connections that get no pools and so run on a thread of their own. The owner object
// collects the reports on which the tests wait, and the connections stay in a list until the end.
class RunnableConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        m_Owner = new ConnectionOwner();
        ASSERT_TRUE(m_Owner->start());
    }
    void TearDown() override
    {
        // Closing all before waiting for any lets them end side by side. A connection that a test
        // has already ended is closed again here, so SyncClose() must accept that.
        for (auto& connection : m_Connections)
            connection->SyncClose();
        for (auto& connection : m_Connections)
            EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
        m_Connections.clear();
        // The owner stops after the connections, because they report to it until they have ended.
        EXPECT_TRUE(m_Owner->Exit(100, ZorTest::s_nWaitLimitMs));
        EXPECT_TRUE(m_Owner->Join(ZorTest::s_nWaitLimitMs));
        m_Owner->release();
        m_Owner.clear();
    }

    // A connector over TCP with protocol 2, forwarding what it reads to the owner.
    ThreadedNetConnectorBase* connector(const char* In_pName = "conn")
    {
        // The relation names only the owner and no pools, which is what gives the connection its
        // own thread.
        auto* connection =
            new ThreadedNetConnectorBase(FrameRegistry::tcpStream(), m_Registry.protocol(), nullptr, true,
                                         RelationParam(m_Owner.ptr()), In_pName, 0, 12);
        // The handle in the list keeps the object for the returned raw pointer; callers must not
        // delete it.
        m_Connections.emplace_back(connection);
        return connection;
    }
    static AutoPointer<ConnectionHelper> at(uint16_t In_nPort)
    {
        // The temporary handle lives until the end of the caller's full expression, so its pointer
        // is valid during BeginWith() or Continue().
        return AutoPointer<ConnectionHelper>(new SocketAddress("127.0.0.1", In_nPort));
    }
    // Sends the numbers and waits until the owner has received them back from this connection.
    void roundTrip(ThreadedConnectionBase* In_pConnection, int In_nFirst, int In_nCount)
    {
        // Reports from earlier rounds stay with the owner, so this count is the offset of the new
        // ones. In the TLS test the second call finds 4 old reports, waits for 504 in total and
        // compares got[4] with 100.
        const size_t before = m_Owner->reports(DataId, In_pConnection).size();
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // the failure itself.
        for (int value = In_nFirst; value < In_nFirst + In_nCount; ++value)
            ASSERT_TRUE(In_pConnection->SyncSendToInputStream(dataMessage(value), false));
        ASSERT_TRUE(m_Owner->waitFor(DataId, before + In_nCount, In_pConnection))
            << m_Owner->reports(DataId, In_pConnection).size() << " of " << before + In_nCount
            << ", shut down " << m_Owner->reports(ZOR_CONNECTION_SHUTDOWN, In_pConnection).size();
        const auto got = m_Owner->reports(DataId, In_pConnection);
        for (int index = 0; index < In_nCount; ++index)
            EXPECT_EQ(got[before + index].value, In_nFirst + index);
    }

    FrameRegistry m_Registry;
    AutoPointer<ConnectionOwner> m_Owner;
    std::vector<AutoPointer<ThreadedConnectionBase>> m_Connections;
};

TEST_F(RunnableConnectionTest, OneAttemptMessagesBothWaysThenPeerCloseEndsTheObject)
{
    FramePeer peer("close", "3");
    ASSERT_NE(peer.port(), 0);
    ThreadedNetConnectorBase* connection = connector();
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    // The state value and the state bit are two separate views of the connection and must agree,
    // here and again after the end.
    EXPECT_EQ(connection->GetConnectionState(), ThreadedConnectionBase::CONNECTED);
    EXPECT_TRUE(connection->IsState(ThreadedConnectionBase::STATE_CONNECTED));
    roundTrip(connection, 1, 3);
    // The peer closes after the third message: the end is reported and the object ends itself.
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    // Polled, because the idle state may be set slightly later than WaitForExit() returns.
    EXPECT_TRUE(waitUntil([&] { return connection->IsState(SyncObject::STATE_IDLE); }));
    EXPECT_EQ(m_Owner->reports(ZOR_CONNECTION_ESTABLISHED, connection).size(), 1u);
    EXPECT_TRUE(m_Owner->reports(ZOR_CONNECTION_FAILED, connection).empty());
    EXPECT_EQ(connection->GetConnectionState(), ThreadedConnectionBase::IDLE);
    EXPECT_FALSE(connection->IsState(ThreadedConnectionBase::STATE_CONNECTED));
}

TEST_F(RunnableConnectionTest, ClosedPortReportsFailureThenShutdownWithTheError)
{
    ThreadedNetConnectorBase* connection = connector();
    ASSERT_TRUE(connection->BeginWith(at(closedPort()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    const auto reports = m_Owner->all(connection);
    std::vector<uint32_t> ids;
    // Established is let through on purpose: if such a report came, the list below would have
    // three entries and the comparison would fail.
    for (const Report& report : reports)
        if (report.id == ZOR_CONNECTION_FAILED || report.id == ZOR_CONNECTION_SHUTDOWN ||
            report.id == ZOR_CONNECTION_ESTABLISHED)
        {
            ids.push_back(report.id);
            EXPECT_EQ(report.extra, static_cast<uint32_t>(ECONNREFUSED));
        }
    EXPECT_EQ(ids, (std::vector<uint32_t>{ZOR_CONNECTION_FAILED, ZOR_CONNECTION_SHUTDOWN}));
    // The error must also stay readable on the object itself, not only in the reports.
    EXPECT_EQ(connection->getLastError(), static_cast<uint32_t>(ECONNREFUSED));
    EXPECT_TRUE(connection->IsState(ThreadedConnectionBase::STATE_CONNECT_FAILED));
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
}

TEST_F(RunnableConnectionTest, ReconnectionWaitsForTheSignalAndContinueMovesElsewhere)
{
    FramePeer first("close", "1");
    FramePeer second("echo");
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    ThreadedNetConnectorBase* connection = connector();
    // Switched on before the start, so that the first lost connection already finds it set.
    connection->SetReconnectable(true);
    // A second call while reconnection is on must not wait for a token nobody gives.
    connection->SetReconnectable(true);
    EXPECT_TRUE(connection->CanReconnect());
    ASSERT_TRUE(connection->BeginWith(at(first.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    roundTrip(connection, 10, 1);
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    // No new attempt on its own (a quiet spell of half a second shows none starts).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(m_Owner->reports(ZOR_CONNECTION_ESTABLISHED, connection).size(), 1u);
    // The connection is shut down but the object is not: its loop still runs and waits for
    // Continue().
    EXPECT_TRUE(connection->IsState(SyncObject::STATE_RUNNING));
    connection->Continue(at(second.port()).ptr());
    // Counts both attempts, the one to the first peer and the one to the second, on the same
    // object.
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 2, connection));
    roundTrip(connection, 20, 5);
    // Close ends the waiting loop and the object.
    connection->SyncClose();
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    // Closing also switches reconnection off; otherwise the loop would go back to waiting for a
    // signal.
    EXPECT_FALSE(connection->CanReconnect());
}

TEST_F(RunnableConnectionTest, TlsHandshakeRunsWhenConnectedAndMessagesFlow)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    FramePeer peer("echo", "", true);
    ASSERT_NE(peer.port(), 0);
    AutoPointer<CTX_Instance> context(new CTX_Instance());
    ASSERT_TRUE(context->Init(false));
    // Gives the client the authority certificate against which the peer's certificate is checked.
    ASSERT_TRUE(context->setVerifyLocations(TlsMaterial::get().file("ca.pem").c_str()));
    ThreadedNetConnectorBase* connection = connector();
    // The handshake limit is a failure bound here: a loaded 2-core machine under asan took over 2 s.
    ASSERT_TRUE(connection->SetSSL(SSLByteStream::TLS1_2, false, context.ptr(), ZorTest::s_nWaitLimitMs / 2));
    // The bit is set by SetSSL() already, before there is any connection.
    EXPECT_TRUE(connection->IsState(ThreadedConnectionBase::STATE_TLS));
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    // Established is reported only after the handshake: the silent peer below accepts the
    // connection, yet no such report comes.
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    roundTrip(connection, 1, 4);
    // Many writes while the message loop reads: each may fall into a read that found nothing,
    // which must only wait, never end the connection.
    roundTrip(connection, 100, 500);
}

TEST_F(RunnableConnectionTest, SilentTlsPeerFailsWith13AfterTheHandshakeLimit)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    // A plain peer that never answers: the client hello gets no reply.
    FramePeer peer("silent");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<CTX_Instance> context(new CTX_Instance());
    ASSERT_TRUE(context->Init(false));
    // No authority is loaded here, since this peer never gets as far as sending a certificate.
    ThreadedNetConnectorBase* connection = connector();
    ASSERT_TRUE(connection->SetSSL(SSLByteStream::TLS1_2, false, context.ptr(), 2000));
    // The clock starts before the connection does, so the measured time covers the connect and the
    // whole handshake limit.
    const auto start = Clock::now();
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The lower bound shows that the limit of 2000 ms was really waited for, with 100 ms of
    // tolerance for timers: 1950 passes, 1800 does not. The upper bound only guards against
    // hanging.
    EXPECT_GE(spent, 1900);
    EXPECT_LT(spent, ZorTest::s_nWaitLimitMs);
    const auto failed = m_Owner->reports(ZOR_CONNECTION_FAILED, connection);
    const auto shutdown = m_Owner->reports(ZOR_CONNECTION_SHUTDOWN, connection);
    // The sizes are asserted first because the first element of both lists is read below.
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_EQ(shutdown.size(), 1u);
    // Both reports carry the handshake code in place of a system error number.
    EXPECT_EQ(failed[0].extra, ThreadedConnectionBase::HandshakeFailed);
    EXPECT_EQ(shutdown[0].extra, ThreadedConnectionBase::HandshakeFailed);
    EXPECT_TRUE(m_Owner->reports(ZOR_CONNECTION_ESTABLISHED, connection).empty());
}

TEST_F(RunnableConnectionTest, SslZeroTakesTheSslStreamOutAndThePlainConnectionWorks)
{
    FramePeer peer("echo");
    ASSERT_NE(peer.port(), 0);
    ThreadedNetConnectorBase* connection = connector();
    AutoPointer<CTX_Instance> context(new CTX_Instance());
    ASSERT_TRUE(context->Init(false));
    ASSERT_TRUE(connection->SetSSL(SSLByteStream::TLS1_2, false, context.ptr(), 2000));
    // The connection's input stream is the protocol, and behind it lies the chain of byte streams
    // that find() searches by type.
    auto* protocol = static_cast<MessageToByteStream*>(connection->GetInputStream());
    // The TLS stream must be in the chain first, or its absence after the next call would prove
    // nothing.
    ASSERT_NE(protocol->GetStream()->find(SSLByteStream::s_TypeClass), nullptr);
    ASSERT_TRUE(connection->SetSSL(0, false, nullptr, 0));
    EXPECT_FALSE(connection->IsState(ThreadedConnectionBase::STATE_TLS));
    EXPECT_EQ(protocol->GetStream()->find(SSLByteStream::s_TypeClass), nullptr);
    // Taking out the middle of the chain must leave the protocol joined to the same connection
    // object as before.
    EXPECT_EQ(protocol->GetStream()->find(Connection::s_TypeClass), connection->GetConnection());
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    roundTrip(connection, 5, 2);
}

TEST_F(RunnableConnectionTest, NewProtocolEqualToTheCurrentChangesNothing)
{
    ThreadedNetConnectorBase* connection = connector();
    auto* current = static_cast<MessageToByteStream*>(connection->GetInputStream());
    // Remembered so that the test can tell whether the same stream stays in place and later moves
    // to the other protocol.
    ByteStream* stream = current->GetStream();
    AutoPointer<MessageToByteStream> previous = connection->SetNewProtocol(current);
    EXPECT_EQ(previous.ptr(), current);
    EXPECT_EQ(connection->GetInputStream(), current);
    EXPECT_EQ(current->GetStream(), stream);
    EXPECT_EQ(current->GetCreator(), connection);
    // Another protocol takes the stream over; the old one lets go of it and of the object.
    AutoPointer<MessageToByteStream> other(m_Registry.protocol());
    // The returned handle holds the old protocol, so the raw pointer current can still be asked
    // for its stream and creator below.
    previous = connection->SetNewProtocol(other.ptr());
    EXPECT_EQ(previous.ptr(), current);
    EXPECT_EQ(connection->GetInputStream(), other.ptr());
    EXPECT_EQ(other->GetStream(), stream);
    EXPECT_EQ(other->GetCreator(), connection);
    EXPECT_EQ(current->GetStream(), nullptr);
    EXPECT_EQ(current->GetCreator(), nullptr);
    // Without a helper the one attempt fails at once and the object ends.
    ASSERT_TRUE(connection->Begin());
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection));
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
}

TEST_F(RunnableConnectionTest, DelayedMessageReplacesThePendingOneAndStopsAfterDone)
{
    FramePeer peer("close", "1");
    ASSERT_NE(peer.port(), 0);
    ThreadedNetConnectorBase* connection = connector();
    ASSERT_TRUE(connection->BeginWith(at(peer.port()).ptr()));
    ASSERT_TRUE(m_Owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection));
    connection->SetDelayedMessage(0x8100, 300, 1);
    // Both have the same delay, and only the last one may arrive. The third argument comes back as
    // the report's extra value, so 2 identifies the second call.
    connection->SetDelayedMessage(0x8101, 300, 2);
    ASSERT_TRUE(m_Owner->waitFor(0x8101, 1));
    EXPECT_EQ(m_Owner->reports(0x8101)[0].extra, 2u);
    // The replaced message was due at the same time: it would have come by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_Owner->reports(0x8100).empty());
    // The peer closes after one message; the object ends and drops its timer item.
    roundTrip(connection, 1, 1);
    ASSERT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    // The object must be idle before the next call, so that the message is set on an ended
    // connection and not on one that is still ending.
    ASSERT_TRUE(waitUntil([&] { return connection->IsState(SyncObject::STATE_IDLE); }));
    connection->SetDelayedMessage(0x8102, 50, 3);
    // Six times the delay of 50 ms, so a message that was still scheduled would have arrived by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_Owner->reports(0x8102).empty());
}

} // namespace
