/*
 * Waits on the sockets of many tasks from one thread and calls a task's handler when its socket
 * can be read, has connected or has failed. Add judges a task on the caller's thread and queues it
 * as an Entry; Run moves entries to m_Watched, keyed by descriptor, builds the wait set from that
 * map and takes an entry out again before its handler runs. A watched task is thus served once and
 * must be handed in again for more. The object's lock covers the queue and changes to the map; the
 * wakeup signal calls Run back to the queue.
 */
#include <Zor/IOWaitThread.h>

#include <Zor/LockGuard.h>
#include <Zor/LogModule.h>
#include <Zor/SocketConnection.h>
#include <Zor/ThreadedConnectionBase.h>

#include "DescriptorUse.h"
#include "SystemErrorText.h"
#include "WakeupSignal.h"
#include "library/LoadOrder.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace Zor
{

TypeClass IOWaitThread::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_IOWAITTHREAD){
    "IOWaitThread", &Thread::s_TypeClass, nullptr, 0};

namespace
{
const char* const IOWaitFailureText = "IOWait failure";

std::string systemErrorText(int In_nCode)
{
    std::string text;
    if (!SystemErrorText::lookup(In_nCode, text))
        text = "unknown error";
    return text;
}
} // namespace

// One accepted task. While it is queued or watched its socket's descriptor is pinned: a close
// from another thread shuts the socket down (which the wait sees) but the number cannot go to
// another socket before the task has left the wait.
struct IOWaitThread::Entry
{
    enum Verdict
    {
        // Watch the socket.
        Watch,
        // No usable socket: the connection is told it ended.
        NoSocket,
        // The connection's stream holds data already: read at once.
        HasData
    };
    AutoPointer<IOTask> task;
    // Set for Watch entries and null for the other verdicts, which do not enter the wait.
    std::unique_ptr<DescriptorUse> pin;
    // Key of the entry in m_Watched; stays -1 when the verdict was settled before the descriptor
    // was read.
    int32_t handle = -1;
    Verdict verdict = Watch;
};

IOWaitThread::IOWaitThread(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData,
                           uint32_t In_nStateBits)
    : Thread(In_Relations, In_sName, In_nUserData, In_nStateBits),
      m_pSignal(std::make_unique<Platform::WakeupSignal>())
{
    {
        LockGuard guard(GetLock());
        SetState(STATE_MESSENGER);
    }
    if (!m_pSignal->valid() || !m_Wait.isValid())
    {
        const int code = m_pSignal->valid() ? errno : m_pSignal->creationError();
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "signal create failed with %d %s", code,
            systemErrorText(code).c_str());
        // Thrown as a plain text pointer, so a handler for std::exception does not catch it.
        throw IOWaitFailureText;
    }
}

// Defaulted here, where Entry is a complete type, because the unique_ptrs in the queue and the map
// need that to destroy it.
IOWaitThread::~IOWaitThread() = default;

bool IOWaitThread::SendToInputStream(Message* In_pMessage, bool)
{
    if (!In_pMessage)
        return false;
    // Holds a reference during the call, so a message that is refused and that nobody else holds
    // is released on return.
    AutoPointer<Message> hold(In_pMessage);
    if (!In_pMessage->isInstanceOf(IOTask::s_TypeClass))
        return false;
    return Add(static_cast<IOTask*>(In_pMessage));
}

void IOWaitThread::Close()
{
    // The base closes first, so that Run, once woken by the signal, tests the state after that
    // call.
    SyncObject::Close();
    setSignal();
}

uint32_t IOWaitThread::GetTaskCount()
{
    LockGuard guard(GetLock());
    return static_cast<uint32_t>(m_Queue.size() + m_Watched.size());
}

// Reads both containers, so the caller holds the lock. One place stays free for the signal, which
// shares the wait set: with a maxHandle of 1024, 1022 tasks still admit one more (1023 < 1024),
// 1023 do not.
bool IOWaitThread::hasFreeResource() const
{
    return m_Queue.size() + m_Watched.size() + 1 < static_cast<size_t>(IOWait::maxHandle());
}

bool IOWaitThread::hasNoResource() const
{
    return m_Queue.empty() && m_Watched.empty();
}

void IOWaitThread::addSignal()
{
    m_nSignalIndex = m_Wait.addRead(m_pSignal->fd());
}

void IOWaitThread::setSignal()
{
    m_pSignal->set();
}

void IOWaitThread::validateSignal()
{
    m_pSignal->drain();
}

bool IOWaitThread::wasSignal() const
{
    return m_Wait.isReadSignalled(m_nSignalIndex);
}

// Returns false for a null task, a closing thread or a full wait set. A task without a usable
// socket is still accepted: it learns of its end through HandleConnectShutdown on the loop.
bool IOWaitThread::Add(IOTask* In_pTask)
{
    if (!In_pTask)
        return false;
    if (SyncIsState(STATE_CLOSING))
        return false;
    auto entry = std::make_unique<Entry>();
    entry->task = In_pTask;
    // The handlers of tasks that need no wait run on this thread's loop, never on the caller's,
    // which may hold its pool's lock.
    if (!In_pTask->validateHandle())
        entry->verdict = Entry::NoSocket;
    else if (In_pTask->IsConnected() && In_pTask->isDataAvailable())
        entry->verdict = Entry::HasData;
    else
    {
        entry->handle = static_cast<int32_t>(In_pTask->getHandle());
        ThreadedConnectionBase* reader = In_pTask->getReader();
        Connection* connection = reader ? reader->GetConnection() : nullptr;
        std::lock_guard<std::recursive_mutex> socketGuard(DescriptorUse::lock());
        // Pinned only while the connection still holds that descriptor.
        if (connection &&
            static_cast<SocketConnection*>(connection)->getSocket().getHandle() == entry->handle)
        {
            std::atomic<int> handle(entry->handle);
            entry->pin = std::make_unique<DescriptorUse>(handle);
        }
        else
            entry->verdict = Entry::NoSocket;
    }
    LockGuard guard(GetLock());
    if (!hasFreeResource())
        return false;
    // Set under the same lock as the push, so Run cannot take the entry and release the messenger
    // before it was set.
    In_pTask->SetActiveMessenger(this);
    m_Queue.push_back(std::move(entry));
    if (m_Queue.size() == 1)
        setSignal();
    return true;
}

// Tells the task that this messenger is done with it, and whether nothing is queued or watched any
// more. The task must have left both containers before, or it would count itself.
void IOWaitThread::releaseTask(IOTask* In_pTask)
{
    bool free;
    {
        LockGuard guard(GetLock());
        free = hasNoResource();
    }
    try
    {
        In_pTask->ReleaseActiveMessenger(free);
    }
    catch (const char*)
    {
    }
}

// Leaves In_Where invalid, so a caller that iterates fetches the next position first. Out_Entry
// keeps the task alive for the handler that follows.
void IOWaitThread::takeOut(std::map<int32_t, std::unique_ptr<Entry>>::iterator In_Where,
                           std::unique_ptr<Entry>& Out_Entry)
{
    {
        LockGuard guard(GetLock());
        Out_Entry = std::move(In_Where->second);
        m_Watched.erase(In_Where);
    }
    // Out of the wait before the pin lets the descriptor close.
    m_Wait.forget(Out_Entry->handle);
    Out_Entry->pin.reset();
}

void IOWaitThread::Run()
{
    for (;;)
    {
        // Steps at once for tasks that need no wait, outside the lock.
        std::deque<std::unique_ptr<Entry>> immediate;
        bool closing;
        {
            LockGuard guard(GetLock());
            closing = IsState(STATE_CLOSING);
            // Closing alone does not end the thread: tasks still queued or watched are served
            // until both containers are empty.
            if (closing && m_Queue.empty() && m_Watched.empty())
                return;
            std::deque<std::unique_ptr<Entry>> later;
            while (!m_Queue.empty())
            {
                std::unique_ptr<Entry> entry = std::move(m_Queue.front());
                m_Queue.pop_front();
                if (entry->verdict != Entry::Watch)
                {
                    immediate.push_back(std::move(entry));
                    continue;
                }
                // A descriptor has one entry at a time. The same task handed in twice is watched
                // once; the second entry ends here.
                auto found = m_Watched.find(entry->handle);
                if (found == m_Watched.end())
                    m_Watched.emplace(entry->handle, std::move(entry));
                else if (found->second->task.ptr() == entry->task.ptr())
                    continue;
                else
                    // Another task still holds the number (its end is about to be seen).
                    later.push_back(std::move(entry));
            }
            m_Queue.swap(later);
            validateSignal();
        }
        for (std::unique_ptr<Entry>& entry : immediate)
        {
            IOTask* task = entry->task.ptr();
            entry->pin.reset();
            // Released before the handler runs: the handler may hand the task in again, and a
            // release after that would undo the new SetActiveMessenger.
            releaseTask(task);
            if (entry->verdict == Entry::NoSocket)
                task->HandleConnectShutdown(0);
            else
                task->ContinueRead();
        }
        // Handlers may have queued new tasks, so the queue is read again before any wait.
        if (!immediate.empty())
            continue;

        for (;;)
        {
            // The set is rebuilt in each round, so the indexes stored in the tasks and in
            // m_nSignalIndex hold for one wait.
            m_Wait.reset();
            addSignal();
            if (!m_nSignalIndex.isValid())
                break;
            bool removed = false;
            // Walked without the lock, since the map is changed on this thread; takeOut locks for
            // readers such as GetTaskCount.
            for (auto it = m_Watched.begin(); it != m_Watched.end();)
            {
                IOTask* task = it->second->task.ptr();
                if (task->IsCancelled())
                {
                    std::unique_ptr<Entry> entry;
                    auto next = std::next(it);
                    takeOut(it, entry);
                    it = next;
                    releaseTask(entry->task.ptr());
                    entry->task->HandleConnectShutdown(0);
                    removed = true;
                    continue;
                }
                task->m_SignalIndex =
                    task->IsConnected() ? m_Wait.addRead(it->first) : m_Wait.addConnect(it->first);
                ++it;
            }
            // Back to the outer loop before waiting: the last task may just have gone while the
            // thread is closing.
            if (removed)
                break;
            const int count = m_Wait.wait(-1);
            if (count < 0)
            {
                const int code = errno;
                Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "IOWait failed with %d %s", code,
                    systemErrorText(code).c_str());
                continue;
            }
            if (count == 0)
                continue;
            for (auto it = m_Watched.begin(); it != m_Watched.end();)
            {
                IOTask* task = it->second->task.ptr();
                const IOWait::SignalIndexType index = task->m_SignalIndex;
                const bool connected = task->IsConnected();
                enum
                {
                    Stay,
                    Read,
                    Failed,
                    Connected
                } action = Stay;
                // A failed connect can make the socket writable as well, so for an unconnected
                // task the error is tested before success.
                if (connected && m_Wait.isReadSignalled(index))
                    action = Read;
                else if (!connected && m_Wait.isErrorSignalled(index))
                    action = Failed;
                else if (!connected && m_Wait.isConnectSignalled(index))
                    action = Connected;
                if (action == Stay)
                {
                    ++it;
                    continue;
                }
                int error = 0;
                if (action == Failed)
                {
                    // SO_ERROR yields the result of the connect, for example ECONNREFUSED. It is
                    // read before takeOut, while the pin still keeps the number from being reused.
                    socklen_t length = sizeof error;
                    if (::getsockopt(it->first, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                }
                std::unique_ptr<Entry> entry;
                auto next = std::next(it);
                takeOut(it, entry);
                it = next;
                releaseTask(entry->task.ptr());
                if (action == Read)
                    entry->task->ContinueRead();
                else if (action == Failed)
                {
                    entry->task->HandleConnectFailed(static_cast<unsigned long>(error));
                    entry->task->HandleConnectShutdown(static_cast<unsigned long>(error));
                }
                else
                    entry->task->HandleConnectSuccess();
            }
            // Without a signal the next round watches the same map. While closing, each served
            // round returns to the outer loop, which tests whether the last task has left.
            if (wasSignal() || closing)
                break;
        }
    }
}

} // namespace Zor
