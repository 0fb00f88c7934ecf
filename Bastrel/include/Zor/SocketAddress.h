#pragma once

#include <Zor/ConnectionHelper.h>
#include <Zor/String.h>

#include <cstddef>
#include <cstdint>

struct addrinfo;
struct sockaddr;

namespace Zor
{

class Socket;

// A host name or numeric address with a port, resolved on demand to exactly one IPv4 or IPv6
// address under the allowed address families. Marker files in the working directory switch
// the resolver: "resolve.debug" logs every resolution, "resolve.disable" turns reverse lookups
// off, "resolve.warntime" holds the milliseconds above which a slow lookup is reported.
class SocketAddress : public ConnectionHelper
{
public:
    // Which address families name resolution may choose.
    enum AllowedTypes : uint32_t
    {
        AllowBoth = 0,
        AllowIPv4 = 1,
        AllowIPv6 = 2,
        AllowIPv6Only = 3
    };

    // Type "SocketAddress" (base "ConnectionHelper").
    static TypeClass s_TypeClass;
    // The families taken by every constructor without an allowed-types argument (IPv4 at load).
    static AllowedTypes s_AllowedTypes;
    // The IPv4 loopback address "127.0.0.1".
    static const String s_IPv4LocalAddress;
    // The IPv6 loopback address "::1".
    static const String s_IPv6LocalAddress;

    // An empty address under s_AllowedTypes.
    SocketAddress();
    // The host text (with an optional ":port") and port, resolved as by setIPAddress.
    SocketAddress(const String& In_sHost, uint16_t In_nPort, AllowedTypes In_nAllowedTypes = s_AllowedTypes);
    // An IPv4 address in network byte order and a port.
    SocketAddress(uint32_t In_nIPv4, uint16_t In_nPort);
    // The peer address of a connected socket, as setAddress(const Socket*).
    explicit SocketAddress(const Socket* In_pSocket);
    // A copy of the other address (host, port, families, selected address, resolved name).
    explicit SocketAddress(const SocketAddress* In_pOther);
    // A copy of the other address (host, port, families, selected address, resolved name).
    SocketAddress(const SocketAddress& In_Other);
    // Becomes a copy of the other address.
    SocketAddress& operator=(const SocketAddress& In_Other);
    // Frees the resolved list or the own entry.
    ~SocketAddress() override;

    // Type "SocketAddress".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Stores host (a trailing ":port" or "]:port" overrides the port), port and families, then
    // resolves; false when the port text is no port number or nothing acceptable resolves.
    bool setIPAddress(const String& In_sHost, uint16_t In_nPort,
                      AllowedTypes In_nAllowedTypes = s_AllowedTypes);
    // Uses the IPv4 address (network byte order) and port as they are; true.
    bool setIPAddress(uint32_t In_nIPv4, uint16_t In_nPort);
    // Takes a copy of an IPv4 or IPv6 socket address; host text and port stay; false for other families.
    bool setAddress(const sockaddr* In_pAddress, size_t In_Len);
    // Copies host, port and families, and the other's selected address when it has one.
    bool setAddress(const SocketAddress* In_pOther);
    // Forgets the selection and takes the peer address of the socket, host text (numeric) and
    // port included; false (with a warning) for no socket or when the peer name cannot be read.
    bool setAddress(const Socket* In_pSocket);
    // Forgets the selection and takes the socket's own address, host text (numeric) and port
    // included; false (with a warning) when it cannot be read.
    bool setLocalAddress(const Socket* In_pSocket);
    // Forgets the selected address and the resolved name; true.
    bool setAddress();

    // Resolves the host text when no address is selected; true when one is.
    bool verify() const;
    // True when an address is selected (no resolution is started).
    bool isValid() const { return m_pSelected != nullptr; }
    // The selected address as numeric text; false when unresolved.
    bool getIPString(String& Out_sText) const;
    // The host name of the selected address by reverse lookup (cached); false when unresolved,
    // disabled or failed.
    bool getResolvedName(String& Out_sName) const;
    // The host text as set.
    String getName() const { return m_sHost; }
    // The host text as set; true.
    bool getName(String& Out_sName) const
    {
        Out_sName = m_sHost;
        return true;
    }
    // The port.
    uint16_t getPort() const { return m_nPort; }
    // The port; true when it is not 0.
    bool getPort(uint16_t& Out_nPort) const
    {
        Out_nPort = m_nPort;
        return m_nPort != 0;
    }
    // The port; true when it is not 0.
    bool getPort(uint32_t& Out_nPort) const
    {
        Out_nPort = m_nPort;
        return m_nPort != 0;
    }
    // The selected socket address; null when unresolved.
    const sockaddr* getAddress() const;
    // Length of the selected socket address; 0 when unresolved.
    size_t getAddressLen() const;
    // The selected entry (family, socket address, length); null when unresolved.
    const addrinfo* getAddressInfo() const { return m_pSelected; }
    // The families this address may resolve to.
    AllowedTypes getAllowedTypes() const { return m_nAllowedTypes; }

    // Takes over another socket address; false for null or another kind of helper.
    bool fromHelper(ConnectionHelper* In_pOther) override;
    // 35.
    int getConnectionType() const override { return 35; }
    // The numeric address text; empty when unresolved.
    String getInfo() override;

    // The loopback address of the preferred family: IPv4's for s_AllowedTypes 0 and 1, else IPv6's.
    static String getPrefferedLocalAddress();
    // The IPv4 address of a dotted text in network byte order; 0xFFFFFFFF when it is none.
    static uint32_t getIPv4AddressFromString(const String& In_sText);

private:
    // Selects an own copy of the socket address.
    bool selectCopy(const sockaddr* In_pAddress, size_t In_Len);
    // Sets host text and port from the selected IPv4 or IPv6 address.
    void takeHostAndPort();

    AllowedTypes m_nAllowedTypes;
    String m_sHost;
    uint16_t m_nPort = 0;
    mutable addrinfo* m_pResolved = nullptr;
    mutable addrinfo* m_pSelected = nullptr;
    mutable String m_sResolvedName;
};

} // namespace Zor
