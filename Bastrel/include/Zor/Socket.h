#pragma once

#include <atomic>
#include <cstdint>

struct sockaddr;

namespace Zor
{

class SocketAddress;

// A socket handle: a descriptor; descriptor 0 is a valid socket.
using ZOR_SOCKET = int;
// No socket.
constexpr ZOR_SOCKET ZOR_INVALID_SOCKET = -1;

// Owns one socket handle, with a one-byte look-ahead. Handles change under the library-wide
// socket lock. A Close from another thread wakes the calls blocked on the socket (they end as
// on a closed connection); the descriptor itself is closed when the last of them has returned,
// so its number cannot reach another socket or file while a call still uses it.
class Socket
{
public:
    // The socket library has been started.
    static bool s_bInitialized;

    // No handle; starts the socket library.
    Socket();
    // Takes over the other's handle (the other is left without one).
    Socket(Socket&& In_Other);
    // Takes over the other's handle (the other is left without one); a handle held before is closed.
    Socket& operator=(Socket&& In_Other);
    // Closes a handle it holds.
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Takes the handle when none is held (reading its socket type); otherwise warns and keeps the old one.
    bool Attach(ZOR_SOCKET In_hNewSocket);
    // The handle, which this object forgets.
    ZOR_SOCKET Detach();
    // Shuts the socket down in both directions and closes it; warns without a handle.
    void Close();
    // True when a handle is held.
    bool IsValid() const { return getHandle() != ZOR_INVALID_SOCKET; }
    // The handle; ZOR_INVALID_SOCKET when none.
    ZOR_SOCKET getHandle() const { return m_hSocket.load(std::memory_order_acquire); }
    // The socket type (SOCK_STREAM 1, SOCK_DGRAM 2); 0 without a handle.
    int getSocketType() const { return m_nSocketType.load(std::memory_order_relaxed); }

    // CreateByDomain in the IPv6 or IPv4 family.
    bool Create(bool In_bStream, bool In_bIPv6);
    // A stream (true) or datagram (false) socket of the family.
    bool CreateByDomain(bool In_bStream, int In_nFamily);
    // A socket of the type (SOCK_STREAM, SOCK_DGRAM) in the family of the address's selected entry.
    bool Create(SocketAddress* In_pAddress, int In_nSocketMode);

    // The system's bind.
    int Bind(const sockaddr* In_pAddress, int In_nLength);
    // The system's connect; a call interrupted by a signal waits for the connection to complete.
    int Connect(const sockaddr* In_pAddress, int In_nLength);
    // The system's listen.
    int Listen(int In_nBacklog);
    // The system's send (never raises SIGPIPE); retried after a signal while the socket is open.
    int Send(const char* In_pData, int In_nLength, int In_nFlags);
    // The system's sendto (never raises SIGPIPE).
    int SendTo(const char* In_pData, int In_nLength, int In_nFlags, const sockaddr* In_pAddress,
               int In_nAddressLength);
    // The system's recvfrom; retried after a signal while the socket is open.
    int RecvFrom(char* Out_pBuffer, int In_nLength, int In_nFlags, sockaddr* Out_pAddress,
                 int* InOut_pAddressLength);
    // The system's getsockopt.
    int getsockopt(int In_nLevel, int In_nName, char* Out_pValue, int* InOut_pLength) const;
    // The system's setsockopt.
    int setsockopt(int In_nLevel, int In_nName, const char* In_pValue, int In_nLength);
    // The address of the peer (getpeername).
    int getPeerName(sockaddr* Out_pAddress, int* InOut_pLength) const;
    // The socket's own address (getsockname).
    int getSockName(sockaddr* Out_pAddress, int* InOut_pLength) const;

    // Receives, delivering a held byte first (a peek keeps it held); with a held byte the rest
    // is only what is already there. Retried after a signal while the socket is open.
    int Recv(char* Out_pBuffer, int In_nSize, int In_nFlags);
    // Bytes waiting. When none: with the probe, 0 for a live connection and 0xFFFFFFFF for a
    // closed or failed one, without blocking; without it, waits for one byte, holds it and counts
    // it (0 when the peer closed). 0xFFFFFFFF on failure.
    uint32_t getDataAvailable(bool In_bProbe);
    // Blocking (true) or non-blocking (false) mode; true on success.
    bool setBlocking(bool In_bBlocking);
    // Waits up to In_nMilliseconds until the socket has one of the events (POLLIN, POLLOUT): 1
    // when it has, 0 on time-out, -1 on failure.
    int Wait(short In_nEvents, int In_nMilliseconds) const;

    // Accepts a connection into the target; true when both hold a handle afterwards.
    bool Accept(Socket* Out_pTarget);
    // Accepts a connection into the target, with the peer's address.
    bool Accept(Socket* Out_pTarget, sockaddr* Out_pAddress, int& InOut_nLength);

    // Starts the socket library (nothing to negotiate here: sets s_bInitialized).
    static void InitSockets();

private:
    // Takes a handle under the socket lock; false when one is held.
    bool takeHandle(ZOR_SOCKET In_hSocket, int In_nType);

    std::atomic<ZOR_SOCKET> m_hSocket{ZOR_INVALID_SOCKET};
    std::atomic<int> m_nSocketType{0};
    char m_cHeldByte = 0;
    bool m_bByteHeld = false;
};

} // namespace Zor
