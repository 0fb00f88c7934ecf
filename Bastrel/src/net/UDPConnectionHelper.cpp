/*
 * Holds the settings of a UDP connection: local address, remote address and the broadcast flag.
 * The setAddress overloads copy values into the helper's own address objects, and fromHelper picks
 * one of them by the runtime type of its argument. Copy construction and copy assignment share the
 * address objects instead, so a later address change through one helper shows in the other, while
 * the broadcast flag stays separate.
 */
#include <Zor/UDPConnectionHelper.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass UDPConnectionHelper::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_UDPCONNECTIONHELPER){
    "UDPConnectionHelper", &ConnectionHelper::s_TypeClass, nullptr, 0};

UDPConnectionHelper::UDPConnectionHelper()
{
    setAddress();
}

UDPConnectionHelper::UDPConnectionHelper(const SocketAddress* In_pLocal, const SocketAddress* In_pRemote,
                                         bool In_bBroadcast)
{
    setAddress();
    setAddress(In_pLocal, In_pRemote, In_bBroadcast);
}

// Unlike the copy constructor below, this copies the address values, so both helpers stay
// independent. Null gives cleared addresses and no broadcast.
UDPConnectionHelper::UDPConnectionHelper(const UDPConnectionHelper* In_pOther)
{
    setAddress();
    setAddress(In_pOther);
}

UDPConnectionHelper::UDPConnectionHelper(const UDPConnectionHelper& In_Other)
    : ConnectionHelper(), m_bAllowBroadcast(In_Other.m_bAllowBroadcast),
      m_LocalAddress(In_Other.m_LocalAddress), m_RemoteAddress(In_Other.m_RemoteAddress)
{
}

UDPConnectionHelper& UDPConnectionHelper::operator=(const UDPConnectionHelper& In_Other)
{
    m_bAllowBroadcast = In_Other.m_bAllowBroadcast;
    m_LocalAddress = In_Other.m_LocalAddress;
    m_RemoteAddress = In_Other.m_RemoteAddress;
    return *this;
}

// The address objects are released, not cleared: a copy of this helper may still share them.
UDPConnectionHelper::~UDPConnectionHelper() = default;

bool UDPConnectionHelper::setAddress()
{
    m_bAllowBroadcast = false;
    // An existing object is cleared in place, so a helper that shares it sees the cleared address
    // as well.
    if (m_LocalAddress.isNull())
        m_LocalAddress = new SocketAddress();
    else
        m_LocalAddress->setAddress();
    if (m_RemoteAddress.isNull())
        m_RemoteAddress = new SocketAddress();
    else
        m_RemoteAddress->setAddress();
    return true;
}

bool UDPConnectionHelper::setAddress(const SocketAddress* In_pLocal, const SocketAddress* In_pRemote,
                                     bool In_bBroadcast)
{
    // With both addresses missing this is a plain reset, and In_bBroadcast is ignored: the flag
    // ends up false.
    if (!In_pLocal && !In_pRemote)
        return setAddress();
    if (m_LocalAddress.isNull() || m_RemoteAddress.isNull())
        setAddress();
    // Set only after the reset above, which would turn the flag back to false.
    m_bAllowBroadcast = In_bBroadcast;
    // Copies first: an argument may be one of this helper's own address objects. Each address
    // is replaced as a whole, so no selection of an earlier address outlives a new host text;
    // a missing one clears its address.
    AutoPointer<SocketAddress> local(In_pLocal ? new SocketAddress(*In_pLocal) : new SocketAddress());
    AutoPointer<SocketAddress> remote(In_pRemote ? new SocketAddress(*In_pRemote) : new SocketAddress());
    *m_LocalAddress = *local;
    *m_RemoteAddress = *remote;
    return true;
}

bool UDPConnectionHelper::setAddress(const UDPConnectionHelper* In_pOther)
{
    if (!In_pOther)
        return setAddress();
    if (In_pOther == this)
        return true;
    const SocketAddress* local = In_pOther->m_LocalAddress.ptr();
    const SocketAddress* remote = In_pOther->m_RemoteAddress.ptr();
    return setAddress(local, remote, In_pOther->m_bAllowBroadcast);
}

bool UDPConnectionHelper::verify()
{
    if (m_LocalAddress.isNull() || !m_LocalAddress->verify())
        return false;
    // Both addresses must pass here, whereas isValid looks at the local one alone.
    // UDPConnection::connect checks them separately because a broadcast socket may lack a remote.
    return !m_RemoteAddress.isNull() && m_RemoteAddress->verify();
}

bool UDPConnectionHelper::isValid() const
{
    return !m_LocalAddress.isNull() && m_LocalAddress->isValid();
}

bool UDPConnectionHelper::fromHelper(ConnectionHelper* In_pOther)
{
    if (!In_pOther)
        return false;
    if (In_pOther == this)
        return true;
    AutoPointer<ConnectionHelper> keep(In_pOther);
    if (In_pOther->getType().isInstanceOf(s_TypeClass))
        return setAddress(static_cast<const UDPConnectionHelper*>(In_pOther));
    // A bare SocketAddress becomes the local address, with a cleared remote and broadcast on. That
    // combination lets UDPConnection::connect go ahead without a valid remote.
    if (In_pOther->getType().isInstanceOf(SocketAddress::s_TypeClass))
        return setAddress(static_cast<const SocketAddress*>(In_pOther), nullptr, true);
    return false;
}

String UDPConnectionHelper::getInfo()
{
    return m_RemoteAddress.isNull() ? String() : m_RemoteAddress->getInfo();
}

} // namespace Zor
