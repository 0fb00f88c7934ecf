#pragma once

// Peers for the TLS tests: openssl s_server and s_client, a loopback listener of our own.
#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>
#include <Zor/Socket.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>

#include "ChildTool.h"
#include "PeerProcess.h"
#include "TlsMaterial.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zor::Testing
{

// A handshake on loopback takes milliseconds; the bound allows for a loaded machine.
inline constexpr uint32_t kHandshakeMs = 20000;

inline std::string tls(const std::string& In_sName)
{
    return TlsMaterial::get().file(In_sName);
}

// openssl s_server on 127.0.0.1 with the server certificate (or another), port chosen by the system.
class SServer
{
public:
    explicit SServer(std::vector<std::string> In_Extra, const std::string& In_sCert = "server")
    {
        std::vector<std::string> argv{"openssl",  "s_server",
                                      "-accept",  "127.0.0.1:0",
                                      "-cert",    tls(In_sCert + ".pem"),
                                      "-key",     tls(In_sCert + ".key"),
                                      "-naccept", "1"};
        argv.insert(argv.end(), In_Extra.begin(), In_Extra.end());
        m_pProcess = std::make_unique<PeerProcess>(argv);
        if (!m_pProcess->started())
            return;
        const std::string line = m_pProcess->lineWith("ACCEPT");
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            m_nPort = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
    }
    uint16_t port() const { return m_nPort; }

private:
    std::unique_ptr<PeerProcess> m_pProcess;
    uint16_t m_nPort = 0;
};

// A listening socket on 127.0.0.1 of our own; accept() hands the next client over as a connection.
class LoopbackListener
{
public:
    LoopbackListener()
    {
        m_nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_nFd, 64);
        socklen_t length = sizeof address;
        getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_nFd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    uint16_t port() const { return m_nPort; }

    AutoPointer<TCPConnection> accept(int In_nMilliseconds = 20000)
    {
        AutoPointer<TCPConnection> connection;
        pollfd entry{m_nFd, POLLIN, 0};
        if (poll(&entry, 1, In_nMilliseconds) != 1)
            return connection;
        const int fd = ::accept4(m_nFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return connection;
        Socket socket;
        socket.Attach(fd);
        connection = new TCPConnection();
        connection->attach(&socket, nullptr);
        return connection;
    }

private:
    int m_nFd = -1;
    uint16_t m_nPort = 0;
};

// A connected client of a peer on the host (helper text In_pHost).
inline AutoPointer<TCPConnection> connectTo(uint16_t In_nPort, const char* In_pHost = "127.0.0.1")
{
    AutoPointer<TCPConnection> connection(new TCPConnection());
    AutoPointer<SocketAddress> address(
        new SocketAddress(String(In_pHost), In_nPort, SocketAddress::AllowIPv4));
    if (!connection->prepare(address.ptr()) || !connection->connect())
        connection.clear();
    return connection;
}

// A client context that trusts the test CA.
inline AutoPointer<CTX_Instance> clientContext(bool In_bTrustTestCA = true)
{
    AutoPointer<CTX_Instance> context(new CTX_Instance());
    context->Init(false);
    if (In_bTrustTestCA)
        context->setVerifyLocations(tls("ca.pem").c_str());
    return context;
}

// A server context with the localhost certificate.
inline AutoPointer<CTX_Instance> serverContext()
{
    AutoPointer<CTX_Instance> context(new CTX_Instance());
    context->InitWithCertificateAndPrivateKey(tls("server.pem").c_str(), tls("server.key").c_str(), "");
    return context;
}

} // namespace Zor::Testing
