#pragma once

#include <Zor/Connection.h>
#include <Zor/Socket.h>

#include <cstdint>

namespace Zor
{

class SocketAddress;

// The byte stream over one socket: reads, writes and probes it, and takes a socket over from
// another connection or from a listener. Its helper is the peer's SocketAddress.
class SocketConnection : public Connection
{
public:
    // Type "SocketConnection" (base "Connection").
    static TypeClass s_TypeClass;

    // No socket; a new empty SocketAddress as helper.
    SocketConnection();
    // Shares the other's helper and last error and takes over its socket.
    SocketConnection(SocketConnection&& In_Other);
    // The connection part of the other, then its socket (this one must hold none).
    SocketConnection& operator=(SocketConnection&& In_Other);
    // Closes a socket it holds.
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Type "SocketConnection" (or the derived connection's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // The socket.
    Socket& getSocket() { return m_Socket; }
    // The socket.
    const Socket& getSocket() const { return m_Socket; }

    using ByteStream::attach;
    // Takes the socket's handle (the socket is left without one) and the peer address from the
    // helper, or from the socket itself without one; refused when a socket is held.
    bool attach(Socket* In_pSocket, ConnectionHelper* In_pHelper);
    // Moves the held handle into the socket; refused without one.
    bool detach(Socket* Out_pSocket);
    // Takes over the socket of another connection of the same type.
    bool attachFrom(Connection* In_pOther) override;
    // The thread's last error, or 0 (the error cleared) when the socket is gone or the error
    // means it was closed under the caller.
    uint32_t checkClosingError();

    // Closes the socket when there is one; true.
    bool close() override;
    // True when a socket is held.
    bool isValid() const override { return m_Socket.IsValid(); }
    // Blocking or non-blocking mode of the socket.
    bool setBlocking(bool In_bBlocking) override;
    // True when every bit lies within 0x1F.
    bool supports(int In_nMode) override;
    // Readable bytes; mode 1 probes without blocking (0 nothing yet, 0xFFFFFFFF closed).
    unsigned long dataAvailable(int In_nMode) override;
    // Reads what comes (0), peeks (1) or reads the whole length (2); 0xFFFFFFFF when the
    // connection failed or ended.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    // Writes what the socket takes (0) or the whole length (2); 0xFFFFFFFF on failure.
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;

    // A new address of the socket's own name, owned by the caller; null when it cannot be made.
    SocketAddress* getLocalAddress();
    // A new address of the socket's peer, owned by the caller; null when it cannot be made.
    SocketAddress* getRemoteAddress();

protected:
    // Receives into the buffer with the system's receive flags.
    virtual long private_recv(char* Out_pBuffer, unsigned long In_nLength, int In_nFlags);

private:
    Socket m_Socket;
};

} // namespace Zor
