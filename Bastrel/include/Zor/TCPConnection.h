#pragma once

#include <Zor/SocketConnection.h>

namespace Zor
{

// A connection over a TCP stream socket: prepared from a SocketAddress (resolved by its allowed
// families), then connected; connection type 3.
class TCPConnection : public SocketConnection
{
public:
    // Type "TCPConnection" (base "SocketConnection").
    static TypeClass s_TypeClass;

    // Not prepared.
    TCPConnection() = default;
    // Takes over the other's socket, shares its helper.
    TCPConnection(TCPConnection&& In_Other) = default;
    // Takes over the other's socket, shares its helper.
    TCPConnection& operator=(TCPConnection&& In_Other) = default;
    ~TCPConnection() override = default;

    // Type "TCPConnection".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Copies the address from the helper, resolves it and creates a stream socket of its family.
    bool prepare(ConnectionHelper* In_pHelper) override;
    // Connects to the resolved address; true also while a non-blocking connect is under way.
    bool connect() override;
    // 3.
    int getConnectionType() const override { return 3; }
};

} // namespace Zor
