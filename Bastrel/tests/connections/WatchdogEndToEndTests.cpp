// The watchdog over a real connection: a connector with a watchdog (send interval 1000 ms, wait
// timeout 500 ms) speaks protocol 2 to the python peer, which answers pings until it stops
// answering altogether; the stream is then closed about 1.5 s after the last start of the
// send timer, and the log line carries the figures.

#include "FramePeer.h"
#include "UseCountOracle.h"

#include <Zor/SocketAddress.h>
#include <Zor/ThreadedNetConnectorBase.h>
#include <Zor/WatchDogHandler.h>

#include <gtest/gtest.h>

#include <chrono>

namespace
{

using namespace Zor;
using namespace Zor::Testing;

// The owner offers every message to its watchdog first.
class WatchedOwner : public ConnectionOwner
{
public:
    WatchedOwner() : m_Dog(PingId, AnswerId, 1000, 500) {}

    bool Process(Message* In_pMessage) override
    {
        const uint32_t id = In_pMessage->GetType();
        if (id == ZOR_CONNECTION_ESTABLISHED && In_pMessage->GetCreator())
            m_Dog.activateConnection(this, static_cast<ThreadedNetConnectorBase*>(In_pMessage->GetCreator()));
        if (id == ZOR_CONNECTION_SHUTDOWN)
            m_Dog.deactivateConnection();
        if (m_Dog.Process(In_pMessage))
            return true;
        return ConnectionOwner::Process(In_pMessage);
    }
    void Done() override
    {
        m_Dog.deactivateConnection();
        ConnectionOwner::Done();
    }

private:
    WatchDogHandler m_Dog;
};

TEST(WatchdogEndToEndTest, SilentPeerIsClosedAfterPingAndTimeout)
{
    LogObject::getLogObject("SyncObject");
    FrameRegistry registry;
    FramePeer peer("stop", "2");
    ASSERT_NE(peer.port(), 0);
    AutoPointer<WatchedOwner> owner(new WatchedOwner());
    ASSERT_TRUE(owner->start());
    LogCapture log;
    AutoPointer<ThreadedNetConnectorBase> connection(
        new ThreadedNetConnectorBase(FrameRegistry::tcpStream(), registry.protocol(), nullptr, true,
                                     RelationParam(owner.ptr()), "watched", 0, 12));
    AutoPointer<ConnectionHelper> helper(new SocketAddress("127.0.0.1", peer.port()));
    ASSERT_TRUE(connection->BeginWith(helper.ptr()));
    ASSERT_TRUE(owner->waitFor(ZOR_CONNECTION_ESTABLISHED, 1, connection.ptr()));
    // Two messages are still echoed; then the peer answers nothing, pings included.
    ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(1), false));
    ASSERT_TRUE(connection->SyncSendToInputStream(dataMessage(2), false));
    ASSERT_TRUE(owner->waitFor(DataId, 2, connection.ptr()));
    ASSERT_TRUE(owner->waitFor(ZOR_CONNECTION_SHUTDOWN, 1, connection.ptr()));
    const auto established = owner->reports(ZOR_CONNECTION_ESTABLISHED, connection.ptr())[0].at;
    const auto closed = owner->reports(ZOR_CONNECTION_SHUTDOWN, connection.ptr())[0].at;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(closed - established).count();
    EXPECT_GE(spent, 1300) << "closed before a ping and its answer time had passed";
    // About 1.5 s; the upper bound only allows for a loaded machine.
    EXPECT_LE(spent, 15000);
    EXPECT_TRUE(connection->WaitForExit(100, ZorTest::s_nWaitLimitMs));
    const std::string text = log.text();
    EXPECT_NE(text.find("Connection timed out, "), std::string::npos) << text;
    EXPECT_NE(text.find("(last: "), std::string::npos) << text;
    EXPECT_NE(text.find("total: 2)"), std::string::npos) << text;
    EXPECT_TRUE(owner->Exit(100, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(owner->Join(ZorTest::s_nWaitLimitMs));
    owner->release();
}

} // namespace
