#pragma once

#include <Zor/LockBase.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zor
{

// Semaphore of count one (starts free); not owned, so any thread may release it.
class Semaphore : public LockBase
{
public:
    // Builds a free semaphore.
    Semaphore();
    // Closes the semaphore, waking every waiter.
    ~Semaphore() override;

    // Waits without limit for the semaphore; false when closed before or during the wait.
    bool Lock() override;
    // Waits at most In_nMilliseconds; false on time-out or when closed.
    bool Lock(uint32_t In_nMilliseconds);
    // Takes the semaphore only when it is free now.
    bool TryLock() override;
    // Releases the semaphore; false when it is free already or closed.
    bool Unlock() override;
    // Marks the semaphore closed; every thread waiting in it returns false.
    void Close() override;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Signal;
    bool m_bFree = true;
    bool m_bClosed = false;
};

} // namespace Zor
