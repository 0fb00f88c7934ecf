// A TLS stream read on one thread and written on another, as a threaded connection uses it (the
// message loop reads while the owner's messages are written), against the python TLS echo peer.

#include "FramePeer.h"
#include "TlsMaterial.h"

#include <Zor/CTX_Instance.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <functional>
#include <thread>
#include <utility>

namespace
{

using namespace Zor;
using namespace Zor::Testing;

// Passes everything on to the stream below. Once armed, the first read that finds nothing there
// runs a write on another thread before it answers: the write then falls between OpenSSL's read
// that found nothing and its account of why, the moment a loaded machine gives now and then.
class WriteWhileReadWaits : public ByteStream
{
public:
    explicit WriteWhileReadWaits(ByteStream* In_pLower) { attach(In_pLower); }
    void arm(std::function<void()> In_Write) { m_Write = std::move(In_Write); }
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        const unsigned long got = ByteStream::readData(Out_pBuffer, In_nLength, In_nMode);
        if (got == 0 && m_Write)
        {
            std::thread writer(std::exchange(m_Write, nullptr));
            writer.join();
        }
        return got;
    }

private:
    std::function<void()> m_Write;
};

// The message the protocol reads next; null when the read failed.
AutoPointer<Message> readOne(MessageToByteStream* In_pProtocol)
{
    Message* message = nullptr;
    if (!In_pProtocol->read(message) || !message)
        return AutoPointer<Message>();
    AutoPointer<Message> held(message);
    message->release();
    return held;
}

bool writeOne(MessageToByteStream* In_pProtocol, int In_nValue)
{
    AutoPointer<Message> message(dataMessage(In_nValue));
    return In_pProtocol->write(message.ptr());
}

// A read that finds nothing while a write goes through the same TLS stream only waits: it never
// ends the stream. Read as the message loop reads (a buffer that first takes what is there
// without waiting) and as a peek.
TEST(TlsReadWhileWriting, AReadThatFindsNothingDuringAWriteWaitsForTheEcho)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    for (const bool peek : {false, true})
    {
        SCOPED_TRACE(peek ? "peek" : "message read");
        FramePeer peer("echo", "", true);
        ASSERT_NE(peer.port(), 0);
        AutoPointer<TCPConnection> connection(new TCPConnection());
        AutoPointer<ConnectionHelper> address(new SocketAddress("127.0.0.1", peer.port()));
        ASSERT_TRUE(connection->prepare(address.ptr()));
        ASSERT_TRUE(connection->connect());
        // A failure bound on every blocking read below: an echo that never comes fails the test.
        timeval bound{ZorTest::s_nWaitLimitMs / 1000, 0};
        ASSERT_EQ(connection->getSocket().setsockopt(SOL_SOCKET, SO_RCVTIMEO,
                                                     reinterpret_cast<const char*>(&bound), sizeof bound),
                  0);

        FrameRegistry registry;
        AutoPointer<MessageToByteStream> protocol(registry.protocol());
        AutoPointer<WriteWhileReadWaits> hook(new WriteWhileReadWaits(connection.ptr()));
        AutoPointer<SSLByteStream> ssl(new SSLByteStream());
        ssl->attach(hook.ptr());
        AutoPointer<CTX_Instance> context(new CTX_Instance());
        ASSERT_TRUE(context->Init(false));
        ASSERT_TRUE(context->setVerifyLocations(TlsMaterial::get().file("ca.pem").c_str()));
        ASSERT_TRUE(ssl->createSSL(context.ptr(), SSLByteStream::TLS1_2, false));
        ASSERT_TRUE(ssl->connectSSL(ZorTest::s_nWaitLimitMs / 2));
        AutoPointer<ByteStream> format(new ObjectsByteFormat(ssl.ptr()));
        protocol->attach(format.ptr());
        bool written = false;
        hook->arm([&] { written = writeOne(protocol.ptr(), 7); });

        if (peek)
        {
            // Nothing has come yet: the peek finds nothing, and the write runs meanwhile.
            unsigned char head[5];
            EXPECT_EQ(ssl->readData(head, sizeof head, 1), 0u);
        }
        // The message read takes what is there without waiting first: nothing, and the write
        // runs meanwhile (unless the peek ran it); then it waits for the echo.
        AutoPointer<Message> echo = readOne(protocol.ptr());
        EXPECT_TRUE(written);
        ASSERT_FALSE(echo.isNull());
        EXPECT_EQ(dataValue(echo.ptr()), 7);
        EXPECT_EQ(ssl->getState(), SSLByteStream::StateConnected);
        // The stream goes on.
        ASSERT_TRUE(writeOne(protocol.ptr(), 8));
        echo = readOne(protocol.ptr());
        ASSERT_FALSE(echo.isNull());
        EXPECT_EQ(dataValue(echo.ptr()), 8);
        protocol->attach(nullptr);
        ssl->close();
    }
}

} // namespace
