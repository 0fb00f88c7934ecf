/*
 * Drives a connection through connecting, an optional TLS handshake, traffic and shutdown, and
 * tells the processor of the outcome by message. Without an I/O pool the object has its own
 * thread, and Run loops over the attempts; with a pool, m_bRunnable is false and
 * ContinueNonRunnable starts an attempt that the IOTask carries on. Both ways share prepareAttempt
 * and the methods that handle success, failure and shutdown, with m_nState ending at IDLE.
 * m_ReconnectSignal works as a token that permits one attempt while reconnecting is on.
 */
#include <Zor/ThreadedConnectionBase.h>

#include <Zor/CTX_Instance.h>
#include <Zor/LockGuard.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SocketConnection.h>

#include "LastError.h"
#include "library/LoadOrder.h"

#include <sched.h>

namespace Zor
{

TypeClass ThreadedConnectionBase::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_THREADEDCONNECTION){
    "ThreadedConnectionBase", &Receiver::s_TypeClass, nullptr, 0};

namespace
{
Connection* lowestConnection(ByteStream* In_pStream)
{
    // The walk does not stop at the first match, so the last Connection in the chain wins, the one
    // nearest the bottom; null when there is none.
    Connection* found = nullptr;
    for (ByteStream* stream = In_pStream; stream; stream = stream->getAttachedStream())
        if (stream->isInstanceOf(Connection::s_TypeClass))
            found = static_cast<Connection*>(stream);
    return found;
}
} // namespace

ThreadedConnectionBase::ThreadedConnectionBase(ByteStream* In_pStream, MessageToByteStream* In_pProtocol,
                                               ByteStream* In_pBuffer, bool In_bForward,
                                               const RelationParam& In_Relations, const String& In_sName,
                                               uint32_t In_nUserData, uint32_t In_nStateBits)
    : ThreadedConnectionBase(In_bForward, In_Relations, In_sName, In_nUserData, In_nStateBits)
{
    InitWith(In_pStream, In_pProtocol, In_pBuffer);
}

ThreadedConnectionBase::ThreadedConnectionBase(bool In_bForward, const RelationParam& In_Relations,
                                               const String& In_sName, uint32_t In_nUserData,
                                               uint32_t In_nStateBits)
    : Receiver(nullptr, In_bForward, In_Relations, In_sName, In_nUserData, In_nStateBits)
{
    m_pIOTask = new IOTask(this, In_Relations.messenger, In_Relations.ioPool);
}

ThreadedConnectionBase::~ThreadedConnectionBase()
{
    m_ReconnectSignal.Close();
}

AutoPointer<MessageToByteStream> ThreadedConnectionBase::protocol() const
{
    LockGuard guard(GetLock());
    return m_pProtocol;
}

void ThreadedConnectionBase::setProtocol(MessageToByteStream* In_pProtocol)
{
    // InitWith and SetNewProtocol already hold this lock when they call here, so it has to be one
    // the same thread can take again.
    LockGuard guard(GetLock());
    m_pProtocol = In_pProtocol;
    SetInputStream(In_pProtocol);
}

void ThreadedConnectionBase::InitWith(ByteStream* In_pStream, MessageToByteStream* In_pProtocol,
                                      ByteStream* In_pBuffer)
{
    AutoPointer<ByteStream> stream(In_pStream);
    AutoPointer<ByteStream> buffer(In_pBuffer);
    AutoPointer<MessageToByteStream> newProtocol(In_pProtocol);
    LockGuard guard(GetLock());
    if (Connection* connection = lowestConnection(In_pStream))
        m_pConnection = connection;
    if (!In_pProtocol)
        return;
    setProtocol(In_pProtocol);
    if (!In_pProtocol->GetCreator())
        In_pProtocol->SetCreator(this);
    if (!In_pProtocol->GetProcessor())
        In_pProtocol->SetProcessor(GetProcessor());
    // The chain becomes protocol, buffer, stream. If the buffer refuses, chosen stays the stream
    // and the protocol works on it directly.
    ByteStream* chosen = In_pStream;
    if (In_pBuffer && In_pStream)
    {
        if (In_pBuffer->attach(In_pStream))
            chosen = In_pBuffer;
        else
            Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                "failed to attach connection to the given buffer stream. Connection will be directly "
                "accessed");
    }
    In_pProtocol->attach(chosen);
}

bool ThreadedConnectionBase::isRunnable() const
{
    return m_bRunnable.load();
}

Connection* ThreadedConnectionBase::GetConnection() const
{
    return m_pConnection.ptr();
}

MessageStream* ThreadedConnectionBase::GetInputStream() const
{
    return m_pProtocol.ptr();
}

AutoPointer<IOTask> ThreadedConnectionBase::ioTask() const
{
    LockGuard guard(GetLock());
    return m_pIOTask;
}

bool ThreadedConnectionBase::hasHelper() const
{
    LockGuard guard(GetLock());
    return !m_pHelper.isNull();
}

bool ThreadedConnectionBase::Begin()
{
    // For a reconnectable object with a known target this releases the token for the first
    // attempt, which would otherwise wait for a later signal.
    if (hasHelper())
        SetReconnectSignal();
    AutoPointer<IOTask> task = ioTask();
    // No pool: the object gets a thread of its own and the task is let go. m_bRunnable is set
    // before the thread starts because the methods it runs branch on it.
    if (!task.isNull() && !task->getIOPool())
    {
        m_bRunnable.store(true);
        task->detach();
        return Thread::Begin();
    }
    Connection* connection = GetConnection();
    if (!connection || !connection->isInstanceOf(SocketConnection::s_TypeClass))
    {
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
            "Non Socket Connection is not supported for IOPooling");
        // The refused task would otherwise keep the object alive for ever.
        if (!task.isNull())
            task->detach();
        return false;
    }
    m_bRunnable.store(false);
    if (!task.isNull())
    {
        task->SetProcessor(this);
        task->SetCreator(this);
    }
    if (!BeginNonRunnable())
        return false;
    // Having nothing to connect to yet is not an error: the object counts as started and stays
    // idle.
    if (!hasHelper() && !connection->isValid())
        return true;
    return ContinueNonRunnable();
}

bool ThreadedConnectionBase::BeginWith(ConnectionHelper* In_pHelper)
{
    {
        LockGuard guard(GetLock());
        m_pHelper = In_pHelper;
    }
    return Begin();
}

void ThreadedConnectionBase::Continue(ConnectionHelper* In_pHelper)
{
    if (In_pHelper)
    {
        LockGuard guard(GetLock());
        m_pHelper = In_pHelper;
    }
    SetReconnectSignal();
}

// While reconnecting is on, the token is held back, so an attempt has to wait until
// SetReconnectSignal releases it. Switching it off releases the token too, which lets a thread
// waiting in Run go on and leave its loop after that pass.
void ThreadedConnectionBase::SetReconnectable(bool In_bReconnectable)
{
    LockGuard guard(GetLock());
    const bool was = m_bReconnectable.exchange(In_bReconnectable);
    if (In_bReconnectable)
    {
        // Taken only on the change, and without waiting: a second call would otherwise wait for
        // a token nobody gives. A token already taken by an attempt has the same effect.
        if (!was)
            m_ReconnectSignal.TryLock();
    }
    else
        m_ReconnectSignal.Unlock();
}

void ThreadedConnectionBase::SetReconnectSignal()
{
    if (!m_bReconnectable.load())
        return;
    m_ReconnectSignal.Unlock();
    // With a thread, the Unlock above wakes Run and that is enough. In pool mode nobody waits
    // there, so this call makes the attempt itself, provided the object is idle, running and not
    // closing. The test is made under the lock, the attempt after its release.
    bool attempt;
    {
        LockGuard guard(GetLock());
        attempt =
            !isRunnable() && m_nState.load() == IDLE && IsState(STATE_RUNNING) && !IsState(STATE_CLOSING);
    }
    if (attempt)
        ContinueNonRunnable();
}

void ThreadedConnectionBase::prepareAttempt()
{
    Connection* connection = GetConnection();
    // Nobody reads now: the streams above the connection drop what the last connection left
    // (buffered bytes, a failed read, a TLS session) before the next one starts.
    if (AutoPointer<MessageToByteStream> current = protocol(); !current.isNull())
        current->close();
    LockGuard guard(GetLock());
    ClearState(STATE_CONNECT_FAILED);
    // Callers read the outcome from m_nState: CONNECTING when the socket is ready, NOT_CONNECTED
    // otherwise. They must have checked that there is a connection, as it is used here without a
    // test.
    const bool prepared = connection->prepare(m_pHelper.ptr());
    m_nState.store(prepared ? CONNECTING : NOT_CONNECTED);
    // In pool mode connect() must not hold the calling thread, so the socket is non-blocking while
    // connecting; HandleConnectSuccess sets it back.
    if (prepared && !isRunnable())
        connection->setBlocking(false);
}

void ThreadedConnectionBase::Run()
{
    for (;;)
    {
        // Ended by SetReconnectSignal, Continue, SetReconnectable(false) or Close.
        m_ReconnectSignal.Lock();
        if (IsState(STATE_CLOSING))
            break;
        AutoPointer<Connection> connection(m_pConnection);
        if (!connection.isNull())
        {
            OnPreconnect();
            // A connection that is open already, such as one filled by a listener, skips prepare
            // and connect and goes straight to the success path.
            if (!connection->isValid())
            {
                prepareAttempt();
                if (m_nState.load() == CONNECTING)
                    connection->connect();
            }
            if (connection->isValid())
            {
                // With a thread this returns only once the traffic is over, so the shutdown can
                // follow directly. If the handshake failed, the shutdown has been done already,
                // and the second call finds IDLE and returns.
                HandleConnectSuccess();
                HandleConnectShutdown(LastError::get());
            }
            else
                reportFailedAttempt(LastError::get());
        }
        if (!m_bReconnectable.load())
            break;
    }
    SyncClose();
}

void ThreadedConnectionBase::reportFailedAttempt(uint32_t In_nError)
{
    uint32_t error = In_nError;
    if (error == 0 && GetConnection())
        error = GetConnection()->getLastError();
    HandleConnectFailed(error);
    HandleConnectShutdown(error);
}

bool ThreadedConnectionBase::ContinueNonRunnable()
{
    // Each attempt uses up the token. After a failure HandleConnectShutdown calls this again at
    // once, but finds the token gone and stops here, which ends the chain until SetReconnectSignal
    // releases it again.
    if (m_bReconnectable.load() && !m_ReconnectSignal.TryLock())
        return false;
    AutoPointer<Connection> connection(m_pConnection);
    if (connection.isNull())
        return false;
    if (connection->isValid())
    {
        HandleConnectSuccess();
        return true;
    }
    prepareAttempt();
    if (m_nState.load() != CONNECTING || !connection->connect())
    {
        // Reported like a failed wait, so the owner learns of it and the object ends.
        reportFailedAttempt(LastError::get());
        return false;
    }
    AutoPointer<IOTask> task = ioTask();
    if (task.isNull() || !task->ContinueIO())
    {
        // The attempt cannot go on without the task. A socket left open would make the next call
        // take it for an established connection, since isValid() is what it goes by.
        connection->close();
        m_nState.store(NOT_CONNECTED);
        return false;
    }
    return true;
}

void ThreadedConnectionBase::HandleConnectSuccess()
{
    AutoPointer<Connection> connection(m_pConnection);
    if (!isRunnable() && !connection.isNull())
        connection->setBlocking(true);
    if (IsState(STATE_TLS))
    {
        AutoPointer<MessageToByteStream> current = protocol();
        ByteStream* top = current.isNull() ? nullptr : current->GetStream();
        // STATE_TLS with no SSL stream in the chain leaves done false and counts as a failed
        // handshake, so the connection is not used without TLS.
        auto* ssl = top ? static_cast<SSLByteStream*>(top->find(SSLByteStream::s_TypeClass)) : nullptr;
        bool done = false;
        if (ssl)
        {
            // A stream closed with an earlier connection starts a new session.
            if (ssl->getState() != SSLByteStream::StateCreated)
                ssl->recreateSSL();
            // Bounded: a peer that never answers must not hold this thread for ever.
            done = ssl->connectSSL(m_nHandshakeMs.load());
        }
        if (!done)
        {
            if (!connection.isNull())
                connection->close();
            // A connection that came in already open may still have the state IDLE here.
            // HandleConnectFailed moves it to NOT_CONNECTED; without that, HandleConnectShutdown
            // would return early and send nothing.
            HandleConnectFailed(HandshakeFailed);
            HandleConnectShutdown(HandshakeFailed);
            return;
        }
    }
    {
        // Set before the hook and the message, so that code reacting to them finds CONNECTED.
        // SetSSL also goes by this state to decide whether to start the handshake itself.
        LockGuard guard(GetLock());
        m_nState.store(CONNECTED);
        SetState(STATE_CONNECTED);
    }
    OnConnectSuccess();
    Send(new Message(ZOR_CONNECTION_ESTABLISHED, this, GetProcessor(), 0));
    if (isRunnable())
    {
        // With a thread, the receive loop runs right here until the connection ends; the pool
        // branch below hands the reading to the task and returns.
        Receiver::Run();
        m_nLastError.store(LastError::get());
        return;
    }
    AutoPointer<IOTask> task = ioTask();
    if (task.isNull() || !task->ContinueIO())
        HandleConnectShutdown(m_nLastError.load());
}

void ThreadedConnectionBase::HandleConnectFailed(unsigned long In_nError)
{
    {
        LockGuard guard(GetLock());
        m_nLastError.store(static_cast<uint32_t>(In_nError));
        m_nState.store(NOT_CONNECTED);
        ClearState(STATE_CONNECTED);
        SetState(STATE_CONNECT_FAILED);
    }
    OnConnectFailed(static_cast<uint32_t>(In_nError));
    Send(new Message(ZOR_CONNECTION_FAILED, this, GetProcessor(), static_cast<uint32_t>(In_nError)));
    if (isRunnable())
        sched_yield();
}

void ThreadedConnectionBase::HandleConnectShutdown(unsigned long In_nError)
{
    {
        LockGuard guard(GetLock());
        // Several paths may report the same end, for example a failed handshake and then Run. The
        // first sets IDLE and later ones stop here, so the owner gets one shutdown message per
        // connection.
        if (m_nState.load() == IDLE)
            return;
        m_nState.store(IDLE);
        ClearState(STATE_CONNECTED);
        m_nLastError.store(static_cast<uint32_t>(In_nError));
        CloseInputStream();
    }
    OnConnectShutdown();
    Send(new Message(ZOR_CONNECTION_SHUTDOWN, this, GetProcessor(), m_nLastError.load()));
    if (isRunnable())
        return;
    if (!m_bReconnectable.load())
    {
        LockGuard guard(GetLock());
        CloseNonRunnable();
        return;
    }
    // Outside the object's lock: the attempt hands the task to the I/O pool, whose lock is
    // never taken while an object's is held.
    ContinueNonRunnable();
}

void ThreadedConnectionBase::CloseNonRunnable()
{
    AutoPointer<IOTask> task;
    {
        LockGuard guard(GetLock());
        // Taken out of the member first, because hasPendingObjects counts a held task in pool mode
        // and would make this method return before the completion message.
        task = m_pIOTask;
        m_pIOTask.clear();
    }
    if (!task.isNull() && task->CheckBeforeDelete(this))
        task->detach();
    task.clear();
    LockGuard guard(GetLock());
    if (hasPendingObjects())
        return;
    if (isRunnable() || !IsState(STATE_RUNNING))
        return;
    ClearState(STATE_RUNNING);
    Send(new Message(ZOR_SYNC_CLOSE_COMPLETION, this, nullptr, 0));
}

bool ThreadedConnectionBase::hasPendingObjects()
{
    if (isRunnable())
        return SyncObject::hasPendingObjects();
    {
        LockGuard guard(GetLock());
        if (!m_pIOTask.isNull())
            return true;
    }
    return SyncObject::hasPendingObjects();
}

void ThreadedConnectionBase::CloseInputStream()
{
    // Only the connection: its socket wakes a read in progress on another thread, which the
    // buffer and TLS streams above it must not have pulled from under them. They are reset
    // before the next attempt.
    AutoPointer<Connection> connection;
    {
        LockGuard guard(GetLock());
        connection = m_pConnection;
    }
    if (!connection.isNull())
        connection->close();
}

bool ThreadedConnectionBase::SendToInputStream(Message* In_pMessage, bool)
{
    if (!In_pMessage)
        return false;
    AutoPointer<Message> hold(In_pMessage);
    AutoPointer<MessageToByteStream> current = protocol();
    return !current.isNull() && current->write(In_pMessage);
}

void ThreadedConnectionBase::Close()
{
    // Switched off before the token is released, so the woken Run leaves its loop instead of
    // waiting for another token.
    m_bReconnectable.store(false);
    m_ReconnectSignal.Unlock();
    // An idle pool object has no connection whose end would lead to CloseNonRunnable, so it is
    // called here.
    if (!isRunnable() && m_nState.load() == IDLE)
        CloseNonRunnable();
    Receiver::Close();
}

void ThreadedConnectionBase::Done()
{
    {
        // Under the lock that writers to the peer hold.
        LockGuard guard(GetLock());
        if (!m_pProtocol.isNull())
            m_pProtocol->clear();
        SetInputStream(nullptr);
    }
    Receiver::Done();
}

// A mask of 0 removes the SSL stream, PlainText keeps one in the chain without the TLS state, and
// other values switch TLS on. The handshake runs now if the connection is up; otherwise
// HandleConnectSuccess does it after connecting. A timeout of 0xFFFFFFFF selects
// DefaultHandshakeMs.
bool ThreadedConnectionBase::SetSSL(int In_nVersionMask, bool In_bServer, CTX_Instance* In_pContext,
                                    uint32_t In_nTimeoutMs)
{
    AutoPointer<CTX_Instance> context(In_pContext);
    LockGuard guard(GetLock());
    m_nHandshakeMs.store(In_nTimeoutMs == 0xFFFFFFFFu ? DefaultHandshakeMs : In_nTimeoutMs);
    AutoPointer<MessageToByteStream> current = m_pProtocol;
    ByteStream* top = current.isNull() ? nullptr : current->GetStream();
    AutoPointer<SSLByteStream> ssl(top ? static_cast<SSLByteStream*>(top->find(SSLByteStream::s_TypeClass))
                                       : nullptr);
    if (In_nVersionMask != 0)
    {
        if (ssl.isNull())
        {
            ssl = new SSLByteStream();
            Connection* connection = m_pConnection.ptr();
            ByteStream* upper = connection ? connection->getParentStream() : nullptr;
            if (upper)
                upper->chain(ssl.ptr());
            else
            {
                ssl->attach(connection);
                if (!current.isNull())
                    current->attach(ssl.ptr());
            }
        }
        ssl->createSSL(In_pContext, In_nVersionMask, In_bServer);
        if (In_nVersionMask != SSLByteStream::PlainText)
        {
            SetState(STATE_TLS);
            if (m_nState.load() == CONNECTED)
                return ssl->connectSSL(m_nHandshakeMs.load());
            return true;
        }
        ClearState(STATE_TLS);
        return true;
    }
    if (!ssl.isNull())
    {
        if (!current.isNull() && current->GetStream() == ssl.ptr())
            current->attach(ssl->getAttachedStream());
        ssl->unchain();
    }
    ClearState(STATE_TLS);
    return true;
}

void ThreadedConnectionBase::SetConnection(ByteStream* In_pStream)
{
    AutoPointer<ByteStream> stream(In_pStream);
    LockGuard guard(GetLock());
    if (In_pStream)
        if (Connection* connection = lowestConnection(In_pStream))
            m_pConnection = connection;
    AutoPointer<MessageToByteStream> current = m_pProtocol;
    if (current.isNull())
        return;
    ByteStream* above = nullptr;
    // above trails walk by one step. With buffer, SSL, connection below the protocol, the walk
    // passes the buffer and stops at SSL with above at the buffer, which then gets the new stream:
    // the buffer stays, SSL and connection are replaced. If the first stream already matches,
    // above is null and the protocol is attached directly.
    for (ByteStream* walk = current->GetStream(); walk; above = walk, walk = walk->getAttachedStream())
    {
        if (walk->isInstanceOf(SSLByteStream::s_TypeClass) || walk->isInstanceOf(Connection::s_TypeClass))
        {
            if (above)
            {
                above->attach(In_pStream);
                return;
            }
            break;
        }
    }
    current->attach(In_pStream);
}

AutoPointer<MessageToByteStream> ThreadedConnectionBase::SetNewProtocol(MessageToByteStream* In_pProtocol)
{
    AutoPointer<MessageToByteStream> keep(In_pProtocol);
    LockGuard guard(GetLock());
    AutoPointer<MessageToByteStream> current = m_pProtocol;
    if (!In_pProtocol || In_pProtocol == current.ptr())
        return current;
    AutoPointer<ByteStream> stream;
    if (!current.isNull())
    {
        // attach(nullptr) hands back the stream the old protocol was using, so the new one
        // continues on the same chain. Creator and processor are cleared only where they are this
        // object's own, leaving values set by others alone.
        stream = current->attach(nullptr);
        if (current->GetCreator() == this)
            current->SetCreator(nullptr);
        if (current->GetProcessor() == GetProcessor())
            current->SetProcessor(nullptr);
    }
    In_pProtocol->attach(stream.ptr());
    if (!In_pProtocol->GetCreator())
        In_pProtocol->SetCreator(this);
    if (!In_pProtocol->GetProcessor())
        In_pProtocol->SetProcessor(GetProcessor());
    setProtocol(In_pProtocol);
    return current;
}

} // namespace Zor
