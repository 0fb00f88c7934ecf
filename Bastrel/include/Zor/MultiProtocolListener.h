#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>
#include <Zor/MessageToByteStream.h>
#include <Zor/RefObject.h>
#include <Zor/SyncObject.h>
#include <Zor/ThreadedListenerBase.h>

#include <cstdint>
#include <set>
#include <vector>

namespace Zor
{

class Message;

// A listener that checks each new connection before handing it over: it detects and accepts TLS
// when configured, then asks its protocol descriptions, in the order they were added, which one
// recognises the first message. Each phase (TLS check, TLS handshake, protocol check) has the
// check timeout; connections that match nothing in time are refused. Connections are checked
// one after another on the listener's thread.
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

    // Checks one new connection and hands it over or refuses it.
    void OnConnect() override;
    // Called for every description at the start of each check; nothing here.
    virtual void OnPreCheck(PrecheckingType* In_pType, const String& In_sPeer);

protected:
    ~MultiProtocolListener() override;

private:
    void logLine(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFormat,
                 const char* In_pPeer);

    std::vector<AutoPointer<PrecheckingType>> m_Types;
    uint32_t m_nCheckTimeoutMs;
    uint32_t m_nVersionMask = 0;
    AutoPointer<CTX_Instance> m_Context;
};

} // namespace Zor
