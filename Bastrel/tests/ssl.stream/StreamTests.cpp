// SSL byte streams over TCP connections against openssl s_server and s_client.
#include <Zor/SSLByteStream.h>

#include "TlsPeers.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using Zor::AutoPointer;
using Zor::CTX_Instance;
using Zor::SSLByteStream;
using Zor::String;
using Zor::TCPConnection;
using Zor::Testing::clientContext;
using Zor::Testing::connectTo;
using Zor::Testing::LogCapture;
using Zor::Testing::LoopbackListener;
using Zor::Testing::runTool;
using Zor::Testing::serverContext;
using Zor::Testing::SServer;
using Zor::Testing::tls;
using Zor::Testing::TlsMaterial;

// What readData returns once the peer has closed. It is the 32-bit pattern even where unsigned
// long has 64 bits, so it equals 4294967295 and not a widened -1.
constexpr unsigned long kFailed = 0xFFFFFFFFul;
using Zor::Testing::kHandshakeMs;

// The certificates are checked before each test; a fatal failure here keeps the body from starting
// peers that could not load them.
class SslStream : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error(); }
};

// A client stream over a connection to the port, made from the context with the mask.
AutoPointer<SSLByteStream> clientStream(uint16_t In_nPort, CTX_Instance* In_pContext, int In_nMask,
                                        const char* In_pHost = "127.0.0.1")
{
    // A null pointer comes back both when the connection fails and when createSSL refuses the mask
    // or context, so callers test for null before using the stream. No handshake has run yet: that
    // is left to connectSSL.
    AutoPointer<SSLByteStream> stream(new SSLByteStream());
    AutoPointer<TCPConnection> connection = connectTo(In_nPort, In_pHost);
    if (connection.isNull())
        return AutoPointer<SSLByteStream>();
    stream->attach(connection.ptr());
    if (!stream->createSSL(In_pContext, In_nMask, false))
        return AutoPointer<SSLByteStream>();
    return stream;
}

// Reads one byte at a time so that nothing after the newline is taken from the stream. The newline
// is dropped, and a failed or ended read returns what has arrived so far, which then fails the
// caller's comparison.
std::string readLine(SSLByteStream& In_Stream)
{
    std::string line;
    char c = 0;
    while (In_Stream.readData(&c, 1, 2) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

TEST_F(SslStream, ClientLinesComeBackReversed)
{
    for (const char* version : {"-tls1_2", "-tls1_3"})
    {
        SCOPED_TRACE(version);
        // With -rev s_server sends each line back reversed and keeps the newline at its end, so
        // "abc" comes back as "cba". The version option pins the server, and the client's mask
        // 0x60 has to fit both.
        SServer server({"-rev", version});
        ASSERT_NE(server.port(), 0) << "openssl s_server did not start";
        AutoPointer<CTX_Instance> context = clientContext();
        AutoPointer<SSLByteStream> stream = clientStream(server.port(), context.ptr(), 0x60);
        ASSERT_FALSE(stream.isNull());
        ASSERT_TRUE(stream->connectSSL(kHandshakeMs));
        EXPECT_EQ(stream->getState(), SSLByteStream::StateConnected);
        EXPECT_EQ(std::string(stream->getProtocolVersion().c_str()),
                  std::string(version) == "-tls1_2" ? "TLSv1.2" : "TLSv1.3");
        const std::string text = "hello world\n";
        EXPECT_EQ(stream->writeData(text.data(), text.size(), 2), text.size());
        EXPECT_EQ(readLine(*stream), "dlrow olleh");
        // A last argument of 0 must give the same full count as the 2 used above.
        EXPECT_EQ(stream->writeData("abc\n", 4, 0), 4u);
        EXPECT_EQ(readLine(*stream), "cba");
        stream->close();
    }
}

// The client refuses servers it cannot verify; the opt-out is loud.
TEST_F(SslStream, VerificationRefusesUntrustedServers)
{
    struct Case
    {
        const char* name;
        // Picks the certificate the server shows: "server" is good for localhost, "other" was
        // issued for a different name.
        const char* certificate;
        bool trustTestCA;
        bool insecure;
        const char* host;
        bool connects;
        const char* logged;
    };
    // The rows change one thing at a time: without the test CA the good certificate fails, with
    // the CA the wrong name still fails, and the opt-out accepts the wrong name without any CA.
    const Case cases[] = {
        {"test CA configured", "server", true, false, "localhost", true, ""},
        {"test CA, numeric host", "server", true, false, "127.0.0.1", true, ""},
        {"system store only", "server", false, false, "localhost", false, "certificate verify failed"},
        {"certificate for another name", "other", true, false, "localhost", false,
         "certificate verify failed"},
        {"opt-out", "other", false, true, "localhost", true, "without peer verification"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SServer server({"-rev"}, test.certificate);
        ASSERT_NE(server.port(), 0);
        AutoPointer<CTX_Instance> context = clientContext(test.trustTestCA);
        // Set before the stream is made, because OpenSSL copies the verification settings of a
        // context into each connection object when it creates it.
        if (test.insecure)
            context->setInsecureNoPeerVerification(true);
        AutoPointer<SSLByteStream> stream = clientStream(server.port(), context.ptr(), 0x60, test.host);
        ASSERT_FALSE(stream.isNull());
        // Starts after the stream is built, so the counts below belong to connectSSL alone.
        LogCapture log;
        EXPECT_EQ(stream->connectSSL(kHandshakeMs), test.connects);
        // A refused server leaves the stream closed, not in the created state from which the
        // handshake began.
        EXPECT_EQ(stream->getState(),
                  test.connects ? SSLByteStream::StateConnected : SSLByteStream::StateClosed);
        if (*test.logged)
            EXPECT_EQ(log.count(test.logged), 1) << log.text();
        else
            EXPECT_EQ(log.text().find("SSL"), std::string::npos) << log.text();
        // A round trip shows that the accepted connections really carry data, the one without
        // verification included.
        if (test.connects)
        {
            EXPECT_EQ(stream->writeData("ab\n", 3, 2), 3u);
            EXPECT_EQ(readLine(*stream), "ba");
        }
    }
}

// Our server against s_client: the bytes arrive exactly and close sends the close alert.
TEST_F(SslStream, ServerToSClientWithCloseAlert)
{
    LoopbackListener listener;
    std::string output;
    bool ran = false;
    // runTool returns when the tool has ended, and the tool needs this side to accept and answer,
    // so it has to run on a thread of its own.
    std::thread client(
        [&]
        {
            // Besides hiding the session report, -quiet keeps s_client running after its input
            // ends; without that it could leave before the payload arrives. The redirection brings
            // its error messages into the same output.
            const std::string command =
                "openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(listener.port()) +
                " -CAfile " + tls("ca.pem") + " -verify_return_error -verify_hostname localhost 2>&1";
            ran = runTool({"/bin/sh", "-c", command}, "from the client\n", output, 60);
        });
    AutoPointer<TCPConnection> connection = listener.accept();
    ASSERT_FALSE(connection.isNull());
    AutoPointer<CTX_Instance> context = serverContext();
    AutoPointer<SSLByteStream> stream(new SSLByteStream());
    stream->attach(connection.ptr());
    ASSERT_TRUE(stream->createSSL(context.ptr(), 0x60, true));
    ASSERT_TRUE(stream->connectSSL(kHandshakeMs));
    // "from the client" and its newline are exactly 16 bytes, so the array has no terminating zero
    // and the string below is built with a length.
    char line[16] = {};
    EXPECT_EQ(stream->readData(line, 16, 2), 16u);
    EXPECT_EQ(std::string(line, 16), "from the client\n");
    // The lines add up to 38890 bytes: 10 of 7, 90 of 8, 900 of 9 and 3000 of 10. A TLS record
    // holds at most 16384 bytes of data, so the write needs at least three records.
    std::string payload;
    for (int i = 0; i < 4000; ++i)
        payload += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(stream->writeData(payload.data(), payload.size(), 2), payload.size());
    EXPECT_TRUE(stream->close());
    // The thread writes ran and output, so both are read after the join and not before.
    client.join();
    EXPECT_TRUE(ran) << output;
    EXPECT_NE(output.find(payload), std::string::npos);
    // OpenSSL 3 reports an unexpected end when a connection stops without a close alert. The last
    // 400 characters are enough to show such a message without printing the payload.
    EXPECT_EQ(output.find("unexpected eof"), std::string::npos)
        << output.substr(output.size() > 400 ? output.size() - 400 : 0);
}

// Which TLS 1.2 suites a server context takes from s_client: the default keeps to forward
// secrecy with AEAD ciphers; a cipher list the installation names replaces it.
TEST_F(SslStream, ServerCipherSuites)
{
    struct Case
    {
        const char* cipher; // s_client's only TLS 1.2 suite; empty: TLS 1.3 with its defaults
        const char* named;  // the installation's cipher list; empty: none
        bool accepted;
    };
    // The first three suites lack an ephemeral key exchange, and the next three have one but no
    // AEAD cipher. The last two rows show that a named list replaces the default: AES128-SHA
    // becomes acceptable and a suite from the default is refused.
    const Case cases[] = {
        {"AES128-SHA", "", false},
        {"AES256-SHA256", "", false},
        {"AES128-GCM-SHA256", "", false},
        {"ECDHE-RSA-AES128-SHA", "", false},
        {"ECDHE-RSA-AES256-SHA384", "", false},
        {"DHE-RSA-AES128-SHA", "", false},
        {"ECDHE-RSA-AES128-GCM-SHA256", "", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", "", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", "", true},
        {"DHE-RSA-AES256-GCM-SHA384", "", true},
        {"", "", true},
        {"AES128-SHA", "AES128-SHA", true},
        {"ECDHE-RSA-AES128-GCM-SHA256", "AES128-SHA", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.cipher) + " / named list " + test.named);
        LoopbackListener listener;
        std::string output;
        std::thread client(
            [&]
            {
                std::string command =
                    "openssl s_client -connect 127.0.0.1:" + std::to_string(listener.port()) + " -CAfile " +
                    tls("ca.pem") + " -verify_hostname localhost";
                // The -cipher option governs TLS 1.2 and earlier, so the version is pinned with
                // it; otherwise the two sides could agree on TLS 1.3 and the suite would go
                // untested. The row with no cipher pins TLS 1.3 instead.
                command += *test.cipher ? std::string(" -tls1_2 -cipher ") + test.cipher : " -tls1_3";
                runTool({"/bin/sh", "-c", command + " 2>&1"}, "", output, 60);
            });
        AutoPointer<TCPConnection> connection = listener.accept();
        ASSERT_FALSE(connection.isNull());
        AutoPointer<CTX_Instance> context = serverContext();
        // The list goes onto the context before createSSL builds the stream from it. An empty name
        // leaves the default list in place.
        if (*test.named)
        {
            ASSERT_TRUE(context->setCipherList(test.named));
        }
        AutoPointer<SSLByteStream> stream(new SSLByteStream());
        stream->attach(connection.ptr());
        ASSERT_TRUE(stream->createSSL(context.ptr(), 0x60, true));
        LogCapture log;
        EXPECT_EQ(stream->connectSSL(kHandshakeMs), test.accepted) << log.text();
        // Closing comes before the join, so a client still waiting on the connection sees it end
        // and the thread can finish.
        stream->close();
        client.join();
        // The TLS 1.3 row names no suite to look for, so its accepted handshake is the whole
        // check. For refused rows the server's log must give the reason, so that a failure from
        // another cause does not pass.
        if (test.accepted && *test.cipher)
        {
            EXPECT_NE(output.find(std::string("Cipher is ") + test.cipher), std::string::npos) << output;
        }
        else if (!test.accepted)
        {
            EXPECT_NE(log.text().find("no shared cipher"), std::string::npos) << log.text();
        }
    }
}

TEST_F(SslStream, VersionMasks)
{
    {
        SCOPED_TRACE("0x20 against a TLS 1.3 server");
        SServer server({"-rev", "-tls1_3"});
        AutoPointer<CTX_Instance> context = clientContext();
        // 0x20 admits TLS 1.2 but not TLS 1.3, so it shares no version with this server. The next
        // block adds the bit 0x40, and the handshake settles on TLS 1.3.
        AutoPointer<SSLByteStream> stream = clientStream(server.port(), context.ptr(), 0x20);
        ASSERT_FALSE(stream.isNull());
        LogCapture log;
        EXPECT_FALSE(stream->connectSSL(kHandshakeMs));
        EXPECT_EQ(log.count("SSL connect failed"), 1) << log.text();
    }
    {
        SCOPED_TRACE("0x60 negotiates TLS 1.3");
        SServer server({"-rev"});
        AutoPointer<CTX_Instance> context = clientContext();
        AutoPointer<SSLByteStream> stream = clientStream(server.port(), context.ptr(), 0x60);
        ASSERT_FALSE(stream.isNull());
        ASSERT_TRUE(stream->connectSSL(kHandshakeMs));
        EXPECT_STREQ(stream->getProtocolVersion().c_str(), "TLSv1.3");
    }
    struct Case
    {
        int mask;
        bool created;
        const char* logged;
    };
    // 0x14 is 20 in decimal, the number in its message. 0x34 is 0x20 with those same bits added:
    // the old versions are dropped with a log line, TLS 1.2 remains, and the stream is created.
    const Case cases[] = {
        {0x14, false, "createSSL with unknown version 20"},
        {0, false, "createSSL with no version"},
        {8, false, "createSSL with unknown version 8"},
        {0x34, true, "createSSL ignores SSL 3.0, TLS 1.0 and TLS 1.1"},
    };
    AutoPointer<CTX_Instance> context = clientContext();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mask);
        // No connection is attached here: createSSL judges the mask and prepares TLS without one.
        SSLByteStream stream;
        LogCapture log;
        EXPECT_EQ(stream.createSSL(context.ptr(), test.mask, false), test.created);
        EXPECT_EQ(log.count(test.logged), 1) << log.text();
    }
}

TEST_F(SslStream, CreateTwiceChangesNothingAndReleaseKeepsTls)
{
    // accept is not called: the kernel completes the connection from the listener's queue, which
    // is enough because this test runs no handshake.
    LoopbackListener listener;
    AutoPointer<CTX_Instance> context = clientContext();
    AutoPointer<SSLByteStream> stream = clientStream(listener.port(), context.ptr(), 0x60);
    ASSERT_FALSE(stream.isNull());
    EXPECT_EQ(stream->getState(), SSLByteStream::StateCreated);
    const std::string before = stream->getProtocolVersion().c_str();
    // The second call reports success and leaves the stream in the created state, so callers may
    // repeat it.
    EXPECT_TRUE(stream->createSSL(context.ptr(), 0x60, false));
    EXPECT_EQ(stream->getState(), SSLByteStream::StateCreated);
    EXPECT_TRUE(stream->isValid());
    // Released and recreated: TLS again, never a plain pass-through.
    EXPECT_TRUE(stream->releaseSSL());
    EXPECT_EQ(stream->getState(), SSLByteStream::StateNone);
    // The mask outlives the release because recreateSSL takes no arguments and has to build the
    // same kind of stream again.
    EXPECT_EQ(stream->getVersionMask(), 0x60);
    EXPECT_TRUE(stream->recreateSSL());
    EXPECT_EQ(stream->getState(), SSLByteStream::StateCreated);
    EXPECT_FALSE(stream->getProtocolVersion().isEmpty());
    EXPECT_EQ(stream->getVersionMask(), 0x60);
    // Without a context nothing is released.
    SSLByteStream fresh;
    // A stream on which createSSL was never called has nothing to release or to build again, and
    // both calls say so with false.
    EXPECT_FALSE(fresh.releaseSSL());
    EXPECT_FALSE(fresh.recreateSSL());
}

TEST_F(SslStream, MaskOnePassesBytesThrough)
{
    LoopbackListener listener;
    // Mask 1 needs no context, so null is accepted where the TLS masks are given one.
    AutoPointer<SSLByteStream> stream = clientStream(listener.port(), nullptr, 1);
    ASSERT_FALSE(stream.isNull());
    AutoPointer<TCPConnection> server = listener.accept();
    ASSERT_FALSE(server.isNull());
    // isValid is false although the stream works: in this mode it does not tell whether data can
    // pass.
    EXPECT_FALSE(stream->isValid());
    // Nothing to negotiate.
    EXPECT_TRUE(stream->connectSSL(1000));
    // connectSSL succeeds without moving the state to connected, so code that waits for
    // StateConnected would not see it here.
    EXPECT_EQ(stream->getState(), SSLByteStream::StateCreated);
    EXPECT_EQ(stream->writeData("plain\n", 6, 2), 6u);
    char buffer[6] = {};
    EXPECT_EQ(server->readData(buffer, 6, 2), 6u);
    EXPECT_EQ(std::string(buffer, 6), "plain\n");
    EXPECT_EQ(server->writeData("back", 4, 2), 4u);
    // The buffer is used again and its last two bytes still hold the end of "plain", so just the
    // first four are compared.
    EXPECT_EQ(stream->readData(buffer, 4, 2), 4u);
    EXPECT_EQ(std::string(buffer, 4), "back");
}

TEST_F(SslStream, HandshakeTimeoutAgainstSilentPeer)
{
    LoopbackListener listener;
    AutoPointer<CTX_Instance> context = clientContext();
    AutoPointer<SSLByteStream> stream = clientStream(listener.port(), context.ptr(), 0x60);
    ASSERT_FALSE(stream.isNull());
    // The connection is held open but neither read nor answered, so the handshake can end through
    // its time limit alone and not through a closed peer.
    AutoPointer<TCPConnection> silent = listener.accept();
    ASSERT_FALSE(silent.isNull());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stream->connectSSL(300));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 10 ms for rounding between clocks. The upper one is wide enough for a
    // busy machine and still catches a limit that is ignored.
    EXPECT_GE(elapsed, std::chrono::milliseconds(290));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_EQ(stream->getState(), SSLByteStream::StateClosed);
    // The chain blocks again: a read waits for the peer.
    const int fd = stream->getAttachedStream()
                       ? static_cast<TCPConnection*>(stream->getAttachedStream())->getSocket().getHandle()
                       : -1;
    // The attached stream can be cast to TCPConnection because clientStream attached one. Its
    // descriptor must still be open after the timeout, or the flags below could not be read.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

// Our own server and client over loopback: the rest of the stream's behaviour.
class SslPair : public SslStream
{
protected:
    void SetUp() override
    {
        // The certificates are checked first, as for the other stream tests, and then both ends
        // are brought to a finished handshake so that the tests start with connected streams.
        SslStream::SetUp();
        serverCtx = serverContext();
        clientCtx = clientContext();
        // The client can connect before accept is called because the listener already queues
        // connections. Its TLS handshake waits until the server stream exists.
        client = clientStream(listener.port(), clientCtx.ptr(), 0x60, "localhost");
        ASSERT_FALSE(client.isNull());
        AutoPointer<TCPConnection> accepted = listener.accept();
        ASSERT_FALSE(accepted.isNull());
        server = new SSLByteStream();
        server->attach(accepted.ptr());
        ASSERT_TRUE(server->createSSL(serverCtx.ptr(), 0x60, true));
        bool serverOk = false;
        // Each side of a handshake waits for messages from the other, so one runs on a thread; one
        // after the other, the first would wait until its time limit. The join makes serverOk
        // readable before the assertion looks at it.
        std::thread side([&] { serverOk = server->connectSSL(kHandshakeMs); });
        const bool clientOk = client->connectSSL(kHandshakeMs);
        side.join();
        ASSERT_TRUE(clientOk && serverOk);
    }

    // Members are destroyed in reverse order, so the two stream pointers go before the contexts
    // they were made from, and the listener goes last.
    LoopbackListener listener;
    AutoPointer<CTX_Instance> serverCtx;
    AutoPointer<CTX_Instance> clientCtx;
    AutoPointer<SSLByteStream> client;
    AutoPointer<SSLByteStream> server;
};

TEST_F(SslPair, WholeReadSpansRecords)
{
    std::string data(64 * 1024, '\0');
    // 7 times i alone would repeat every 256 bytes; adding i / 300 shifts the pattern, so a lost
    // or swapped block shows. At 0 the value is 0, while at 512 it is 3584 + 1, which leaves 1 in
    // a byte.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 300);
    // The 65536 bytes go out in 13 writes of 5000 and a last one of 536. A separate thread writes
    // them, so the writer cannot block on full socket buffers with nobody reading.
    std::thread writer(
        [&]
        {
            // Several writes, so the data comes in several records.
            for (size_t at = 0; at < data.size(); at += 5000)
                server->writeData(data.data() + at, std::min<size_t>(5000, data.size() - at), 2);
        });
    std::string got(data.size(), '\0');
    // A single call has to return the full size, so readData must go on across record borders and
    // not stop at the first one.
    EXPECT_EQ(client->readData(got.data(), got.size(), 2), got.size());
    writer.join();
    // Compared as a plain condition so that a failure does not print 64 KiB of binary data.
    EXPECT_TRUE(got == data);
}

TEST_F(SslPair, DataAvailableReportsDecryptedBytes)
{
    // Two messages in one write: after reading the first, OpenSSL holds the second.
    EXPECT_EQ(server->writeData("firstsecond", 11, 2), 11u);
    char buffer[6] = {};
    EXPECT_EQ(client->readData(buffer, 5, 2), 5u);
    // The 11 bytes minus the 5 already read leave 6. They have been taken from the socket and
    // decrypted, so a check of the socket alone would miss them.
    EXPECT_EQ(client->dataAvailable(0), 6u);
    EXPECT_EQ(client->readData(buffer, 6, 2), 6u);
    EXPECT_EQ(std::string(buffer, 6), "second");
}

TEST_F(SslPair, PeerCloseEndsTheStream)
{
    EXPECT_TRUE(server->close());
    char buffer[4];
    // A closed peer is reported as a failure value and not as a count of 0, and the same read
    // moves the client to the closed state.
    EXPECT_EQ(client->readData(buffer, sizeof buffer, 0), kFailed);
    EXPECT_EQ(client->getState(), SSLByteStream::StateClosed);
}

TEST_F(SslPair, PeerCertificateNames)
{
    // Without a peer certificate the names are empty strings, so callers can ask before a
    // connection exists.
    SSLByteStream fresh;
    EXPECT_TRUE(fresh.getIssuerName().isEmpty());
    EXPECT_TRUE(fresh.getSubjectName().isEmpty());
    std::string issuer;
    std::string subject;
    // The expected names are taken from the certificate file with the openssl tool, so the test
    // holds when the certificates are made again with other names.
    ASSERT_TRUE(
        runTool({"openssl", "x509", "-noout", "-issuer", "-nameopt", "compat", "-in", tls("server.pem")}, "",
                issuer));
    ASSERT_TRUE(
        runTool({"openssl", "x509", "-noout", "-subject", "-nameopt", "compat", "-in", tls("server.pem")}, "",
                subject));
    // Cuts at the first equals sign, since the name has more of its own: "issuer=/CN=Test" with a
    // newline becomes "/CN=Test". The text is passed by value, so the tool's output stays as it
    // was.
    auto value = [](std::string text)
    {
        text = text.substr(text.find('=') + 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    };
    EXPECT_EQ(std::string(client->getIssuerName().c_str()), value(issuer));
    EXPECT_EQ(std::string(client->getSubjectName().c_str()), value(subject));
    // The server asks for no client certificate.
    EXPECT_TRUE(server->getSubjectName().isEmpty());
}

} // namespace
