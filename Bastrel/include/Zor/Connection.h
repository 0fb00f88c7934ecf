#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/ConnectionHelper.h>
#include <Zor/MessageToByteStream.h>
#include <Zor/String.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

class SyncObject;

// The abstract connection: a byte stream prepared from a connection helper (its endpoint), with
// the last system error it recorded.
class Connection : public ByteStream
{
public:
    // Type "Connection" (base "ByteStream").
    static TypeClass s_TypeClass;

    // Type "Connection" (or the derived connection's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // The helper's text; empty without a helper.
    String getInfo() override;
    // The helper the connection was prepared with.
    ConnectionHelper* getHelper() const override;
    // True; nothing is passed on.
    bool clear() override { return true; }
    // Takes the endpoint from the helper and makes the connection ready to connect.
    bool prepare(ConnectionHelper* In_pHelper) override = 0;
    // Connects to the prepared endpoint.
    bool connect() override = 0;
    // True while the connection holds its transport.
    bool isValid() const override = 0;
    // Closes the transport.
    bool close() override = 0;

    // The connection type (2 UDP, 3 TCP, 4 serial).
    virtual int getConnectionType() const = 0;
    // Takes over the transport of another connection of the same type.
    virtual bool attachFrom(Connection* In_pOther) = 0;

    // The last system error the connection recorded; 0 when none.
    uint32_t getLastError() const { return m_nLastError.load(std::memory_order_relaxed); }

    // Polls until the protocol finds a complete message on this connection, the time-out (ms)
    // passes, the connection ends or the owner closes; answers the protocol's last result (a
    // stream error closes the connection) with the message id in Out_nLength.
    MessageToByteStream::PEEKRESULT checkForData(const SyncObject* In_pOwner,
                                                 MessageToByteStream* In_pProtocol, uint32_t In_nTimeout,
                                                 uint32_t& Out_nLength);

protected:
    // No helper, last error 0.
    Connection();
    // Copies the stream part, shares the helper, copies the last error.
    Connection(const Connection& In_Other);
    // Shares the other's helper and copies its last error.
    Connection& operator=(const Connection& In_Other);
    // Releases the helper.
    ~Connection() override;

    // Replaces the helper.
    void setHelper(ConnectionHelper* In_pHelper) { m_Helper = In_pHelper; }
    // The helper field itself.
    ConnectionHelper* helper() const { return m_Helper.ptr(); }
    // Records a system error.
    void setLastError(uint32_t In_nError) { m_nLastError.store(In_nError, std::memory_order_relaxed); }

private:
    // A copy of the connection attached to another stack; null here.
    virtual ByteStream* getAttachedCopy() { return nullptr; }

    AutoPointer<ConnectionHelper> m_Helper;
    std::atomic<uint32_t> m_nLastError{0};
};

} // namespace Zor
