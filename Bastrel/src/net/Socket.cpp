/*
 * Wraps a socket descriptor in an atomic handle, so that one thread can close the object while
 * others are inside its calls. Methods that work on an open socket build a DescriptorUse from
 * m_hSocket, give up with EBADF if there is no descriptor, and otherwise pass use.fd() to
 * SocketCalls. The handle is exchanged under DescriptorUse::lock(): takeHandle puts one in, Detach
 * and Close take it out. Recv and getDataAvailable share one held byte, which an availability
 * check may read ahead and a later Recv hands out first. Failures come back as return values, with
 * the code in LastError.
 */
#include <Zor/LogModule.h>
#include <Zor/Socket.h>
#include <Zor/SocketAddress.h>

#include "DescriptorUse.h"
#include "LastError.h"
#include "SocketCalls.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

namespace Zor
{

bool Socket::s_bInitialized = false;

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;

// Runs the call again after a signal interrupted it, while the socket still holds the descriptor.
template <class Call>
auto retryInterrupted(const std::atomic<ZOR_SOCKET>& In_Handle, int In_nFd, Call In_Call)
{
    auto result = In_Call();
    // The handle is compared again because Close in another thread swaps it for
    // ZOR_INVALID_SOCKET; without that test an interrupted call would be repeated on a descriptor
    // this object has given up. In that case the failed result is returned as it is.
    while (result < 0 && SocketCalls::isInterrupted(LastError::get()) &&
           In_Handle.load(std::memory_order_acquire) == In_nFd)
        result = In_Call();
    return result;
}

// The thread's last error for a call on a socket that holds no descriptor.
int noSocket()
{
    // Returning -1 after setting the error lets callers write "return noSocket()" and look just
    // like a failed system call.
    LastError::set(EBADF);
    return -1;
}
} // namespace

void Socket::InitSockets()
{
    // The lock is local to the function, so it exists by the first call, even one from the
    // constructor of a static Socket.
    static std::mutex startLock;
    std::lock_guard<std::mutex> guard(startLock);
    s_bInitialized = true;
}

Socket::Socket()
{
    InitSockets();
}

Socket::Socket(Socket&& In_Other)
{
    InitSockets();
    // The lock is held across both steps so that no other thread sees the descriptor belonging to
    // neither object. Detach and takeHandle lock again inside, which works because the mutex is
    // recursive.
    Guard guard(DescriptorUse::lock());
    Attach(In_Other.Detach());
}

Socket& Socket::operator=(Socket&& In_Other)
{
    // Moving a socket onto itself must do nothing: the Close below would otherwise end the very
    // connection being moved.
    if (this != &In_Other)
    {
        Guard guard(DescriptorUse::lock());
        // takeHandle refuses a second descriptor, so the old one has to go before Attach.
        if (IsValid())
            Close();
        Attach(In_Other.Detach());
    }
    return *this;
}

Socket::~Socket()
{
    // The test keeps Close from logging its warning for a socket that was never opened or has been
    // moved from.
    if (IsValid())
        Close();
}

bool Socket::takeHandle(ZOR_SOCKET In_hSocket, int In_nType)
{
    // Test and store happen under one lock, so of two threads offering a descriptor just one
    // succeeds. On false nothing was stored and the caller still owns In_hSocket and must release
    // it.
    Guard guard(DescriptorUse::lock());
    if (IsValid())
        return false;
    // A byte held from an earlier connection does not belong to this one.
    m_bByteHeld = false;
    // The type is stored before the handle, and the handle with release order, so a thread that
    // loads the handle with acquire order also sees the matching type.
    m_nSocketType.store(In_nType, std::memory_order_relaxed);
    m_hSocket.store(In_hSocket, std::memory_order_release);
    return true;
}

bool Socket::Attach(ZOR_SOCKET In_hNewSocket)
{
    // An invalid handle counts as success with nothing to do, which is what moving from an empty
    // socket passes in.
    if (In_hNewSocket == ZOR_INVALID_SOCKET)
        return true;
    if (!takeHandle(In_hNewSocket, SocketCalls::socketType(In_hNewSocket)))
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Attach(ZOR_SOCKET In_hNewSocket): already attached");
        return false;
    }
    return true;
}

ZOR_SOCKET Socket::Detach()
{
    // The descriptor stays open and its ownership passes to the caller. An empty socket yields
    // ZOR_INVALID_SOCKET.
    Guard guard(DescriptorUse::lock());
    const ZOR_SOCKET handle = m_hSocket.exchange(ZOR_INVALID_SOCKET, std::memory_order_acq_rel);
    m_nSocketType.store(0, std::memory_order_relaxed);
    return handle;
}

void Socket::Close()
{
    ZOR_SOCKET handle;
    int result;
    {
        Guard guard(DescriptorUse::lock());
        // The handle is cleared before the shutdown, so a call woken by it finds another value in
        // m_hSocket and does not retry. The exchange also means that of two racing Close calls one
        // gets the descriptor and the other just logs.
        handle = m_hSocket.exchange(ZOR_INVALID_SOCKET, std::memory_order_acq_rel);
        if (handle == ZOR_INVALID_SOCKET)
        {
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "Close(): no valid socket");
            return;
        }
        // The shutdown wakes calls blocked on the socket in other threads (accept, receive,
        // send); it fails on sockets that never connected, which changes nothing here.
        const uint32_t saved = LastError::get();
        SocketCalls::shutdown(handle, SHUT_RDWR);
        LastError::set(saved);
        result = DescriptorUse::release(handle);
    }
    // A release that fails because the descriptor is no socket is recorded as error 0; other
    // failures keep their errno. On success the last error is not written here.
    if (result != 0)
        LastError::set(SocketCalls::isNotSocket(static_cast<uint32_t>(errno)) ? 0
                                                                              : static_cast<uint32_t>(errno));
}

bool Socket::Create(bool In_bStream, bool In_bIPv6)
{
    return CreateByDomain(In_bStream, In_bIPv6 ? AF_INET6 : AF_INET);
}

bool Socket::CreateByDomain(bool In_bStream, int In_nFamily)
{
    // This early test saves making a descriptor in vain. It does not settle the matter, since
    // another thread may attach one before takeHandle, which tests again under the lock.
    if (IsValid())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Create(bool In_bStream): already created");
        return false;
    }
    const int type = In_bStream ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = SocketCalls::socket(In_nFamily, type);
    if (fd < 0)
    {
        // The code is read before logging and put back afterwards, so the caller gets the error of
        // socket(..) whatever the log call does to it.
        const uint32_t error = LastError::get();
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Create(bool In_bStream): socket(..) failed %d", static_cast<int>(error));
        LastError::set(error);
        return false;
    }
    if (!takeHandle(fd, type))
    {
        // The object took nothing, so the new descriptor would leak if it were not released here.
        DescriptorUse::release(fd);
        return false;
    }
    return true;
}

bool Socket::Create(SocketAddress* In_pAddress, int In_nSocketMode)
{
    if (IsValid())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Create(SocketAddress* In_pAddress, int In_nSocketMode): already created");
        return false;
    }
    // A null address and one without an entry both end in a silent false. From the entry just the
    // family is used; the socket type comes from In_nSocketMode.
    const addrinfo* entry = In_pAddress ? In_pAddress->getAddressInfo() : nullptr;
    if (!entry)
        return false;
    const int fd = SocketCalls::socket(entry->ai_family, In_nSocketMode);
    if (fd < 0)
    {
        const uint32_t error = LastError::get();
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Create(SocketAddress* In_pAddress, int In_nSocketMode): socket(..) failed %d",
                        static_cast<int>(error));
        LastError::set(error);
        return false;
    }
    if (!takeHandle(fd, In_nSocketMode))
    {
        DescriptorUse::release(fd);
        return false;
    }
    return true;
}

int Socket::Bind(const sockaddr* In_pAddress, int In_nLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    return SocketCalls::bind(use.fd(), In_pAddress, static_cast<socklen_t>(In_nLength));
}

int Socket::Connect(const sockaddr* In_pAddress, int In_nLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    const int result = SocketCalls::connect(use.fd(), In_pAddress, static_cast<socklen_t>(In_nLength));
    // Other errors go straight back, including the "in progress" a non-blocking socket reports;
    // the caller then waits for the outcome itself.
    if (result == 0 || !SocketCalls::isInterrupted(LastError::get()))
        return result;
    // An interrupted connect goes on in the background: wait for it and take its outcome.
    for (;;)
    {
        short events = 0;
        // Calling connect again would report that an attempt is already running, so the code waits
        // for writability instead. The wait runs in slices of 1000 ms so that a Close by another
        // thread is noticed; a slice that ends with nothing ready starts the next, and there is no
        // overall limit.
        const int ready = SocketCalls::wait(use.fd(), POLLOUT, 1000, &events);
        // This test comes before ready is looked at, because after a Close the result says nothing
        // about the connection.
        if (m_hSocket.load(std::memory_order_acquire) != use.fd())
            return noSocket();
        if (ready < 0 && SocketCalls::isInterrupted(LastError::get()))
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        // Writable means finished, not connected. SO_ERROR holds the outcome: 0 for a connection,
        // or for example ECONNREFUSED, which becomes the last error with a result of -1.
        if (SocketCalls::getSockOpt(use.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return -1;
        if (error == 0)
            return 0;
        LastError::set(static_cast<uint32_t>(error));
        return -1;
    }
}

int Socket::Listen(int In_nBacklog)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    return SocketCalls::listen(use.fd(), In_nBacklog);
}

int Socket::Send(const char* In_pData, int In_nLength, int In_nFlags)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // Repeating is sound because send reports an interruption only when nothing was sent; after a
    // partial send it returns the count. That count can be below In_nLength, and the caller has to
    // send the rest.
    return static_cast<int>(retryInterrupted(
        m_hSocket, use.fd(), [&] { return SocketCalls::send(use.fd(), In_pData, In_nLength, In_nFlags); }));
}

int Socket::SendTo(const char* In_pData, int In_nLength, int In_nFlags, const sockaddr* In_pAddress,
                   int In_nAddressLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    return static_cast<int>(retryInterrupted(m_hSocket, use.fd(),
                                             [&]
                                             {
                                                 return SocketCalls::sendTo(
                                                     use.fd(), In_pData, In_nLength, In_nFlags, In_pAddress,
                                                     static_cast<socklen_t>(In_nAddressLength));
                                             }));
}

int Socket::RecvFrom(char* Out_pBuffer, int In_nLength, int In_nFlags, sockaddr* Out_pAddress,
                     int* InOut_pAddressLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // The system call wants a socklen_t, so the length travels through a local. Without a length
    // pointer the call gets nullptr in its place.
    socklen_t length = InOut_pAddressLength ? static_cast<socklen_t>(*InOut_pAddressLength) : 0;
    const auto result = retryInterrupted(m_hSocket, use.fd(),
                                         [&]
                                         {
                                             return SocketCalls::recvFrom(
                                                 use.fd(), Out_pBuffer, In_nLength, In_nFlags, Out_pAddress,
                                                 InOut_pAddressLength ? &length : nullptr);
                                         });
    // The length is written back after a failure too. It can exceed the size passed in when the
    // address was cut to fit.
    if (InOut_pAddressLength)
        *InOut_pAddressLength = static_cast<int>(length);
    return static_cast<int>(result);
}

int Socket::getsockopt(int In_nLevel, int In_nName, char* Out_pValue, int* InOut_pLength) const
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // A null length pointer is accepted and counts as a value buffer of 0 bytes.
    socklen_t length = InOut_pLength ? static_cast<socklen_t>(*InOut_pLength) : 0;
    const int result = SocketCalls::getSockOpt(use.fd(), In_nLevel, In_nName, Out_pValue, &length);
    if (InOut_pLength)
        *InOut_pLength = static_cast<int>(length);
    return result;
}

int Socket::setsockopt(int In_nLevel, int In_nName, const char* In_pValue, int In_nLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    return SocketCalls::setSockOpt(use.fd(), In_nLevel, In_nName, In_pValue,
                                   static_cast<socklen_t>(In_nLength));
}

int Socket::getPeerName(sockaddr* Out_pAddress, int* InOut_pLength) const
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // The length pointer must not be null here, unlike in getsockopt. It carries the buffer size
    // in and the address size out, and stays untouched when there is no descriptor.
    socklen_t length = static_cast<socklen_t>(*InOut_pLength);
    const int result = SocketCalls::getPeerName(use.fd(), Out_pAddress, &length);
    *InOut_pLength = static_cast<int>(length);
    return result;
}

int Socket::getSockName(sockaddr* Out_pAddress, int* InOut_pLength) const
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    socklen_t length = static_cast<socklen_t>(*InOut_pLength);
    const int result = SocketCalls::getSockName(use.fd(), Out_pAddress, &length);
    *InOut_pLength = static_cast<int>(length);
    return result;
}

int Socket::Recv(char* Out_pBuffer, int In_nSize, int In_nFlags)
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // The held byte came off the stream before what is still queued, so it must be delivered
    // first. A read of size 0 skips this branch and leaves the byte held.
    if (m_bByteHeld && In_nSize > 0)
    {
        Out_pBuffer[0] = m_cHeldByte;
        // A peek must leave the data readable, so the byte stays held for the next read.
        if ((In_nFlags & MSG_PEEK) == 0)
            m_bByteHeld = false;
        if (In_nSize == 1)
            return 1;
        // A byte is already in hand: the rest is only what is there now, so a read never waits
        // for more while it could deliver that byte.
        LastError::set(0);
        // With a byte held and In_nSize 10, up to 9 more bytes go to offset 1.
        const auto result = retryInterrupted(
            m_hSocket, use.fd(),
            [&]
            { return SocketCalls::recv(use.fd(), Out_pBuffer + 1, In_nSize - 1, In_nFlags | MSG_DONTWAIT); });
        // If 4 more bytes came, the result is 5. If none came, the peer closed or the call failed,
        // the result is 1, since that byte has been delivered.
        return result > 0 ? 1 + static_cast<int>(result) : 1;
    }
    return static_cast<int>(retryInterrupted(
        m_hSocket, use.fd(), [&] { return SocketCalls::recv(use.fd(), Out_pBuffer, In_nSize, In_nFlags); }));
}

uint32_t Socket::getDataAvailable(bool In_bProbe)
{
    DescriptorUse use(m_hSocket);
    if (!use)
    {
        noSocket();
        return 0xFFFFFFFF;
    }
    int count = 0;
    if (SocketCalls::bytesQueued(use.fd(), count) != 0)
        return 0xFFFFFFFF;
    if (count != 0)
        return static_cast<uint32_t>(count);

    // Without the probe an empty queue makes this call read one byte, waiting for it on a blocking
    // socket. The byte is kept for Recv and added to the count: if 5 bytes arrive together, one is
    // held, 4 stay queued and the result is 5.
    if (!In_bProbe)
    {
        if (!m_bByteHeld)
        {
            LastError::set(0);
            char byte = 0;
            const auto received = retryInterrupted(m_hSocket, use.fd(),
                                                   [&] { return SocketCalls::recv(use.fd(), &byte, 1, 0); });
            // On a non-blocking socket with nothing to read this also gives 0xFFFFFFFF, with the
            // would-block code as last error.
            if (received < 0)
                return 0xFFFFFFFF;
            // The peer has closed: nothing is held and the answer is 0, not the error value.
            if (received == 0)
                return 0;
            m_cHeldByte = byte;
            m_bByteHeld = true;
        }
        if (SocketCalls::bytesQueued(use.fd(), count) != 0)
            return 0xFFFFFFFF;
        return static_cast<uint32_t>(count) + 1;
    }

    // The probe never waits and leaves the socket's blocking mode as it is.
    if (m_bByteHeld)
        return 0;
    char byte = 0;
    const auto peeked = retryInterrupted(
        m_hSocket, use.fd(), [&] { return SocketCalls::recv(use.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
    // Would-block means the connection is open but quiet, so it is no failure for the probe.
    if (peeked < 0)
        return SocketCalls::isWouldBlock(LastError::get()) ? 0 : 0xFFFFFFFF;
    // Data arrived after the count was taken. The peek left it queued, so the next call counts it.
    if (peeked > 0)
        return 0;
    // 0 bytes: the peer closed, unless the socket is a datagram socket that got an empty datagram.
    if (SocketCalls::wait(use.fd(), POLLIN, 0) > 0)
    {
        const auto again =
            retryInterrupted(m_hSocket, use.fd(),
                             [&] { return SocketCalls::recv(use.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
        if (again == 0)
        {
            // An orderly close carries no error of its own.
            LastError::set(0);
            return 0xFFFFFFFF;
        }
        if (again < 0 && !SocketCalls::isWouldBlock(LastError::get()))
            return 0xFFFFFFFF;
    }
    return 0;
}

int Socket::Wait(short In_nEvents, int In_nMilliseconds) const
{
    DescriptorUse use(m_hSocket);
    if (!use)
        return noSocket();
    // An interrupted wait is not repeated here, since starting again with the full time would
    // stretch the caller's limit.
    return SocketCalls::wait(use.fd(), In_nEvents, In_nMilliseconds);
}

bool Socket::setBlocking(bool In_bBlocking)
{
    DescriptorUse use(m_hSocket);
    if (!use)
    {
        noSocket();
        return false;
    }
    // The flag is turned round: In_bBlocking true asks for non-blocking false.
    return SocketCalls::setNonBlocking(use.fd(), !In_bBlocking) == 0;
}

bool Socket::Accept(Socket* Out_pTarget)
{
    // The caller does not want the peer's address, so it goes to a local buffer large enough for
    // either IP family.
    sockaddr_storage peer{};
    int length = sizeof peer;
    return Accept(Out_pTarget, reinterpret_cast<sockaddr*>(&peer), length);
}

bool Socket::Accept(Socket* Out_pTarget, sockaddr* Out_pAddress, int& InOut_nLength)
{
    DescriptorUse use(m_hSocket);
    if (!use)
    {
        noSocket();
        return false;
    }
    socklen_t length = static_cast<socklen_t>(InOut_nLength);
    const int fd =
        static_cast<int>(retryInterrupted(m_hSocket, use.fd(),
                                          [&]
                                          {
                                              // accept overwrites the length, so each try starts
                                              // again from the caller's buffer size.
                                              length = static_cast<socklen_t>(InOut_nLength);
                                              return SocketCalls::accept(use.fd(), Out_pAddress, &length);
                                          }));
    if (fd < 0)
        return false;
    InOut_nLength = static_cast<int>(length);
    // With no target, or one that already holds a descriptor, the accepted connection has no owner
    // and is released here. The last error is kept across that release.
    if (!Out_pTarget || !Out_pTarget->Attach(fd))
    {
        const uint32_t saved = LastError::get();
        DescriptorUse::release(fd);
        LastError::set(saved);
        return false;
    }
    // The result is also false if another thread closed this listening socket or the target in the
    // meantime.
    return IsValid() && Out_pTarget->IsValid();
}

} // namespace Zor
