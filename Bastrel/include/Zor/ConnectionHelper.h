#pragma once

#include <Zor/RefObject.h>
#include <Zor/String.h>

namespace Zor
{

// The description of an endpoint (a socket address, a file name, a serial port) from which a
// connection is prepared.
class ConnectionHelper : public RefObject
{
public:
    // Type "ConnectionHelper" (base "RefObject").
    static TypeClass s_TypeClass;

    // Type "ConnectionHelper".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Takes over another helper's endpoint; false when it is of another kind.
    virtual bool fromHelper(ConnectionHelper* In_pOther) = 0;
    // The connection type of the endpoint (35 a socket address, 48 a file).
    virtual int getConnectionType() const = 0;
    // A short text naming the endpoint.
    virtual String getInfo() = 0;

protected:
    // A helper no holder has taken yet.
    ConnectionHelper() = default;
    // Destroyed by its last counted holder.
    ~ConnectionHelper() override = default;
};

} // namespace Zor
