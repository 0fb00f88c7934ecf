/*
 * Watches a connection by exchanging ping and answer messages, timed by the connector's delayed
 * messages. When the send timer fires, Process sends a ping and starts the wait timer; a ping or
 * answer from the peer starts the send timer again, and a wait that runs out closes the input
 * stream. activateConnection has to supply the connector first, because without one nothing is
 * sent, timed or logged.
 */
#include <Zor/WatchDogHandler.h>

#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/ThreadedNetConnectorBase.h>
#include <Zor/Ticker.h>

namespace Zor
{

int WatchDogHandler::s_WDogSend = 1000;
int WatchDogHandler::s_WDogWait = 500;

namespace
{

// Precise ticks (100 ns) per millisecond.
constexpr uint64_t TicksPerMs = 10000;

uint32_t delayOf(int In_nMs)
{
    // Negative settings become 0 instead of wrapping: -1 cast directly would be a delay of
    // 4294967295 ms, about 49 days.
    return In_nMs > 0 ? static_cast<uint32_t>(In_nMs) : 0u;
}

} // namespace

WatchDogHandler::WatchDogHandler(uint32_t In_nPingId, uint32_t In_nAnswerId, int In_nSendIntervalMs,
                                 int In_nWaitTimeoutMs)
    : m_pOwner(nullptr), m_nPingId(In_nPingId), m_nAnswerId(In_nAnswerId),
      m_nSendInterval(In_nSendIntervalMs), m_nWaitTimeout(In_nWaitTimeoutMs), m_nLastPingTime(0),
      m_nLastTrafficTime(0), m_nTrafficCount(0), m_nCountAtLastPing(0), m_nLastAnswerTime(0)
{
}

WatchDogHandler::~WatchDogHandler() = default;

uint64_t WatchDogHandler::now() const
{
    // The division drops partial milliseconds: 25009999 ticks give 2500.
    return TickCount64Precise() / TicksPerMs;
}

void WatchDogHandler::delayMessage(uint32_t In_nId, uint32_t In_nMs)
{
    // Does not test the connector; both setTimer overloads do so before they call here.
    m_pConnector->SetDelayedMessage(In_nId, In_nMs, 0);
}

void WatchDogHandler::delayMessage(const AutoPointer<Message>& In_pMessage, uint32_t In_nMs)
{
    m_pConnector->SetDelayedMessage(In_pMessage.ptr(), In_nMs);
}

void WatchDogHandler::activateConnection(SyncObject* In_pOwner, ThreadedNetConnectorBase* In_pConnector)
{
    m_pOwner = In_pOwner;
    m_pConnector = In_pConnector;
    // Zero means that the peer has not pinged yet. Until it does, Process sends no unrequested
    // answers for user traffic.
    m_nLastAnswerTime = 0;
    if (In_pConnector)
        setWDogSend();
}

void WatchDogHandler::deactivateConnection()
{
    // Has to precede the clear, since Log prints nothing without a connector.
    Log("Connection closed", now());
    m_pConnector.clear();
}

// Returns true for watchdog messages, which are finished here. User messages are counted but
// return false, so the caller still handles them.
bool WatchDogHandler::Process(Message* In_pMessage)
{
    if (!In_pMessage)
        return false;
    const uint64_t time = now();
    const uint32_t id = In_pMessage->GetType();
    if (id == ZOR_SERVICE_TICK)
    {
        // The line was quiet for the send interval: ask the peer whether it is still there.
        m_nLastPingTime = time;
        // Kept so that Log can show how many user messages arrived since this ping.
        m_nCountAtLastPing = m_nTrafficCount;
        send(m_nPingId);
        setWDogWait();
        return true;
    }
    if (id == ZOR_WATCHDOG_WAIT)
    {
        Log("Connection timed out", time);
        if (!m_pConnector.isNull())
            m_pConnector->CloseInputStream();
        return true;
    }
    if (id == m_nPingId)
    {
        // Besides timing the answer, the nonzero value enables the answers sent for user traffic
        // further down.
        m_nLastAnswerTime = time;
        send(m_nAnswerId);
        setWDogSend();
        return true;
    }
    if (id == m_nAnswerId)
    {
        setWDogSend();
        return true;
    }
    if (id < ZOR_FIRST_USER_MESSAGE)
        return false;
    ++m_nTrafficCount;
    m_nLastTrafficTime = time;
    if (m_pConnector.isNull() || m_nLastAnswerTime == 0)
        return false;
    // With a timeout of 500 the limit is 100 ms: after an answer at 1000, a message at 1100 sends
    // nothing and one at 1101 sends the next answer. The division is integral, so timeouts below 5
    // give a limit of 0.
    if (time - m_nLastAnswerTime <= static_cast<uint64_t>(delayOf(m_nWaitTimeout / 5)))
        return false;
    // Traffic flows: tell the peer so it need not ping, at most once per fifth of the timeout.
    m_nLastAnswerTime = time;
    send(m_nAnswerId);
    setWDogSend();
    return false;
}

void WatchDogHandler::send(uint32_t In_nId)
{
    sendMessage(AutoPointer<Message>(new Message(In_nId, m_pOwner, nullptr)));
}

bool WatchDogHandler::sendMessage(const AutoPointer<Message>& In_pMessage)
{
    if (m_pConnector.isNull() || In_pMessage.isNull())
        return false;
    return m_pConnector->SyncSendToInputStream(In_pMessage.ptr(), true);
}

void WatchDogHandler::setTimer(const AutoPointer<Message>& In_pMessage, int In_nMs)
{
    if (m_pConnector.isNull() || In_pMessage.isNull())
        return;
    delayMessage(In_pMessage, delayOf(In_nMs));
}

void WatchDogHandler::setTimer(uint32_t In_nId, int In_nMs)
{
    if (m_pConnector.isNull())
        return;
    delayMessage(In_nId, delayOf(In_nMs));
}

void WatchDogHandler::setWDogSend()
{
    setTimer(static_cast<uint32_t>(ZOR_SERVICE_TICK), m_nSendInterval);
}

void WatchDogHandler::setWDogWait()
{
    setTimer(static_cast<uint32_t>(ZOR_WATCHDOG_WAIT), m_nWaitTimeout);
}

void WatchDogHandler::Log(const char* In_pText, unsigned long long In_nNow)
{
    if (m_pConnector.isNull())
        return;
    // The first three numbers are ages in milliseconds. A time that was never set is still 0, so
    // its age prints as the whole current tick value.
    m_pConnector->Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                      "%s, %lld (last: %lld, other: %lld count: %lld, total: %lld)", In_pText,
                      static_cast<long long>(In_nNow - m_nLastPingTime),
                      static_cast<long long>(In_nNow - m_nLastTrafficTime),
                      static_cast<long long>(In_nNow - m_nLastAnswerTime),
                      static_cast<long long>(m_nTrafficCount - m_nCountAtLastPing),
                      static_cast<long long>(m_nTrafficCount));
}

} // namespace Zor
