/*
 * Opens outgoing TCP connections in two steps: prepare fills the helper address from the caller's,
 * checks it and creates the stream socket, then connect uses that same address to reach the peer.
 * The socket itself and the reading and writing belong to the SocketConnection base. connect must
 * follow a successful prepare, because it refuses to work without a valid socket.
 */
#include <Zor/LogModule.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>

#include "LastError.h"
#include "NetWarning.h"
#include "SocketCalls.h"
#include "library/LoadOrder.h"

#include <netdb.h>
#include <sys/socket.h>

namespace Zor
{

TypeClass TCPConnection::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_TCPCONNECTION){
    "TCPConnection", &SocketConnection::s_TypeClass, nullptr, 0};

namespace
{
// The connection's own address: the helper when it is a SocketAddress.
SocketAddress* ownAddress(ConnectionHelper* In_pHelper)
{
    if (!In_pHelper || !In_pHelper->getType().isInstanceOf(SocketAddress::s_TypeClass))
        return nullptr;
    return static_cast<SocketAddress*>(In_pHelper);
}
} // namespace

bool TCPConnection::prepare(ConnectionHelper* In_pHelper)
{
    AutoPointer<ConnectionHelper> keep(In_pHelper);
    SocketAddress* address = ownAddress(helper());
    if (!address || !address->fromHelper(In_pHelper))
    {
        netWarning(__FILE__, __LINE__, "prepare(..): In_pHelper is not a SocketAddress");
        close();
        return false;
    }
    if (isValid())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): already prepared");
        return false;
    }
    if (!address->verify())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): IP not valid");
        close();
        return false;
    }
    if (!getSocket().Create(address, SOCK_STREAM))
    {
        const uint32_t error = LastError::get();
        netWarning(__FILE__, __LINE__, "prepare(..): socket creation failed with %d",
                   static_cast<int>(error));
        return false;
    }
    return true;
}

bool TCPConnection::connect()
{
    if (!isValid())
    {
        netWarning(__FILE__, __LINE__, "connect(..): not prepared");
        return false;
    }
    const SocketAddress* address = ownAddress(helper());
    const sockaddr* peer = address ? address->getAddress() : nullptr;
    const int length = address ? static_cast<int>(address->getAddressLen()) : 0;
    if (getSocket().Connect(peer, length) == 0)
        return true;
    const uint32_t error = LastError::get();
    // On a non-blocking socket the attempt is merely under way at this point, so true does not yet
    // prove that the peer answered.
    if (SocketCalls::isWouldBlock(error))
        return true;
    netWarning(__FILE__, __LINE__, "connect(..): socket connect failed %d", static_cast<int>(error));
    setLastError(error);
    close();
    // close() may itself change the last error, so the code saved above is put back for the caller
    // to read after the false result.
    LastError::set(error);
    return false;
}

} // namespace Zor
