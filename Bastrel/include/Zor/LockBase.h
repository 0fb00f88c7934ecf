#pragma once

namespace Zor
{

// Abstract lock: every lock of the library can be held through this interface.
class LockBase
{
public:
    // Builds the interface part of a lock.
    LockBase() = default;
    // Destroys the lock.
    virtual ~LockBase() = default;

    // Takes the lock, waiting as needed; false when the lock is closed.
    virtual bool Lock() = 0;
    // Takes the lock only when that needs no wait; false otherwise.
    virtual bool TryLock() = 0;
    // Gives the lock back once.
    virtual bool Unlock() = 0;
    // Closes the lock: every later attempt to take it fails.
    virtual void Close() = 0;

    LockBase(const LockBase&) = delete;
    LockBase& operator=(const LockBase&) = delete;
};

} // namespace Zor
