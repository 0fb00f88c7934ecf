#pragma once

#include <Zor/AutoPointer.h>

#include <cstdint>

namespace Zor
{

class Message;
class SyncObject;
class ThreadedNetConnectorBase;

// Keeps a message connection to a peer alive and notices a dead peer. The object that talks over
// the connection (the owner) offers every message it receives to Process first. After a quiet
// send interval the handler pings the peer and closes the connection's stream when no answer comes
// within the wait timeout; it answers the peer's pings and, while application traffic flows,
// answers on its own at most once per fifth of the timeout. Both timers run on the connector,
// which delivers them back as messages 0x1101 (send) and 0x1102 (wait). No lock: it runs on the
// owner's processing thread.
class WatchDogHandler
{
public:
    // The library's send interval (1000 ms at load); the handler uses its constructor's values.
    static int s_WDogSend;
    // The library's wait timeout (500 ms at load).
    static int s_WDogWait;

    // An inactive handler (no connector) with its message ids and times.
    WatchDogHandler(uint32_t In_nPingId, uint32_t In_nAnswerId, int In_nSendIntervalMs,
                    int In_nWaitTimeoutMs);
    // Releases the connector.
    virtual ~WatchDogHandler();

    // Stores owner and connector (counted), clears the last answer time and, with a connector,
    // starts the send timer.
    void activateConnection(SyncObject* In_pOwner, ThreadedNetConnectorBase* In_pConnector);
    // Logs "Connection closed" with the figures and lets the connector go.
    void deactivateConnection();
    // True for the handler's own messages (timers, ping, answer): the owner does nothing more
    // with them; false for every other message.
    bool Process(Message* In_pMessage);

    // True while a connector is set.
    bool isActive() const { return !m_pConnector.isNull(); }

    WatchDogHandler(const WatchDogHandler&) = delete;
    WatchDogHandler& operator=(const WatchDogHandler&) = delete;

protected:
    // The handler's clock in milliseconds: the precise tick count (100 ns units) / 10000.
    virtual uint64_t now() const;
    // Asks the connector for one message with the id after In_nMs (replacing a pending one).
    virtual void delayMessage(uint32_t In_nId, uint32_t In_nMs);
    // Asks the connector for the message after In_nMs (replacing a pending one).
    virtual void delayMessage(const AutoPointer<Message>& In_pMessage, uint32_t In_nMs);
    // The connector, null while inactive.
    ThreadedNetConnectorBase* connector() const { return m_pConnector.ptr(); }

private:
    void Log(const char* In_pText, unsigned long long In_nNow);
    bool sendMessage(const AutoPointer<Message>& In_pMessage);
    void setTimer(const AutoPointer<Message>& In_pMessage, int In_nMs);
    void setTimer(uint32_t In_nId, int In_nMs);
    void setWDogSend();
    void setWDogWait();
    void send(uint32_t In_nId);

    SyncObject* m_pOwner;
    AutoPointer<ThreadedNetConnectorBase> m_pConnector;
    uint32_t m_nPingId;
    uint32_t m_nAnswerId;
    int32_t m_nSendInterval;
    int32_t m_nWaitTimeout;
    uint64_t m_nLastPingTime;
    uint64_t m_nLastTrafficTime;
    uint64_t m_nTrafficCount;
    uint64_t m_nCountAtLastPing;
    uint64_t m_nLastAnswerTime;
};

} // namespace Zor
