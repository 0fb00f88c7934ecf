/*
 * Accepts connections and finds out, by peeking at their first bytes, which registered message
 * format each one speaks, with TLS set up in between where configured. OnConnect starts a thread
 * per connection within a limit; CheckConnection probes for TLS, does the handshake and asks the
 * protocols in turn until one accepts, whose onMatch sends the stream on in a
 * NewConnectionMessage. A connection that nothing accepts in time is closed. m_ChecksMutex guards
 * the type list, the running checks and their count, while protocol objects are shared between
 * checks and have a lock each. The threads use the listener, so endChecks must join them before it
 * goes.
 */
#include <Zor/MultiProtocolListener.h>

#include <Zor/Connection.h>
#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/NewConnectionMessage.h>
#include <Zor/PreCheckingListener.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SocketAddress.h>
#include <Zor/SocketConnection.h>

#include "library/LoadOrder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace Zor
{

TypeClass MultiProtocolListener::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_MULTIPROTOCOLLISTENER){
    "MultiProtocolListener", &ThreadedListenerBase::s_TypeClass, nullptr, 0};
TypeClass NewConnectionMessage::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_MULTIPROTOCOLLISTENER){
    "NewConnectionMessage", &Message::s_TypeClass, nullptr, 0};

namespace
{
constexpr const char* Source = "ThreadedListener";
constexpr unsigned long TlsProbeLength = 11;
// Upper bound of a pause in milliseconds, both between two passes of a check and between two reads
// in DeadlineStream.
constexpr int PassPauseMs = 20;

int64_t steadyNowMs()
{
    // The steady clock keeps deadlines in place when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads above the stream under check with the phase's deadline: the chain below runs
// non-blocking, and a whole read that is not complete by the deadline fails, so a client that
// sends a header and then nothing cannot hold the listener.
class DeadlineStream : public ByteStream
{
public:
    DeadlineStream(ByteStream* In_pLower, int64_t In_nDeadlineMs) : m_nDeadlineMs(In_nDeadlineMs)
    {
        attach(In_pLower);
        // The qualified call reaches the base version; the override below merely stores a flag,
        // which stays true here so that reads wait up to the deadline.
        ByteStream::setBlocking(false);
    }
    ~DeadlineStream() override
    {
        // Blocking is restored while the lower stream is still attached; after the detach the call
        // could not reach it.
        ByteStream::setBlocking(true);
        attach(nullptr);
    }

    // The chain below stays non-blocking; a caller that asks for non-blocking reads gets what is
    // there at once, a blocking caller waits up to the deadline.
    bool setBlocking(bool In_bBlocking) override
    {
        m_bBlocking = In_bBlocking;
        return true;
    }

    // Mode 1 and non-blocking callers get the lower stream's answer as it is. Otherwise bit 2 asks
    // for the whole length and its absence for whatever comes first: with 40 of 100 bytes there,
    // mode 0 returns 40, while mode 2 stores them and goes on at buffer + 40 for the other 60. A
    // length of 0 returns 0 without a read.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        ByteStream* lower = getAttachedStream();
        if (!lower)
            return Failed;
        if (In_nMode == 1 || !m_bBlocking)
            return lower->readData(Out_pBuffer, In_nLength, In_nMode);
        char* buffer = static_cast<char*>(Out_pBuffer);
        unsigned long done = 0;
        int pause = 1;
        while (done < In_nLength)
        {
            // Read in mode 0 even for a whole read, so the waiting happens in this loop, where the
            // deadline is known.
            const unsigned long got = lower->readData(buffer + done, In_nLength - done, 0);
            if (got == Failed)
                return Failed;
            done += got;
            if (got > 0)
            {
                if ((In_nMode & 2) == 0)
                    return done;
                continue;
            }
            const int64_t left = m_nDeadlineMs - steadyNowMs();
            // Bytes already stored are not reported: a part of a whole read counts as a failure.
            if (left <= 0)
                return Failed;
            // Pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms, each cut to the time left, so
            // short gaps cost little and long ones do not keep the processor busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(pause, left)));
            pause = std::min(pause * 2, PassPauseMs);
        }
        return done;
    }

private:
    int64_t m_nDeadlineMs;
    bool m_bBlocking = true;
};

// The pause between two passes of the check. A socket with nothing queued is waited on, so a pass
// runs as soon as the client's next bytes (or its close) arrive, not a whole pause later; with
// bytes queued that did not make a whole header yet, or on another kind of connection, the
// pause is slept, so a client that sends a part and stops does not keep the thread spinning.
void waitForMore(Connection* In_pConnection, int64_t In_nMs)
{
    if (In_pConnection->getType().isInstanceOf(SocketConnection::s_TypeClass))
    {
        Socket& socket = static_cast<SocketConnection*>(In_pConnection)->getSocket();
        if (socket.getDataAvailable(true) == 0)
        {
            socket.Wait(POLLIN, static_cast<int>(In_nMs));
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(In_nMs));
}
} // namespace

// ---- NewConnectionMessage ----

NewConnectionMessage::NewConnectionMessage(ByteStream* In_pStream, uint32_t In_nMessageId, Message* In_pFirst,
                                           SyncObject* In_pListener, uint64_t In_nUserValue)
    : Message(ZOR_NEW_CONNECTION, In_pListener, nullptr), m_Stream(In_pStream), m_nMessageId(In_nMessageId),
      m_nUserValue(In_nUserValue), m_First(In_pFirst)
{
}

NewConnectionMessage::~NewConnectionMessage() = default;

// ---- PrecheckingType ----

MultiProtocolListener::PrecheckingType::PrecheckingType(MessageToByteStream* In_pProtocol,
                                                        uint32_t In_nMessageId, bool In_bReadFirst,
                                                        const uint64_t& In_nUserValue, SyncObject* In_pTarget)
    : m_bActive(true), m_Protocol(In_pProtocol), m_bReadFirst(In_bReadFirst), m_nUserValue(In_nUserValue),
      m_Target(In_pTarget)
{
    // An id of 0 leaves the set empty, which onAccept takes as "any id".
    if (In_nMessageId != 0)
        m_Ids.insert(In_nMessageId);
}

MultiProtocolListener::PrecheckingType::PrecheckingType(MessageToByteStream* In_pProtocol,
                                                        const std::set<uint32_t>& In_Ids, bool In_bReadFirst,
                                                        const uint64_t& In_nUserValue, SyncObject* In_pTarget)
    : m_bActive(true), m_Protocol(In_pProtocol), m_Ids(In_Ids), m_bReadFirst(In_bReadFirst),
      m_nUserValue(In_nUserValue), m_Target(In_pTarget)
{
}

MultiProtocolListener::PrecheckingType::PrecheckingType() = default;

// The copy refers to the same protocol object, and so shares the lock that protocolLock keeps for
// it.
MultiProtocolListener::PrecheckingType::PrecheckingType(const PrecheckingType& In_Other)
    : RefObject(In_Other), m_bActive(In_Other.m_bActive), m_Protocol(In_Other.m_Protocol),
      m_Ids(In_Other.m_Ids), m_bReadFirst(In_Other.m_bReadFirst), m_nUserValue(In_Other.m_nUserValue),
      m_Target(In_Other.m_Target), m_nDeadlineMs(In_Other.m_nDeadlineMs)
{
}

MultiProtocolListener::PrecheckingType&
MultiProtocolListener::PrecheckingType::operator=(const PrecheckingType& In_Other)
{
    // The RefObject part is not assigned: it belongs to this object and its holders, not to the
    // description being copied.
    m_bActive = In_Other.m_bActive;
    m_Protocol = In_Other.m_Protocol;
    m_Ids = In_Other.m_Ids;
    m_bReadFirst = In_Other.m_bReadFirst;
    m_nUserValue = In_Other.m_nUserValue;
    m_Target = In_Other.m_Target;
    m_nDeadlineMs = In_Other.m_nDeadlineMs;
    return *this;
}

MultiProtocolListener::PrecheckingType::~PrecheckingType() = default;

bool MultiProtocolListener::PrecheckingType::onAccept(const String&, ByteStream*, uint32_t In_nMessageId,
                                                      SyncObject*)
{
    // With the set {5}, id 5 is accepted and id 7 is not; CheckConnection then drops this type for
    // that connection.
    return m_Ids.empty() || m_Ids.count(In_nMessageId) != 0;
}

// Runs with the protocol's lock held and m_nDeadlineMs just set, as the protocol is attached to
// this connection for the length of the read. Without m_bReadFirst the stream goes on unread and
// the result is true. False means no first message was read, and the caller closes the connection.
bool MultiProtocolListener::PrecheckingType::onMatch(const String& In_sPeer, ByteStream* In_pStream,
                                                     uint32_t In_nMessageId, SyncObject* In_pListener)
{
    if (!m_bReadFirst)
    {
        onSuccess(In_sPeer, In_pStream, In_nMessageId, nullptr, In_pListener);
        return true;
    }
    if (m_Protocol.isNull())
        return false;
    AutoPointer<DeadlineStream> bounded(new DeadlineStream(In_pStream, m_nDeadlineMs));
    // A protocol with a stream of its own keeps it, and the bounded stream goes below that one;
    // otherwise it goes directly below the protocol. The detach further down makes the same
    // choice.
    ByteStream* own = m_Protocol->GetStream();
    if (own)
        own->attach(bounded.ptr());
    else
        m_Protocol->attach(bounded.ptr());
    LogModule::_LOG(LOG_TYPE_INFO, Source, 0, LOG_TRACE, "[%s] enter read first msg %08x", In_sPeer.c_str(),
                    In_nMessageId);
    Message* message = nullptr;
    // A read that reports success but yields no message counts as failed.
    const bool ok = m_Protocol->read(message) && message;
    AutoPointer<Message> first(message);
    if (message)
        message->release(); // the read's reference; `first` keeps one until the end
    LogModule::_LOG(LOG_TYPE_INFO, Source, 0, LOG_TRACE, "[%s] leave read first msg %08x (%08x)",
                    In_sPeer.c_str(), In_nMessageId, ok ? first->GetType() : 0u);
    // The protocol outlives this call and serves other connections, so it must not keep a pointer
    // to the local bounded stream.
    if (own)
        own->attach(nullptr);
    else
        m_Protocol->attach(nullptr);
    if (ok)
        onSuccess(In_sPeer, In_pStream, In_nMessageId, first.ptr(), In_pListener);
    return ok;
}

void MultiProtocolListener::PrecheckingType::onSuccess(const String&, ByteStream* In_pStream,
                                                       uint32_t In_nMessageId, Message* In_pFirst,
                                                       SyncObject* In_pListener)
{
    // A type without a target of its own falls back to the listener's owner.
    SyncObject* target = m_Target.ptr();
    if (!target && In_pListener)
        target = In_pListener->GetOwner();
    Message* handOver =
        new NewConnectionMessage(In_pStream, In_nMessageId, In_pFirst, In_pListener, m_nUserValue);
    if (target)
        target->SendToInputStream(handOver, true);
    else
    {
        // With nobody to take it, the message is released here, and with it its hold on the stream
        // and the first message.
        AutoPointer<Message> drop(handOver);
    }
}

// ---- MultiProtocolListener ----

MultiProtocolListener::MultiProtocolListener(ConnectionListener* In_pListener,
                                             const RelationParam& In_Relations, const String& In_sName,
                                             uint32_t In_nCheckTimeoutMs, uint32_t In_nUserData,
                                             uint32_t In_nStateBits)
    : ThreadedListenerBase(In_pListener, In_Relations, In_sName, In_nUserData, In_nStateBits),
      m_nCheckTimeoutMs(In_nCheckTimeoutMs)
{
}

MultiProtocolListener::~MultiProtocolListener()
{
    // Joins whatever still runs, since the threads use this object. After Done the list is already
    // empty and this does nothing.
    endChecks();
}

void MultiProtocolListener::AddPreCheckingType(PrecheckingType* In_pType)
{
    if (!In_pType)
        return;
    // A check copies the list when it starts, so a new type counts from the next check on. Order
    // matters: types are asked in the order they were added.
    std::lock_guard<std::mutex> guard(m_ChecksMutex);
    m_Types.emplace_back(In_pType);
}

void MultiProtocolListener::SetMaxConcurrentChecks(uint32_t In_nChecks)
{
    // Zero is raised to 1, as no connection could ever get a slot otherwise. OnConnect reads the
    // value afresh each time it wakes.
    m_nMaxChecks = In_nChecks > 0 ? In_nChecks : 1;
    m_ChecksChanged.notify_all();
}

// A context that is not initialized is refused and the former settings stay. A mask of 0 or a null
// context switches TLS off, which counts as success.
bool MultiProtocolListener::SetSSL(uint32_t In_nVersionMask, CTX_Instance* In_pContext)
{
    if (In_nVersionMask != 0 && In_pContext && !In_pContext->IsInitialized())
        return false;
    if (In_nVersionMask == 0 || !In_pContext)
    {
        m_nVersionMask = 0;
        m_Context.clear();
        return true;
    }
    m_nVersionMask = In_nVersionMask;
    m_Context = In_pContext;
    return true;
}

void MultiProtocolListener::OnPreCheck(PrecheckingType*, const String&) {}

void MultiProtocolListener::logLine(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFormat,
                                    const char* In_pPeer)
{
    // The formats are the fixed texts of OnConnect, each with one peer text.
    char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    snprintf(text, sizeof text, In_pFormat, In_pPeer);
#pragma GCC diagnostic pop
    // The text goes through "%s", so a percent sign in the peer's name is not read as a format.
    // Text beyond 511 characters was cut by snprintf.
    LogModule::_LOG(In_nType, Source, 0, In_nSeverity, "%s", text);
}

// The mutexes sit behind unique_ptrs, so a returned pointer stays good while the map grows. Types
// that share a protocol share its lock, and types without one share the lock stored under null.
std::mutex* MultiProtocolListener::protocolLock(MessageToByteStream* In_pProtocol)
{
    std::lock_guard<std::mutex> guard(m_ProtocolLocksMutex);
    std::unique_ptr<std::mutex>& lock = m_ProtocolLocks[In_pProtocol];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return lock.get();
}

// Called with the lock held and returns with it held, but lets go of it while joining, so a caller
// must test its conditions again afterwards. If no check has ended the lock is kept throughout.
void MultiProtocolListener::reapLocked(std::unique_lock<std::mutex>& InOut_Lock)
{
    std::list<Running> ended;
    for (auto it = m_Checks.begin(); it != m_Checks.end();)
    {
        auto next = std::next(it);
        // Splicing moves the node itself, so the Running pointer a thread was given stays valid
        // until that thread is joined.
        if (it->ended)
            ended.splice(ended.end(), m_Checks, it);
        it = next;
    }
    if (ended.empty())
        return;
    InOut_Lock.unlock();
    for (Running& run : ended)
        if (run.thread.joinable())
            run.thread.join();
    ended.clear();
    InOut_Lock.lock();
}

void MultiProtocolListener::OnConnect()
{
    AutoPointer<Connection> connection(m_Listener->getNewConnection());
    if (connection.isNull() || !m_Listener->useConnection(connection.ptr()))
        return;

    String peer = connection->getInfo();
    if (connection->getType().isInstanceOf(SocketConnection::s_TypeClass))
    {
        sockaddr_storage remote{};
        int length = sizeof remote;
        if (static_cast<SocketConnection*>(connection.ptr())
                ->getSocket()
                .getPeerName(reinterpret_cast<sockaddr*>(&remote), &length) == 0)
        {
            // Ports arrive in network byte order: the bytes 1F 90 become 8080, and ":8080" is
            // appended to the peer text.
            const int port = remote.ss_family == AF_INET6
                                 ? ntohs(reinterpret_cast<const sockaddr_in6&>(remote).sin6_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in&>(remote).sin_port);
            char text[16];
            snprintf(text, sizeof text, ":%d", port);
            peer.append(text);
        }
    }
    if (peer.isEmpty())
        peer = "unknown";
    logLine(LOG_TYPE_INFO, LOG_ALWAYS, "[%s] new connection", peer.c_str());

    std::unique_lock<std::mutex> lock(m_ChecksMutex);
    reapLocked(lock);
    // Every check ends within its phases' time limits, so a slot frees in time; a listener
    // whose slots stay taken far beyond that refuses the connection.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(4 * static_cast<int64_t>(m_nCheckTimeoutMs) + 1000);
    // With a check timeout of 5000 ms the limit lies 4 * 5000 + 1000 = 21000 ms ahead. It is fixed
    // before the loop, so wakeups that find no free slot do not extend it. No further connection
    // is taken by this call meanwhile.
    while (m_nRunning >= m_nMaxChecks.load())
    {
        // The count is tested once more after a timeout, because a slot may have come free at the
        // same moment.
        if (m_ChecksChanged.wait_until(lock, limit) == std::cv_status::timeout &&
            m_nRunning >= m_nMaxChecks.load())
        {
            lock.unlock();
            logLine(LOG_TYPE_WARNING, LOG_INFO, "denied connection from %s: too many connections in check",
                    peer.c_str());
            connection->close();
            return;
        }
        reapLocked(lock);
    }
    // The entry is made and its thread assigned under the lock. runCheck needs that lock first, so
    // the entry cannot be marked as ended and reaped while the thread member is still being set.
    m_Checks.emplace_back();
    Running* run = &m_Checks.back();
    run->connection = connection;
    ++m_nRunning;
    try
    {
        // The peer text is captured by value, as OnConnect returns while the check still runs.
        run->thread = std::thread([this, run, peer] { runCheck(run, peer); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: checked here, as the accept loop waits anyway.
        lock.unlock();
        // The lock was let go because runCheck takes it itself. This entry has no thread to join,
        // which is why the reaping code asks joinable.
        runCheck(run, peer);
    }
}

void MultiProtocolListener::runCheck(Running* In_pRun, const String& In_sPeer)
{
    // A reference of its own keeps the connection alive after leaveCheck has cleared the one in
    // the list.
    AutoPointer<Connection> connection;
    {
        std::lock_guard<std::mutex> guard(m_ChecksMutex);
        connection = In_pRun->connection;
    }
    CheckConnection(connection.ptr(), In_sPeer);
    {
        std::lock_guard<std::mutex> guard(m_ChecksMutex);
        // Reference, end mark and count change under one lock, so a waiter that sees the lower
        // count also finds the entry ready to be reaped.
        In_pRun->connection.clear();
        In_pRun->ended = true;
        --m_nRunning;
    }
    m_ChecksChanged.notify_all();
}

bool MultiProtocolListener::WaitForChecks(uint32_t In_nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_ChecksMutex);
    // The predicate covers checks that end before the wait begins as well as wakeups without
    // cause. On a timeout the result is false, but ended threads are joined all the same.
    const bool idle = m_ChecksChanged.wait_for(lock, std::chrono::milliseconds(In_nTimeoutMs),
                                               [this] { return m_nRunning == 0; });
    reapLocked(lock);
    return idle;
}

void MultiProtocolListener::endChecks()
{
    std::unique_lock<std::mutex> lock(m_ChecksMutex);
    // Sockets still in check are shut down: their checks see a closed connection and end.
    for (Running& run : m_Checks)
        if (!run.ended && !run.connection.isNull() &&
            run.connection->getType().isInstanceOf(SocketConnection::s_TypeClass))
        {
            // Shut down rather than closed: the connection keeps its descriptor while the check's
            // reads end. Connections already being handed over have left the list's view through
            // leaveCheck and are not touched.
            const int handle = static_cast<SocketConnection*>(run.connection.ptr())->getSocket().getHandle();
            if (handle >= 0)
                ::shutdown(handle, SHUT_RDWR);
        }
    // Moved to a local list so the lock can go before the joins; a check needs it to mark its end,
    // and joining with the lock held would never finish.
    std::list<Running> all;
    all.splice(all.end(), m_Checks);
    lock.unlock();
    for (Running& run : all)
        if (run.thread.joinable())
            run.thread.join();
}

void MultiProtocolListener::leaveCheck(Connection* In_pConnection)
{
    // Clears the reference but leaves the entry, whose thread still has to be joined. From here on
    // endChecks waits for this check without cutting its socket.
    std::lock_guard<std::mutex> guard(m_ChecksMutex);
    for (Running& run : m_Checks)
        if (run.connection.ptr() == In_pConnection)
            run.connection.clear();
}

void MultiProtocolListener::Done()
{
    // Checks end before the base finishes, since their threads still work with this object.
    endChecks();
    ThreadedListenerBase::Done();
}

void MultiProtocolListener::CheckConnection(Connection* In_pConnection, const String& In_sPeer)
{
    AutoPointer<Connection> connection(In_pConnection);
    const String& peer = In_sPeer;
    const char* who = peer.c_str();

    auto refuse = [&](const char* In_pText)
    {
        logLine(LOG_TYPE_WARNING, LOG_INFO, In_pText, who);
        connection->close();
    };

    std::vector<AutoPointer<PrecheckingType>> types;
    {
        std::lock_guard<std::mutex> guard(m_ChecksMutex);
        types = m_Types;
    }
    std::vector<std::mutex*> locks;
    // Entry i of locks, types and active belong together. The locks are taken one at a time, so
    // two types with the same protocol do not block each other.
    for (AutoPointer<PrecheckingType>& type : types)
        locks.push_back(protocolLock(type->m_Protocol.ptr()));
    // This connection's view of which descriptions are still in the running.
    std::vector<char> active(types.size(), 0);
    bool anyActive = false;
    {
        // m_bActive belongs to the shared type but serves here as OnPreCheck's answer for one
        // connection. The mutex keeps another check from overwriting it between the call and the
        // copy into active.
        std::lock_guard<std::mutex> guard(m_PreCheckMutex);
        for (size_t i = 0; i < types.size(); ++i)
        {
            std::lock_guard<std::mutex> protocol(*locks[i]);
            types[i]->m_bActive = true;
            OnPreCheck(types[i].ptr(), peer);
            active[i] = types[i]->m_bActive ? 1 : 0;
            anyActive = anyActive || active[i];
        }
    }
    int64_t deadline = steadyNowMs() + m_nCheckTimeoutMs;
    // The stream the formats are checked on: the bare connection at first, the TLS stream once the
    // handshake is done.
    AutoPointer<ByteStream> check(connection.ptr());
    AutoPointer<SSLByteStream> ssl;
    int result = MessageToByteStream::PEEK_NO_DATA;
    bool tlsPending = !m_Context.isNull() && m_nVersionMask != 0;
    // Without bit 1 no byte is taken as plain text before TLS is up.
    const bool tlsOnly = tlsPending && (m_nVersionMask & 1) == 0;
    if (!anyActive)
    {
        refuse("denied connection from %s with timeout");
        return;
    }
    for (;;)
    {
        // Stays false when there is no TLS step to take and no type left to ask, which ends the
        // loop before the deadline.
        bool activity = false;
        logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] do loop", who);
        // Set once the TLS probe is decided: the next pass then starts without asking the formats
        // on this one and without a pause.
        bool nextPass = false;
        if (tlsPending)
        {
            activity = true;
            logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] enter read check SSL version", who);
            unsigned char head[TlsProbeLength] = {};
            // Mode 1 peeks, so the bytes remain for the handshake or for the formats.
            const unsigned long peeked = connection->readData(head, TlsProbeLength, 1);
            logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] leave read check SSL version", who);
            if (peeked == ByteStream::Failed)
            {
                refuse("connection from %s already closed");
                return;
            }
            // With fewer than 11 bytes the question stays open. Where plain text is allowed the
            // formats are asked meanwhile, so a complete message of 8 bytes can match without the
            // probe ever being decided.
            if (peeked == TlsProbeLength)
            {
                tlsPending = false;
                // A TLS handshake record begins with 0x16; the second test is for the old SSLv2
                // hello, whose length has the top bit set and whose third byte is 1. So 16 03 01
                // and 80 2E 01 count as TLS, while "GET" (47 45 54) is plain text.
                const bool looksTls = head[0] == 0x16 || ((head[0] & 0x80) != 0 && head[2] == 1);
                if (looksTls)
                {
                    ssl = new SSLByteStream();
                    ssl->attach(connection.ptr());
                    if (!ssl->createSSL(m_Context.ptr(), static_cast<int>(m_nVersionMask), true))
                    {
                        refuse("denied connection from %s with invalid data");
                        return;
                    }
                }
                else if ((m_nVersionMask & 1) == 0)
                {
                    logLine(LOG_TYPE_WARNING, LOG_INFO, "[%s] Not encrypted connection is not supported",
                            who);
                    refuse("denied connection from %s with invalid data");
                    return;
                }
                nextPass = true;
            }
        }
        else if (!ssl.isNull() && ssl->getState() != SSLByteStream::StateConnected)
        {
            activity = true;
            logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] connectSSL", who);
            if (!ssl->connectSSL(m_nCheckTimeoutMs))
            {
                logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] connectSSL failed", who);
                refuse("denied connection from %s with invalid data");
                return;
            }
            logLine(LOG_TYPE_INFO, LOG_ALWAYS, "[%s] connectSSL success", who);
            check = ssl.ptr();
            // The formats get a full period of their own: with a timeout of 5000 ms and a
            // handshake done after 3000 ms, the new deadline is at 8000 ms.
            deadline = steadyNowMs() + m_nCheckTimeoutMs;
            std::fill(active.begin(), active.end(), 1);
            logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] leave connectSSL", who);
        }
        if (!nextPass && !(tlsPending && tlsOnly))
        {
            for (size_t i = 0; i < types.size(); ++i)
            {
                PrecheckingType* type = types[i].ptr();
                if (!active[i] || type->m_Protocol.isNull())
                    continue;
                activity = true;
                logLine(LOG_TYPE_INFO, LOG_TRACE, "[%s] enter checkFormat", who);
                // Held from checkFormat through onMatch and clear, since the protocol object is
                // shared with the checks of other connections.
                std::unique_lock<std::mutex> protocol(*locks[i]);
                uint32_t id = 0;
                const int format = type->m_Protocol->checkFormat(check.ptr(), id);
                LogModule::_LOG(LOG_TYPE_INFO, Source, 0, LOG_TRACE, "[%s] checkFormat result %d", who,
                                format);
                if (format == MessageToByteStream::PEEK_OK)
                {
                    if (type->onAccept(peer, check.ptr(), id, this))
                    {
                        // Comes before onMatch, which hands the stream to its new owner; after
                        // that, endChecks must not shut the socket down.
                        leaveCheck(connection.ptr());
                        // The field is shared by connections that match this type; the protocol
                        // lock, still held, keeps it unchanged until onMatch has used it.
                        type->m_nDeadlineMs = deadline;
                        if (!type->onMatch(peer, check.ptr(), id, this))
                            refuse("denied connection from %s: failed to read message");
                        // Done before the lock goes, ahead of the next check that uses this
                        // protocol.
                        type->m_Protocol->clear();
                        return;
                    }
                    // The format fits but the id is not wanted: the type is out for this
                    // connection, and result keeps its value.
                    active[i] = 0;
                }
                else if (format == MessageToByteStream::PEEK_NO_DATA ||
                         format == MessageToByteStream::PEEK_INCOMPLETE)
                    result = format;
                else if (format == MessageToByteStream::PEEK_STREAM_FAILED)
                {
                    // Logging and closing need no protocol, so other checks may use it already.
                    protocol.unlock();
                    refuse("connection from %s already closed");
                    return;
                }
                else
                {
                    // Any other verdict rules the type out, as more bytes would not help it.
                    active[i] = 0;
                    result = format;
                }
            }
        }
        const int64_t left = deadline - steadyNowMs();
        if (left <= 0 || !activity)
            break;
        // With 7 ms left the pause is 7 ms, not 20, so the deadline is not overrun by a whole
        // pause.
        if (!nextPass)
            waitForMore(connection.ptr(), std::min<int64_t>(PassPauseMs, left));
    }
    // result holds the last verdict stored, not the worst. If the first type reports a wrong
    // format and the second no data, the refusal speaks of a timeout; the text for invalid data
    // needs a wrong format as the last one.
    if (result == MessageToByteStream::PEEK_WRONG_FORMAT)
        refuse("denied connection from %s with invalid data");
    else if (tlsPending)
        refuse("denied connection from %s with timeout during SSL Check phase");
    else if (!ssl.isNull() && ssl->getState() != SSLByteStream::StateConnected)
        refuse("denied connection from %s with timeout during SSL Connect phase");
    else
        refuse("denied connection from %s with timeout");
}

// ---- PreCheckingListener ----

void PreCheckingListener::SetPreCheckingType(MessageToByteStream* In_pProtocol, uint32_t In_nMessageId)
{
    // A nonzero id accepts that id alone and has the first message read before the handover; 0
    // accepts any id and passes the stream on unread. With a null target the message goes to the
    // listener's owner.
    AddPreCheckingType(new PrecheckingType(In_pProtocol, In_nMessageId, In_nMessageId != 0, 0, nullptr));
}

} // namespace Zor
