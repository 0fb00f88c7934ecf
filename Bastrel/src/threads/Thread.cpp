#include <Zor/Thread.h>

#include <Zor/LockGuard.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"
#include "PlatformThread.h"
#include "logging/SyncLog.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace Zor
{

bool thread_catch = true;
uint32_t Thread::s_DefaultInitialStackSize = 0x100000;
TypeClass Thread::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_THREAD_TYPES){"Thread", &SyncObject::s_TypeClass,
                                                                    nullptr, 0};

namespace
{

using Platform::PlatformThread;

constexpr int32_t PriorityUnchanged = -1000;
// A finished thread's exit is short; the destructor waits for it no longer than this.
constexpr uint32_t ExitJoinMs = 5000;

// Logs an exception that left a step of the thread. A quiet thread (the log writer) writes it to
// the standard error stream instead, where it is not lost with the file it could not write.
void reportException(const char* In_pStep, const char* In_pText)
{
    if (SyncLog::isQuietThread())
    {
        if (In_pText)
            fprintf(stderr, "Exception in Thread::%s(): %s\n", In_pStep, In_pText);
        else
            fprintf(stderr, "Exception in Thread::%s()\n", In_pStep);
        return;
    }
    if (In_pText)
        SyncLog::global(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "Exception in Thread::%s(): %s",
                        In_pStep, In_pText);
    else
        SyncLog::global(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "Exception in Thread::%s()", In_pStep);
}

// Runs one step of the thread; an exception is logged and ends the thread's work, not the process.
template <class F>
bool guarded(const char* In_pStep, F In_Step)
{
    try
    {
        In_Step();
        return true;
    }
    catch (const std::exception& error)
    {
        const char* text = error.what();
        reportException(In_pStep, text && *text ? text : "Unknown exception");
    }
    catch (const String& text)
    {
        reportException(In_pStep, text.c_str());
    }
    catch (const char* text)
    {
        reportException(In_pStep, text ? text : "");
    }
    catch (...)
    {
        reportException(In_pStep, nullptr);
    }
    return false;
}

void logPriorityError(const char* In_pName, int In_nError)
{
    SyncLog::global(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                    "Couldn't change prio of thread '%s' with error %d - %s!", In_pName, In_nError,
                    strerror(In_nError));
}

} // namespace

Thread::Thread(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData,
               uint32_t In_nStateBits)
    : SyncObject(In_Relations, In_sName, In_nUserData, std::max<uint32_t>(In_nStateBits, 8)), m_nThreadId(0),
      m_nPriority(PriorityUnchanged), m_nInitialStackSize(s_DefaultInitialStackSize)
{
    if (!In_Relations.messenger)
        SetState(STATE_OWN_LOOP);
}

Thread::~Thread()
{
    // The thread holds a counted reference until its last step, so it is either this thread
    // (then it is detached) or finishing its exit.
    if (m_pHandle && !m_pHandle->isCurrentThread())
        m_pHandle->join(ExitJoinMs);
}

void Thread::SetName(const String& In_sName)
{
    SyncObject::SetName(In_sName);
}

bool Thread::Begin()
{
    LockGuard guard(GetLock());
    if (!IsState(STATE_OWN_LOOP))
        return SyncObject::Begin();
    if (!IsState(STATE_IDLE))
    {
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "Begin(): wrong state");
        return false;
    }
    ClearState(STATE_IDLE);
    SetState(STATE_BEGINNING);
    if (m_pHandle)
        m_pHandle->join(ExitJoinMs);
    // The thread's own reference, given back by its last step.
    use();
    auto handle = std::make_unique<PlatformThread>();
    const int error = handle->start(&Thread::Start, this, m_nInitialStackSize);
    if (error != 0)
    {
        release();
        Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "Begin(): CreateThread failed %d", error);
        ClearState(STATE_BEGINNING);
        SetState(STATE_IDLE);
        return false;
    }
    m_pHandle = std::move(handle);
    return true;
}

bool Thread::Begin(uint32_t In_nStackSize)
{
    m_nInitialStackSize = In_nStackSize;
    return Begin();
}

bool Thread::BeginNonRunnable()
{
    {
        LockGuard guard(GetLock());
        ClearState(STATE_OWN_LOOP);
    }
    return SyncObject::Begin();
}

bool Thread::SetPriority(int In_nPriority)
{
    return SetWindowsThreadPriority(In_nPriority);
}

int Thread::WindowsPriority(int In_nCompatPriority)
{
    static const int s_Table[] = {-15, -2, -1, 0, 1, 2, 15};
    if (In_nCompatPriority >= 0 && In_nCompatPriority <= PRIORITY_TIME_CRITICAL)
        return s_Table[In_nCompatPriority];
    return In_nCompatPriority;
}

bool Thread::SetCompatPriority(int In_nPriority)
{
    return SetWindowsThreadPriority(WindowsPriority(In_nPriority));
}

bool Thread::SetWindowsThreadPriority(int In_nPriority)
{
    if (In_nPriority == m_nPriority.load())
        return true;
    LockGuard guard(GetLock());
    m_nPriority.store(In_nPriority);
    if (m_pHandle)
    {
        const int error = m_pHandle->setPriority(In_nPriority);
        if (error != 0)
        {
            logPriorityError(GetName(), error);
            return false;
        }
    }
    return true;
}

bool Thread::SetWindowsPriorityClass(uint32_t In_nPriorityClass)
{
    const int error = PlatformThread::setProcessPriorityClass(In_nPriorityClass);
    if (error == 0)
        return true;
    SyncLog::global(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                    "Couldn't change prio class of process with error %d - %s!", error, strerror(error));
    return false;
}

bool Thread::Join(uint32_t In_nMilliseconds)
{
    PlatformThread* handle;
    {
        LockGuard guard(GetLock());
        handle = m_pHandle.get();
    }
    return handle && handle->join(In_nMilliseconds);
}

uint32_t Thread::Start(void* In_pThread)
{
    Thread* thread = static_cast<Thread*>(In_pThread);
    {
        // Begin holds the lock until the handle is stored.
        LockGuard guard(thread->GetLock());
        PlatformThread::setCurrentThreadName(thread->GetName());
        thread->m_nThreadId.store(PlatformThread::currentThreadId());
        const int32_t priority = thread->m_nPriority.load();
        if (priority != PriorityUnchanged && thread->m_pHandle)
        {
            const int error = thread->m_pHandle->setPriority(priority);
            if (error != 0)
                logPriorityError(thread->GetName(), error);
        }
        // A thread whose own logging is off writes no global entries either.
        SyncLog::setQuietThread(!thread->IsLogging());
    }
    thread->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Start of Thread id = %d",
                static_cast<int>(thread->m_nThreadId.load()));
    if (guarded("Init", [thread] { thread->Init(); }))
        guarded("Run", [thread] { thread->Run(); });
    if (!guarded("Done", [thread] { thread->Done(); }))
    {
        // Waiters must still see the end.
        LockGuard guard(thread->GetLock());
        thread->ClearState(STATE_BEGINNING);
        thread->ClearState(STATE_RUNNING);
        thread->SetState(STATE_IDLE);
    }
    SyncLog::setQuietThread(false);
    thread->release();
    return 0;
}

} // namespace Zor
