/*
 * Lets readers share access and gives writers sole access: the first reader takes
 * m_ReadersPresent, the last gives it back.
 */
#include <Zor/RWLock.h>

#include <Zor/LockGuard.h>

namespace Zor
{

bool RWLock::rLock()
{
    LockGuard entry(m_EntryLock);
    LockGuard count(m_CountLock);
    if (++m_nReaders == 1)
        m_ReadersPresent.Lock();
    return true;
}

bool RWLock::rUnlock()
{
    LockGuard count(m_CountLock);
    if (m_nReaders > 0 && --m_nReaders == 0)
        m_ReadersPresent.Unlock();
    return true;
}

bool RWLock::wLock()
{
    // Kept until wUnlock, so new readers wait while the present ones finish.
    m_EntryLock.Lock();
    m_ReadersPresent.Lock();
    return true;
}

bool RWLock::wUnlock()
{
    m_ReadersPresent.Unlock();
    m_EntryLock.Unlock();
    return true;
}

} // namespace Zor
