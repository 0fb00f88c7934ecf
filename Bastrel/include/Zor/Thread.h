#pragma once

#include <Zor/SyncObject.h>

#include <cstdint>
#include <memory>

namespace Zor
{

namespace Platform
{
class PlatformThread;
}

// Kept for callers that set it; a thread's entry always catches, logs and ends the thread on an
// exception that escapes Init, Run or Done (the process goes on).
extern bool thread_catch;

// A synchronised object with an operating-system thread of its own that runs Init, Run and Done.
class Thread : public SyncObject
{
public:
    // The portable priority scale (Windows thread priorities in brackets).
    enum CompatPriority
    {
        // Idle (-15).
        PRIORITY_IDLE = 0,
        // Lowest (-2).
        PRIORITY_LOWEST = 1,
        // Below normal (-1).
        PRIORITY_BELOW_NORMAL = 2,
        // Normal (0).
        PRIORITY_NORMAL = 3,
        // Above normal (1).
        PRIORITY_ABOVE_NORMAL = 4,
        // Highest (2).
        PRIORITY_HIGHEST = 5,
        // Time critical (15).
        PRIORITY_TIME_CRITICAL = 6
    };

    // Stack reservation of new threads (1 MiB at load).
    static uint32_t s_DefaultInitialStackSize;
    // Type "Thread", base "SyncObject".
    static TypeClass s_TypeClass;

    // At least 8 state bits; without a messenger in the relations the thread runs its own loop.
    Thread(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData = 0,
           uint32_t In_nStateBits = 8);

    // Type "Thread".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Replaces the name (a running thread keeps the name it started with).
    void SetName(const String& In_sName) override;
    // Starts the thread (or, with a messenger, the plain object); false when it cannot start.
    bool Begin() override;
    // Sets the stack reservation, then Begin.
    virtual bool Begin(uint32_t In_nStackSize);
    // Starts the object without a thread of its own; messengers run its messages.
    virtual bool BeginNonRunnable();

    // The stack reservation for a later Begin.
    void SetInitialStackSize(uint32_t In_nStackSize) { m_nInitialStackSize = In_nStackSize; }
    // SetWindowsThreadPriority.
    bool SetPriority(int In_nPriority);
    // Maps the portable value to a Windows priority (other values are used unchanged) and sets it.
    bool SetCompatPriority(int In_nPriority);
    // Stores the priority and applies it to a running thread; false when that failed.
    bool SetWindowsThreadPriority(int In_nPriority);
    // The priority stored (-1000: left unchanged).
    int32_t GetPriority() const { return m_nPriority.load(); }
    // The id of the thread, 0 before it runs.
    uint32_t GetThreadId() const { return m_nThreadId.load(); }
    // Sets the priority class of the process; false (and logged) on failure.
    static bool SetWindowsPriorityClass(uint32_t In_nPriorityClass);
    // The Windows priority that a portable value stands for.
    static int WindowsPriority(int In_nCompatPriority);
    // Waits at most In_nMilliseconds until the thread has ended and joins it; true when it ended.
    bool Join(uint32_t In_nMilliseconds);

protected:
    // Lets a thread that still runs end on its own.
    ~Thread() override;

    // The thread's work.
    virtual void Run() = 0;
    // The thread entry: names the thread, applies the priority, runs Init, Run and Done.
    static uint32_t Start(void* In_pThread);

private:
    std::atomic<uint32_t> m_nThreadId;
    std::atomic<int32_t> m_nPriority;
    std::unique_ptr<Platform::PlatformThread> m_pHandle;
    uint32_t m_nInitialStackSize;
};

} // namespace Zor
