/*
 * Implements a connection over an IPv4 datagram socket. prepare copies the caller's settings into
 * the connection's own UDPConnectionHelper and creates the socket; connect then binds the local
 * address, connects to the remote one if it is valid and sets the broadcast option. prepare must
 * succeed first, since connect refuses to work without a valid socket. Receiving stores the sender
 * in m_LastReadAddress, and the sendTo overloads all end in one raw socket call.
 */
#include <Zor/LogModule.h>
#include <Zor/UDPConnection.h>
#include <Zor/UDPConnectionHelper.h>

#include "LastError.h"
#include "NetWarning.h"
#include "library/LoadOrder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <new>

namespace Zor
{

TypeClass UDPConnection::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_UDPCONNECTION){
    "UDPConnection", &SocketConnection::s_TypeClass, nullptr, 0};

namespace
{
// The largest datagram.
constexpr unsigned long MaxDatagram = 65535;
} // namespace

UDPConnection::UDPConnection()
{
    setHelper(new (std::nothrow) UDPConnectionHelper());
    // With nothrow a failed allocation leaves a null pointer instead of throwing, which is why
    // private_recv tests it before storing a sender.
    m_LastReadAddress = new (std::nothrow) SocketAddress();
}

UDPConnection& UDPConnection::operator=(UDPConnection&& In_Other)
{
    if (this != &In_Other)
    {
        SocketConnection::operator=(std::move(In_Other));
        m_LastReadAddress = In_Other.m_LastReadAddress;
    }
    return *this;
}

UDPConnection::~UDPConnection() = default;

UDPConnectionHelper* UDPConnection::udpHelper() const
{
    ConnectionHelper* own = helper();
    // The runtime type check is what makes the static_cast below valid. A missing helper or one of
    // another type gives null, so callers have to test the result.
    if (!own || !own->getType().isInstanceOf(UDPConnectionHelper::s_TypeClass))
        return nullptr;
    return static_cast<UDPConnectionHelper*>(own);
}

bool UDPConnection::prepare(ConnectionHelper* In_pHelper)
{
    AutoPointer<ConnectionHelper> keep(In_pHelper);
    UDPConnectionHelper* own = udpHelper();
    // The settings are read before the socket state is tested: an unusable helper closes the
    // connection, while a second prepare on an open socket fails and leaves that socket open.
    if (!own || !own->fromHelper(In_pHelper))
    {
        netWarning(__FILE__, __LINE__,
                   "prepare(..): In_pHelper is not a SocketAddress or UDPConnectionHelper");
        close();
        return false;
    }
    if (isValid())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): already prepared");
        return false;
    }
    if (!getSocket().CreateByDomain(false, AF_INET))
    {
        netWarning(__FILE__, __LINE__, "prepare(..): socket creation failed");
        return false;
    }
    return true;
}

bool UDPConnection::connect()
{
    if (!isValid())
    {
        netWarning(__FILE__, __LINE__, "connect(..): not prepared");
        return false;
    }
    UDPConnectionHelper* own = udpHelper();
    SocketAddress* local = own ? own->getLocalAddress() : nullptr;
    SocketAddress* remote = own ? own->getRemoteAddress() : nullptr;
    if (!local || !local->verify())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): local address not valid");
        close();
        return false;
    }
    // own cannot be null here, because local is non-null only if own exists. With broadcast
    // allowed the remote may be missing or invalid; the socket is then bound but not connected,
    // and a sender has to name the target in sendTo.
    if (!own->allowBroadcast() && (!remote || !remote->verify()))
    {
        netWarning(__FILE__, __LINE__, "prepare(..): remote address not valid");
        close();
        return false;
    }
    const char* failure = nullptr;
    // Tells whether the failure text contains a %d for the error code. The setsockopt text has
    // none, so it is logged through "%s" instead.
    bool withCode = true;
    if (getSocket().Bind(local->getAddress(), static_cast<int>(local->getAddressLen())) != 0)
        failure = "connect(..): socket connect failed %d";
    else if (remote && remote->isValid() &&
             getSocket().Connect(remote->getAddress(), static_cast<int>(remote->getAddressLen())) != 0)
        failure = "connect(..): socket connect failed %d";
    else
    {
        // Written in both cases, so a helper that does not allow broadcast switches the option off
        // explicitly.
        const int broadcast = own->allowBroadcast() ? 1 : 0;
        if (getSocket().setsockopt(SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast),
                                   sizeof broadcast) != 0)
        {
            failure = "setsockopt(..): set broadcast failed";
            withCode = false;
        }
    }
    if (!failure)
        return true;
    // Read before logging and closing, as either may change the last error. It is restored after
    // close so that the caller still sees the cause of the failure.
    const uint32_t error = LastError::get();
    if (withCode)
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, failure, static_cast<int>(error));
    else
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "%s", failure);
    setLastError(error);
    close();
    LastError::set(error);
    return false;
}

long UDPConnection::private_recv(char* Out_pBuffer, unsigned long In_nLength, int In_nFlags)
{
    sockaddr_storage sender{};
    int length = sizeof sender;
    // The cap keeps the cast to int in range: a request for 100000 bytes is passed on as 65535.
    const int received =
        getSocket().RecvFrom(Out_pBuffer, static_cast<int>(std::min(In_nLength, MaxDatagram)), In_nFlags,
                             reinterpret_cast<sockaddr*>(&sender), &length);
    // On a result of 0 or -1 the previously stored sender stays in place. Otherwise the last error
    // is saved around setAddress, so that storing the address does not alter what the caller reads
    // afterwards.
    if (received != 0 && received != -1 && !m_LastReadAddress.isNull())
    {
        const uint32_t saved = LastError::get();
        m_LastReadAddress->setAddress(reinterpret_cast<const sockaddr*>(&sender),
                                      static_cast<size_t>(length));
        LastError::set(saved);
    }
    return received;
}

unsigned long UDPConnection::sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags,
                                    SocketAddress* In_pAddress)
{
    // A null address, or one that fails verify, returns Failed before the socket is touched.
    if (!In_pAddress || !In_pAddress->verify())
        return Failed;
    return sendTo(In_pData, In_nLength, In_nFlags, In_pAddress->getAddress(),
                  static_cast<int>(In_pAddress->getAddressLen()));
}

unsigned long UDPConnection::sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags,
                                    const char* In_pAddress, uint16_t In_nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port goes out in network byte order: 8080, which is 0x1F90, is stored as the bytes 1F 90
    // on any host.
    address.sin_port = htons(In_nPort);
    // Only a dotted IPv4 text: a host name or a typo must not turn into a broadcast.
    if (!In_pAddress || inet_pton(AF_INET, In_pAddress, &address.sin_addr) != 1)
    {
        // A rejected text is not a socket error, so logging it must leave the last error as it
        // was.
        const uint32_t saved = LastError::get();
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "sendTo(..): '%s' is no IPv4 address, nothing sent", In_pAddress ? In_pAddress : "");
        LastError::set(saved);
        return Failed;
    }
    return sendTo(In_pData, In_nLength, In_nFlags, reinterpret_cast<const sockaddr*>(&address),
                  static_cast<int>(sizeof address));
}

unsigned long UDPConnection::sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags,
                                    const sockaddr* In_pAddress, int In_nAddressLength)
{
    const int sent = getSocket().SendTo(static_cast<const char*>(In_pData), static_cast<int>(In_nLength),
                                        In_nFlags, In_pAddress, In_nAddressLength);
    // A negative result is mapped to Failed rather than cast, which would turn it into a huge
    // count. Zero stays a normal result.
    return sent < 0 ? Failed : static_cast<unsigned long>(sent);
}

} // namespace Zor
