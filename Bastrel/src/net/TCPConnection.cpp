#include <Zor/LogModule.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>

#include "LastError.h"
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
void warn(const char* In_pFile, int In_nLine, const char* In_pText, int In_nCode = -1)
{
    const uint32_t saved = LastError::get();
    if (In_nCode < 0)
        LogModule::_LOG(LOG_TYPE_WARNING, In_pFile, In_nLine, LOG_INFO, "%s", In_pText);
    else
        LogModule::_LOG(LOG_TYPE_WARNING, In_pFile, In_nLine, LOG_INFO, In_pText, In_nCode);
    LastError::set(saved);
}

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
        warn(__FILE__, __LINE__, "prepare(..): In_pHelper is not a SocketAddress");
        close();
        return false;
    }
    if (isValid())
    {
        warn(__FILE__, __LINE__, "prepare(..): already prepared");
        return false;
    }
    if (!address->verify())
    {
        warn(__FILE__, __LINE__, "prepare(..): IP not valid");
        close();
        return false;
    }
    if (!getSocket().Create(address, SOCK_STREAM))
    {
        const uint32_t error = LastError::get();
        warn(__FILE__, __LINE__, "prepare(..): socket creation failed with %d", static_cast<int>(error));
        return false;
    }
    return true;
}

bool TCPConnection::connect()
{
    if (!isValid())
    {
        warn(__FILE__, __LINE__, "connect(..): not prepared");
        return false;
    }
    const SocketAddress* address = ownAddress(helper());
    const sockaddr* peer = address ? address->getAddress() : nullptr;
    const int length = address ? static_cast<int>(address->getAddressLen()) : 0;
    if (getSocket().Connect(peer, length) == 0)
        return true;
    const uint32_t error = LastError::get();
    if (SocketCalls::isWouldBlock(error))
        return true;
    warn(__FILE__, __LINE__, "connect(..): socket connect failed %d", static_cast<int>(error));
    setLastError(error);
    close();
    LastError::set(error);
    return false;
}

} // namespace Zor
