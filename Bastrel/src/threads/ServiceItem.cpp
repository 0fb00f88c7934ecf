/*
 * Ties a message to a timer service that delivers it to an owner after a delay or at a date. The
 * item registers through AddServiceTo, SetMessage stores what to deliver, schedule passes the time
 * on, and ProcessDirect runs the message when a delivery arrives. The service's lock covers
 * scheduling and delivery, while m_FieldsLock covers only the service and message pointers. Where
 * both are needed the service's lock comes first, so methods take a counted snapshot of the
 * service before locking it.
 */
#include <Zor/ServiceItem.h>

#include <Zor/DateTime.h>
#include <Zor/Duration.h>
#include <Zor/LockGuard.h>
#include <Zor/MessageIds.h>
#include <Zor/SyncObject.h>
#include <Zor/TimerService.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass ServiceItem::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_THREAD_TYPES){"ServiceItem", &Message::s_TypeClass,
                                                                         nullptr, 0};

ServiceItem::ServiceItem()
    : Message(ZOR_SERVICE_ITEM, nullptr, nullptr), m_bDateTime(false), m_bNeedsAdjusting(false),
      m_nLastDueTime(0), m_nDueTime(0), m_nPending(0), m_nToDrop(0), m_nGeneration(0)
{
}

// Delegates first, so the flags, times and counters are set before Init registers the item.
ServiceItem::ServiceItem(SyncObject* In_pOwner, SyncObject* In_pMessageCreator) : ServiceItem()
{
    Init(In_pOwner, In_pMessageCreator);
}

ServiceItem::ServiceItem(TimerService* In_pService, MessageStream* In_pStream, SyncObject* In_pOwner,
                         SyncObject* In_pMessageCreator)
    : ServiceItem()
{
    Init(In_pService, In_pStream, In_pOwner, In_pMessageCreator);
}

ServiceItem::ServiceItem(const ServiceItem& In_Other) : Message(In_Other)
{
    copyFields(In_Other);
}

ServiceItem& ServiceItem::operator=(const ServiceItem& In_Other)
{
    // Without this test a self-assignment would clear the very service and message it is to copy.
    if (this != &In_Other)
    {
        // The copy is not registered: leave the present service first.
        RemoveService();
        assign(&In_Other);
        copyFields(In_Other);
    }
    return *this;
}

// Takes over the service and message pointers but does not register the copy. Due time and
// delivery counters start at 0, since the other item's values tell of its own deliveries under
// way.
void ServiceItem::copyFields(const ServiceItem& In_Other)
{
    AutoPointer<TimerService> service = In_Other.serviceSnapshot();
    AutoPointer<Message> message = In_Other.messageSnapshot();
    // These keep the replaced objects alive until m_FieldsLock is free, so a last release cannot
    // run a destructor under it.
    AutoPointer<TimerService> oldService;
    AutoPointer<Message> oldMessage;
    {
        std::lock_guard<std::mutex> fields(m_FieldsLock);
        oldService = m_pService;
        oldMessage = m_pMessage;
        m_pService = service;
        m_pMessage = message;
    }
    m_pStream = In_Other.m_pStream;
    m_pMessageCreator = In_Other.m_pMessageCreator;
    m_bDateTime = In_Other.m_bDateTime;
    m_bNeedsAdjusting = In_Other.m_bNeedsAdjusting;
    m_nLastDueTime = In_Other.m_nLastDueTime;
    m_nDueTime = 0;
    m_nPending = 0;
    m_nToDrop = 0;
    m_nGeneration = In_Other.m_nGeneration;
}

ServiceItem::~ServiceItem()
{
    RemoveService();
}

void ServiceItem::Init(SyncObject* In_pOwner, SyncObject* In_pMessageCreator)
{
    TimerService* service = In_pOwner ? In_pOwner->GetTimer() : nullptr;
    // An owner served by a messenger gets its items through SendToInputStream.
    MessageStream* stream =
        (In_pOwner && !In_pOwner->GetMessenger()) ? In_pOwner->GetNextInputStream() : nullptr;
    Init(service, stream, In_pOwner, In_pMessageCreator);
}

void ServiceItem::Init(TimerService* In_pService, MessageStream* In_pStream, SyncObject* In_pOwner,
                       SyncObject* In_pMessageCreator)
{
    // A null service falls back to the owner's timer; if that is null too, the item ends up
    // unregistered and is bound without a lock.
    if (!In_pService && In_pOwner)
        In_pService = In_pOwner->GetTimer();
    if (serviceSnapshot().ptr() != In_pService)
        AddServiceTo(In_pService);
    AutoPointer<TimerService> service = serviceSnapshot();
    auto bind = [&]
    {
        m_pStream = In_pStream;
        SetProcessor(In_pOwner);
        if (In_pMessageCreator)
        {
            const AutoPointer<Message> message = messageSnapshot();
            // Only a creator that is still the item's previous one is replaced, so this must run
            // before m_pMessageCreator changes. A creator set by someone else stays.
            if (!message.isNull() && message->GetCreator() == m_pMessageCreator.ptr())
                message->SetCreator(In_pMessageCreator);
            m_pMessageCreator = In_pMessageCreator;
        }
    };
    if (service.isNull())
        bind();
    else
    {
        LockGuard guard(service->GetLock());
        bind();
    }
}

void ServiceItem::AddServiceTo(TimerService* In_pService)
{
    // The old service stays referenced here, so no release below is the last one.
    const AutoPointer<TimerService> old = serviceSnapshot();
    if (old.ptr() == In_pService)
        return;
    // Leaves the old service before m_pService changes, so the item is not registered with two at
    // once.
    if (!old.isNull())
        old->RemoveServiceFor(this);
    {
        std::lock_guard<std::mutex> fields(m_FieldsLock);
        m_pService = In_pService;
    }
    SetCreator(In_pService);
    if (In_pService)
        In_pService->AddServiceFor(this);
}

void ServiceItem::SetMessage(Message* In_pMessage)
{
    // Released on return, after the explicit Unlock, so the old message does not end under either
    // lock taken here.
    AutoPointer<Message> previous;
    AutoPointer<TimerService> service = serviceSnapshot();
    if (!service.isNull())
        service->GetLock().Lock();
    {
        std::lock_guard<std::mutex> fields(m_FieldsLock);
        previous = m_pMessage;
        m_pMessage = In_pMessage;
    }
    if (In_pMessage)
    {
        SyncObject* creator = In_pMessage->GetCreator();
        // A message that has no creator, or has the item's creator or the service as its creator,
        // gets the item's creator; any other creator is kept.
        if (!creator || creator == m_pMessageCreator.ptr() ||
            creator == static_cast<SyncObject*>(service.ptr()))
            In_pMessage->SetCreator(m_pMessageCreator.ptr());
    }
    if (!service.isNull())
        service->GetLock().Unlock();
}

void ServiceItem::SetMessageCreator(SyncObject* In_pCreator)
{
    m_pMessageCreator = In_pCreator;
}

void ServiceItem::schedule(uint64_t In_nValue, bool In_bFromNow, bool In_bDate)
{
    AutoPointer<TimerService> service = serviceSnapshot();
    // Without a service nothing is scheduled and no error is reported; a message stored just
    // before stays in place.
    if (service.isNull())
        return;
    LockGuard guard(service->GetLock());
    m_bDateTime = In_bDate;
    if (In_bDate)
    {
        m_bNeedsAdjusting = false;
        m_nLastDueTime = 0;
    }
    else
        m_bNeedsAdjusting = false;
    service->SetServiceFor(this, In_nValue, In_bFromNow);
}

void ServiceItem::SetService(uint32_t In_nId, const Duration& In_Delay, uint32_t In_nValue, bool In_bFromNow)
{
    // The message is stored before the time is set, so even a delay of 0 delivers the new one and
    // not its predecessor.
    SetMessage(new Message(In_nId, m_pMessageCreator.ptr(), GetProcessor(), In_nValue));
    schedule(In_Delay.millisecondsFromZero(), In_bFromNow, false);
}

void ServiceItem::SetService(uint32_t In_nId, uint32_t In_nDelayMs, uint32_t In_nValue, bool In_bFromNow)
{
    SetMessage(new Message(In_nId, m_pMessageCreator.ptr(), GetProcessor(), In_nValue));
    schedule(In_nDelayMs, In_bFromNow, false);
}

void ServiceItem::SetService(Message* In_pMessage, const Duration& In_Delay, bool In_bFromNow)
{
    SetMessage(In_pMessage);
    schedule(In_Delay.millisecondsFromZero(), In_bFromNow, false);
}

void ServiceItem::SetService(Message* In_pMessage, uint32_t In_nDelayMs, bool In_bFromNow)
{
    SetMessage(In_pMessage);
    schedule(In_nDelayMs, In_bFromNow, false);
}

// Keeps the stored message, so an item stopped by StopService can be started again with a time
// alone.
void ServiceItem::SetService(uint64_t In_nDelayMs, bool In_bFromNow)
{
    schedule(In_nDelayMs, In_bFromNow, false);
}

void ServiceItem::SetService(const Duration& In_Delay, bool In_bFromNow)
{
    schedule(In_Delay.millisecondsFromZero(), In_bFromNow, false);
}

void ServiceItem::SetService(uint32_t In_nDelayMs, bool In_bFromNow)
{
    schedule(In_nDelayMs, In_bFromNow, false);
}

void ServiceItem::SetService(const DateTime& In_At)
{
    // A date is the due time itself: last due time 0 plus the date.
    schedule(In_At.millisecondsFromZero(), false, true);
}

void ServiceItem::SetService(const DateTime& In_At, uint32_t In_nId, uint32_t In_nValue)
{
    SetMessage(new Message(In_nId, m_pMessageCreator.ptr(), GetProcessor(), In_nValue));
    schedule(In_At.millisecondsFromZero(), false, true);
}

// The mildest of three ways to end a service: the message and the registration stay. ClearService
// also drops the message, and RemoveService leaves the timer service as well.
void ServiceItem::StopService()
{
    AutoPointer<TimerService> service = serviceSnapshot();
    if (!service.isNull())
        service->ClearServiceFor(this);
}

void ServiceItem::ClearService()
{
    StopService();
    SetMessage(nullptr);
}

void ServiceItem::RemoveService()
{
    AutoPointer<TimerService> service = serviceSnapshot();
    // What the fields held is released here, after the locks.
    AutoPointer<Message> message;
    AutoPointer<TimerService> gone;
    // A repeated call finds no service and only drops the message, so the destructor may follow an
    // explicit RemoveService.
    if (service.isNull())
    {
        std::lock_guard<std::mutex> fields(m_FieldsLock);
        message = m_pMessage;
        m_pMessage.clear();
        return;
    }
    service->ClearServiceFor(this);
    service->RemoveServiceFor(this);
    LockGuard guard(service->GetLock());
    std::lock_guard<std::mutex> fields(m_FieldsLock);
    message = m_pMessage;
    m_pMessage.clear();
    gone = m_pService;
    m_pService.clear();
}

// The pointer carries no reference and the lock ends on return; inside the class messageSnapshot
// is used where the message must outlive a change.
Message* ServiceItem::GetMessage() const
{
    std::lock_guard<std::mutex> fields(m_FieldsLock);
    return m_pMessage.ptr();
}

TimerService* ServiceItem::GetService() const
{
    std::lock_guard<std::mutex> fields(m_FieldsLock);
    return m_pService.ptr();
}

AutoPointer<TimerService> ServiceItem::serviceSnapshot() const
{
    std::lock_guard<std::mutex> fields(m_FieldsLock);
    return m_pService;
}

AutoPointer<Message> ServiceItem::messageSnapshot() const
{
    std::lock_guard<std::mutex> fields(m_FieldsLock);
    return m_pMessage;
}

bool ServiceItem::isDateTime() const
{
    return m_bDateTime;
}

bool ServiceItem::needsAdjusting() const
{
    return m_bNeedsAdjusting;
}

uint64_t ServiceItem::GetLastDueTime() const
{
    AutoPointer<TimerService> service = serviceSnapshot();
    if (service.isNull())
        return m_nLastDueTime;
    LockGuard guard(service->GetLock());
    return m_nLastDueTime;
}

uint64_t ServiceItem::GetDueTime() const
{
    AutoPointer<TimerService> service = serviceSnapshot();
    if (service.isNull())
        return m_nDueTime;
    LockGuard guard(service->GetLock());
    return m_nDueTime;
}

// Runs the stored message for one delivery. The answer is PR_HANDLED in every case: when the
// delivery is dropped, when there is no message, and whatever the target's Process returns.
Message::ProcessResult ServiceItem::ProcessDirect(SyncObject* In_pObject)
{
    AutoPointer<Message> message;
    AutoPointer<TimerService> service = serviceSnapshot();
    if (!service.isNull())
    {
        LockGuard guard(service->GetLock());
        --m_nPending;
        // A delivery that was on its way when the item was set again.
        if (m_nToDrop > 0)
        {
            // With m_nToDrop at 2, the next two deliveries end here and the third runs the
            // message.
            --m_nToDrop;
            return PR_HANDLED;
        }
        message = messageSnapshot();
    }
    else
        message = messageSnapshot();
    if (message.isNull() || !In_pObject)
        return PR_HANDLED;
    SyncObject* target = message->GetProcessor() ? message->GetProcessor() : In_pObject;
    // Called with the service's lock released, so a long Process does not hold up the timer
    // service.
    target->Process(message.ptr());
    return PR_HANDLED;
}

} // namespace Zor
