#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/SocketAddress.h>
#include <Zor/SocketConnection.h>

#include <cstdint>

namespace Zor
{

class UDPConnectionHelper;

// A datagram connection: an IPv4 datagram socket bound to a local address and, when a remote
// address is given, connected to it, with optional broadcast; connection type 2. Reads remember
// the sender of the last datagram.
class UDPConnection : public SocketConnection
{
public:
    // Type "UDPConnection" (base "SocketConnection").
    static TypeClass s_TypeClass;

    // No socket; a new empty UDPConnectionHelper as helper.
    UDPConnection();
    // The connection part and socket of the other, sharing its last read address.
    UDPConnection& operator=(UDPConnection&& In_Other);
    ~UDPConnection() override;

    // Type "UDPConnection".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Takes the addresses from a UDPConnectionHelper or a SocketAddress (the local address, with
    // broadcast) and creates an IPv4 datagram socket.
    bool prepare(ConnectionHelper* In_pHelper) override;
    // Binds to the local address, connects to the remote one when it is resolved, sets broadcast.
    bool connect() override;
    // 2.
    int getConnectionType() const override { return 2; }

    // The sender of the last datagram received (empty before the first).
    const SocketAddress* getLastReadAddress() const { return m_LastReadAddress.ptr(); }
    // One datagram to the resolved address; 0xFFFFFFFF (nothing logged) when it is null or
    // cannot be resolved.
    unsigned long sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags,
                         SocketAddress* In_pAddress);
    // One datagram to a dotted IPv4 address and port; 0xFFFFFFFF and nothing sent when the text
    // is no dotted IPv4 address.
    unsigned long sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags, const char* In_pAddress,
                         uint16_t In_nPort);
    // One datagram to a raw address.
    unsigned long sendTo(const void* In_pData, uint32_t In_nLength, int In_nFlags,
                         const sockaddr* In_pAddress, int In_nAddressLength);

protected:
    // Receives one datagram and remembers its sender.
    long private_recv(char* Out_pBuffer, unsigned long In_nLength, int In_nFlags) override;

private:
    // The helper as the UDP helper it is.
    UDPConnectionHelper* udpHelper() const;

    AutoPointer<SocketAddress> m_LastReadAddress;
};

} // namespace Zor
