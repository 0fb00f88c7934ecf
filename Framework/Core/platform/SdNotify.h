#pragma once

#include <QByteArray>
#include <QString>

namespace Zor::Vyr
{

// The service manager's readiness protocol: newline-separated assignments ("READY=1",
// "STOPPING=1", "STATUS=...") sent as one datagram to the socket named by NOTIFY_SOCKET.
class SdNotify
{
public:
    // True when NOTIFY_SOCKET names a socket we can address (a path or an abstract name).
    static bool available();
    // Why NOTIFY_SOCKET cannot be used ("NOTIFY_SOCKET is not set", ...); empty when it can.
    static QString problem();
    // Sends the state as one datagram; false when there is no socket or the send fails.
    static bool notify(const QByteArray& In_State);
};

} // namespace Zor::Vyr
