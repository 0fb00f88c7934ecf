#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ConnectionListener.h>
#include <Zor/Socket.h>
#include <Zor/SocketAddress.h>

namespace Zor
{

// The passive end of TCP: listens on a local address, accepts one connection at a time into a
// pending socket and hands it to a TCPConnection; connection type 3.
class TCPListener : public ConnectionListener
{
public:
    // Type "TCPListener" (base "ConnectionListener").
    static TypeClass s_TypeClass;

    // Not listening; a new SocketAddress as helper.
    TCPListener();
    // Shares the other's helper and peer address and takes over both of its sockets.
    TCPListener(TCPListener&& In_Other);
    // Shares the other's helper and peer address and takes over both of its sockets.
    TCPListener& operator=(TCPListener&& In_Other);
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // Type "TCPListener".
    const TypeClass& getType() const override { return s_TypeClass; }

    // 3.
    int getConnectionType() const override { return 3; }
    // True while the listening socket is open.
    bool isValid() const override { return m_ListenSocket.IsValid(); }
    using ConnectionListener::prepare;
    // Copies the local address (an empty host: the preferred loopback address), binds and listens.
    bool prepare(ConnectionHelper* In_pHelper) override;
    // Accepts one connection into the pending socket; false at once when one is pending.
    bool waitForConnection() override;
    // Hands the pending socket and its peer address to a TCP connection.
    bool useConnection(Connection* In_pConnection) override;
    // Takes a TCP connection's socket back as the pending socket.
    bool reUseConnection(Connection* In_pConnection) override;
    // Closes the listening and the pending socket; true.
    bool close() override;
    // Closes and drops the pending socket; false when there is none.
    bool unUsedConnection() override;
    // A new, unconnected TCPConnection owned by the caller.
    Connection* getNewConnection() override;

    // The listening socket.
    const Socket& getListeningSocket() const { return m_ListenSocket; }
    // The peer of the last accepted connection; null before the first.
    const SocketAddress* getPeerAddress() const { return m_PeerAddress.ptr(); }

protected:
    // Closes both sockets.
    ~TCPListener() override;

private:
    Socket m_ListenSocket;
    Socket m_PendingSocket;
    AutoPointer<SocketAddress> m_PeerAddress;
};

} // namespace Zor
