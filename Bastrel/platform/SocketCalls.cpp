/*
 * Passes socket work to the system calls and keeps the reason of a failure per thread. Most calls
 * hand their result straight to recorded, which stores errno through LastError and returns the
 * result unchanged. Callers then give the stored number to the is... tests to choose between
 * waiting, repeating and giving up. The class holds no state and does not own the descriptors;
 * nothing here repeats a call that a signal interrupted.
 */
#include "SocketCalls.h"

#include "LastError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace Zor
{

namespace
{
// Records errno as the thread's last error when the call failed; answers the result.
template <class T>
T recorded(T In_Result)
{
    // The system call has run as the argument, so errno is still its own. Success stores nothing:
    // a last error is only meaningful after a negative result.
    if (In_Result < 0)
        LastError::set(static_cast<uint32_t>(errno));
    return In_Result;
}
} // namespace

int SocketCalls::socket(int In_nFamily, int In_nType)
{
    // Set in the same call, so no other thread can fork and exec between making the socket and
    // marking it.
    return recorded(::socket(In_nFamily, In_nType | SOCK_CLOEXEC, 0));
}

int SocketCalls::bind(int In_nFd, const sockaddr* In_pAddress, socklen_t In_nLength)
{
    return recorded(::bind(In_nFd, In_pAddress, In_nLength));
}

int SocketCalls::connect(int In_nFd, const sockaddr* In_pAddress, socklen_t In_nLength)
{
    return recorded(::connect(In_nFd, In_pAddress, In_nLength));
}

int SocketCalls::listen(int In_nFd, int In_nBacklog)
{
    return recorded(::listen(In_nFd, In_nBacklog));
}

int SocketCalls::accept(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength)
{
    // On Linux the new socket does not take over O_NONBLOCK from the listening one; it needs its
    // own setNonBlocking.
    return recorded(::accept4(In_nFd, Out_pAddress, InOut_pLength, SOCK_CLOEXEC));
}

ssize_t SocketCalls::send(int In_nFd, const void* In_pData, size_t In_nLength, int In_nFlags)
{
    return recorded(::send(In_nFd, In_pData, In_nLength, In_nFlags | MSG_NOSIGNAL));
}

ssize_t SocketCalls::sendTo(int In_nFd, const void* In_pData, size_t In_nLength, int In_nFlags,
                            const sockaddr* In_pAddress, socklen_t In_nAddressLength)
{
    return recorded(
        ::sendto(In_nFd, In_pData, In_nLength, In_nFlags | MSG_NOSIGNAL, In_pAddress, In_nAddressLength));
}

ssize_t SocketCalls::recv(int In_nFd, void* Out_pBuffer, size_t In_nLength, int In_nFlags)
{
    // 0 is no failure and records nothing: on a stream it means that the peer has ended its
    // sending.
    return recorded(::recv(In_nFd, Out_pBuffer, In_nLength, In_nFlags));
}

ssize_t SocketCalls::recvFrom(int In_nFd, void* Out_pBuffer, size_t In_nLength, int In_nFlags,
                              sockaddr* Out_pAddress, socklen_t* InOut_pLength)
{
    return recorded(::recvfrom(In_nFd, Out_pBuffer, In_nLength, In_nFlags, Out_pAddress, InOut_pLength));
}

int SocketCalls::getSockOpt(int In_nFd, int In_nLevel, int In_nName, void* Out_pValue,
                            socklen_t* InOut_pLength)
{
    return recorded(::getsockopt(In_nFd, In_nLevel, In_nName, Out_pValue, InOut_pLength));
}

int SocketCalls::setSockOpt(int In_nFd, int In_nLevel, int In_nName, const void* In_pValue,
                            socklen_t In_nLength)
{
    return recorded(::setsockopt(In_nFd, In_nLevel, In_nName, In_pValue, In_nLength));
}

int SocketCalls::getPeerName(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength)
{
    return recorded(::getpeername(In_nFd, Out_pAddress, InOut_pLength));
}

int SocketCalls::getSockName(int In_nFd, sockaddr* Out_pAddress, socklen_t* InOut_pLength)
{
    return recorded(::getsockname(In_nFd, Out_pAddress, InOut_pLength));
}

int SocketCalls::shutdown(int In_nFd, int In_nHow)
{
    return recorded(::shutdown(In_nFd, In_nHow));
}

int SocketCalls::bytesQueued(int In_nFd, int& Out_nCount)
{
    // Gives the caller a defined count even when the ioctl fails.
    Out_nCount = 0;
    return recorded(::ioctl(In_nFd, FIONREAD, &Out_nCount));
}

int SocketCalls::setNonBlocking(int In_nFd, bool In_bNonBlocking)
{
    const int flags = ::fcntl(In_nFd, F_GETFL);
    if (flags < 0)
        return recorded(flags);
    // The other status flags are carried over, since F_SETFL replaces them as a set.
    const int wanted = In_bNonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted == flags)
        return 0;
    return recorded(::fcntl(In_nFd, F_SETFL, wanted));
}

int SocketCalls::wait(int In_nFd, short In_nEvents, int In_nMilliseconds, short* Out_pRevents)
{
    // A negative time waits without limit. poll reports POLLERR, POLLHUP and POLLNVAL unasked, so
    // a result of 1 need not mean that a requested event came: a closed descriptor gives 1 with
    // POLLNVAL, not -1.
    pollfd entry{In_nFd, In_nEvents, 0};
    const int result = recorded(::poll(&entry, 1, In_nMilliseconds));
    if (Out_pRevents)
        *Out_pRevents = result > 0 ? entry.revents : 0;
    return result;
}

int SocketCalls::socketType(int In_nFd)
{
    int type = 0;
    socklen_t length = sizeof type;
    // Not passed through recorded: a failed query leaves the thread's last error as it was.
    if (::getsockopt(In_nFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return 0;
    return type;
}

bool SocketCalls::isWouldBlock(uint32_t In_nError)
{
    // EINPROGRESS is the answer of a non-blocking connect that is still under way.
    return In_nError == EAGAIN || In_nError == EWOULDBLOCK || In_nError == EINPROGRESS;
}

bool SocketCalls::isNotSocket(uint32_t In_nError)
{
    // EBADF stands for a descriptor that is already closed.
    return In_nError == ENOTSOCK || In_nError == EBADF;
}

bool SocketCalls::isAborted(uint32_t In_nError)
{
    return In_nError == ECONNABORTED;
}

bool SocketCalls::isInterrupted(uint32_t In_nError)
{
    return In_nError == EINTR;
}

} // namespace Zor
