#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/LogTypes.h>
#include <Zor/MessageQueue.h>
#include <Zor/Object.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/Ticker.h>

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

namespace Zor
{

class Message;
class ServiceItem;

// An object together with the tick count (milliseconds) when it was listed or last renewed.
// Items compare by object only, never by time.
template <class T>
struct TimedItem
{
    // Milliseconds of the 64-bit tick count when the item was made or renewed.
    uint64_t time;
    // The object.
    AutoPointer<T> object;

    // Time 0, no object.
    TimedItem() : time(0) {}
    // The object, stamped now.
    TimedItem(T* In_pObject) : time(TickCount64()), object(In_pObject) {}
    // Copies time and object.
    TimedItem(const TimedItem& In_Other) = default;
    // Copies time and object.
    TimedItem& operator=(const TimedItem& In_Other) = default;

    // Same object.
    bool operator==(const TimedItem& In_Other) const { return object.ptr() == In_Other.object.ptr(); }
    // Orders by object pointer.
    bool operator<(const TimedItem& In_Other) const
    {
        return std::less<T*>()(object.ptr(), In_Other.object.ptr());
    }
};

// Runs the work of many synchronised objects on a bounded, self-adjusting set of worker threads
// (messengers). At most one messenger serves a given object at a time; further tasks for a busy
// object wait in the pending list and are handed out in order. The pool is a receiver itself:
// its thread handles its 10-second tick and the end announcements of its messengers (its children).
class MessengerPool : public Processor<MessageQueue, Receiver>
{
public:
    // Makes one messenger for a pool: (pool name, pool, creator argument) -> messenger or null.
    using CreatorFunction = SyncObject* (*)(const String& In_sName, MessengerPool* In_pPool,
                                            const Object& In_Argument);

    // Type "MessengerPool", base "Receiver".
    static TypeClass s_TypeClass;

    // A pool without limits (no maximum, minimum 0, pending factor 0, idle time 30000 ms) whose
    // messengers In_pCreator makes; with In_bUseBusy a task is first offered to the messengers in
    // use. It starts working once begun (its own thread), with its timer item for the tick.
    MessengerPool(const RelationParam& In_Relations, const String& In_sName, bool In_bUseBusy,
                  CreatorFunction In_pCreator, const Object& In_CreatorArgument);

    // Type "MessengerPool".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Stores the limits (a maximum below the minimum is raised to it) and makes messengers until
    // there are at least the minimum; stops at the first messenger the creator cannot make.
    void setLimits(uint32_t In_nMaximum, uint32_t In_nMinimum, uint32_t In_nPendingFactor,
                   uint32_t In_nIdleMs);
    // The maximum becomes the present number of messengers (used + free).
    void freezeLimits();

    // Takes a task of In_pSender: hands it to a messenger or queues it; false while closing.
    // Throws "Processor mismatch" when the message's processor is not the sender.
    bool AddMessage(SyncObject* In_pSender, Message* In_pMessage) override;
    // A messenger finished a task: it gets the next task it may run, or goes back to the free list.
    void ReleasedMessenger(SyncObject* In_pMessenger, bool In_bFree) override;
    // The pool's start: announces itself, makes its minimum, starts its tick.
    void Init() override;
    // Drops the creator argument and the timer item, then finishes the receiver.
    void Done() override;
    // The tick (0x1101) releases idle messengers; everything else goes to the receiver.
    bool Process(Message* In_pMessage) override;
    // An ended messenger leaves the pool's lists, then the tree's reference is released.
    void CheckBeforeDelete(SyncObject* In_pChild) override;
    // The object's entry, then the sizes of the three lists.
    void DebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix) override;

    // The standard creator: a message-queue messenger "<name>-<n>" (n counts this function's
    // calls in the process from 1), begun on its own thread; null when it cannot start.
    static SyncObject* StdMessengerCreate(const String& In_sName, MessengerPool* In_pPool,
                                          const Object& In_Argument);

    // The most messengers (0xFFFFFFFF: no limit).
    uint32_t GetMaximum();
    // The fewest messengers.
    uint32_t GetMinimum();
    // A new messenger is made only while pending tasks >= used messengers x this factor.
    uint32_t GetPendingFactor();
    // Milliseconds a free messenger may stay idle.
    uint32_t GetIdleTime();
    // Number of tasks waiting for a messenger.
    uint32_t GetPendingTaskCount();
    // Number of messengers serving an object now.
    uint32_t GetUsedCount();
    // Number of idle messengers.
    uint32_t GetFreeCount();

protected:
    // Releases lists, timer item and creator argument.
    ~MessengerPool() override;

    // Makes one messenger and puts it at the front of the free list; false when the creator
    // answered null.
    bool CreateThread();

private:
    bool processTick();
    void dispatchPending();
    bool offerPending(SyncObject* In_pMessenger);
    void takeBackRefusing(SyncObject* In_pMessenger);
    bool isBusy(SyncObject* In_pObject) const;
    void queueTask(std::list<AutoPointer<Message>>& In_Node, bool In_bFront);
    void unqueueTask(std::list<AutoPointer<Message>>::iterator In_Task);
    uint32_t messengerCount() const;

    bool m_bUseBusy;
    std::list<AutoPointer<Message>> m_PendingTasks;
    // Tasks of each object in m_PendingTasks, so a newer task never overtakes an older one.
    std::unordered_map<SyncObject*, uint32_t> m_QueuedPerObject;
    std::list<TimedItem<SyncObject>> m_UsedList;
    std::list<TimedItem<SyncObject>> m_FreeList;
    uint32_t m_nMaximum;
    uint32_t m_nMinimum;
    uint32_t m_nPendingFactor;
    uint32_t m_nIdleTime;
    AutoPointer<ServiceItem> m_pServiceItem;
    CreatorFunction m_pCreator;
    Object m_CreatorArgument;
    // Logged once per run of failures, so a creator that keeps failing does not flood the log.
    bool m_bCreateFailureLogged;
};

} // namespace Zor
