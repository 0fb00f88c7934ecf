#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/Connection.h>
#include <Zor/ConnectionHelper.h>
#include <Zor/IOTask.h>
#include <Zor/MessageToByteStream.h>
#include <Zor/Receiver.h>
#include <Zor/Semaphore.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

class CTX_Instance;

// An active object that owns one connection and exchanges messages over it through a message
// protocol: it connects (optionally with the TLS handshake), reads the peer's messages, writes
// messages to the peer and reports connect (0x2010), failure (0x2011) and the end (0x2012) to
// its parent. It runs on a thread of its own, or, with an I/O pool in its relations, on the
// pool's wait threads and the messenger pool's threads.
class ThreadedConnectionBase : public Receiver
{
public:
    // The connection state.
    enum ConnectionStates : int32_t
    {
        // The last attempt failed.
        NOT_CONNECTED = 0,
        // Idle: at construction and after a shutdown.
        IDLE = 1,
        // Prepared, connect issued.
        CONNECTING = 2,
        // Connected.
        CONNECTED = 3
    };

    // State bits of this class (the object needs at least 12).
    enum ConnectionStateBit
    {
        // The last connect attempt failed.
        STATE_CONNECT_FAILED = 9,
        // TLS wanted.
        STATE_TLS = 10,
        // Connected.
        STATE_CONNECTED = 11
    };

    // The failure code of a TLS handshake that did not succeed.
    static constexpr uint32_t HandshakeFailed = 13;
    // The handshake limit used when SetSSL is given no limit (0xFFFFFFFF).
    static constexpr uint32_t DefaultHandshakeMs = 30000;

    // Type "ThreadedConnectionBase", base "Receiver".
    static TypeClass s_TypeClass;

    // Over the stream (its lowest Connection is the connection), reading through the protocol,
    // with an optional buffer stream between them.
    ThreadedConnectionBase(ByteStream* In_pStream, MessageToByteStream* In_pProtocol, ByteStream* In_pBuffer,
                           bool In_bForward, const RelationParam& In_Relations, const String& In_sName,
                           uint32_t In_nUserData = 0, uint32_t In_nStateBits = 12);
    // Without stream and protocol (InitWith, SetConnection, SetNewProtocol give them later).
    ThreadedConnectionBase(bool In_bForward, const RelationParam& In_Relations, const String& In_sName,
                           uint32_t In_nUserData = 0, uint32_t In_nStateBits = 12);

    // Type "ThreadedConnectionBase".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Sets stream, protocol and buffer stream.
    void InitWith(ByteStream* In_pStream, MessageToByteStream* In_pProtocol, ByteStream* In_pBuffer);
    // Starts: on its own thread, or with the I/O pool (a socket connection only).
    bool Begin() override;
    // Stores the helper, then Begin.
    bool BeginWith(ConnectionHelper* In_pHelper);
    // A given helper becomes the next endpoint; then SetReconnectSignal.
    void Continue(ConnectionHelper* In_pHelper);
    // Allows or forbids reconnecting; while allowed every attempt waits for SetReconnectSignal.
    void SetReconnectable(bool In_bReconnectable);
    // True while reconnecting is allowed.
    bool CanReconnect() const { return m_bReconnectable.load(); }
    // Lets the next attempt start (only while reconnecting is allowed).
    void SetReconnectSignal();
    // Inserts (a TLS mask), switches to plain (1) or removes (0) the SSL stream; connected, the
    // handshake runs at once within In_nTimeoutMs, otherwise when the connection is made.
    bool SetSSL(int In_nVersionMask, bool In_bServer, CTX_Instance* In_pContext, uint32_t In_nTimeoutMs);
    // Gives the protocol another stream below any SSL or buffer stream.
    void SetConnection(ByteStream* In_pStream);
    // Replaces the protocol; answers the previous one.
    AutoPointer<MessageToByteStream> SetNewProtocol(MessageToByteStream* In_pProtocol);

    // The connection (not counted), null before one is set.
    virtual Connection* GetConnection() const;
    // The connection state.
    ConnectionStates GetConnectionState() const { return static_cast<ConnectionStates>(m_nState.load()); }
    // The last error of a failed or ended connection.
    uint32_t getLastError() const { return m_nLastError.load(); }
    // The protocol, null while there is none.
    MessageStream* GetInputStream() const override;
    // Closes the protocol stream; the connection then reports its end.
    void CloseInputStream() override;
    // Sends the message to the peer through the protocol.
    bool SendToInputStream(Message* In_pMessage, bool In_bSetProcessor) override;
    // True while the I/O pool holds the task of a connection without its own thread.
    bool hasPendingObjects() override;
    // Switches reconnecting off and ends the object.
    void Close() override;
    // Clears the protocol's stream state and finishes the object.
    void Done() override;

protected:
    friend class IOTask;

    // Releases task, connection, helper and protocol.
    ~ThreadedConnectionBase() override;

    // The connect loop (own thread).
    void Run() override;

    // Hooks, empty here.
    virtual void OnPreconnect() {}
    virtual void OnConnectFailed(uint32_t In_nError) { (void)In_nError; }
    virtual void OnConnectSuccess() {}
    virtual void OnConnectShutdown() {}

    // A connect completed: the TLS handshake when wanted, then 0x2010 and reading.
    void HandleConnectSuccess();
    // A connect failed: 0x2011.
    void HandleConnectFailed(unsigned long In_nError);
    // The connection ended: 0x2012, then (without own thread) a new attempt or the end.
    void HandleConnectShutdown(unsigned long In_nError);

private:
    bool isRunnable() const;
    AutoPointer<IOTask> ioTask() const;
    bool hasHelper() const;
    bool ContinueNonRunnable();
    void CloseNonRunnable();
    void reportFailedAttempt(uint32_t In_nError);
    void prepareAttempt();
    AutoPointer<MessageToByteStream> protocol() const;
    void setProtocol(MessageToByteStream* In_pProtocol);

    AutoPointer<IOTask> m_pIOTask;
    AutoPointer<ConnectionHelper> m_pHelper;
    AutoPointer<Connection> m_pConnection;
    std::atomic<bool> m_bReconnectable{false};
    Semaphore m_ReconnectSignal;
    std::atomic<uint32_t> m_nLastError{0};
    std::atomic<int32_t> m_nState{IDLE};
    std::atomic<bool> m_bRunnable{true};
    std::atomic<uint32_t> m_nHandshakeMs{DefaultHandshakeMs};
    AutoPointer<MessageToByteStream> m_pProtocol;
};

} // namespace Zor
