#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Zor
{

// The system calls behind the socket classes (the stand-ins of the Windows socket calls). Each
// answers like its POSIX namesake; a failing call leaves errno as the thread's last error (taken
// at the call, before anything logs). Sockets are made and accepted close-on-exec, and no send
// raises SIGPIPE: a write to a reset peer answers -1 like any failed send.
class SocketCalls
{
public:
    // A new socket of the family and type (SOCK_STREAM, SOCK_DGRAM), close-on-exec.
    static int socket(int In_nFamily, int In_nType);
    static int bind(int In_nFd, const sockaddr* In_pAddress, socklen_t In_nLength);
    static int connect(int In_nFd, const sockaddr* In_pAddress, socklen_t In_nLength);
    static int listen(int In_nFd, int In_nBacklog);
    // Accepts a connection, close-on-exec; the peer address when one is asked for.
    static int accept(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength);
    // Sends without raising SIGPIPE.
    static ssize_t send(int In_nFd, const void* In_pData, size_t In_nLength, int In_nFlags);
    // Sends a datagram without raising SIGPIPE.
    static ssize_t sendTo(int In_nFd, const void* In_pData, size_t In_nLength, int In_nFlags,
                          const sockaddr* In_pAddress, socklen_t In_nAddressLength);
    static ssize_t recv(int In_nFd, void* Out_pBuffer, size_t In_nLength, int In_nFlags);
    static ssize_t recvFrom(int In_nFd, void* Out_pBuffer, size_t In_nLength, int In_nFlags,
                            sockaddr* Out_pAddress, socklen_t* InOut_pLength);
    static int getSockOpt(int In_nFd, int In_nLevel, int In_nName, void* Out_pValue,
                          socklen_t* InOut_pLength);
    static int setSockOpt(int In_nFd, int In_nLevel, int In_nName, const void* In_pValue,
                          socklen_t In_nLength);
    static int getPeerName(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength);
    static int getSockName(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength);
    static int shutdown(int In_nFd, int In_nHow);
    // Bytes queued for reading (FIONREAD).
    static int bytesQueued(int In_nFd, int& Out_nCount);
    // Switches the descriptor's O_NONBLOCK flag.
    static int setNonBlocking(int In_nFd, bool In_bNonBlocking);
    // Waits up to In_nMilliseconds for the events (POLLIN, POLLOUT); 1 when one came (Out_nRevents
    // holds them), 0 on time-out, -1 on failure.
    static int wait(int In_nFd, short In_nEvents, int In_nMilliseconds, short* Out_pRevents = nullptr);
    // The socket's SO_TYPE; 0 when it cannot be read.
    static int socketType(int In_nFd);

    // The error of a call that would have had to wait on a non-blocking socket (WSAEWOULDBLOCK).
    static bool isWouldBlock(uint32_t In_nError);
    // The handle is no socket (any more) (WSAENOTSOCK).
    static bool isNotSocket(uint32_t In_nError);
    // The connection was aborted on this side (WSAECONNABORTED).
    static bool isAborted(uint32_t In_nError);
    // A signal interrupted the call (WSAEINTR).
    static bool isInterrupted(uint32_t In_nError);
};

} // namespace Zor
