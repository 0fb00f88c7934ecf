// The threaded multi-protocol listener on loopback, with plain sockets and openssl s_client as
// clients and protocols 1, 2 and XML registered.
#include <Zor/CTX_Instance.h>
#include <Zor/Int32.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessageRegistry.h>
#include <Zor/MultiProtocolListener.h>
#include <Zor/NewConnectionMessage.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/PreCheckingListener.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/RegistryData.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPListener.h>
#include <Zor/XMLProtocol.h>

#include "PeerProcess.h"
#include "PipeByteStream.h"
#include "TlsMaterial.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Zor;
using Zor::Testing::LogCapture;
using Zor::Testing::PeerProcess;
using Zor::Testing::TlsMaterial;
using Zor::Testing::waitUntil;
using Clock = std::chrono::steady_clock;

// SingleType lies 5 above Base. The protocols are built with Base and carry the distance from it,
// so the listener reports this message with id 5.
constexpr uint32_t Base = 0x1000;
constexpr uint32_t SingleType = 0x1005;
// The usual check timeout in milliseconds, kept short because several refusal cases sit through it
// in full.
constexpr uint32_t CheckMs = 300;

// Creator function for the registry entry: it makes an empty message of SingleType, so that a
// frame carrying this id can be read back into an object.
Message* makeSingle(SyncObject* In_pCreator)
{
    return new SingleObjectMsg(SingleType, 0, In_pCreator);
}

// One recorded message. Type, extra data and arrival time are noted when it comes in, and the
// AutoPointer keeps the message alive for the test to look into.
struct Seen
{
    uint32_t id;
    uint32_t extra;
    AutoPointer<Message> message;
    Clock::time_point at;
};

// The listener's owner: records what it is sent.
class Root : public Processor<MessageQueue, Receiver>
{
public:
    explicit Root(const char* In_pName) : Processor(RelationParam(), In_pName) {}

    bool Process(Message* In_pMessage) override
    {
        {
            // The tests poll the list from their own thread while messages arrive, so both sides
            // take the mutex. The block ends before Receiver::Process, which therefore runs
            // without the lock.
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Seen.push_back(
                {In_pMessage->GetType(), In_pMessage->GetExtraData(), In_pMessage, Clock::now()});
        }
        // A handed-over connection counts as dealt with here; the test reaches its stream through
        // the recorded message.
        if (In_pMessage->GetType() == ZOR_NEW_CONNECTION)
            return true;
        return Receiver::Process(In_pMessage);
    }
    // The recorded messages hold their creators and this object: let them go at the end.
    void Done() override
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Seen.clear();
        }
        Receiver::Done();
    }
    // Gives copies in order of arrival, so the result can be used without the lock. A raw pointer
    // taken from a temporary result stays good as long as m_Seen holds the message, that is until
    // Done clears the list.
    std::vector<Seen> seen(uint32_t In_nId)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::vector<Seen> hits;
        for (const Seen& s : m_Seen)
            if (s.id == In_nId)
                hits.push_back(s);
        return hits;
    }

private:
    std::mutex m_Mutex;
    std::vector<Seen> m_Seen;
};

// Connects to the port on loopback. The caller must close the descriptor it gets; -1 means that
// the connection failed and nothing is left open.
int plainClient(uint16_t In_nPort)
{
    // SOCK_CLOEXEC keeps the socket out of the openssl processes started by these tests. A copy
    // held there would keep the connection open after the test has closed its own.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(In_nPort);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closed the socket within the limit.
bool closedByPeer(int In_nFd, int In_nMs = 20000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(In_nMs);
    while (Clock::now() < deadline)
    {
        // Waits in slices of 100 ms, so the deadline is looked at again even when nothing arrives.
        pollfd entry{In_nFd, POLLIN, 100};
        if (poll(&entry, 1, 100) == 1)
        {
            char buffer[256];
            const ssize_t got = recv(In_nFd, buffer, sizeof buffer, 0);
            // 0 is an orderly close. A negative result counts as well, since a peer that closes
            // with unread data causes a reset. Bytes that do arrive are thrown away and the wait
            // goes on.
            if (got <= 0)
                return true;
        }
    }
    return false;
}

// Gives each test a registry that knows one message type and a running Root as the owner of its
// listeners. Tests with several rounds call TearDown and SetUp themselves, so that each round
// starts with a new owner and no recorded messages.
class ListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        m_Registry = new MessageRegistry();
        // The entry is made with a pointer to the registry, so the registry comes first here and
        // goes last in TearDown.
        m_Entry = std::make_unique<RegistryData>(SingleType, 0, makeSingle, m_Registry.ptr());
        m_Root = new Root("root");
        ASSERT_TRUE(m_Root->Begin());
    }
    void TearDown() override
    {
        // The owner is told to end and is waited for before any reference is dropped, so no
        // message is still being processed when the entry and the registry go.
        EXPECT_TRUE(m_Root->Exit(100, 20000));
        EXPECT_TRUE(m_Root->Join(20000));
        m_Root->release();
        m_Root.clear();
        m_Entry.reset();
        m_Registry.clear();
    }

    // Makes a new protocol object at each call, with a byte format but no stream yet.
    MessageToByteStream* protocol1()
    {
        auto* protocol = new MessageProtocol1(m_Registry.ptr(), Base, true);
        protocol->attach(new ObjectsByteFormat());
        return protocol;
    }
    MessageToByteStream* protocol2()
    {
        auto* protocol = new MessageProtocol2(m_Registry.ptr(), Base);
        protocol->attach(new ObjectsByteFormat());
        return protocol;
    }
    // The frame of one message with the value 7 in the protocol.
    std::string frame(MessageToByteStream* In_pProtocol)
    {
        // Callers pass a freshly made protocol; holding it here releases it on return.
        AutoPointer<MessageToByteStream> keep(In_pProtocol);
        AutoPointer<Zor::Testing::PipeByteStream> pipe(new Zor::Testing::PipeByteStream());
        // Gives the protocol a format that writes into the pipe object in memory, so the frame can
        // be read back as plain bytes.
        In_pProtocol->attach(new ObjectsByteFormat(pipe.ptr()));
        AutoPointer<Message> message(new SingleObjectMsg(SingleType, Int32(7), nullptr, nullptr));
        In_pProtocol->write(message.ptr());
        // Without the flush, bytes still held in a buffer could be missing from the result.
        In_pProtocol->GetStream()->flush();
        return pipe->bytes;
    }

    // A listener on an ephemeral loopback port with protocols 1, 2 and XML (ids as given).
    MultiProtocolListener* start(bool In_bReadFirst, uint32_t In_nTlsMask = 0, bool In_bDescriptions = true,
                                 std::set<uint32_t> In_Ids2 = {}, uint32_t In_nCheckMs = CheckMs)
    {
        // The listener is created under m_Root, which is where its listening, stopped and
        // connection messages arrive. Descriptions and TLS settings are added before BeginWith
        // starts it.
        auto* listener = new MultiProtocolListener(new TCPListener(), RelationParam(m_Root.ptr()), "listener",
                                                   In_nCheckMs);
        if (In_bDescriptions)
        {
            // The fourth argument comes back as the user value of the connection message, so 1, 2
            // and 3 tell which description matched. The id 0 does not restrict this one: a frame
            // with id 5 still matches.
            listener->AddPreCheckingType(
                new MultiProtocolListener::PrecheckingType(protocol1(), 0, In_bReadFirst, 1, nullptr));
            // An empty id set restricts nothing either; the frame with id 5 is handed over through
            // this description.
            listener->AddPreCheckingType(
                new MultiProtocolListener::PrecheckingType(protocol2(), In_Ids2, In_bReadFirst, 2, nullptr));
            listener->AddPreCheckingType(
                new MultiProtocolListener::PrecheckingType(new XMLProtocol(), 0, false, 3, nullptr));
        }
        // With mask 0 the listener gets no context and stays plain.
        if (In_nTlsMask)
        {
            m_Context = new CTX_Instance();
            EXPECT_TRUE(m_Context->InitWithCertificateAndPrivateKey(
                TlsMaterial::get().file("server.pem").c_str(), TlsMaterial::get().file("server.key").c_str(),
                ""));
            EXPECT_TRUE(listener->SetSSL(In_nTlsMask, m_Context.ptr()));
        }
        // Port 0 lets the system choose a free port, so test runs side by side do not collide.
        AutoPointer<SocketAddress> address(
            new SocketAddress(String("127.0.0.1"), 0, SocketAddress::AllowIPv4));
        EXPECT_TRUE(listener->BeginWith(address.ptr()));
        // The listener reports from its own thread after BeginWith has returned. The chosen port
        // can be asked for only once the socket is bound, so the message is awaited first.
        EXPECT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_SERVER_LISTENING).empty(); }));
        sockaddr_in bound{};
        int length = sizeof bound;
        static_cast<TCPListener*>(listener->GetListener())
            ->getListeningSocket()
            .getSockName(reinterpret_cast<sockaddr*>(&bound), &length);
        // getSockName fills in the port in network byte order, while plainClient expects it in
        // host order.
        m_nPort = ntohs(bound.sin_port);
        return listener;
    }

    AutoPointer<MessageRegistry> m_Registry;
    std::unique_ptr<RegistryData> m_Entry;
    AutoPointer<Root> m_Root;
    AutoPointer<CTX_Instance> m_Context;
    uint16_t m_nPort = 0;
};

TEST_F(ListenerTest, PlainProtocol2FrameIsHandedOver)
{
    // The fixture has already called SetUp for the first round. Later rounds call it themselves to
    // match the TearDown at the end of the loop body.
    bool firstRound = true;
    for (bool readFirst : {false, true})
    {
        SCOPED_TRACE(readFirst ? "read first" : "without read first");
        if (!firstRound)
            SetUp();
        firstRound = false;
        LogCapture log;
        MultiProtocolListener* listener = start(readFirst);
        ASSERT_NE(m_nPort, 0);
        const std::string bytes = frame(new MessageProtocol2(m_Registry.ptr(), Base));
        const int fd = plainClient(m_nPort);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_NEW_CONNECTION).empty(); }, 5000)) << log.text();
        auto* handed = static_cast<NewConnectionMessage*>(m_Root->seen(ZOR_NEW_CONNECTION)[0].message.ptr());
        EXPECT_EQ(handed->GetMessageId(), 5u);
        EXPECT_EQ(handed->GetUserValue(), 2u);
        ASSERT_NE(handed->GetStream(), nullptr);
        // With read first the listener takes the whole message off the stream and hands it over
        // along with the stream. Without it the listener only inspects the header, and there is no
        // first message.
        if (readFirst)
        {
            ASSERT_NE(handed->GetFirstMessage(), nullptr);
            EXPECT_EQ(handed->GetFirstMessage()->GetType(), SingleType);
        }
        else
        {
            EXPECT_EQ(handed->GetFirstMessage(), nullptr);
            // The frame is still there for the new owner.
            char head[5];
            // Five bytes are the length of protocol 2's header. Getting all of them shows that the
            // check did not use up what it looked at.
            EXPECT_EQ(handed->GetStream()->readData(head, 5, 2), 5u);
        }
        close(fd);
        (void)listener;
        TearDown();
    }
    SetUp(); // for the fixture's own TearDown
}

// Each refusal, with the line it logs.
TEST_F(ListenerTest, Refusals)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    // Just the 5-byte header of a valid frame, so the body it announces never comes.
    const std::string header2 = frame(new MessageProtocol2(m_Registry.ptr(), Base)).substr(0, 5);
    // Longer than protocol 1's 20-byte header, which otherwise waits for the rest.
    const std::string http = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    struct Case
    {
        const char* name;
        uint32_t mask;
        bool readFirst;
        bool descriptions;
        std::string send;
        const char* logged;
        bool atOnce; // refused without waiting for the check timeout
    };
    // The text in each case must appear in the log. The two TLS-only cases differ in length: the 5
    // header bytes are too few for a decision and end in the timeout, while the 35 bytes of the
    // HTTP request are refused as invalid data.
    const Case cases[] = {
        {"http request", 0, false, true, http, "with invalid data", true},
        {"silent client", 0, false, true, "", "with timeout", false},
        {"silent client, TLS", 0x21, false, true, "", "with timeout during SSL Check phase", false},
        {"protocol 2 header on a TLS-only listener", 0x20, false, true, header2,
         "with timeout during SSL Check phase", false},
        {"plain client on a TLS-only listener", 0x20, false, true, http, "with invalid data", false},
        {"read first, header without body", 0, true, true, header2, "failed to read message", false},
        {"no descriptions", 0, false, false, "", "with timeout", true},
    };
    // A refusal at once must not wait for the check timeout: for those cases the timeout is far
    // beyond the bound, which only allows for a loaded machine.
    constexpr uint32_t AtOnceCheckMs = 60000;
    // A case marked as refused at once that waited for its timeout would take 60 s. That is beyond
    // this bound and also beyond the 20 s closedByPeer waits, so it fails either way.
    constexpr long long BoundMs = 10000;
    bool first = true;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        if (!first)
            SetUp();
        first = false;
        LogCapture log;
        // The cases that do wait use the short timeout of 300 ms.
        start(test.readFirst, test.mask, test.descriptions, {}, test.atOnce ? AtOnceCheckMs : CheckMs);
        const int fd = plainClient(m_nPort);
        ASSERT_GE(fd, 0);
        // Measured from after the connect, so setting up the listener does not count.
        const auto begin = Clock::now();
        if (!test.send.empty())
            send(fd, test.send.data(), test.send.size(), 0);
        EXPECT_TRUE(closedByPeer(fd));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        close(fd);
        EXPECT_LT(took, BoundMs);
        EXPECT_TRUE(m_Root->seen(ZOR_NEW_CONNECTION).empty());
        const std::string text = log.text();
        EXPECT_NE(text.find(test.logged), std::string::npos) << text;
        // The peer is named with its address and port.
        EXPECT_NE(text.find("denied connection from 127.0.0.1:"), std::string::npos) << text;
        // Port 0 would mean that the peer's address was logged without its real port.
        EXPECT_EQ(text.find("127.0.0.1:0 "), std::string::npos) << text;
        // Only the HTTP request on the TLS-only listener gets here: the other case with this mask
        // sends 5 bytes, which is not more than 11.
        if (test.mask == 0x20 && test.send.size() > 11)
        {
            EXPECT_NE(text.find("Not encrypted connection is not supported"), std::string::npos) << text;
        }
        TearDown();
    }
    SetUp();
}

TEST_F(ListenerTest, TlsClientsAreHandedOverOverAnSslStream)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    const std::string bytes = frame(new MessageProtocol1(m_Registry.ptr(), Base, true));
    bool firstRound = true;
    // TLS clients must be accepted with both masks; with 0x20 alone the listener refuses plain
    // ones.
    for (uint32_t mask : {0x21u, 0x20u})
    {
        SCOPED_TRACE(mask);
        if (!firstRound)
            SetUp();
        firstRound = false;
        start(false, mask);
        // -quiet keeps s_client from taking input lines that begin with certain letters as
        // commands, which matters because the frame is binary. The certificate is checked against
        // the name localhost although the client connects by address.
        PeerProcess client({"openssl", "s_client", "-quiet", "-connect",
                            "127.0.0.1:" + std::to_string(m_nPort), "-CAfile",
                            TlsMaterial::get().file("ca.pem"), "-verify_hostname", "localhost"});
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(client.writeInput(bytes));
        ASSERT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_NEW_CONNECTION).empty(); }));
        // The message, and with it the stream, is held by the Root's list until TearDown, so the
        // pointer is good for the checks that follow.
        auto* handed = static_cast<NewConnectionMessage*>(m_Root->seen(ZOR_NEW_CONNECTION)[0].message.ptr());
        EXPECT_EQ(handed->GetUserValue(), 1u);
        ASSERT_NE(handed->GetStream(), nullptr);
        // Asks the object for its class, since the message gives out only the general stream type.
        EXPECT_TRUE(handed->GetStream()->isInstanceOf(SSLByteStream::s_TypeClass));
        TearDown();
    }
    SetUp();
}

TEST_F(ListenerTest, AnIdOutsideTheSetIsLeftToTheNextDescription)
{
    // Set up by hand because start() adds other descriptions. Both here use protocol 2 and differ
    // only in the id they accept. The frame has id 5, so the first one, with 9, must pass it on
    // and the second must give the user value 2.
    auto* listener =
        new MultiProtocolListener(new TCPListener(), RelationParam(m_Root.ptr()), "listener", CheckMs);
    listener->AddPreCheckingType(
        new MultiProtocolListener::PrecheckingType(protocol2(), 9, false, 1, nullptr));
    listener->AddPreCheckingType(
        new MultiProtocolListener::PrecheckingType(protocol2(), 5, false, 2, nullptr));
    AutoPointer<SocketAddress> address(new SocketAddress(String("127.0.0.1"), 0, SocketAddress::AllowIPv4));
    ASSERT_TRUE(listener->BeginWith(address.ptr()));
    ASSERT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_SERVER_LISTENING).empty(); }));
    sockaddr_in bound{};
    int length = sizeof bound;
    static_cast<TCPListener*>(listener->GetListener())
        ->getListeningSocket()
        .getSockName(reinterpret_cast<sockaddr*>(&bound), &length);
    const std::string bytes = frame(new MessageProtocol2(m_Registry.ptr(), Base));
    const int fd = plainClient(ntohs(bound.sin_port));
    send(fd, bytes.data(), bytes.size(), 0);
    ASSERT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_NEW_CONNECTION).empty(); }));
    EXPECT_EQ(
        static_cast<NewConnectionMessage*>(m_Root->seen(ZOR_NEW_CONNECTION)[0].message.ptr())->GetUserValue(),
        2u);
    close(fd);
}

TEST_F(ListenerTest, SetSSLRefusesAnUninitialisedContext)
{
    // No parent is given and the listener is never started, so this test only looks at its
    // settings.
    AutoPointer<MultiProtocolListener> listener(
        new MultiProtocolListener(new TCPListener(), RelationParam(), "unused", CheckMs));
    AutoPointer<CTX_Instance> empty(new CTX_Instance());
    AutoPointer<CTX_Instance> ready(new CTX_Instance());
    ASSERT_TRUE(ready->Init(true));
    // The valid call comes first, so that the refused one after it has settings it could spoil.
    EXPECT_TRUE(listener->SetSSL(0x20, ready.ptr()));
    EXPECT_FALSE(listener->SetSSL(0x20, empty.ptr()));
    EXPECT_EQ(listener->GetSSLContext(), ready.ptr()) << "the refused call keeps the settings";
    EXPECT_EQ(listener->GetSSLVersionMask(), 0x20u);
    // Mask 0 without a context is accepted and switches TLS off again, dropping the context held
    // so far.
    EXPECT_TRUE(listener->SetSSL(0, nullptr));
    EXPECT_EQ(listener->GetSSLContext(), nullptr);
    // Never begun: the tree's reference goes back to the test.
    listener->SyncClose();
    listener->release();
}

TEST_F(ListenerTest, ListeningMessagesAndCloseFromAnotherThread)
{
    MultiProtocolListener* listener = start(false);
    ASSERT_EQ(m_Root->seen(ZOR_SERVER_LISTENING).size(), 1u);
    // The extra data of the listening message is an error number, 0 when the port could be opened.
    EXPECT_EQ(m_Root->seen(ZOR_SERVER_LISTENING)[0].extra, 0u);
    // A second listener on the same port fails with EADDRINUSE.
    auto* second =
        new MultiProtocolListener(new TCPListener(), RelationParam(m_Root.ptr()), "second", CheckMs);
    AutoPointer<SocketAddress> address(
        new SocketAddress(String("127.0.0.1"), m_nPort, SocketAddress::AllowIPv4));
    // Starting succeeds even though the port is taken; the failure shows only in the listening
    // message, and a stopped message follows it.
    ASSERT_TRUE(second->BeginWith(address.ptr()));
    ASSERT_TRUE(waitUntil([&] { return m_Root->seen(ZOR_SERVER_LISTENING).size() == 2; }));
    EXPECT_EQ(m_Root->seen(ZOR_SERVER_LISTENING)[1].extra, static_cast<uint32_t>(EADDRINUSE));
    // This one comes from the second listener ending by itself. The first is still running, so a
    // count of 2 later on can only mean that SyncClose ended it.
    ASSERT_TRUE(waitUntil([&] { return m_Root->seen(ZOR_SERVER_STOPPED).size() == 1; }));
    // Close from this thread ends the blocked accept and the check of a client still in it.
    const int silent = plainClient(m_nPort);
    ASSERT_GE(silent, 0);
    listener->SyncClose();
    ASSERT_TRUE(waitUntil([&] { return m_Root->seen(ZOR_SERVER_STOPPED).size() == 2; }));
    EXPECT_TRUE(closedByPeer(silent));
    close(silent);
}

// Clients that connect and send nothing never hold up another client's TLS handshake: each is
// still refused after the check timeout, and a real client behind them is handed over at once.
TEST_F(ListenerTest, IdleClientsDoNotHoldUpAHandshake)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    constexpr int Idle = 100;
    // Checked one after another they would hold the client for Idle seconds.
    constexpr uint32_t IdleCheckMs = 1000;
    LogCapture log;
    start(false, 0x21, true, {}, IdleCheckMs);
    const std::string bytes = frame(new MessageProtocol1(m_Registry.ptr(), Base, true));
    // All idle clients are connected before the TLS client starts, so it has to get past every one
    // of them.
    std::vector<int> idle;
    for (int i = 0; i < Idle; ++i)
    {
        const int fd = plainClient(m_nPort);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const auto begin = Clock::now();
    PeerProcess client({"openssl", "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(m_nPort),
                        "-CAfile", TlsMaterial::get().file("ca.pem"), "-verify_hostname", "localhost"});
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.writeInput(bytes));
    // Checked one by one, the idle clients would take 100 * 1000 ms = 100 s. The limit of 120 s
    // lets such a run get through, so that it fails at the bound below with its time printed.
    ASSERT_TRUE(waitUntil([&] { return !m_Root->seen(ZOR_NEW_CONNECTION).empty(); }, 120000));
    // Uses the arrival time noted by the Root, so the polling steps of waitUntil are not counted.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_Root->seen(ZOR_NEW_CONNECTION)[0].at - begin);
    printf("TLS client handed over %lld ms after it started, behind %d idle clients (check timeout %u ms)\n",
           static_cast<long long>(waited.count()), Idle, IdleCheckMs);
    // A generous bound: a handshake on loopback normally takes well under a second.
    EXPECT_LT(waited.count(), 10000);
    auto* handed = static_cast<NewConnectionMessage*>(m_Root->seen(ZOR_NEW_CONNECTION)[0].message.ptr());
    EXPECT_TRUE(handed->GetStream()->isInstanceOf(SSLByteStream::s_TypeClass));
    // The idle ones are still refused, each after its own check timeout.
    for (int fd : idle)
    {
        // The limit is far above the check timeout of 1 s, to leave room for a loaded machine.
        EXPECT_TRUE(closedByPeer(fd, 60000));
        close(fd);
    }
    // Each refusal is logged before its socket is closed.
    EXPECT_EQ(log.count("with timeout during SSL Check phase"), Idle);
    // Still one after all refusals, so no idle client was handed over late.
    EXPECT_EQ(m_Root->seen(ZOR_NEW_CONNECTION).size(), 1u);
}

} // namespace
