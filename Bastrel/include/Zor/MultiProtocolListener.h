#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>
#include <Zor/Connection.h>
#include <Zor/MessageToByteStream.h>
#include <Zor/RefObject.h>
#include <Zor/SyncObject.h>
#include <Zor/ThreadedListenerBase.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Zor
{

class Message;

// A listener that checks each new connection before handing it over: it detects and accepts TLS
// when configured, then asks its protocol descriptions, in the order they were added, which one
// recognises the first message. Each phase (TLS check, TLS handshake, protocol check) has the
// check timeout; connections that match nothing in time are refused. Each connection is checked
// on a thread of its own, so a client that sends nothing never holds up the others; the accept
// loop goes on meanwhile. Descriptions are added before the listener begins.
class MultiProtocolListener : public ThreadedListenerBase
{
public:
    // One protocol the listener recognises, with the message ids it accepts.
    class PrecheckingType : public RefObject
    {
    public:
        // Accepts the one id (every id when it is 0).
        PrecheckingType(MessageToByteStream* In_pProtocol, uint32_t In_nMessageId, bool In_bReadFirst,
                        const uint64_t& In_nUserValue, SyncObject* In_pTarget);
        // Accepts the ids of the set (every id when it is empty).
        PrecheckingType(MessageToByteStream* In_pProtocol, const std::set<uint32_t>& In_Ids,
                        bool In_bReadFirst, const uint64_t& In_nUserValue, SyncObject* In_pTarget);
        // Inactive, no protocol.
        PrecheckingType();
        PrecheckingType(const PrecheckingType& In_Other);
        PrecheckingType& operator=(const PrecheckingType& In_Other);
        ~PrecheckingType() override;

        // True when the id is accepted.
        virtual bool onAccept(const String& In_sPeer, ByteStream* In_pStream, uint32_t In_nMessageId,
                              SyncObject* In_pListener);
        // Hands the connection over, reading the first message first when asked to; false when
        // that message could not be read before the deadline (milliseconds of the steady clock).
        virtual bool onMatch(const String& In_sPeer, ByteStream* In_pStream, uint32_t In_nMessageId,
                             SyncObject* In_pListener);
        // Sends the NewConnectionMessage to the target (the listener's owner without one).
        virtual void onSuccess(const String& In_sPeer, ByteStream* In_pStream, uint32_t In_nMessageId,
                               Message* In_pFirst, SyncObject* In_pListener);

        bool m_bActive = false;
        AutoPointer<MessageToByteStream> m_Protocol;
        std::set<uint32_t> m_Ids;
        bool m_bReadFirst = false;
        uint64_t m_nUserValue = 0;
        AutoPointer<SyncObject> m_Target;
        // The end of the phase, set by the listener before onMatch (steady clock, milliseconds).
        int64_t m_nDeadlineMs = 0;
    };

    // Type "MultiProtocolListener" (base "ThreadedListenerBase").
    static TypeClass s_TypeClass;

    MultiProtocolListener(ConnectionListener* In_pListener, const RelationParam& In_Relations,
                          const String& In_sName, uint32_t In_nCheckTimeoutMs, uint32_t In_nUserData = 0,
                          uint32_t In_nStateBits = 8);

    const TypeClass& getType() const override { return s_TypeClass; }

    // Appends a description (probing order is the order of adding).
    void AddPreCheckingType(PrecheckingType* In_pType);
    // TLS for new connections: refused (false, nothing changes) for a mask with a context that
    // is not initialised; a zero mask or no context switches TLS off.
    bool SetSSL(uint32_t In_nVersionMask, CTX_Instance* In_pContext);
    uint32_t GetCheckTimeout() const { return m_nCheckTimeoutMs; }
    uint32_t GetSSLVersionMask() const { return m_nVersionMask; }
    CTX_Instance* GetSSLContext() const { return m_Context.ptr(); }

    // How many connections are checked at the same time (at least 1); a new connection beyond
    // that waits for a check to end.
    void SetMaxConcurrentChecks(uint32_t In_nChecks);
    uint32_t GetMaxConcurrentChecks() const { return m_nMaxChecks.load(); }
    // Waits until no connection is in check; false when some still are after the limit.
    bool WaitForChecks(uint32_t In_nTimeoutMs);

    // Takes the new connection, names the peer and starts its check.
    void OnConnect() override;
    // Called for every description at the start of each check (one check at a time); nothing
    // here.
    virtual void OnPreCheck(PrecheckingType* In_pType, const String& In_sPeer);
    // Ends the checks still running (their connections are refused), then as the base.
    void Done() override;

protected:
    ~MultiProtocolListener() override;
    // Checks one connection until it is handed over or refused.
    void CheckConnection(Connection* In_pConnection, const String& In_sPeer);

private:
    struct Running
    {
        std::thread thread;
        // Until the check hands the connection on or refuses it.
        AutoPointer<Connection> connection;
        bool ended = false;
    };

    void logLine(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFormat,
                 const char* In_pPeer);
    void runCheck(Running* In_pRun, const String& In_sPeer);
    // Joins the checks that have ended; with the lock held.
    void reapLocked(std::unique_lock<std::mutex>& InOut_Lock);
    void endChecks();
    // From here on the connection is the description's to hand over: the end of the listener
    // no longer shuts it down.
    void leaveCheck(Connection* In_pConnection);
    std::mutex* protocolLock(MessageToByteStream* In_pProtocol);

    std::vector<AutoPointer<PrecheckingType>> m_Types;
    uint32_t m_nCheckTimeoutMs;
    uint32_t m_nVersionMask = 0;
    AutoPointer<CTX_Instance> m_Context;

    // The checks running or ended but not yet joined.
    std::mutex m_ChecksMutex;
    std::condition_variable m_ChecksChanged;
    std::list<Running> m_Checks;
    uint32_t m_nRunning = 0;
    std::atomic<uint32_t> m_nMaxChecks{512};
    // A protocol reads for one connection at a time; the pre-check hook runs for one at a time.
    std::mutex m_PreCheckMutex;
    std::mutex m_ProtocolLocksMutex;
    std::map<MessageToByteStream*, std::unique_ptr<std::mutex>> m_ProtocolLocks;
};

} // namespace Zor
