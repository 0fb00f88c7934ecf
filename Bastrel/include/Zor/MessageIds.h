#pragma once

#include <cstdint>

namespace Zor
{

// Message ids of the library; ids from 0x8000 up are free for application messages.
enum MessageId : uint32_t
{
    // An object has run Init; creator = the object.
    ZOR_SYNC_INIT = 0x1001,
    // An object has run Done; creator = the object; its processor unregisters and releases it.
    ZOR_SYNC_DONE = 0x1002,
    // The creator's Done is to be run by the processing thread.
    ZOR_SYNC_CLOSE_COMPLETION = 0x1003,
    // A DedicatedMessage wrapping another message.
    ZOR_DEDICATED_MESSAGE = 0x1004,
    // Default id of a timer service item.
    ZOR_SERVICE_ITEM = 0x1100,
    // The 10-second check of a messenger pool; the watchdog's send timer.
    ZOR_SERVICE_TICK = 0x1101,
    // The watchdog's answer timeout.
    ZOR_WATCHDOG_WAIT = 0x1102,
    // A NotifyMessage.
    ZOR_NOTIFY_MESSAGE = 0x1120,
    // A listener started (extra data 0) or failed to start (extra data = error code).
    ZOR_SERVER_LISTENING = 0x2001,
    // A listener stopped; extra data = reason.
    ZOR_SERVER_STOPPED = 0x2002,
    // A listener hands a checked connection over (a NewConnectionMessage).
    ZOR_NEW_CONNECTION = 0x2003,
    // A connection succeeded.
    ZOR_CONNECTION_ESTABLISHED = 0x2010,
    // A connection attempt failed; extra data = error code.
    ZOR_CONNECTION_FAILED = 0x2011,
    // A connection ended; extra data = reason.
    ZOR_CONNECTION_SHUTDOWN = 0x2012,
    // An I/O task.
    ZOR_IO_TASK = 0x2013,
    // The first id free for application messages.
    ZOR_FIRST_USER_MESSAGE = 0x8000
};

} // namespace Zor
