/*
 * Gives a threaded connection delayed messages through a single ServiceItem, which both
 * constructors create and Done drops. SetDelayedMessage and Done access the item under the same
 * lock, so a request that comes after Done finds no item and has no effect.
 */
#include <Zor/ThreadedNetConnectorBase.h>

#include <Zor/LockGuard.h>

namespace Zor
{

ThreadedNetConnectorBase::ThreadedNetConnectorBase(ByteStream* In_pStream, MessageToByteStream* In_pProtocol,
                                                   ByteStream* In_pBuffer, bool In_bForward,
                                                   const RelationParam& In_Relations, const String& In_sName,
                                                   uint32_t In_nUserData, uint32_t In_nStateBits)
    : ThreadedConnectionBase(In_pStream, In_pProtocol, In_pBuffer, In_bForward, In_Relations, In_sName,
                             In_nUserData, In_nStateBits)
{
    makeItem(In_bForward);
}

ThreadedNetConnectorBase::ThreadedNetConnectorBase(bool In_bForward, const RelationParam& In_Relations,
                                                   const String& In_sName, uint32_t In_nUserData,
                                                   uint32_t In_nStateBits)
    : ThreadedConnectionBase(In_bForward, In_Relations, In_sName, In_nUserData, In_nStateBits)
{
    makeItem(In_bForward);
}

ThreadedNetConnectorBase::~ThreadedNetConnectorBase() = default;

void ThreadedNetConnectorBase::makeItem(bool In_bForward)
{
    // With forwarding the processor is the item's first argument, otherwise this connector is; the
    // second is this connector either way.
    SyncObject* owner = In_bForward ? GetProcessor() : this;
    m_pItem = new ServiceItem(owner, this);
}

void ThreadedNetConnectorBase::Done()
{
    AutoPointer<ServiceItem> item;
    {
        // Only the pointer is taken under the lock. ClearService runs after the unlock, so it
        // cannot block on, or re-enter, a lock held here.
        LockGuard guard(GetLock());
        item = m_pItem;
        m_pItem.clear();
    }
    if (!item.isNull())
        item->ClearService();
    item.clear();
    ThreadedConnectionBase::Done();
}

void ThreadedNetConnectorBase::SetDelayedMessage(uint32_t In_nMessageId, uint32_t In_nDelayMs,
                                                 uint32_t In_nValue)
{
    LockGuard guard(GetLock());
    if (!m_pItem.isNull())
        m_pItem->SetService(In_nMessageId, In_nDelayMs, In_nValue, true);
}

void ThreadedNetConnectorBase::SetDelayedMessage(Message* In_pMessage, uint32_t In_nDelayMs)
{
    // Holds the message even when the item is gone. Declared before the guard, it is released
    // after the unlock.
    AutoPointer<Message> hold(In_pMessage);
    LockGuard guard(GetLock());
    if (!m_pItem.isNull())
        m_pItem->SetService(In_pMessage, In_nDelayMs, true);
}

} // namespace Zor
