#pragma once

#include <Zor/RecursiveLock.h>
#include <Zor/Semaphore.h>

namespace Zor
{

// Reader/writer lock: many readers or one writer; a waiting writer keeps new readers out.
// Write locking is not recursive.
class RWLock
{
public:
    // Builds a free lock.
    RWLock() = default;
    // Destroys the lock.
    virtual ~RWLock() = default;

    // Takes the lock for reading.
    bool rLock();
    // Gives back a read lock (any thread may give back the last one).
    bool rUnlock();
    // Takes the lock for writing, waiting until every reader has left.
    bool wLock();
    // Gives back the write lock.
    bool wUnlock();

    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

private:
    RecursiveLock m_CountLock;
    // Held while readers are present; a semaphore, since the last reader may be another thread than the
    // first.
    Semaphore m_ReadersPresent;
    RecursiveLock m_EntryLock;
    int m_nReaders = 0;
};

} // namespace Zor
