#pragma once

#include <Zor/LockBase.h>

namespace Zor
{

// Takes a lock for the life of the guard.
class LockGuard
{
public:
    // Takes the lock.
    explicit LockGuard(LockBase& In_Lock) : m_pLock(&In_Lock) { m_pLock->Lock(); }
    // Gives the lock back, also when an exception leaves the scope.
    ~LockGuard() { m_pLock->Unlock(); }

    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    LockBase* m_pLock;
};

} // namespace Zor
