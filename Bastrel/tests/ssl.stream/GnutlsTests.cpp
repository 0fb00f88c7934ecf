// One round trip each way against GnuTLS, a second TLS implementation.
#include <Zor/SSLByteStream.h>

#include "TlsPeers.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace
{

using Zor::AutoPointer;
using Zor::CTX_Instance;
using Zor::SSLByteStream;
using Zor::TCPConnection;
using Zor::Testing::clientContext;
using Zor::Testing::connectTo;
using Zor::Testing::LoopbackListener;
using Zor::Testing::PeerProcess;
using Zor::Testing::serverContext;
using Zor::Testing::tls;
using Zor::Testing::TlsMaterial;

using Zor::Testing::kHandshakeMs;

// A port on 127.0.0.1 that was free a moment ago (gnutls-serv takes no port 0).
uint16_t freePort()
{
    // Binding with port 0, left by the zeroed address, makes the kernel choose a port. getsockname
    // then reads the choice back, and closing the socket gives the port up for the server to take.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address, so it must be set before the call.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Pairs the GnuTLS priority string that pins a version with the name getProtocolVersion must
// report for it.
struct Version
{
    const char* priority;
    const char* name;
};
// Each string removes all versions and adds one back, so the peer can agree to just that version
// and the reported name is a real check of the handshake.
const Version kVersions[] = {{"NORMAL:-VERS-ALL:+VERS-TLS1.2", "TLSv1.2"},
                             {"NORMAL:-VERS-ALL:+VERS-TLS1.3", "TLSv1.3"}};

TEST(SslGnutls, ClientAgainstGnutlsServ)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    for (const Version& version : kVersions)
    {
        SCOPED_TRACE(version.name);
        // A new port for each version keeps the second server from waiting on an address the first
        // one has just used.
        const uint16_t port = freePort();
        // gnutls-serv reports on its error output.
        PeerProcess server({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", "gnutls-serv", "--echo", "-p",
                            std::to_string(port), "--x509certfile", tls("server.pem"), "--x509keyfile",
                            tls("server.key"), std::string("--priority=") + version.priority});
        ASSERT_TRUE(server.started());
        // Waits for the server's own report that it listens; connecting earlier could be refused
        // while the process is still starting.
        ASSERT_FALSE(server.lineWith("listening on IPv4").empty())
            << "gnutls-serv did not start (run scripts/bootstrap.sh)";
        AutoPointer<CTX_Instance> context = clientContext();
        AutoPointer<SSLByteStream> stream(new SSLByteStream());
        AutoPointer<TCPConnection> connection = connectTo(port);
        ASSERT_FALSE(connection.isNull());
        // The order is fixed: the connection is attached first, createSSL then prepares TLS from
        // the context, and connectSSL runs the handshake over that connection. The mask 0x60
        // serves both rounds, so it admits TLS 1.2 as well as TLS 1.3.
        stream->attach(connection.ptr());
        ASSERT_TRUE(stream->createSSL(context.ptr(), 0x60, false));
        ASSERT_TRUE(stream->connectSSL(kHandshakeMs));
        EXPECT_STREQ(stream->getProtocolVersion().c_str(), version.name);
        const std::string text = "ping from zor\n";
        EXPECT_EQ(stream->writeData(text.data(), text.size(), 2), text.size());
        // Sized to the text sent, since the server echoes the same bytes and the read has to
        // return all of them.
        std::string echo(text.size(), '\0');
        EXPECT_EQ(stream->readData(echo.data(), echo.size(), 2), echo.size());
        EXPECT_EQ(echo, text);
        stream->close();
    }
}

TEST(SslGnutls, ServerAgainstGnutlsCli)
{
    ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error();
    for (const Version& version : kVersions)
    {
        SCOPED_TRACE(version.name);
        // The listener exists before the client starts, so gnutls-cli finds an open port even if
        // it connects before accept is called.
        LoopbackListener listener;
        PeerProcess client({"gnutls-cli", "--x509cafile", tls("ca.pem"), "-p",
                            std::to_string(listener.port()), "--verify-hostname", "localhost",
                            std::string("--priority=") + version.priority, "127.0.0.1"});
        ASSERT_TRUE(client.started()) << "gnutls-cli is missing (run scripts/bootstrap.sh)";
        AutoPointer<TCPConnection> connection = listener.accept();
        ASSERT_FALSE(connection.isNull());
        AutoPointer<CTX_Instance> context = serverContext();
        AutoPointer<SSLByteStream> stream(new SSLByteStream());
        stream->attach(connection.ptr());
        ASSERT_TRUE(stream->createSSL(context.ptr(), 0x60, true));
        ASSERT_TRUE(stream->connectSSL(kHandshakeMs));
        EXPECT_STREQ(stream->getProtocolVersion().c_str(), version.name);
        // The line is handed over after the handshake is done. It is 14 bytes long with its
        // newline, which is the size of the buffer read below.
        ASSERT_TRUE(client.writeInput("ping from cli\n"));
        std::string got(14, '\0');
        EXPECT_EQ(stream->readData(got.data(), got.size(), 2), got.size());
        EXPECT_EQ(got, "ping from cli\n");
        EXPECT_EQ(stream->writeData("pong from zor\n", 14, 2), 14u);
        EXPECT_FALSE(client.lineWith("pong from zor").empty());
        // close has to succeed while the client still runs, since the client's last message is
        // read after it.
        EXPECT_TRUE(stream->close());
        // The close alert: GnuTLS sees an orderly end, not a cut connection.
        EXPECT_FALSE(client.lineWith("Peer has closed the GnuTLS connection").empty());
    }
}

} // namespace
