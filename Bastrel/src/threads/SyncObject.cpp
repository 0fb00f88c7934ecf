/*
 * Keeps a tree of objects that work by messages: each one registers with its owner, or in a main
 * list without one, and its messages go to its processor, through a messenger or the nearest input
 * stream up the owner chain. Begin leads to ZOR_SYNC_INIT. Close spreads down the tree; an object
 * with neither children nor pending work sends ZOR_SYNC_CLOSE_COMPLETION, whose processing runs
 * Done, and Done sends ZOR_SYNC_DONE so that the processor unregisters and releases it. An
 * object's lock guards its child list, m_RelationsLock its messengers and logger, and states are
 * atomic bits.
 */
#include <Zor/SyncObject.h>

#include <Zor/DedicatedMessage.h>
#include <Zor/LockGuard.h>
#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessageStream.h>

#include "PlatformClock.h"
#include "library/LoadOrder.h"
#include "logging/SyncLog.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Zor
{

TypeClass SyncObject::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_SYNC_OBJECT){"SyncObject", &RefObject::s_TypeClass,
                                                                       nullptr, 0};
// Plain pointers without a count. An entry stays valid because the destructor unregisters under
// sm_MainListSemaphore before the object is gone, so read the list only under that lock.
std::list<SyncObject*> SyncObject::sm_MainList ZOR_LOAD_ORDER(ZOR_LOAD_SYNC_OBJECT);
RecursiveLock SyncObject::sm_MainListSemaphore ZOR_LOAD_ORDER(ZOR_LOAD_SYNC_OBJECT);

namespace
{

using Platform::PlatformClock;

// How long Done waits for its children, and a processor for a finishing object's last step.
constexpr uint32_t ChildrenWaitMs = 30000;
constexpr uint32_t FinishWaitMs = 10000;

// Picks the lock that guards the list the object will be entered in: the owner's child list, or
// the main list when there is no owner.
LockBase& relationLock(SyncObject* In_pOwner)
{
    return In_pOwner ? In_pOwner->GetLock() : static_cast<LockBase&>(SyncObject::sm_MainListSemaphore);
}

// Entries about the main list are written only once the thread no longer holds the main-list
// lock: a thread that holds the logging lock (the log file starting its threads) may be waiting
// for the main-list lock, so logging under it could deadlock.
thread_local std::vector<std::pair<const char*, int>> t_PendingMainListEntries;

// The format pointer itself is queued, not its text, so pass only strings that outlive the queue,
// such as literals.
void logMainList(const char* In_pFormat, int In_nCount)
{
    if (SyncObject::sm_MainListSemaphore.isHeldByCurrentThread())
    {
        t_PendingMainListEntries.emplace_back(In_pFormat, In_nCount);
        return;
    }
    SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, In_pFormat, In_nCount);
}

// Does nothing while this thread still holds the main-list lock at an outer level; with nested
// RelationParams, the one that gives up the last level writes the entries.
void flushMainListEntries()
{
    if (t_PendingMainListEntries.empty() || SyncObject::sm_MainListSemaphore.isHeldByCurrentThread())
        return;
    std::vector<std::pair<const char*, int>> entries;
    // Emptied before writing, so an entry queued while these are being logged cannot change the
    // vector under the loop.
    entries.swap(t_PendingMainListEntries);
    for (const auto& entry : entries)
        SyncLog::global(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, entry.first, entry.second);
}

const char* const GlobalAddedText = "Global SyncObject added: count = %d";
const char* const GlobalRemovedText = "Global SyncObject removed: count = %d";

// Walks from the stream's own type up through its bases and compares class names, so a type
// derived from "Connection" counts as well.
bool isConnectionStream(const MessageStream* In_pStream)
{
    for (const TypeClass* type = &In_pStream->getType(); type; type = type->getBase())
        if (strcmp(type->getClassName(), "Connection") == 0)
            return true;
    return false;
}

} // namespace

// ---- RelationParam ----

RelationParam::RelationParam(SyncObject* In_pOwner, SyncObject* In_pProcessor, SyncObject* In_pMessenger,
                             SyncObject* In_pIOPool)
    : owner(In_pOwner), processor(In_pProcessor ? In_pProcessor : In_pOwner), messenger(In_pMessenger),
      ioPool(In_pIOPool)
{
    // The lock is held from here to the destructor. A RelationParam written as a temporary in a
    // new expression lives until that expression ends, so derived constructors also run before
    // another thread can walk the list their object was just entered in.
    relationLock(owner).Lock();
}

RelationParam::RelationParam(const RelationParam& In_Other)
    : owner(In_Other.owner), processor(In_Other.processor), messenger(In_Other.messenger),
      ioPool(In_Other.ioPool)
{
    // Each copy takes a lock level of its own, which its own destructor gives back.
    relationLock(owner).Lock();
}

RelationParam& RelationParam::operator=(const RelationParam& In_Other)
{
    // Assigning to itself would give up the lock for a moment and let another thread in.
    if (this == &In_Other)
        return *this;
    // The lock is worked out from the owner field, so the old one must be released before the
    // field changes; afterwards the wrong lock would be unlocked.
    relationLock(owner).Unlock();
    owner = In_Other.owner;
    processor = In_Other.processor;
    messenger = In_Other.messenger;
    ioPool = In_Other.ioPool;
    relationLock(owner).Lock();
    return *this;
}

RelationParam::~RelationParam()
{
    // Unlocked before the flush, which does nothing as long as this thread holds the main-list
    // lock.
    relationLock(owner).Unlock();
    if (!owner)
        flushMainListEntries();
}

// ---- construction ----

SyncObject::SyncObject(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData,
                       uint32_t In_nStateBits)
    : m_nBitCount(std::max<uint32_t>(In_nStateBits, 6)),
      m_pStateBits(new std::atomic<uint8_t>[(std::max<uint32_t>(In_nStateBits, 6) - 1) / 8 + 1]()),
      m_sName(In_sName), m_nUserData(In_nUserData), m_pOwner(In_Relations.owner),
      m_pProcessor(In_Relations.processor), m_pMessenger(In_Relations.messenger), m_nPending(0),
      m_bRegistered(false), m_bLogging(true)
{
    // The byte array has at least 6 bits, rounded up to whole bytes: 6 gives (6 - 1) / 8 + 1 = 1
    // byte, 9 gives 2. It starts zeroed, so idle is the one state set here.
    SetState(STATE_IDLE);
    // The tree's reference, given back by CheckBeforeDelete of the object that processes the
    // object's ZOR_SYNC_DONE.
    use();
    // Comes after the reference is taken: liveChildren and CleanUp skip objects with a use count
    // of 0, so the object must be counted by the time it is in a list.
    RegisterSyncObject();
}

SyncObject::~SyncObject()
{
    // An object released before its end would otherwise stay in the tree as a dangling pointer.
    UnregisterSyncObject();
}

// May be called again without harm: m_bRegistered is tested and changed under the same lock as the
// list, so an object is entered once.
void SyncObject::RegisterSyncObject()
{
    if (SyncObject* owner = m_pOwner.ptr())
    {
        LockGuard guard(owner->m_Lock);
        if (m_bRegistered)
            return;
        owner->m_Children.push_back(this);
        m_bRegistered = true;
        owner->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "SyncObject added: count = %d",
                   static_cast<int>(owner->m_Children.size()));
        return;
    }
    // Copied under the lock and logged after it. If the caller's RelationParam still holds the
    // lock, logMainList queues the entry instead.
    int count;
    {
        LockGuard guard(sm_MainListSemaphore);
        if (m_bRegistered)
            return;
        sm_MainList.push_back(this);
        m_bRegistered = true;
        count = static_cast<int>(sm_MainList.size());
    }
    logMainList(GlobalAddedText, count);
}

// Called both when ZOR_SYNC_DONE is processed and from the destructor; the later call finds
// m_bRegistered false and returns.
void SyncObject::UnregisterSyncObject()
{
    if (SyncObject* owner = m_pOwner.ptr())
    {
        // Decided under the owner's lock but acted on after it, so the message is sent without
        // this function holding that lock.
        bool complete = false;
        {
            LockGuard guard(owner->m_Lock);
            if (!m_bRegistered)
                return;
            auto found = std::find(owner->m_Children.begin(), owner->m_Children.end(), this);
            if (found != owner->m_Children.end())
                owner->m_Children.erase(found);
            m_bRegistered = false;
            owner->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "SyncObject removed: count = %d",
                       static_cast<int>(owner->m_Children.size()));
            // The last child of a closing owner is gone: the owner's close completes.
            if (owner->IsState(STATE_CLOSING) && !owner->hasPendingObjects() &&
                !owner->IsState(STATE_OWN_LOOP) && owner->IsState(STATE_RUNNING))
            {
                // Clearing running marks the completion as taken. closeCompletionTest tests and
                // clears the same bit under the same lock, so the two cannot both send it for one
                // close.
                owner->ClearState(STATE_RUNNING);
                complete = true;
            }
        }
        if (complete)
            owner->Send(new Message(ZOR_SYNC_CLOSE_COMPLETION, owner, nullptr, 0));
        return;
    }
    int count;
    {
        LockGuard guard(sm_MainListSemaphore);
        if (!m_bRegistered)
            return;
        sm_MainList.remove(this);
        m_bRegistered = false;
        count = static_cast<int>(sm_MainList.size());
    }
    logMainList(GlobalRemovedText, count);
}

// ---- life cycle ----

bool SyncObject::Begin()
{
    // Only an idle object is started; for others the call changes nothing and still returns true.
    // An object with STATE_OWN_LOOP is left in the beginning state, and Init is not called from
    // here.
    bool init = false;
    {
        LockGuard guard(m_Lock);
        if (IsState(STATE_IDLE))
        {
            ClearState(STATE_IDLE);
            SetState(STATE_BEGINNING);
            init = !IsState(STATE_OWN_LOOP);
        }
    }
    if (init)
        Init();
    return true;
}

void SyncObject::Init()
{
    {
        LockGuard guard(m_Lock);
        // Running is set before beginning is cleared: those who read the state without the lock
        // (the log file asks whether its writer has ended) never see a starting object in neither.
        SetState(STATE_RUNNING);
        ClearState(STATE_BEGINNING);
    }
    Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "ZOR_SYNC_INIT");
    // Looked up before m_RelationsLock is taken: GetNextMessenger locks that same mutex, which is
    // not recursive, so calling it inside the block below would deadlock.
    AutoPointer<SyncObject> messenger(GetNextMessenger());
    // Takes over the old messenger, so that its reference is given back when the function ends and
    // not under m_RelationsLock.
    AutoPointer<SyncObject> previous;
    {
        std::lock_guard<std::mutex> guard(m_RelationsLock);
        previous = m_pMessenger;
        m_pMessenger = messenger;
    }
    Send(new Message(ZOR_SYNC_INIT, this, m_pProcessor.ptr(), 0));
}

// Meant to be called with the object's lock held, as SyncClose does; the TryLock then just adds a
// recursive level. If another thread has the lock, the call is logged as a warning and waits.
void SyncObject::Close()
{
    if (!m_Lock.TryLock())
    {
        Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS, "SyncObject::Close called without a lock");
        m_Lock.Lock();
        Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "SyncObject::Close got lock");
    }
    // An idle object is not marked as closing, but its children are still asked to close.
    if (!IsState(STATE_IDLE))
        SetState(STATE_CLOSING);
    // A copy is walked because closing a child can unregister it and so change m_Children.
    const std::vector<SyncObject*> children = liveChildren();
    for (SyncObject* child : children)
    {
        // A child that unregistered meanwhile (on this thread) is not visited.
        if (!hasChild(child))
            continue;
        try
        {
            child->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "Close Request in Owner Close");
            child->SyncClose();
        }
        catch (...)
        {
            break;
        }
    }
    // Exceptions are swallowed here and in the loop above, so the unlock at the end is reached.
    try
    {
        closeCompletionTest();
    }
    catch (...)
    {
    }
    m_Lock.Unlock();
}

void SyncObject::SyncClose()
{
    Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "SyncObject::SyncClose called");
    // The try comes first only so that a wait shows in the log; a close that hangs can then be
    // traced to the lock.
    if (!m_Lock.TryLock())
    {
        Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "SyncObject::SyncClose waits for lock");
        m_Lock.Lock();
        Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "SyncObject::SyncClose got lock");
    }
    try
    {
        Close();
    }
    catch (...)
    {
        m_Lock.Unlock();
        throw;
    }
    m_Lock.Unlock();
}

// Sends the completion once nothing is left to wait for. With children left, the last one to
// unregister repeats this test for its owner; with work pending, ReleaseActiveMessenger calls it
// again. An object with STATE_OWN_LOOP is not completed here.
void SyncObject::closeCompletionTest()
{
    bool send = false;
    {
        LockGuard guard(m_Lock);
        if (!hasPendingObjects() && !IsState(STATE_OWN_LOOP) && IsState(STATE_RUNNING))
        {
            ClearState(STATE_RUNNING);
            send = true;
        }
    }
    if (send)
        Send(new Message(ZOR_SYNC_CLOSE_COMPLETION, this, nullptr, 0));
}

// Runs on the thread that processes the close completion, and can hold it for up to ChildrenWaitMs
// while children finish.
void SyncObject::Done()
{
    Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "ZOR_SYNC_DONE check children");
    const uint64_t start = PlatformClock::tickCount64();
    // The lock is held only while counting, not during the sleep, since children need it to
    // unregister.
    for (uint32_t count = SyncChildCount(); count != 0; count = SyncChildCount())
    {
        if (PlatformClock::tickCount64() - start > ChildrenWaitMs)
        {
            Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                "ZOR_SYNC_DONE: %u children still registered after %u ms", count, ChildrenWaitMs);
            break;
        }
        PlatformClock::sleep(10);
    }
    Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "ZOR_SYNC_DONE");
    // If the message could not be delivered, no processor will unregister this object, so it takes
    // itself out of its list.
    if (!Send(new Message(ZOR_SYNC_DONE, this, m_pProcessor.ptr(), 0)))
        UnregisterSyncObject();
    // Swapped into a local so that the reference is given back outside m_RelationsLock, and before
    // idle is set below.
    AutoPointer<SyncObject> messenger;
    {
        std::lock_guard<std::mutex> guard(m_RelationsLock);
        std::swap(messenger, m_pMessenger);
    }
    messenger.clear();
    {
        LockGuard guard(m_Lock);
        ClearState(STATE_RUNNING);
    }
    {
        LockGuard guard(m_Lock);
        // Idle comes last: the processor handling ZOR_SYNC_DONE waits for this bit before it
        // unregisters and releases the object. Any further cleanup in Done belongs before it.
        SetState(STATE_IDLE);
    }
}

// A negative state means waiting for the bit to be cleared: -STATE_RUNNING returns once the object
// no longer runs. Bit 0 can only be waited for as set, since -0 is 0.
bool SyncObject::WaitForState(int In_nState, uint32_t In_nPollMs, uint32_t In_nTimeoutMs)
{
    const int bit = In_nState >= 0 ? In_nState : -In_nState;
    const bool wantSet = In_nState >= 0;
    const uint32_t start = PlatformClock::tickCount();
    for (;;)
    {
        if (IsState(bit) == wantSet)
            return true;
        PlatformClock::sleep(In_nPollMs);
        // 0xFFFFFFFF waits without limit. The time is checked after each sleep, so a wait can
        // overrun by about one poll: a limit of 10000 with a poll of 50 may take some 10050 ms.
        // The state is read once more before giving up.
        if (In_nTimeoutMs != 0xFFFFFFFF && PlatformClock::tickCount() - start > In_nTimeoutMs)
            return IsState(bit) == wantSet;
    }
}

// Waits one step first, whatever the total is, and then up to the total on top. With a step of
// 1000 and a total of 2500 the waits are about 1000, then 1000, 1000 and 500 ms.
bool SyncObject::WaitForExit(uint32_t In_nStepMs, uint32_t In_nTotalMs, bool* In_pStop)
{
    // The processor may release the tree's reference during the wait; this one keeps the object
    // valid until the last state test.
    AutoPointer<SyncObject> hold(this);
    WaitForState(-STATE_RUNNING, 50, In_nStepMs);
    if (In_nTotalMs != 0)
    {
        // Counted by the clock, so a total that is no multiple of the step still runs out.
        const uint64_t start = PlatformClock::tickCount64();
        for (;;)
        {
            if (!IsState(STATE_RUNNING))
                break;
            // Looked at only between steps, so a stop request can take up to one step to be
            // noticed.
            if (In_pStop && *In_pStop)
            {
                Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "loop was broken");
                return false;
            }
            const uint64_t elapsed = PlatformClock::tickCount64() - start;
            if (elapsed >= In_nTotalMs)
                break;
            // Cannot drop below zero, because elapsed is less than the total once the test above
            // has passed.
            const uint32_t remaining = In_nTotalMs - static_cast<uint32_t>(elapsed);
            SyncDebugLogState(LOG_TRACE, "Closing ");
            Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "waiting for close timeout in %d sec",
                static_cast<int>(remaining / 1000));
            WaitForState(-STATE_RUNNING, 50, std::min(In_nStepMs, remaining));
        }
    }
    // Running is already cleared when the close completion is sent, so true does not mean that
    // Done has finished. It is also true for an object that was never started.
    return !IsState(STATE_RUNNING);
}

bool SyncObject::Exit(uint32_t In_nStepMs, uint32_t In_nTotalMs, bool* In_pStop)
{
    SyncClose();
    return WaitForExit(In_nStepMs, In_nTotalMs, In_pStop);
}

bool SyncObject::CleanUp(uint32_t In_nTimeoutMs)
{
    // Closed outside the main-list lock (closing logs), each held by a counted reference meanwhile.
    std::vector<AutoPointer<SyncObject>> objects;
    {
        // Objects with a use count of 0 are left out: their destructor may be waiting for this
        // lock, and a new reference would not stop it.
        LockGuard guard(sm_MainListSemaphore);
        for (SyncObject* object : sm_MainList)
            if (object->getUseCount() > 0)
                objects.emplace_back(object);
    }
    for (const AutoPointer<SyncObject>& object : objects)
    {
        object->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "Close Request in CleanUp");
        object->SyncClose();
    }
    // Given back before the wait: if one of these is an object's last reference, only its
    // destructor takes it out of the main list, and the loop below would wait in vain.
    objects.clear();
    const uint64_t start = PlatformClock::tickCount64();
    for (;;)
    {
        {
            LockGuard guard(sm_MainListSemaphore);
            if (sm_MainList.empty())
                return true;
        }
        // Tested after the list, so a timeout of 0 still gets one look. On false, the remaining
        // objects stay registered.
        if (PlatformClock::tickCount64() - start >= In_nTimeoutMs)
            return false;
        PlatformClock::sleep(100);
    }
}

// ---- messages ----

void SyncObject::dropMessage(Message* In_pMessage) const
{
    if (!In_pMessage)
        return;
    // Disposes of a message nobody else holds: its count goes from 0 to 1 and back to 0, which
    // deletes it. One held elsewhere ends with the count it had.
    In_pMessage->use();
    In_pMessage->release();
}

// Hands the message to the processor's input, not to this object's own. Unless the caller holds a
// reference, the message may be gone when this returns, whatever the result.
bool SyncObject::Send(Message* In_pMessage)
{
    if (!m_pProcessor.isNull())
        return m_pProcessor->SendToInputStream(In_pMessage, false);
    // An object without owner and processor has nobody to send to by design of the tree, so its
    // messages are dropped without an entry.
    if (!m_pOwner.isNull() && In_pMessage)
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "message send without a processor: 0x%x",
            In_pMessage->GetType());
    dropMessage(In_pMessage);
    return false;
}

bool SyncObject::SendToInputStream(Message* In_pMessage, bool In_bSetProcessor)
{
    if (!In_pMessage)
        return false;
    // Held for the call: a message nobody takes is deleted at its end.
    AutoPointer<Message> hold(In_pMessage);
    if (In_bSetProcessor)
        In_pMessage->SetProcessor(this);
    // The object this messenger starts to serve with the message; it is served only when the
    // message really got into the messenger's stream.
    AutoPointer<SyncObject> served;
    // A messenger writes to a stream directly; other objects first look for a messenger to hand
    // the message to. SetActiveMessenger throws if the processor is already being served.
    if (IsState(STATE_MESSENGER))
    {
        SyncObject* processor = In_pMessage->GetProcessor();
        if (processor && processor != this)
        {
            processor->SetActiveMessenger(this);
            served = processor;
        }
    }
    else
    {
        AutoPointer<SyncObject> messenger(GetNextMessenger());
        if (!messenger.isNull())
        {
            // A closing object that has left the running state takes no more work.
            if (!IsState(STATE_RUNNING) && IsState(STATE_CLOSING))
                return false;
            // With a messenger found, its answer is final: the streams below are not tried when it
            // refuses.
            return messenger->AddMessage(this, In_pMessage);
        }
    }
    // Starts at this object and climbs the owners; the first stream found gets the message, even
    // if the write fails.
    for (const SyncObject* object = this; object; object = object->m_pOwner.ptr())
    {
        if (MessageStream* stream = object->GetInputStream())
        {
            const bool written = stream->write(In_pMessage);
            // Undoes SetActiveMessenger, since a processor left with a messenger that has no
            // message for it would refuse the next one.
            if (!written && !served.isNull())
                served->dropActiveMessenger(this);
            return written;
        }
    }
    if (!served.isNull())
        served->dropActiveMessenger(this);
    if (!m_pOwner.isNull())
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "message send without a inputstream: 0x%x",
            In_pMessage->GetType());
    return false;
}

bool SyncObject::SyncSendToInputStream(Message* In_pMessage, bool In_bSetProcessor)
{
    LockGuard guard(m_Lock);
    return SendToInputStream(In_pMessage, In_bSetProcessor);
}

bool SyncObject::AddMessage(SyncObject*, Message*)
{
    return false;
}

bool SyncObject::Process(Message* In_pMessage)
{
    if (!In_pMessage)
        return false;
    // A message that names another processor is passed on to it, so any object reading a stream
    // can take messages for others.
    SyncObject* processor = In_pMessage->GetProcessor();
    if (processor && processor != this)
        return processor->Process(In_pMessage);
    // The message handles itself first; the switch below sees only those it left open.
    const Message::ProcessResult result = In_pMessage->ProcessDirect(this);
    if (result == Message::PR_FAILED)
    {
        String text;
        In_pMessage->toDebugString(text);
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "error processing message 0x%x %s",
            In_pMessage->GetType(), text.c_str());
        // A failed message still counts as consumed and is only logged.
        return true;
    }
    if (result == Message::PR_HANDLED || result == Message::PR_HANDLED_OTHER)
        return true;
    SyncObject* creator = In_pMessage->GetCreator();
    switch (In_pMessage->GetType())
    {
    case ZOR_SYNC_INIT:
        Log(In_pMessage, LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "ZOR_SYNC_INIT received in %s",
            GetName());
        break;
    case ZOR_SYNC_DONE:
        if (creator)
        {
            creator->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "ZOR_SYNC_DONE received in %s",
                         GetName());
            // Bounded: an object stuck in its last step must not stop its processor for ever (the
            // message holds it, so it stays valid either way).
            if (!creator->WaitForState(STATE_IDLE, 50, FinishWaitMs))
                creator->Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                             "ZOR_SYNC_DONE: not finished after %u ms", FinishWaitMs);
            creator->UnregisterSyncObject();
            // Taken after the wait above, so that this object's lock is not held for up to
            // FinishWaitMs.
            LockGuard guard(m_Lock);
            CheckBeforeDelete(creator);
        }
        break;
    case ZOR_SYNC_CLOSE_COMPLETION:
        // The object that closes is the message's creator, which may differ from the one
        // processing it here.
        if (creator)
            creator->Done();
        break;
    case ZOR_SERVER_LISTENING:
        // One message type carries both outcomes: extra data of 0 means listening started, another
        // value is passed on as the failure's result.
        if (In_pMessage->GetExtraData() != 0)
            OnListeningFailed(creator, In_pMessage->GetExtraData());
        else
            OnListeningStarted(creator);
        break;
    case ZOR_SERVER_STOPPED:
        OnListeningStopped(creator, In_pMessage->GetExtraData());
        break;
    case ZOR_CONNECTION_ESTABLISHED:
        OnConnectionSuccess(creator);
        break;
    case ZOR_CONNECTION_FAILED:
        OnConnectionFailed(creator, In_pMessage->GetExtraData());
        break;
    case ZOR_CONNECTION_SHUTDOWN:
        OnConnectionShutdown(creator, In_pMessage->GetExtraData());
        break;
    default:
        MessageNotProcessed(In_pMessage);
        break;
    }
    return true;
}

void SyncObject::MessageNotProcessed(Message* In_pMessage)
{
    Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "not processed message 0x%x",
        In_pMessage ? In_pMessage->GetType() : 0u);
}

// Gives back the reference taken in the constructor. It must happen once per object; a second
// release would use up the count of another holder.
void SyncObject::CheckBeforeDelete(SyncObject* In_pChild)
{
    if (In_pChild)
        In_pChild->release();
}

namespace
{
// Entries of the notification hooks go through the source, naming the receiving object.
void hookLog(SyncObject* In_pSource, const SyncObject* In_pReceiver, LogEntryType In_nType,
             LogSeverity In_nSeverity, const char* In_pFormat, uint32_t In_nResult, bool In_bWithResult)
{
    // Falls back to the receiver when the message named no creator.
    const SyncObject* writer = In_pSource ? In_pSource : In_pReceiver;
    // The flag must match the format: with it, the text needs a %s and a %d, without it just the
    // %s.
    if (In_bWithResult)
        writer->Log(In_nType, __FILE__, __LINE__, In_nSeverity, In_pFormat, In_pReceiver->GetName(),
                    static_cast<int>(In_nResult));
    else
        writer->Log(In_nType, __FILE__, __LINE__, In_nSeverity, In_pFormat, In_pReceiver->GetName());
}
} // namespace

// Like the On functions after it, this only writes an entry. The 0 is a filler for the result,
// which is not printed when the flag is false.
void SyncObject::OnConnectionSuccess(SyncObject* In_pSource)
{
    hookLog(In_pSource, this, LOG_TYPE_INFO, LOG_DEBUG, "ZOR_CONNECTION_ESTABLISHED received in %s", 0,
            false);
}

void SyncObject::OnConnectionFailed(SyncObject* In_pSource, uint32_t In_nResult)
{
    hookLog(In_pSource, this, LOG_TYPE_WARNING, LOG_INFO,
            "ZOR_CONNECTION_FAILED received in %s with result=%d", In_nResult, true);
}

void SyncObject::OnConnectionShutdown(SyncObject* In_pSource, uint32_t In_nResult)
{
    hookLog(In_pSource, this, LOG_TYPE_INFO, LOG_DEBUG,
            "ZOR_CONNECTION_SHUTDOWN received in %s with result=%d", In_nResult, true);
}

void SyncObject::OnListeningStarted(SyncObject* In_pSource)
{
    hookLog(In_pSource, this, LOG_TYPE_INFO, LOG_DEBUG, "ZOR_SERVER_LISTENING received in %s", 0, false);
}

void SyncObject::OnListeningFailed(SyncObject* In_pSource, uint32_t In_nResult)
{
    hookLog(In_pSource, this, LOG_TYPE_ERROR, LOG_INFO, "ZOR_SERVER_LISTENING received in %s with result=%d",
            In_nResult, true);
}

void SyncObject::OnListeningStopped(SyncObject* In_pSource, uint32_t In_nResult)
{
    hookLog(In_pSource, this, LOG_TYPE_INFO, LOG_DEBUG, "ZOR_SERVER_STOPPED received in %s with result=%d",
            In_nResult, true);
}

// ---- broadcasting ----

std::vector<SyncObject*> SyncObject::liveChildren() const
{
    // The pointers are not counted. They stay valid while the caller keeps this lock, because a
    // child's destructor needs it to unregister. A child with count 0 is already waiting there and
    // is left out.
    LockGuard guard(m_Lock);
    std::vector<SyncObject*> live;
    live.reserve(m_Children.size());
    for (SyncObject* child : m_Children)
        if (child->getUseCount() > 0)
            live.push_back(child);
    return live;
}

// Compares addresses without looking into the object, so it may be asked about a child that is
// already gone.
bool SyncObject::hasChild(SyncObject* In_pChild) const
{
    LockGuard guard(m_Lock);
    return std::find(m_Children.begin(), m_Children.end(), In_pChild) != m_Children.end();
}

void SyncObject::sendToMatching(SyncObject* In_pParent, Message* In_pMessage, const String& In_sName,
                                SEARCHMODE In_nMode)
{
    // Held through the whole recursion, so locks are taken from parent to child; taking them the
    // other way round risks a deadlock.
    LockGuard guard(In_pParent->m_Lock);
    for (SyncObject* child : In_pParent->liveChildren())
    {
        if (child->m_sName == In_sName)
            child->SendToInputStream(In_pMessage, true);
        // A match does not end the search. SEARCH_CHILDREN stays at the first level, other modes
        // visit every level below; the object the search starts from is not compared.
        if (In_nMode != SEARCH_CHILDREN)
            sendToMatching(child, In_pMessage, In_sName, In_nMode);
    }
}

bool SyncObject::SendTo(Message* In_pMessage, const String& In_sName, SEARCHMODE In_nMode)
{
    // Keeps the message alive across several sends, as each send could otherwise delete a message
    // nobody took. The result is true even without a match.
    AutoPointer<Message> hold(In_pMessage);
    if (In_pMessage)
        sendToMatching(this, In_pMessage, In_sName, In_nMode);
    return true;
}

bool SyncObject::SendToAll(Message* In_pMessage, int In_nFlags)
{
    if (!In_pMessage)
        return false;
    AutoPointer<Message> hold(In_pMessage);
    // With no processor named, whoever takes the message from a stream processes it itself instead
    // of passing it on.
    In_pMessage->SetProcessor(nullptr);
    // Bit 4 offers the message to this object itself, and the recursion adds it for every child.
    // Bit 8 lets an object without a stream use the nearest one up its owners.
    if (In_nFlags & 4)
    {
        MessageStream* own = GetInputStream();
        MessageStream* stream = own;
        if (!stream && (In_nFlags & 8))
            stream = GetNextInputStream();
        if (stream)
        {
            const bool isQueue = stream->isInstanceOf(MessageQueue::s_TypeClass);
            // Bits 1 and 8 accept message queues, bit 2 connection streams, and with none of the
            // three any stream will do. Called with 2, the object itself is skipped and its
            // children run with 6, so only connection streams get the message.
            const bool use = ((In_nFlags & 0x9) && isQueue) ||
                             ((In_nFlags & 0x2) && isConnectionStream(stream)) || (In_nFlags & 0xB) == 0;
            if (use)
            {
                // An inherited stream is read on behalf of another object, so the message is
                // wrapped with this object as its processor. The object's own stream gets the
                // shared message as it is.
                if (stream == own)
                    SendToInputStream(In_pMessage, false);
                else
                    SendToInputStream(new DedicatedMessage(In_pMessage, this), true);
            }
        }
    }
    LockGuard guard(m_Lock);
    for (SyncObject* child : liveChildren())
        child->SyncSendToAll(In_pMessage, In_nFlags | 4);
    return true;
}

bool SyncObject::SyncSendToAll(Message* In_pMessage, int In_nFlags)
{
    LockGuard guard(m_Lock);
    return SendToAll(In_pMessage, In_nFlags);
}

bool SyncObject::SendToAllChildren(Message* In_pMessage, bool In_bLeavesOnly, bool In_bIncludeSelf)
{
    if (!In_pMessage)
        return false;
    AutoPointer<Message> hold(In_pMessage);
    In_pMessage->SetProcessor(nullptr);
    LockGuard guard(m_Lock);
    // For leaves only, an object with children passes the message on without taking it: in a chain
    // of A, B and C, only C gets it.
    if (In_bIncludeSelf && (!In_bLeavesOnly || m_Children.empty()))
        SendToInputStream(In_pMessage, false);
    for (SyncObject* child : liveChildren())
        child->SyncSendToAllChildren(In_pMessage, In_bLeavesOnly, true);
    return true;
}

bool SyncObject::SyncSendToAllChildren(Message* In_pMessage, bool In_bLeavesOnly, bool In_bIncludeSelf)
{
    LockGuard guard(m_Lock);
    return SendToAllChildren(In_pMessage, In_bLeavesOnly, In_bIncludeSelf);
}

// ---- relations and streams ----

SyncObject* SyncObject::GetProcessor() const
{
    return m_pProcessor.isNull() ? const_cast<SyncObject*>(this) : m_pProcessor.ptr();
}

// Returns a counted copy, which stays valid after the mutex is released; GetMessenger returns a
// plain pointer without that hold.
AutoPointer<SyncObject> SyncObject::messengerRef() const
{
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    return m_pMessenger;
}

SyncObject* SyncObject::GetMessenger() const
{
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    return m_pMessenger.ptr();
}

SyncObject* SyncObject::GetActiveMessenger() const
{
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    return m_pActiveMessenger.ptr();
}

// An object's own messenger is asked for before its loop state, so STATE_OWN_LOOP only stops the
// search from going on to the owners.
SyncObject* SyncObject::GetNextMessenger() const
{
    for (const SyncObject* object = this; object; object = object->m_pOwner.ptr())
    {
        if (SyncObject* messenger = object->GetMessenger())
            return messenger;
        if (object->IsState(STATE_OWN_LOOP))
            return nullptr;
    }
    return nullptr;
}

void SyncObject::SetActiveMessenger(SyncObject* In_pMessenger)
{
    // Throws a string literal, as does ReleaseActiveMessenger, so a handler has to catch const
    // char* or everything.
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    if (!m_pActiveMessenger.isNull())
        throw "Only one Messenger allowed";
    m_pActiveMessenger = In_pMessenger;
}

void SyncObject::ReleaseActiveMessenger(bool In_bFree)
{
    AutoPointer<SyncObject> messenger;
    {
        std::lock_guard<std::mutex> guard(m_RelationsLock);
        if (m_pActiveMessenger.isNull())
            throw "Messenger was not set";
        messenger = m_pActiveMessenger;
    }
    // The relation is emptied under the pool's lock: a pool that sees the object free also
    // sees the messenger's release, so no newer task can overtake one the pool still holds.
    // Not counted: the messenger, held above, holds its pool.
    SyncObject* pool = messenger->GetOwner();
    if (pool)
    {
        LockGuard guard(pool->m_Lock);
        dropActiveMessenger(messenger.ptr());
        pool->ReleasedMessenger(messenger.ptr(), In_bFree);
        // Lowered after the relation is emptied and before the test below, which counts pending
        // work as a reason not to complete.
        m_nPending.fetch_sub(1);
    }
    else
        dropActiveMessenger(messenger.ptr());
    // This may have been the last thing a closing object waited for, so the test is made again.
    if (IsState(STATE_CLOSING))
        closeCompletionTest();
}

void SyncObject::dropActiveMessenger(SyncObject* In_pMessenger)
{
    // Declared before the guard and so destroyed after it, which gives the reference back outside
    // the mutex. The comparison leaves a different messenger that has taken over since untouched.
    AutoPointer<SyncObject> messenger;
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    if (m_pActiveMessenger.ptr() == In_pMessenger)
        std::swap(messenger, m_pActiveMessenger);
}

void SyncObject::ReleasedMessenger(SyncObject*, bool) {}

MessageStream* SyncObject::GetInputStream() const
{
    AutoPointer<SyncObject> messenger = messengerRef();
    return messenger.isNull() ? nullptr : messenger->GetInputStream();
}

MessageStream* SyncObject::GetNextInputStream() const
{
    for (const SyncObject* object = this; object; object = object->m_pOwner.ptr())
        if (MessageStream* stream = object->GetInputStream())
            return stream;
    return nullptr;
}

void SyncObject::CloseInputStream() {}

void SyncObject::SyncCloseInputStream()
{
    LockGuard guard(m_Lock);
    CloseInputStream();
}

// Climbs the owners until one supplies a timer; the top object answers with null.
TimerService* SyncObject::GetTimer()
{
    return m_pOwner.isNull() ? nullptr : m_pOwner->GetTimer();
}

bool SyncObject::hasPendingObjects()
{
    LockGuard guard(m_Lock);
    return !m_Children.empty() || m_nPending.load() != 0;
}

// ---- tree and states ----

bool SyncObject::ForAllDo(bool (*In_pFn)(SyncObject*, void*), void* In_pData)
{
    // Without a function there is nothing to refuse, so the answer is true. Otherwise the first
    // false ends the walk.
    if (!In_pFn)
        return true;
    // The list is uncounted, so hold the object's lock around the call, as SyncForAllDo does.
    for (SyncObject* child : liveChildren())
        if (!In_pFn(child, In_pData))
            return false;
    return true;
}

bool SyncObject::SyncForAllDo(bool (*In_pFn)(SyncObject*, void*), void* In_pData)
{
    LockGuard guard(m_Lock);
    return ForAllDo(In_pFn, In_pData);
}

uint32_t SyncObject::SyncChildCount()
{
    LockGuard guard(m_Lock);
    return static_cast<uint32_t>(m_Children.size());
}

bool SyncObject::SyncHasChildren()
{
    LockGuard guard(m_Lock);
    return !m_Children.empty();
}

void SyncObject::SetState(int In_nBit)
{
    // The limit is the bit count rounded up to whole bytes: 6 bits allow indexes 0 to 7, 9 bits
    // allow 0 to 15. Bits outside are ignored, and IsState reports them as clear.
    if (In_nBit < 0 || static_cast<uint32_t>(In_nBit) >= ((m_nBitCount - 1) / 8 + 1) * 8)
        return;
    // Bit 10 is bit 2 of byte 1, mask 4. The atomic or keeps neighbouring bits that other threads
    // change at the same time without the lock.
    m_pStateBits[In_nBit / 8].fetch_or(static_cast<uint8_t>(1u << (In_nBit % 8)));
}

void SyncObject::ClearState(int In_nBit)
{
    if (In_nBit < 0 || static_cast<uint32_t>(In_nBit) >= ((m_nBitCount - 1) / 8 + 1) * 8)
        return;
    m_pStateBits[In_nBit / 8].fetch_and(static_cast<uint8_t>(~(1u << (In_nBit % 8))));
}

bool SyncObject::IsState(int In_nBit) const
{
    if (In_nBit < 0 || static_cast<uint32_t>(In_nBit) >= ((m_nBitCount - 1) / 8 + 1) * 8)
        return false;
    return (m_pStateBits[In_nBit / 8].load() >> (In_nBit % 8)) & 1u;
}

void SyncObject::SyncSetState(int In_nBit)
{
    // The bit is atomic anyway; the lock makes the change wait for a sequence of steps another
    // thread is doing under it.
    LockGuard guard(m_Lock);
    SetState(In_nBit);
}

void SyncObject::SyncClearState(int In_nBit)
{
    LockGuard guard(m_Lock);
    ClearState(In_nBit);
}

bool SyncObject::SyncIsState(int In_nBit)
{
    LockGuard guard(m_Lock);
    return IsState(In_nBit);
}

// ---- name ----

void SyncObject::SetName(const String& In_sName)
{
    LockGuard guard(m_Lock);
    m_sName = In_sName;
}

const char* SyncObject::GetName() const
{
    // Points into m_sName, so do not keep it beyond the next SetName.
    return m_sName.c_str();
}

// ---- logging ----

LogObject* SyncObject::getLogObject() const
{
    // Every log call comes through this mutex, which is not recursive: code holding
    // m_RelationsLock must not log through the same object.
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    if (m_pLogger.isUndefined())
        m_pLogger.assign(LogObject::getLogObject("SyncObject"));
    return const_cast<LogObject*>(m_pLogger.ptr());
}

LogObject* SyncObject::getPrivateLogObject() const
{
    std::lock_guard<std::mutex> guard(m_RelationsLock);
    // The first change of a log setting swaps the shared logger for one of the object's own, so
    // that the change does not affect other objects.
    if (m_pLogger.isUndefined() || !m_pLogger->isPrivate())
    {
        // Built with use count 0: the handle's count is its only one.
        m_pLogger.assign(new LogObject(const_cast<SyncObject*>(this)));
    }
    return const_cast<LogObject*>(m_pLogger.ptr());
}

void SyncObject::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
{
    if (SyncLog::isQuietThread())
        return;
    if (LogObject* logger = getLogObject())
        logger->vLog(m_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Args);
}

void SyncObject::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...) const
{
    va_list args;
    va_start(args, In_pFormat);
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void SyncObject::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const Section& In_Section) const
{
    if (SyncLog::isQuietThread())
        return;
    if (LogObject* logger = getLogObject())
        logger->Log(m_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section, true);
}

void SyncObject::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const Section& In_Section) const
{
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section);
}

void SyncObject::Log(Message* In_pMessage, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...) const
{
    // Written through the message's creator where there is one, so the entry carries the sender's
    // name and follows the sender's log settings.
    const SyncObject* writer = (In_pMessage && In_pMessage->GetCreator()) ? In_pMessage->GetCreator() : this;
    va_list args;
    va_start(args, In_pFormat);
    writer->vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void SyncObject::SetLogSeverity(LogSeverity In_nSeverity)
{
    getPrivateLogObject()->SetLogSeverity(In_nSeverity);
}

void SyncObject::SetLogging(bool In_bOn)
{
    getPrivateLogObject()->SetLogging(In_bOn);
    m_bLogging.store(In_bOn);
}

LogSeverity SyncObject::GetLogSeverity() const
{
    LogObject* logger = getLogObject();
    return logger ? logger->GetLogSeverity() : LOG_INFO;
}

bool SyncObject::WouldLog(int In_nType, LogSeverity In_nSeverity) const
{
    if (SyncLog::isQuietThread())
        return false;
    LogObject* logger = getLogObject();
    return logger && logger->WouldLog(In_nType, In_nSeverity);
}

void SyncObject::DebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix)
{
    int children;
    {
        LockGuard guard(m_Lock);
        children = static_cast<int>(m_Children.size());
    }
    Log(LOG_TYPE_INFO, __FILE__, __LINE__, In_nSeverity, "%s Use:%d Children:%d", In_sPrefix.c_str(),
        getUseCount(), children);
}

void SyncObject::DebugLogStateChildren(LogSeverity In_nSeverity, const String& In_sPrefix)
{
    // Logging the state is an extra, so an exception from a child must not break the wait that
    // asked for it.
    try
    {
        for (SyncObject* child : liveChildren())
            child->SyncDebugLogState(In_nSeverity, In_sPrefix);
    }
    catch (...)
    {
    }
}

void SyncObject::SyncDebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix)
{
    // One try and up to 50 more with 50 ms between them, so a busy object costs about 2500 ms and
    // is then skipped with its children. Waiting without limit could hang the diagnosis on the
    // very lock it should report.
    bool locked = m_Lock.TryLock();
    for (int attempt = 0; !locked && attempt < 50; ++attempt)
    {
        PlatformClock::sleep(50);
        locked = m_Lock.TryLock();
    }
    if (!locked)
    {
        Log(LOG_TYPE_INFO, __FILE__, __LINE__, In_nSeverity, "%s failed to lock", In_sPrefix.c_str());
        return;
    }
    DebugLogState(In_nSeverity, In_sPrefix);
    // Each level adds four spaces to the prefix, which shows the tree as indentation. The lock is
    // still held here, keeping the children valid.
    DebugLogStateChildren(In_nSeverity, String::getFormatted("%s    ", In_sPrefix.c_str()));
    m_Lock.Unlock();
}

} // namespace Zor
