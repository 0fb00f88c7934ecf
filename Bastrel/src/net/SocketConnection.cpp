/*
 * Carries a connection's bytes over the one socket held in m_Socket, with a SocketAddress as its
 * helper. The socket comes in through attach, which takes the handle out of the caller's Socket,
 * or through attachFrom, which first empties another SocketConnection; detach gives the handle
 * away again. readData and writeData loop over partial transfers and report trouble as Failed.
 * Errors that merely show a closed or aborted socket become a last error of 0, so callers can tell
 * an ended connection from a fault.
 */
#include <Zor/LogModule.h>
#include <Zor/SocketAddress.h>
#include <Zor/SocketConnection.h>

#include "LastError.h"
#include "NetWarning.h"
#include "SocketCalls.h"
#include "io/StreamModes.h"
#include "library/LoadOrder.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <new>

namespace Zor
{

TypeClass SocketConnection::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SOCKETCONNECTION){
    "SocketConnection", &Connection::s_TypeClass, nullptr, 0};

namespace
{
// The largest piece one system call moves.
constexpr unsigned long MaxPiece = 1UL << 30;

} // namespace

SocketConnection::SocketConnection()
{
    // The nothrow form gives null when memory runs out; the helper is then null too, which attach
    // allows for by testing own before use.
    SocketAddress* address = new (std::nothrow) SocketAddress();
    if (!address)
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "SocketConnection(): can not allocate SocketAddress for helper");
    setHelper(address);
}

// In_Other has a name and so counts as an lvalue here: the Connection part is copied, and only the
// socket is moved across.
SocketConnection::SocketConnection(SocketConnection&& In_Other)
    : Connection(In_Other), m_Socket(std::move(In_Other.m_Socket))
{
}

SocketConnection& SocketConnection::operator=(SocketConnection&& In_Other)
{
    if (this != &In_Other)
    {
        Connection::operator=(In_Other);
        m_Socket = std::move(In_Other.m_Socket);
    }
    return *this;
}

SocketConnection::~SocketConnection() = default;

bool SocketConnection::attach(Socket* In_pSocket, ConnectionHelper* In_pHelper)
{
    if (isValid())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "attach(..): already attached");
        return false;
    }
    if (!In_pSocket)
        return false;
    // The handle leaves the caller's Socket before it enters this one, so two Socket objects do
    // not own it at once. The checks above come first, so a refused call leaves In_pSocket
    // untouched.
    m_Socket.Attach(In_pSocket->Detach());
    ConnectionHelper* own = helper();
    // A given helper fills the own one; without it the address is read from the socket, which is
    // why this follows the Attach above.
    if (In_pHelper)
    {
        if (own)
            own->fromHelper(In_pHelper);
    }
    else if (own && own->getType().isInstanceOf(SocketAddress::s_TypeClass))
        static_cast<SocketAddress*>(own)->setAddress(&m_Socket);
    return true;
}

bool SocketConnection::detach(Socket* Out_pSocket)
{
    if (!isValid())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "detach(..): not attached");
        return false;
    }
    if (!Out_pSocket)
        return false;
    const ZOR_SOCKET handle = m_Socket.Detach();
    if (!Out_pSocket->Attach(handle))
    {
        // The target holds a socket of its own: the handle stays here rather than being lost.
        m_Socket.Attach(handle);
        return false;
    }
    return true;
}

bool SocketConnection::attachFrom(Connection* In_pOther)
{
    if (isValid())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "attachFrom(..): already attached");
        return false;
    }
    if (!In_pOther || In_pOther->getConnectionType() != getConnectionType())
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "attachFrom(..): wrong connection type");
        return false;
    }
    AutoPointer<Connection> keep(In_pOther);
    Socket temporary;
    SocketConnection* other = In_pOther->getType().isInstanceOf(SocketConnection::s_TypeClass)
                                  ? static_cast<SocketConnection*>(In_pOther)
                                  : nullptr;
    if (!other || !other->detach(&temporary))
    {
        if (!other)
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "detach(..): not attached");
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "attachFrom(..): connection detach failed");
        return false;
    }
    if (!attach(&temporary, other->getHelper()))
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "attachFrom(..): connection attach failed");
        return false;
    }
    return true;
}

// Sorts the last error after a receive that gave no data: 0 means the socket was closed or
// aborted, or there was no error, and calls for no warning; any other value is for the caller to
// handle. readData relies on this to return Failed quietly when the socket was closed during the
// call.
uint32_t SocketConnection::checkClosingError()
{
    const uint32_t error = LastError::get();
    if (!isValid() || SocketCalls::isNotSocket(error) || SocketCalls::isAborted(error))
    {
        LastError::set(0);
        return 0;
    }
    return error;
}

bool SocketConnection::close()
{
    if (m_Socket.IsValid())
        m_Socket.Close();
    return true;
}

bool SocketConnection::setBlocking(bool In_bBlocking)
{
    return m_Socket.setBlocking(In_bBlocking);
}

bool SocketConnection::supports(int In_nMode)
{
    // Just the low five bits are accepted: 0x05 passes, 0x21 leaves 0x20 after the mask and is
    // refused, and 0 passes as well.
    return (In_nMode & ~0x1F) == 0;
}

unsigned long SocketConnection::dataAvailable(int In_nMode)
{
    const uint32_t count = m_Socket.getDataAvailable(In_nMode == StreamMode::Peek);
    // Failure comes back as the 32-bit value 0xFFFFFFFF, so it is sorted out here and handed on as
    // Failed; otherwise a caller could take it for a count of 4294967295 bytes.
    if (count != 0xFFFFFFFF)
        return count;
    const uint32_t error = LastError::get();
    if (!isValid() || SocketCalls::isNotSocket(error) || SocketCalls::isAborted(error))
        LastError::set(0);
    else if (error != 0)
    {
        netWarning(__FILE__, __LINE__, "dataAvailable(..): socket failed with %d", static_cast<int>(error));
        setLastError(error);
    }
    return Failed;
}

long SocketConnection::private_recv(char* Out_pBuffer, unsigned long In_nLength, int In_nFlags)
{
    // The length is cut to MaxPiece before the cast: 1 << 30 is 1073741824 and fits an int,
    // whereas a request of 3 GB would not. A cut request yields fewer bytes, which the loop in
    // readData copes with.
    return m_Socket.Recv(Out_pBuffer, static_cast<int>(std::min(In_nLength, MaxPiece)), In_nFlags);
}

unsigned long SocketConnection::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (In_nLength == 0)
        return 0;
    if (!isValid())
    {
        netWarning(__FILE__, __LINE__, "readData(..): no valid socket");
        return Failed;
    }
    char* buffer = static_cast<char*>(Out_pBuffer);
    if (In_nMode == StreamMode::Peek)
    {
        // Asking for the count first keeps a peek from waiting on an empty blocking socket: 0 or
        // Failed is returned before any receive.
        const unsigned long available = dataAvailable(StreamMode::Peek);
        if (available == 0 || available == Failed)
            return available;
        const long peeked = private_recv(buffer, In_nLength, MSG_PEEK);
        return peeked > 0 ? static_cast<unsigned long>(peeked) : Failed;
    }
    // Stream sockets complete whole reads in the loop below; datagram sockets get no wait-all
    // flag either (the system does not wait on them).
    unsigned long done = 0;
    for (;;)
    {
        const long received = private_recv(buffer + done, In_nLength - done, 0);
        if (received > 0)
        {
            done += static_cast<unsigned long>(received);
            // Without Whole the first bytes end the read. With Whole and a length of 10, a first
            // piece of 4 makes done 4, and the next receive asks for 6 bytes at buffer + 4.
            if (done == In_nLength || (In_nMode & StreamMode::Whole) == 0)
                return done;
            continue;
        }
        // 0 bytes: the peer closed in order, which carries no error of its own. Bytes that came
        // before the end are handed out; the next read reports the end.
        if (received == 0)
        {
            LastError::set(0);
            if (done > 0)
                return done;
        }
        const uint32_t error = checkClosingError();
        // Nothing more to read just now on a non-blocking socket: the bytes so far are returned,
        // which may be 0 and is not a failure.
        if (SocketCalls::isWouldBlock(error))
            return done;
        if (error != 0)
        {
            netWarning(__FILE__, __LINE__, "readData(..): socket recv failed with %d",
                       static_cast<int>(error));
            setLastError(error);
        }
        return Failed;
    }
}

unsigned long SocketConnection::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    if (!isValid())
    {
        netWarning(__FILE__, __LINE__, "writeData(..): no valid socket");
        return Failed;
    }
    if (In_nLength == 0)
        return 0;
    const char* data = static_cast<const char*>(In_pData);
    unsigned long done = 0;
    for (;;)
    {
        const int sent =
            m_Socket.Send(data + done, static_cast<int>(std::min(In_nLength - done, MaxPiece)), 0);
        if (sent > 0)
            done += static_cast<unsigned long>(sent);
        else
        {
            const uint32_t error = LastError::get();
            if (!isValid() || SocketCalls::isNotSocket(error) || SocketCalls::isAborted(error))
            {
                LastError::set(0);
                return Failed;
            }
            if (!SocketCalls::isWouldBlock(error))
            {
                if (error != 0)
                {
                    netWarning(__FILE__, __LINE__, "writeData(..): socket send failed with %d",
                               static_cast<int>(error));
                    setLastError(error);
                }
                return Failed;
            }
            // Full: wait (at most 20 ms) until the socket takes more.
            m_Socket.Wait(POLLOUT, 20);
        }
        // Also reached after the wait for a full socket. Without Whole the caller then gets 0 and
        // may try again; with Whole the loop goes on from data + done until everything is sent or
        // an error comes.
        if (done == In_nLength || (In_nMode & StreamMode::Whole) == 0)
            return done;
        if (sent > 0)
            m_Socket.Wait(POLLOUT, 10);
    }
}

SocketAddress* SocketConnection::getLocalAddress()
{
    SocketAddress* address = new (std::nothrow) SocketAddress();
    if (address)
        address->setLocalAddress(&m_Socket);
    return address;
}

SocketAddress* SocketConnection::getRemoteAddress()
{
    return new (std::nothrow) SocketAddress(&m_Socket);
}

} // namespace Zor
