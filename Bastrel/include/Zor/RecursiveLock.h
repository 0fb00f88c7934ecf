#pragma once

#include <Zor/LockBase.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace Zor
{

// Recursive mutual-exclusion lock owned by the thread that took it; spins briefly before it blocks.
class RecursiveLock : public LockBase
{
public:
    // Builds an open, free lock.
    RecursiveLock();
    // Closes the lock unless Close already did.
    ~RecursiveLock() override;

    // Takes the lock (the owner may take it again); false when closed, also when closed while waiting.
    bool Lock() override;
    // Takes the lock when it is free or already owned by this thread; false when closed or held elsewhere.
    bool TryLock() override;
    // Gives back one level; no effect once closed; false when this thread does not hold the lock.
    bool Unlock() override;
    // Marks the lock closed and gives back every level the calling thread still holds.
    void Close() override;

    // True when the calling thread holds the lock.
    bool isHeldByCurrentThread() const;

private:
    std::recursive_mutex m_Mutex;
    std::atomic<bool> m_bClosed{false};
    std::atomic<std::thread::id> m_Owner{};
    unsigned int m_nDepth = 0;
};

} // namespace Zor
