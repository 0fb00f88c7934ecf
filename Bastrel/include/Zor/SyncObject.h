#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/RecursiveLock.h>
#include <Zor/RefObject.h>
#include <Zor/RelationParam.h>
#include <Zor/String.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace Zor
{

class LockBase;
class Message;
class MessageStream;
class TimerService;

// Base of every active object: an identity object in an owner tree, with a name, state bits, a
// recursive lock over its state and the processing of its messages, and the relations that route
// its messages. Its life cycle (Begin, Init, Close, Done) is itself driven by messages.
class SyncObject : public RefObject
{
public:
    // How SendTo searches for names.
    enum SEARCHMODE
    {
        // Only the direct children.
        SEARCH_CHILDREN = 0,
        // The whole tree below, depth first.
        SEARCH_TREE = 1
    };

    // State bits shared by every derived class.
    enum StateBit
    {
        // Not begun, or finished.
        STATE_IDLE = 0,
        // Begun, Init not yet run.
        STATE_BEGINNING = 1,
        // Initialised, end not yet announced.
        STATE_RUNNING = 2,
        // Closing.
        STATE_CLOSING = 3,
        // Runs its own loop (a thread without messenger).
        STATE_OWN_LOOP = 4,
        // Runs other objects' work.
        STATE_MESSENGER = 5,
        // A receiver that forwards what it reads to its processor.
        STATE_FORWARD = 8
    };

    // Type "SyncObject", base "RefObject".
    static TypeClass s_TypeClass;
    // The objects without owner.
    static std::list<SyncObject*> sm_MainList;
    // Guards the main list.
    static RecursiveLock sm_MainListSemaphore;

    // Builds the object (state bit 0), takes the tree's reference on itself and registers it
    // with its owner or in the main list. A bit count below 6 gives 6.
    SyncObject(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData = 0,
               uint32_t In_nStateBits = 6);

    // Type "SyncObject".
    const TypeClass& getType() const override { return s_TypeClass; }

    // ---- virtual operations ----

    // Logs "<prefix> Use:<n> Children:<n>".
    virtual void DebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix);
    // Replaces the name.
    virtual void SetName(const String& In_sName);
    // The stream that serves this object: the messenger's input stream, null without messenger.
    virtual MessageStream* GetInputStream() const;
    // Closes the object's own input stream; nothing here.
    virtual void CloseInputStream();
    // Told when a messenger of this pool was released; nothing here.
    virtual void ReleasedMessenger(SyncObject* In_pMessenger, bool In_bFree);
    // True while the object has children or pool tasks pending.
    virtual bool hasPendingObjects();
    // The timer service of the tree: the owner's, null without owner.
    virtual TimerService* GetTimer();
    // Delivers to the processor; false (and the message dropped) without one.
    virtual bool Send(Message* In_pMessage);
    // Delivers into the stream that serves this object (or hands it to the messenger).
    virtual bool SendToInputStream(Message* In_pMessage, bool In_bSetProcessor);
    // Takes work for a pool; false here.
    virtual bool AddMessage(SyncObject* In_pSender, Message* In_pMessage);
    // Starts the object; a plain object runs Init at once. Always true.
    virtual bool Begin();
    // Asks the object and its children to end; meant to run with the object's lock held.
    virtual void Close();
    // Announces the object with ZOR_SYNC_INIT and looks up its messenger.
    virtual void Init();
    // Waits for the children, announces ZOR_SYNC_DONE and finishes the object.
    virtual void Done();
    // Processes a message addressed to this object; true when it was taken care of.
    virtual bool Process(Message* In_pMessage);
    // Logs "not processed message 0x..".
    virtual void MessageNotProcessed(Message* In_pMessage);
    // Releases the reference a finished child's registration holds.
    virtual void CheckBeforeDelete(SyncObject* In_pChild);
    // A connection attempt failed; logs.
    virtual void OnConnectionFailed(SyncObject* In_pSource, uint32_t In_nResult);
    // A connection succeeded; logs.
    virtual void OnConnectionSuccess(SyncObject* In_pSource);
    // A connection ended; logs.
    virtual void OnConnectionShutdown(SyncObject* In_pSource, uint32_t In_nResult);
    // A listener started; logs.
    virtual void OnListeningStarted(SyncObject* In_pSource);
    // A listener failed to start; logs.
    virtual void OnListeningFailed(SyncObject* In_pSource, uint32_t In_nResult);
    // A listener stopped; logs.
    virtual void OnListeningStopped(SyncObject* In_pSource, uint32_t In_nResult);
    // The object's logger: the shared "SyncObject" logger until the object gets a private one.
    virtual LogObject* getLogObject() const;
    // The object's name.
    const char* GetName() const override;

    // ---- life cycle ----

    // Close under the object's lock.
    void SyncClose();
    // Waits until bit In_nState is set (negative: bit -In_nState is clear), polling every
    // In_nPollMs, at most In_nTimeoutMs (0xFFFFFFFF: without limit); true when it happened.
    bool WaitForState(int In_nState, uint32_t In_nPollMs, uint32_t In_nTimeoutMs);
    // Waits in steps of In_nStepMs, at most In_nTotalMs, until the object has left the running
    // state, or until *In_pStop turns true; true when the object is no longer running.
    bool WaitForExit(uint32_t In_nStepMs, uint32_t In_nTotalMs, bool* In_pStop = nullptr);
    // SyncClose, then WaitForExit.
    bool Exit(uint32_t In_nStepMs, uint32_t In_nTotalMs, bool* In_pStop = nullptr);
    // Closes every object of the main list and waits, at most In_nTimeoutMs, until the list is
    // empty; true when it is.
    static bool CleanUp(uint32_t In_nTimeoutMs = 30000);

    // ---- messages ----

    // Delivers into the serving stream under the object's lock.
    bool SyncSendToInputStream(Message* In_pMessage, bool In_bSetProcessor);
    // Sends the message to every child named In_sName (and deeper with SEARCH_TREE); true.
    bool SendTo(Message* In_pMessage, const String& In_sName, SEARCHMODE In_nMode);
    // Broadcasts the message to the object (flag 4) and every descendant.
    bool SendToAll(Message* In_pMessage, int In_nFlags);
    // SendToAll under the object's lock.
    bool SyncSendToAll(Message* In_pMessage, int In_nFlags);
    // Broadcasts the message to the children (only the leaves with In_bLeavesOnly).
    bool SendToAllChildren(Message* In_pMessage, bool In_bLeavesOnly, bool In_bIncludeSelf);
    // SendToAllChildren under the object's lock.
    bool SyncSendToAllChildren(Message* In_pMessage, bool In_bLeavesOnly, bool In_bIncludeSelf);

    // ---- relations and streams ----

    // The owner, null when none.
    SyncObject* GetOwner() const { return m_pOwner.ptr(); }
    // The processor, or the object itself when it has none.
    SyncObject* GetProcessor() const;
    // The messenger, null when none.
    SyncObject* GetMessenger() const;
    // The messenger thread serving the object now, null when none.
    SyncObject* GetActiveMessenger() const;
    // The first messenger from the object up through its owners; stops at an own-loop thread.
    SyncObject* GetNextMessenger() const;
    // Sets the active messenger; throws "Only one Messenger allowed" when one is set.
    void SetActiveMessenger(SyncObject* In_pMessenger);
    // Gives the active messenger back to its pool; throws "Messenger was not set" when none is set.
    void ReleaseActiveMessenger(bool In_bFree);
    // The input stream of the first object, from this one up through its owners, that has one.
    MessageStream* GetNextInputStream() const;
    // CloseInputStream under the object's lock.
    void SyncCloseInputStream();
    // Number of this object's tasks that a pool holds.
    int32_t GetPendingCount() const { return m_nPending.load(); }
    // Changes the pending count (used by pools).
    void AddPendingCount(int32_t In_nDelta) { m_nPending.fetch_add(In_nDelta); }

    // ---- tree and states ----

    // Calls In_pFn(child, In_pData) for every live child in order; false at the first false.
    bool ForAllDo(bool (*In_pFn)(SyncObject*, void*), void* In_pData);
    // ForAllDo under the object's lock.
    bool SyncForAllDo(bool (*In_pFn)(SyncObject*, void*), void* In_pData);
    // Number of children, under the lock.
    uint32_t SyncChildCount();
    // True when the object has children, under the lock.
    bool SyncHasChildren();
    // Sets a state bit (a bit beyond the object's count is ignored).
    void SetState(int In_nBit);
    // Clears a state bit.
    void ClearState(int In_nBit);
    // True when the bit is set; a bit beyond the object's count reads as clear.
    bool IsState(int In_nBit) const;
    // SetState under the lock.
    void SyncSetState(int In_nBit);
    // ClearState under the lock.
    void SyncClearState(int In_nBit);
    // IsState under the lock.
    bool SyncIsState(int In_nBit);

    // ---- name, data, lock ----

    // The name.
    const String& GetNameAsString() const { return m_sName; }
    // The user value.
    uint32_t GetUserData() const { return m_nUserData.load(); }
    // Sets the user value.
    void SetUserData(uint32_t In_nUserData) { m_nUserData.store(In_nUserData); }
    // The object's lock.
    LockBase& GetLock() const { return m_Lock; }

    // ---- logging ----

    // Logs under the object's name unless its logging is switched off.
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const char* In_pFormat, ...) const __attribute__((format(printf, 6, 7)));
    // Logs under the object's name unless its logging is switched off.
    void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
              const char* In_pFormat, va_list In_Args) const __attribute__((format(printf, 6, 0)));
    // Logs the Section as XML text (elements only) under the object's name.
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const Section& In_Section) const;
    // Logs the Section as XML text (elements only) under the object's name.
    void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
              const Section& In_Section) const;
    // Logs through the message's creator (under its name) when it has one, otherwise as Log.
    void Log(Message* In_pMessage, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
             LogSeverity In_nSeverity, const char* In_pFormat, ...) const
        __attribute__((format(printf, 7, 8)));
    // The object's private logger, made on first request (settings then affect this object only).
    LogObject* getPrivateLogObject() const;
    // The object's logger.
    operator LogObject*() const { return getLogObject(); }
    // Sets the threshold of the object's private logger.
    void SetLogSeverity(LogSeverity In_nSeverity);
    // Switches the object's private logger on or off (off also silences its thread's global entries).
    void SetLogging(bool In_bOn);
    // The threshold of the object's logger.
    LogSeverity GetLogSeverity() const;
    // True unless the object's logging was switched off.
    bool IsLogging() const { return m_bLogging.load(); }
    // True when an entry of this type and severity would be written.
    bool WouldLog(int In_nType, LogSeverity In_nSeverity) const;
    // Logs the object's state and its children's, indented per level.
    void DebugLogStateChildren(LogSeverity In_nSeverity, const String& In_sPrefix);
    // Takes the lock (about 2.5 s at most), then DebugLogState and DebugLogStateChildren.
    void SyncDebugLogState(LogSeverity In_nSeverity, const String& In_sPrefix);

    SyncObject(const SyncObject&) = delete;
    SyncObject& operator=(const SyncObject&) = delete;

protected:
    // Unregisters an object that is still registered, then frees its parts.
    ~SyncObject() override;

    // Registers the object with its owner or in the main list (nothing when registered).
    void RegisterSyncObject();
    // Removes the object from its owner's children or the main list (nothing when not registered).
    void UnregisterSyncObject();

private:
    friend struct RelationParam;

    AutoPointer<SyncObject> messengerRef() const;
    // Empties the active messenger when it is In_pMessenger (nothing is told to its pool).
    void dropActiveMessenger(SyncObject* In_pMessenger);
    void closeCompletionTest();
    void dropMessage(Message* In_pMessage) const;
    std::vector<SyncObject*> liveChildren() const;
    bool hasChild(SyncObject* In_pChild) const;
    static void sendToMatching(SyncObject* In_pParent, Message* In_pMessage, const String& In_sName,
                               SEARCHMODE In_nMode);

    uint32_t m_nBitCount;
    std::unique_ptr<std::atomic<uint8_t>[]> m_pStateBits;
    String m_sName;
    std::atomic<uint32_t> m_nUserData;
    AutoPointer<SyncObject> m_pOwner;
    AutoPointer<SyncObject> m_pProcessor;
    // The two relations that change while the object lives, under their own small lock.
    mutable std::mutex m_RelationsLock;
    AutoPointer<SyncObject> m_pMessenger;
    AutoPointer<SyncObject> m_pActiveMessenger;
    std::atomic<int32_t> m_nPending;
    mutable RecursiveLock m_Lock;
    std::vector<SyncObject*> m_Children;
    bool m_bRegistered;
    mutable IRefObject<LogObject> m_pLogger;
    std::atomic<bool> m_bLogging;
};

} // namespace Zor
