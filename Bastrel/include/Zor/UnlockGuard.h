#pragma once

#include <Zor/LockBase.h>

namespace Zor
{

// Gives a held lock back for the life of the guard and takes it again at the end.
class UnlockGuard
{
public:
    // Gives the lock back.
    explicit UnlockGuard(LockBase& In_Lock) : m_pLock(&In_Lock) { m_pLock->Unlock(); }
    // Takes the lock again.
    ~UnlockGuard() { m_pLock->Lock(); }

    UnlockGuard(const UnlockGuard&) = delete;
    UnlockGuard& operator=(const UnlockGuard&) = delete;

private:
    LockBase* m_pLock;
};

} // namespace Zor
