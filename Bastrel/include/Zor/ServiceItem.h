#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/Message.h>
#include <Zor/MessageStream.h>

#include <cstdint>
#include <mutex>

namespace Zor
{

class DateTime;
class Duration;
class TimerService;

// One timer: a message that the timer service sends into its owner's input when it falls due;
// processed by the owner, it hands the message it carries to the owner's own processing.
// Allocate items with new and hold them by a counted reference.
class ServiceItem : public Message
{
public:
    // Type "ServiceItem", base "Message".
    static TypeClass s_TypeClass;

    // An item bound to nothing.
    ServiceItem();
    // An item bound to the owner's timer service and input (see Init).
    ServiceItem(SyncObject* In_pOwner, SyncObject* In_pMessageCreator = nullptr);
    // An item bound to the given service (null: the owner's) and stream.
    ServiceItem(TimerService* In_pService, MessageStream* In_pStream, SyncObject* In_pOwner,
                SyncObject* In_pMessageCreator = nullptr);
    // A copy of every field, not registered in the service.
    ServiceItem(const ServiceItem& In_Other);
    // Leaves the service and releases its references.
    ~ServiceItem() override;
    // Copies every field; the copy is not registered in the service.
    ServiceItem& operator=(const ServiceItem& In_Other);

    // Type "ServiceItem".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Hands the carried message to the owner's processing (unless the delivery is to be dropped).
    ProcessResult ProcessDirect(SyncObject* In_pObject) override;

    // Binds to the owner's timer service, its next input stream (none when the owner has a
    // messenger) and the owner as processor.
    void Init(SyncObject* In_pOwner, SyncObject* In_pMessageCreator = nullptr);
    // Binds to the given service (null: the owner's), stream and owner.
    void Init(TimerService* In_pService, MessageStream* In_pStream, SyncObject* In_pOwner,
              SyncObject* In_pMessageCreator = nullptr);
    // Moves the item to that service.
    void AddServiceTo(TimerService* In_pService);
    // Sets the carried message.
    void SetMessage(Message* In_pMessage);
    // Sets the creator of carried messages.
    void SetMessageCreator(SyncObject* In_pCreator);
    // The carried message.
    Message* GetMessage() const;

    // A new message (id, creator, processor = owner, extra = value), due after the delay.
    void SetService(uint32_t In_nId, const Duration& In_Delay, uint32_t In_nValue, bool In_bFromNow = true);
    // A new message (id, creator, processor = owner, extra = value), due after the delay.
    void SetService(uint32_t In_nId, uint32_t In_nDelayMs, uint32_t In_nValue, bool In_bFromNow = true);
    // The given message, due after the delay.
    void SetService(Message* In_pMessage, const Duration& In_Delay, bool In_bFromNow = true);
    // The given message, due after the delay.
    void SetService(Message* In_pMessage, uint32_t In_nDelayMs, bool In_bFromNow = true);
    // The present message, due after the delay (fromNow false: after the last due time).
    void SetService(uint64_t In_nDelayMs, bool In_bFromNow);
    // The present message, due after the delay.
    void SetService(const Duration& In_Delay, bool In_bFromNow = true);
    // The present message, due after the delay.
    void SetService(uint32_t In_nDelayMs, bool In_bFromNow);
    // The present message, due at a date and time.
    void SetService(const DateTime& In_At);
    // A new message (id, creator, processor = owner, extra = value), due at a date and time.
    void SetService(const DateTime& In_At, uint32_t In_nId, uint32_t In_nValue);
    // Unschedules the item.
    void StopService();
    // Unschedules the item and drops its message.
    void ClearService();
    // Unschedules the item, drops its message and leaves the service.
    void RemoveService();

    // True for a date timer.
    bool isDateTime() const;
    // True when a clock change hit the item.
    bool needsAdjusting() const;
    // The due time at which the item last fired (0 when set to a date).
    uint64_t GetLastDueTime() const;
    // The due time, 0 when not scheduled.
    uint64_t GetDueTime() const;
    // The service the item is registered in.
    TimerService* GetService() const;

private:
    friend class TimerService;

    void schedule(uint64_t In_nValue, bool In_bFromNow, bool In_bDate);
    void copyFields(const ServiceItem& In_Other);
    // The service, read under the item's field lock (another thread may remove the item).
    AutoPointer<TimerService> serviceSnapshot() const;
    // The carried message, read under the item's field lock.
    AutoPointer<Message> messageSnapshot() const;

    AutoPointer<TimerService> m_pService;
    AutoPointer<MessageStream> m_pStream;
    AutoPointer<Message> m_pMessage;
    AutoPointer<SyncObject> m_pMessageCreator;
    bool m_bDateTime;
    bool m_bNeedsAdjusting;
    uint64_t m_nLastDueTime;
    uint64_t m_nDueTime;
    int m_nPending;
    int m_nToDrop;
    int m_nGeneration;
    // Guards m_pService and m_pMessage themselves: the service's lock cannot, as a thread must
    // read m_pService to know which lock that is. Taken after the service's lock, never before,
    // and never held while an object is released.
    mutable std::mutex m_FieldsLock;
};

} // namespace Zor
