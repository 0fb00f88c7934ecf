/*
 * Accepts TCP connections and hands them over one at a time. prepare binds and listens on
 * m_ListenSocket; waitForConnection then accepts one peer into m_PendingSocket and notes its
 * address. The pending socket must be dealt with before the next accept: useConnection moves it
 * into a connection object, unUsedConnection drops it. reUseConnection goes the other way and
 * takes a connection's socket back as the pending one.
 */
#include <Zor/LogModule.h>
#include <Zor/SocketConnection.h>
#include <Zor/TCPConnection.h>
#include <Zor/TCPListener.h>

#include "LastError.h"
#include "NetWarning.h"
#include "SocketCalls.h"
#include "library/LoadOrder.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <new>

namespace Zor
{

TypeClass TCPListener::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_TCPLISTENER){
    "TCPListener", &ConnectionListener::s_TypeClass, nullptr, 0};

namespace
{
void warnCode(const char* In_pFile, int In_nLine, const char* In_pFormat, uint32_t In_nCode)
{
    // Logging can overwrite the last error, so it is saved here and restored; whoever called the
    // listener can still read the failure code afterwards.
    const uint32_t saved = LastError::get();
    LogModule::_LOG(LOG_TYPE_WARNING, In_pFile, In_nLine, LOG_INFO, In_pFormat, static_cast<int>(In_nCode));
    LastError::set(saved);
}

SocketAddress* asAddress(ConnectionHelper* In_pHelper)
{
    if (!In_pHelper || !In_pHelper->getType().isInstanceOf(SocketAddress::s_TypeClass))
        return nullptr;
    return static_cast<SocketAddress*>(In_pHelper);
}

SocketConnection* asSocketConnection(Connection* In_pConnection)
{
    if (!In_pConnection || !In_pConnection->getType().isInstanceOf(SocketConnection::s_TypeClass))
        return nullptr;
    return static_cast<SocketConnection*>(In_pConnection);
}
} // namespace

TCPListener::TCPListener()
{
    SocketAddress* address = new (std::nothrow) SocketAddress();
    if (!address)
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "TCPListener(): can not allocate SocketAddress for helper");
    setHelper(address);
}

// The base part and the peer address are copied, since In_Other is an lvalue inside the
// constructor; only the two sockets are moved.
TCPListener::TCPListener(TCPListener&& In_Other)
    : ConnectionListener(In_Other), m_ListenSocket(std::move(In_Other.m_ListenSocket)),
      m_PendingSocket(std::move(In_Other.m_PendingSocket)), m_PeerAddress(In_Other.m_PeerAddress)
{
}

TCPListener& TCPListener::operator=(TCPListener&& In_Other)
{
    if (this != &In_Other)
    {
        ConnectionListener::operator=(In_Other);
        m_ListenSocket = std::move(In_Other.m_ListenSocket);
        m_PendingSocket = std::move(In_Other.m_PendingSocket);
        m_PeerAddress = In_Other.m_PeerAddress;
    }
    return *this;
}

TCPListener::~TCPListener() = default;

bool TCPListener::prepare(ConnectionHelper* In_pHelper)
{
    AutoPointer<ConnectionHelper> keep(In_pHelper);
    SocketAddress* address = asAddress(getHelper());
    if (!address || !address->fromHelper(In_pHelper))
    {
        netWarning(__FILE__, __LINE__, "prepare(..): In_pHelper is not a SocketAddress");
        return false;
    }
    if (m_ListenSocket.IsValid())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): already attached");
        return false;
    }
    // No host: the loopback address of the address's families (IPv4's unless it takes IPv6
    // only). Every interface takes an explicit "0.0.0.0" or "::".
    if (address->getName().isEmpty() && !address->isValid())
    {
        const SocketAddress::AllowedTypes types = address->getAllowedTypes();
        const bool ipv4 = types == SocketAddress::AllowBoth || types == SocketAddress::AllowIPv4;
        address->setIPAddress(ipv4 ? SocketAddress::s_IPv4LocalAddress : SocketAddress::s_IPv6LocalAddress,
                              address->getPort(), types);
    }
    if (!address->verify())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): IP not valid");
        close();
        return false;
    }
    if (!m_ListenSocket.Create(address, SOCK_STREAM))
    {
        warnCode(__FILE__, __LINE__, "prepare(..): socket creation failed with %d", LastError::get());
        return false;
    }

    // Holds the message of the step that failed. Bind and Listen test it first, so neither runs
    // after an earlier failure, and one block below does the clean-up for them all.
    const char* failure = nullptr;
    // Both socket options in this part influence Bind, so they have to be set before it.
    const int on = 1;
    // Rebinding while connections of an earlier listener wait in TIME_WAIT.
    m_ListenSocket.setsockopt(SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    if (address->getAddressInfo()->ai_family == AF_INET6)
    {
        // IPv4 clients only when the address allows both through one socket (the system's
        // default varies, so both cases are set).
        const int v6only = address->getAllowedTypes() == SocketAddress::AllowIPv6Only ? 0 : 1;
        if (m_ListenSocket.setsockopt(IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only),
                                      sizeof v6only) != 0)
            failure = "prepare(..): socket bind failed with %d";
    }
    if (!failure &&
        m_ListenSocket.Bind(address->getAddress(), static_cast<int>(address->getAddressLen())) != 0)
        failure = "prepare(..): socket bind failed with %d";
    if (!failure && m_ListenSocket.Listen(SOMAXCONN) != 0)
        failure = "prepare(..): socket listen failed with %d";
    if (failure)
    {
        // Read at once, because warnCode and close() come before the return and the caller still
        // needs the code of the failed step.
        const uint32_t error = LastError::get();
        warnCode(__FILE__, __LINE__, failure, error);
        close();
        LastError::set(error);
        return false;
    }
    return true;
}

bool TCPListener::waitForConnection()
{
    // A further accept is refused while a pending socket waits to be used or dropped; there is
    // room for one peer only.
    if (!m_ListenSocket.IsValid() || m_PendingSocket.IsValid())
        return false;
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (m_ListenSocket.Accept(&m_PendingSocket, reinterpret_cast<sockaddr*>(&peer), length))
    {
        SocketAddress* address = new (std::nothrow) SocketAddress();
        if (address)
            address->setAddress(&m_PendingSocket);
        // The address may be null when memory ran out. useConnection then passes null to attach,
        // which reads the address from the socket instead.
        m_PeerAddress = address;
        return true;
    }
    // Taken before the pending socket is closed, as Close could change it. An interrupted wait
    // becomes error 0, so the caller sees false with no error and can simply wait again.
    uint32_t error = LastError::get();
    if (m_PendingSocket.IsValid())
        m_PendingSocket.Close();
    if (SocketCalls::isInterrupted(error))
        error = 0;
    LastError::set(error);
    // A listening socket closed from another thread ends the wait without a warning.
    if (m_ListenSocket.IsValid() && error != 0)
        warnCode(__FILE__, __LINE__, "WaitForConnection(..): socket accept failed with code %d", error);
    return false;
}

bool TCPListener::useConnection(Connection* In_pConnection)
{
    if (!m_PendingSocket.IsValid())
    {
        netWarning(__FILE__, __LINE__, "useConnection(..): no connection available");
        return false;
    }
    SocketConnection* connection = asSocketConnection(In_pConnection);
    if (!connection || In_pConnection->getConnectionType() != getConnectionType())
    {
        netWarning(__FILE__, __LINE__, "useConnection(..): wrong connection type");
        return false;
    }
    // attach takes the handle out of m_PendingSocket, which frees the listener for the next
    // accept. If the connection already has a socket, attach refuses before touching the handle
    // and the peer stays pending.
    if (!connection->attach(&m_PendingSocket, m_PeerAddress.ptr()))
    {
        netWarning(__FILE__, __LINE__, "useConnection(..): connection Attach failed");
        return false;
    }
    return true;
}

bool TCPListener::reUseConnection(Connection* In_pConnection)
{
    if (m_PendingSocket.IsValid())
    {
        netWarning(__FILE__, __LINE__, "reUseConnection(..): connection available");
        return false;
    }
    SocketConnection* connection = asSocketConnection(In_pConnection);
    if (!connection || In_pConnection->getConnectionType() != getConnectionType())
    {
        netWarning(__FILE__, __LINE__, "reUseConnection(..): wrong connection type");
        return false;
    }
    // The reverse of useConnection: detach fills m_PendingSocket, which is why that must be empty
    // on entry.
    if (!connection->detach(&m_PendingSocket))
    {
        netWarning(__FILE__, __LINE__, "reUseConnection(..): connection Detach failed");
        return false;
    }
    return true;
}

bool TCPListener::close()
{
    if (m_ListenSocket.IsValid())
        m_ListenSocket.Close();
    if (m_PendingSocket.IsValid())
        m_PendingSocket.Close();
    return true;
}

bool TCPListener::unUsedConnection()
{
    if (!m_PendingSocket.IsValid())
        return false;
    m_PendingSocket.Close();
    return true;
}

Connection* TCPListener::getNewConnection()
{
    // The new connection has no socket until useConnection attaches one; the result is null when
    // memory runs out.
    return new (std::nothrow) TCPConnection();
}

} // namespace Zor
