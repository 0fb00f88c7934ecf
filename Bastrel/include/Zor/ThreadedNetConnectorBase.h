#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ServiceItem.h>
#include <Zor/ThreadedConnectionBase.h>

#include <cstdint>

namespace Zor
{

// A threaded connection with one timer item for delayed messages to its owner (the object
// itself, or with forwarding its processor); the watchdog runs its timers through it.
class ThreadedNetConnectorBase : public ThreadedConnectionBase
{
public:
    // As ThreadedConnectionBase, then the timer item.
    ThreadedNetConnectorBase(ByteStream* In_pStream, MessageToByteStream* In_pProtocol,
                             ByteStream* In_pBuffer, bool In_bForward, const RelationParam& In_Relations,
                             const String& In_sName, uint32_t In_nUserData = 0, uint32_t In_nStateBits = 12);
    // As ThreadedConnectionBase, then the timer item.
    ThreadedNetConnectorBase(bool In_bForward, const RelationParam& In_Relations, const String& In_sName,
                             uint32_t In_nUserData = 0, uint32_t In_nStateBits = 12);

    // Drops the timer item, then finishes the object.
    void Done() override;
    // A message with the id and value delivered after the delay; replaces a pending one.
    void SetDelayedMessage(uint32_t In_nMessageId, uint32_t In_nDelayMs, uint32_t In_nValue);
    // The message delivered after the delay; replaces a pending one.
    void SetDelayedMessage(Message* In_pMessage, uint32_t In_nDelayMs);

protected:
    // Releases the timer item.
    ~ThreadedNetConnectorBase() override;

private:
    void makeItem(bool In_bForward);

    AutoPointer<ServiceItem> m_pItem;
};

} // namespace Zor
