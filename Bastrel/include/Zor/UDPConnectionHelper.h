#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ConnectionHelper.h>
#include <Zor/SocketAddress.h>

namespace Zor
{

// The local and remote addresses of a UDP connection and whether it may broadcast; connection
// type 2.
class UDPConnectionHelper : public ConnectionHelper
{
public:
    // Type "UDPConnectionHelper" (base "ConnectionHelper").
    static TypeClass s_TypeClass;

    // Broadcast not allowed, two empty addresses.
    UDPConnectionHelper();
    // Copies of the addresses (either may be null) and the broadcast flag, as setAddress.
    UDPConnectionHelper(const SocketAddress* In_pLocal, const SocketAddress* In_pRemote, bool In_bBroadcast);
    // A copy of the other helper's addresses and flag, as setAddress.
    explicit UDPConnectionHelper(const UDPConnectionHelper* In_pOther);
    // Shares both address objects of the other helper and copies the flag.
    UDPConnectionHelper(const UDPConnectionHelper& In_Other);
    // Shares both address objects of the other helper and copies the flag.
    UDPConnectionHelper& operator=(const UDPConnectionHelper& In_Other);

    // Type "UDPConnectionHelper".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Clears both addresses and the broadcast flag; true.
    bool setAddress();
    // Stores the flag and copies the given addresses (a missing one is cleared); with neither,
    // as setAddress(). True when every copy succeeded.
    bool setAddress(const SocketAddress* In_pLocal, const SocketAddress* In_pRemote, bool In_bBroadcast);
    // The same with the other helper's addresses and flag; null clears.
    bool setAddress(const UDPConnectionHelper* In_pOther);
    // Resolves the local address, then the remote one; true when both are resolved.
    bool verify();
    // True when the local address is resolved.
    bool isValid() const;
    // The local address (the helper keeps it).
    SocketAddress* getLocalAddress() const { return m_LocalAddress.ptr(); }
    // The remote address (the helper keeps it).
    SocketAddress* getRemoteAddress() const { return m_RemoteAddress.ptr(); }
    // Allows or forbids broadcast.
    void allowBroadcast(bool In_bAllow) { m_bAllowBroadcast = In_bAllow; }
    // Whether broadcast is allowed.
    bool allowBroadcast() const { return m_bAllowBroadcast; }

    // A UDP helper is copied; a plain socket address becomes the local address with no remote
    // address and broadcast allowed; false for null and other kinds.
    bool fromHelper(ConnectionHelper* In_pOther) override;
    // 2.
    int getConnectionType() const override { return 2; }
    // The remote address as numeric text; empty without one.
    String getInfo() override;

protected:
    // Clears both addresses (also where a copy shares them), then releases them.
    ~UDPConnectionHelper() override;

private:
    bool m_bAllowBroadcast = false;
    AutoPointer<SocketAddress> m_LocalAddress;
    AutoPointer<SocketAddress> m_RemoteAddress;
};

} // namespace Zor
