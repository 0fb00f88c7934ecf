#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ConnectionHelper.h>
#include <Zor/RefObject.h>

namespace Zor
{

class Connection;

// The abstract listener: waits for incoming connections at the endpoint of its helper and hands
// each one to a connection.
class ConnectionListener : public RefObject
{
public:
    // Type "ConnectionListener" (base "RefObject").
    static TypeClass s_TypeClass;

    // Type "ConnectionListener" (or the derived listener's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // The connection type of the connections it hands out.
    virtual int getConnectionType() const = 0;
    // True while it listens.
    virtual bool isValid() const = 0;
    // Takes the endpoint from the helper and starts listening.
    virtual bool prepare(ConnectionHelper* In_pHelper) = 0;
    // Waits for one incoming connection and keeps it pending.
    virtual bool waitForConnection() = 0;
    // Hands the pending connection to the connection.
    virtual bool useConnection(Connection* In_pConnection) = 0;
    // Takes a connection's transport back as the pending one.
    virtual bool reUseConnection(Connection* In_pConnection) = 0;
    // Stops listening and drops the pending connection.
    virtual bool close() = 0;
    // Drops the pending connection; false when there is none.
    virtual bool unUsedConnection() = 0;
    // A new, unconnected connection of the listener's kind, owned by the caller.
    virtual Connection* getNewConnection() = 0;

    // The helper (the endpoint listened on).
    ConnectionHelper* getHelper() const { return m_Helper.ptr(); }
    // prepare with the listener's own helper.
    bool prepare() { return prepare(m_Helper.ptr()); }

protected:
    // No helper.
    ConnectionListener() = default;
    // Shares the other's helper.
    ConnectionListener(const ConnectionListener& In_Other) : RefObject(In_Other), m_Helper(In_Other.m_Helper)
    {
    }
    // Shares the other's helper.
    ConnectionListener& operator=(const ConnectionListener& In_Other)
    {
        m_Helper = In_Other.m_Helper;
        return *this;
    }
    // Releases the helper.
    ~ConnectionListener() override = default;

    // Replaces the helper.
    void setHelper(ConnectionHelper* In_pHelper) { m_Helper = In_pHelper; }

private:
    AutoPointer<ConnectionHelper> m_Helper;
};

} // namespace Zor
