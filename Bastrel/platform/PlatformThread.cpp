/*
 * Runs an entry function on a POSIX thread that its owner can join with a time limit, detach or
 * reprioritize. start gives the new thread its own reference to the shared State, which therefore
 * lives until both sides have let go. The state's mutex covers the flags, the thread id and the
 * pending nice value. bJoinable turns false once, in join or in detach, so the pthread handle is
 * consumed only once.
 */
#include "PlatformThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zor::Platform
{

// Shared by the handle and the running thread, so a detached thread never touches freed memory.
struct PlatformThread::State
{
    std::mutex mutex;
    std::condition_variable finished;
    bool bFinished = false;
    bool bJoinable = true;
    pthread_t handle{};
    // 0 until the thread has started running; setPriority then stores its value instead of
    // applying it.
    uint32_t nThreadId = 0;
    bool bPendingPriority = false;
    int nPendingNice = 0;
    Entry pEntry = nullptr;
    void* pArgument = nullptr;
};

namespace
{

void* threadMain(void* In_pRaw)
{
    // pthread_create passes one raw pointer, so a heap-allocated shared_ptr carries the reference;
    // the new thread takes it over and frees the holder.
    auto* holder = static_cast<std::shared_ptr<PlatformThread::State>*>(In_pRaw);
    std::shared_ptr<PlatformThread::State> state = std::move(*holder);
    delete holder;
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        // Publishing the id and checking for a pending priority under one lock means a concurrent
        // setPriority either is picked up here or sees the id and applies the value itself.
        state->nThreadId = PlatformThread::currentThreadId();
        if (state->bPendingPriority)
            setpriority(PRIO_PROCESS, static_cast<id_t>(state->nThreadId), state->nPendingNice);
    }
    state->pEntry(state->pArgument);
    {
        // Set under the lock, so a joiner cannot miss the change between testing the flag and
        // going to sleep.
        std::lock_guard<std::mutex> guard(state->mutex);
        state->bFinished = true;
    }
    state->finished.notify_all();
    return nullptr;
}

} // namespace

PlatformThread::PlatformThread() = default;

PlatformThread::~PlatformThread()
{
    detach();
}

int PlatformThread::start(Entry In_pEntry, void* In_pArgument, uint32_t In_nStackSize)
{
    // The state is kept after join and detach, so one object starts at most one thread
    // successfully.
    if (m_pState)
        return EBUSY;
    auto state = std::make_shared<State>();
    state->pEntry = In_pEntry;
    state->pArgument = In_pArgument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (In_nStackSize != 0)
    {
        // A reservation, as on Windows: the pages are committed only when touched.
        const size_t size = std::max<size_t>(In_nStackSize, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, size);
    }
    auto* holder = new std::shared_ptr<State>(state);
    const int error = pthread_create(&state->handle, &attributes, &threadMain, holder);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        // No thread exists to take over the holder, so it is freed here.
        delete holder;
        return error;
    }
    m_pState = std::move(state);
    return 0;
}

bool PlatformThread::join(uint32_t In_nMilliseconds)
{
    // A thread waiting for itself would never see bFinished, so this is refused at once.
    if (!m_pState || isCurrentThread())
        return false;
    std::unique_lock<std::mutex> guard(m_pState->mutex);
    if (!m_pState->bJoinable)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
    // On timeout bJoinable is still true, so the caller may join again or detach.
    if (!m_pState->finished.wait_until(guard, deadline, [this] { return m_pState->bFinished; }))
        return false;
    // Cleared before the lock is released, so a concurrent join or detach leaves the handle alone.
    m_pState->bJoinable = false;
    const pthread_t handle = m_pState->handle;
    guard.unlock();
    // The entry has returned: what is left of the thread is its exit, so this join is short.
    pthread_join(handle, nullptr);
    return true;
}

// Does nothing after a join or an earlier detach, so the destructor can follow either. A thread
// still running is not waited for: it outlives this object, and its argument must stay valid until
// the entry is done with it.
void PlatformThread::detach()
{
    if (!m_pState)
        return;
    std::lock_guard<std::mutex> guard(m_pState->mutex);
    if (m_pState->bJoinable)
    {
        m_pState->bJoinable = false;
        pthread_detach(m_pState->handle);
    }
}

bool PlatformThread::isCurrentThread() const
{
    return m_pState && pthread_equal(m_pState->handle, pthread_self()) != 0;
}

uint32_t PlatformThread::threadId() const
{
    if (!m_pState)
        return 0;
    std::lock_guard<std::mutex> guard(m_pState->mutex);
    return m_pState->nThreadId;
}

int PlatformThread::setPriority(int In_nWindowsPriority)
{
    if (!m_pState)
        return ESRCH;
    const int nice = niceForPriority(In_nWindowsPriority);
    std::lock_guard<std::mutex> guard(m_pState->mutex);
    if (m_pState->nThreadId == 0)
    {
        m_pState->bPendingPriority = true;
        m_pState->nPendingNice = nice;
        return 0;
    }
    // Once the thread has ended the kernel may give its id to another one. The flag is set under
    // this lock before the thread exits, so seeing false here means the id is still its own.
    if (m_pState->bFinished)
        return ESRCH;
    // On Linux a thread id given with PRIO_PROCESS changes that thread alone.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_pState->nThreadId), nice) != 0)
        return errno;
    return 0;
}

void PlatformThread::setCurrentThreadName(const char* In_pName)
{
    // Linux allows 16 bytes with the terminator and rejects longer names, so the name is cut to 15
    // characters.
    char name[16];
    strncpy(name, In_pName ? In_pName : "", sizeof name - 1);
    name[sizeof name - 1] = '\0';
    pthread_setname_np(pthread_self(), name);
}

uint32_t PlatformThread::currentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

int PlatformThread::niceForPriority(int In_nWindowsPriority)
{
    // -15 idle -> 19, -2 lowest -> 10, -1 -> 5, 0 -> 0, 1 -> -5, 2 highest -> -10, 15 -> -20.
    const long nice = -5L * In_nWindowsPriority;
    // The clamp handles the extremes: -15 gives 75 and becomes 19, 15 gives -75 and becomes -20.
    return static_cast<int>(std::clamp(nice, -20L, 19L));
}

int PlatformThread::setProcessPriorityClass(uint32_t In_nPriorityClass)
{
    int nice;
    switch (In_nPriorityClass)
    {
    case 0x40: // idle
        nice = 19;
        break;
    case 0x4000: // below normal
        nice = 10;
        break;
    case 0x20: // normal
        nice = 0;
        break;
    case 0x8000: // above normal
        nice = -5;
        break;
    case 0x80: // high
        nice = -10;
        break;
    case 0x100: // realtime
        nice = -20;
        break;
    // An unknown class is refused before any priority changes.
    default:
        return EINVAL;
    }
    if (setpriority(PRIO_PROCESS, 0, nice) != 0)
        return errno;
    return 0;
}

} // namespace Zor::Platform
