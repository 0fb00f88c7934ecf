#include <Zor/MessengerPool.h>

#include <Zor/DedicatedMessage.h>
#include <Zor/LockGuard.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/ServiceItem.h>

#include "library/LoadOrder.h"
#include "logging/SyncLog.h"

#include <algorithm>
#include <atomic>

namespace Zor
{

TypeClass MessengerPool::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_MESSENGERPOOL){
    "MessengerPool", &Receiver::s_TypeClass, nullptr, 0};

namespace
{

// The pool's tick.
constexpr uint32_t TickMs = 10000;
// Default idle time of a free messenger.
constexpr uint32_t DefaultIdleMs = 30000;
// Every so many pending tasks the queue is logged.
constexpr size_t QueueLogStep = 50;

// Counts the standard creator's calls in the process (the messengers' name suffix).
std::atomic<uint32_t> g_nStdMessengerCount{0};

using MessengerProcessor = Processor<MessageQueue, Receiver>;

// The processor a task runs for: the wrapped target of a dedicated message or the message's own.
SyncObject* taskProcessor(Message* In_pTask)
{
    return In_pTask ? In_pTask->GetProcessor() : nullptr;
}

void eraseObject(std::list<TimedItem<SyncObject>>& In_List, SyncObject* In_pObject)
{
    In_List.remove_if([In_pObject](const TimedItem<SyncObject>& item)
                      { return item.object.ptr() == In_pObject; });
}

} // namespace

MessengerPool::MessengerPool(const RelationParam& In_Relations, const String& In_sName, bool In_bUseBusy,
                             CreatorFunction In_pCreator, const Object& In_CreatorArgument)
    : Processor(In_Relations, In_sName, 0, 9), m_bUseBusy(In_bUseBusy), m_nMaximum(0xFFFFFFFF), m_nMinimum(0),
      m_nPendingFactor(0), m_nIdleTime(DefaultIdleMs), m_pCreator(In_pCreator),
      m_CreatorArgument(In_CreatorArgument), m_bCreateFailureLogged(false)
{
    if (m_nMaximum < m_nMinimum)
        m_nMaximum = m_nMinimum;
}

MessengerPool::~MessengerPool()
{
    if (!m_pServiceItem.isNull())
        m_pServiceItem->RemoveService();
}

uint32_t MessengerPool::messengerCount() const
{
    return static_cast<uint32_t>(m_UsedList.size() + m_FreeList.size());
}

void MessengerPool::setLimits(uint32_t In_nMaximum, uint32_t In_nMinimum, uint32_t In_nPendingFactor,
                              uint32_t In_nIdleMs)
{
    LockGuard guard(GetLock());
    m_nMaximum = std::max(In_nMaximum, In_nMinimum);
    m_nMinimum = In_nMinimum;
    m_nPendingFactor = In_nPendingFactor;
    m_nIdleTime = In_nIdleMs;
    // A creator that cannot make a messenger now will not make one on the next call either: stop.
    while (messengerCount() < m_nMinimum)
        if (!CreateThread())
            break;
    dispatchPending();
}

void MessengerPool::freezeLimits()
{
    LockGuard guard(GetLock());
    m_nMaximum = messengerCount();
}

bool MessengerPool::CreateThread()
{
    SyncObject* messenger = m_pCreator ? m_pCreator(GetNameAsString(), this, m_CreatorArgument) : nullptr;
    if (!messenger)
    {
        if (!m_bCreateFailureLogged)
        {
            m_bCreateFailureLogged = true;
            SyncLog::global(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS,
                            "%s could not create a messenger Threads used/free [%d/%d]", GetName(),
                            static_cast<int>(m_UsedList.size()), static_cast<int>(m_FreeList.size()));
        }
        return false;
    }
    m_bCreateFailureLogged = false;
    {
        LockGuard guard(messenger->GetLock());
        messenger->SetState(STATE_MESSENGER);
    }
    m_FreeList.push_front(TimedItem<SyncObject>(messenger));
    return true;
}

bool MessengerPool::isBusy(SyncObject* In_pObject) const
{
    if (In_pObject->GetActiveMessenger())
        return true;
    // Counted per pool: an object's pending count also counts what other pools hold for it.
    if (m_QueuedPerObject.empty())
        return false;
    const auto found = m_QueuedPerObject.find(In_pObject);
    return found != m_QueuedPerObject.end() && found->second != 0;
}

void MessengerPool::queueTask(std::list<AutoPointer<Message>>& In_Node, bool In_bFront)
{
    SyncObject* processor = taskProcessor(In_Node.front().ptr());
    m_PendingTasks.splice(In_bFront ? m_PendingTasks.begin() : m_PendingTasks.end(), In_Node);
    ++m_QueuedPerObject[processor];
}

void MessengerPool::unqueueTask(std::list<AutoPointer<Message>>::iterator In_Task)
{
    const auto found = m_QueuedPerObject.find(taskProcessor(In_Task->ptr()));
    if (found != m_QueuedPerObject.end() && found->second != 0)
        --found->second;
    m_PendingTasks.erase(In_Task);
    // Entries of 0 stay until the queue is empty, so a busy queue does not allocate per task.
    if (m_PendingTasks.empty())
        m_QueuedPerObject.clear();
}

bool MessengerPool::AddMessage(SyncObject* In_pSender, Message* In_pMessage)
{
    if (!In_pSender || !In_pMessage)
        return false;
    // The caller may hand over a message nobody holds yet.
    AutoPointer<Message> hold(In_pMessage);
    // The task and the queue entry that may take it are made before the lock is taken, so the
    // time under the pool's lock holds no allocation.
    std::list<AutoPointer<Message>> node(1, AutoPointer<Message>(In_pMessage));
    AutoPointer<Message>& task = node.front();
    if (!In_pMessage->GetProcessor())
        task = new DedicatedMessage(In_pMessage, In_pSender);
    if (task->GetProcessor() != In_pSender)
        throw "Processor mismatch";

    LockGuard guard(GetLock());
    if (IsState(STATE_CLOSING))
        return false;

    // A task for an object that is being served, or that still has older tasks waiting, waits
    // behind them: an object's tasks run one at a time and in order. A task that names its object
    // as processor is queued as it is, so a pool of wait threads can still recognise it.
    if (isBusy(In_pSender))
    {
        In_pSender->AddPendingCount(1);
        queueTask(node, false);
        return true;
    }

    if (m_bUseBusy)
    {
        for (const TimedItem<SyncObject>& item : m_UsedList)
        {
            SyncObject* messenger = item.object.ptr();
            if (messenger->IsState(STATE_CLOSING))
                continue;
            In_pSender->AddPendingCount(1);
            if (messenger->SendToInputStream(task.ptr(), false))
                return true;
            In_pSender->AddPendingCount(-1);
        }
    }

    // Messengers that are closing take no new work: they leave the free list.
    m_FreeList.remove_if([](const TimedItem<SyncObject>& item)
                         { return item.object->IsState(STATE_CLOSING); });

    if (m_FreeList.empty())
    {
        const size_t used = m_UsedList.size();
        if (used < m_nMaximum && m_PendingTasks.size() >= used * m_nPendingFactor)
        {
            SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                            "%s create PendingTasks: %d Threads used/free [%d/%d]", GetName(),
                            static_cast<int>(m_PendingTasks.size()), static_cast<int>(used),
                            static_cast<int>(m_FreeList.size()));
            CreateThread();
        }
        if (m_FreeList.empty())
        {
            const size_t pending = m_PendingTasks.size();
            if (pending > used && pending % QueueLogStep == 0)
                SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                                "%s queuing PendingTasks: %d Threads used/free [%d/%d]", GetName(),
                                static_cast<int>(pending), static_cast<int>(used),
                                static_cast<int>(m_FreeList.size()));
            In_pSender->AddPendingCount(1);
            queueTask(node, false);
            return true;
        }
    }

    m_UsedList.splice(m_UsedList.end(), m_FreeList, m_FreeList.begin());
    SyncObject* messenger = m_UsedList.back().object.ptr();
    In_pSender->AddPendingCount(1);
    if (messenger->SendToInputStream(task.ptr(), false))
        return true;
    // The messenger refused: the task waits at the front of the queue for the next messenger
    // instead of being lost, and the sender is not told of a failure it did not cause.
    messenger->Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS, "Can not handle Message %d as Task",
                   static_cast<int>(task->GetType()));
    queueTask(node, true);
    takeBackRefusing(messenger);
    return true;
}

void MessengerPool::takeBackRefusing(SyncObject* In_pMessenger)
{
    AutoPointer<SyncObject> messenger(In_pMessenger);
    eraseObject(m_UsedList, In_pMessenger);
    eraseObject(m_FreeList, In_pMessenger);
    if (!In_pMessenger->IsState(STATE_CLOSING))
        m_FreeList.push_back(TimedItem<SyncObject>(In_pMessenger));
}

bool MessengerPool::offerPending(SyncObject* In_pMessenger)
{
    for (auto it = m_PendingTasks.begin(); it != m_PendingTasks.end(); ++it)
    {
        SyncObject* processor = taskProcessor(it->ptr());
        if (processor && processor->GetActiveMessenger())
            continue;
        // Held: taking it out of the queue must not end it before the messenger has it.
        AutoPointer<Message> task(*it);
        if (!In_pMessenger->SendToInputStream(task.ptr(), false))
            return false;
        unqueueTask(it);
        return true;
    }
    return false;
}

void MessengerPool::ReleasedMessenger(SyncObject* In_pMessenger, bool In_bFree)
{
    if (!In_pMessenger)
        return;
    LockGuard guard(GetLock());
    if (offerPending(In_pMessenger))
        return;
    if (In_bFree)
    {
        // Moved, not copied: the messenger goes to the front of the free list, stamped now.
        for (std::list<TimedItem<SyncObject>>* list : {&m_UsedList, &m_FreeList})
        {
            auto found = std::find_if(list->begin(), list->end(),
                                      [In_pMessenger](const TimedItem<SyncObject>& item)
                                      { return item.object.ptr() == In_pMessenger; });
            if (found != list->end())
            {
                found->time = TickCount64();
                m_FreeList.splice(m_FreeList.begin(), *list, found);
                return;
            }
        }
        m_FreeList.push_front(TimedItem<SyncObject>(In_pMessenger));
    }
}

void MessengerPool::dispatchPending()
{
    // Each free messenger is tried once, so a messenger that refuses cannot keep this going.
    size_t tries = m_FreeList.size();
    while (tries-- > 0 && !m_FreeList.empty() && !m_PendingTasks.empty())
    {
        TimedItem<SyncObject> item = m_FreeList.front();
        if (item.object->IsState(STATE_CLOSING))
        {
            m_FreeList.pop_front();
            continue;
        }
        m_FreeList.pop_front();
        m_UsedList.push_back(item);
        if (offerPending(item.object.ptr()))
            continue;
        // Nothing it may run (every waiting object is busy) or it refused: back to the free list.
        eraseObject(m_UsedList, item.object.ptr());
        if (!item.object->IsState(STATE_CLOSING))
            m_FreeList.push_back(item);
        break;
    }
}

void MessengerPool::Init()
{
    Receiver::Init();
    {
        // Read and applied in one step: limits set meanwhile by another thread are kept.
        LockGuard guard(GetLock());
        setLimits(m_nMaximum, m_nMinimum, m_nPendingFactor, m_nIdleTime);
        // The pool delivers its ticks to itself. The item holds the pool, so it is made only
        // when the pool starts (Done drops it): a pool that never starts is not kept alive by it.
        if (m_pServiceItem.isNull() && !IsState(STATE_CLOSING))
            m_pServiceItem = new ServiceItem(this, this);
    }
    if (!m_pServiceItem.isNull())
        m_pServiceItem->SetService(ZOR_SERVICE_TICK, TickMs, 0, true);
}

bool MessengerPool::Process(Message* In_pMessage)
{
    if (In_pMessage && In_pMessage->GetType() == ZOR_SERVICE_TICK)
        return processTick();
    return Receiver::Process(In_pMessage);
}

bool MessengerPool::processTick()
{
    {
        LockGuard guard(GetLock());
        if (messengerCount() > m_nMinimum && !m_FreeList.empty())
        {
            const uint64_t now = TickCount64();
            for (auto it = m_FreeList.begin(); it != m_FreeList.end() && messengerCount() > m_nMinimum;)
            {
                if (messengerCount() > m_nMaximum || it->time + m_nIdleTime < now)
                {
                    AutoPointer<SyncObject> messenger(it->object);
                    SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                                    "%s release %s used/free [%d/%d]", GetName(), messenger->GetName(),
                                    static_cast<int>(m_UsedList.size()), static_cast<int>(m_FreeList.size()));
                    messenger->SyncClose();
                    it = m_FreeList.erase(it);
                }
                else
                    ++it;
            }
        }
        // Tasks that found no messenger when they came wait no longer than one tick.
        dispatchPending();
    }
    if (!m_pServiceItem.isNull() && !IsState(STATE_CLOSING))
        m_pServiceItem->SetService(ZOR_SERVICE_TICK, TickMs, 0, true);
    return true;
}

void MessengerPool::CheckBeforeDelete(SyncObject* In_pChild)
{
    if (In_pChild)
    {
        LockGuard guard(GetLock());
        AutoPointer<SyncObject> child(In_pChild);
        eraseObject(m_UsedList, In_pChild);
        eraseObject(m_FreeList, In_pChild);
    }
    Receiver::CheckBeforeDelete(In_pChild);
}

void MessengerPool::Done()
{
    std::list<AutoPointer<Message>> dropped;
    AutoPointer<ServiceItem> item;
    {
        LockGuard guard(GetLock());
        m_CreatorArgument.clearRef();
        item = m_pServiceItem;
        m_pServiceItem.clear();
        // Tasks no messenger will run any more: their objects must not wait for them.
        for (const AutoPointer<Message>& task : m_PendingTasks)
            if (SyncObject* processor = taskProcessor(task.ptr()))
                processor->AddPendingCount(-1);
        dropped.swap(m_PendingTasks);
        m_QueuedPerObject.clear();
    }
    if (!item.isNull())
        item->RemoveService();
    item.clear();
    dropped.clear();
    Receiver::Done();
}

void MessengerPool::DebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix)
{
    Receiver::DebugLogState(In_nSeverity, In_sPrefix);
    int pending, used, free;
    {
        LockGuard guard(GetLock());
        pending = static_cast<int>(m_PendingTasks.size());
        used = static_cast<int>(m_UsedList.size());
        free = static_cast<int>(m_FreeList.size());
    }
    SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "%s  PendingTasks: %d", In_sPrefix.c_str(),
                    pending);
    SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "%s  m_UsedList  : %d", In_sPrefix.c_str(),
                    used);
    SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "%s  m_FreeList  : %d", In_sPrefix.c_str(),
                    free);
}

SyncObject* MessengerPool::StdMessengerCreate(const String& In_sName, MessengerPool* In_pPool, const Object&)
{
    const uint32_t number = ++g_nStdMessengerCount;
    MessengerProcessor* messenger =
        new MessengerProcessor(RelationParam(In_pPool, In_pPool, nullptr, nullptr),
                               String::getFormatted("%s-%u", In_sName.c_str(), number), 0, 9);
    if (!messenger->Begin())
    {
        // The tree's reference is the only one: this ends the object.
        messenger->release();
        return nullptr;
    }
    return messenger;
}

uint32_t MessengerPool::GetMaximum()
{
    LockGuard guard(GetLock());
    return m_nMaximum;
}

uint32_t MessengerPool::GetMinimum()
{
    LockGuard guard(GetLock());
    return m_nMinimum;
}

uint32_t MessengerPool::GetPendingFactor()
{
    LockGuard guard(GetLock());
    return m_nPendingFactor;
}

uint32_t MessengerPool::GetIdleTime()
{
    LockGuard guard(GetLock());
    return m_nIdleTime;
}

uint32_t MessengerPool::GetPendingTaskCount()
{
    LockGuard guard(GetLock());
    return static_cast<uint32_t>(m_PendingTasks.size());
}

uint32_t MessengerPool::GetUsedCount()
{
    LockGuard guard(GetLock());
    return static_cast<uint32_t>(m_UsedList.size());
}

uint32_t MessengerPool::GetFreeCount()
{
    LockGuard guard(GetLock());
    return static_cast<uint32_t>(m_FreeList.size());
}

} // namespace Zor
