#pragma once

#include <cstdint>
#include <memory>

namespace Zor::Platform
{

// An operating-system thread (POSIX threads) with a stack reservation, a name for debuggers and
// tools, a Windows-style priority mapped to the thread's nice value, and a join with a time limit.
class PlatformThread
{
public:
    // The function a new thread runs; its answer is the thread's exit code.
    using Entry = uint32_t (*)(void* In_pArgument);

    // No thread yet.
    PlatformThread();
    // Detaches a thread that was neither joined nor detached (it runs to its end on its own).
    ~PlatformThread();

    // Starts In_pEntry(In_pArgument) on a new thread; a stack size of 0 takes the platform's
    // default. Answers 0, or the error code when the thread could not be created.
    int start(Entry In_pEntry, void* In_pArgument, uint32_t In_nStackSize);
    // True after a successful start.
    bool started() const { return m_pState != nullptr; }
    // Waits at most In_nMilliseconds for the thread to end and then joins it; true when it ended.
    // Never waits when called on the thread itself (answers false).
    bool join(uint32_t In_nMilliseconds);
    // Lets the thread end on its own; a later join answers false.
    void detach();
    // True when the calling thread is this thread.
    bool isCurrentThread() const;
    // The kernel's id of the thread, 0 before the thread has run its first instruction.
    uint32_t threadId() const;
    // Applies a Windows thread priority (-15 idle .. 15 time critical) as the thread's nice value;
    // 0 or the error code. Before the thread runs, the value is kept and applied at its start.
    int setPriority(int In_nWindowsPriority);

    // Names the calling thread (at most 15 bytes are kept, as the kernel allows).
    static void setCurrentThreadName(const char* In_pName);
    // The kernel's id of the calling thread.
    static uint32_t currentThreadId();
    // The nice value that stands for a Windows thread priority.
    static int niceForPriority(int In_nWindowsPriority);
    // Applies a Windows priority class to the process; 0 or the error code.
    static int setProcessPriorityClass(uint32_t In_nPriorityClass);

    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // What the handle and the running thread share.
    struct State;

private:
    std::shared_ptr<State> m_pState;
};

} // namespace Zor::Platform
