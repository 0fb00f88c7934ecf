/*
 * Passes objects between threads in first-in, first-out order. m_Lock guards the list and the two
 * flags, while m_WakeUp serves as a signal that put and close release and a getter takes before it
 * looks at the list. A getter that leaves objects behind, or finds the queue closed, releases it
 * again so the next waiter wakes too. Closing alone still lets queued objects be fetched; clear
 * drops them as well.
 */
#include <Zor/ObjectQueue.h>

#include <Zor/LockGuard.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"
#include "PlatformClock.h"

#include <functional>

namespace Zor
{

TypeClass ObjectQueue::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){"ObjectQueue", &Object::s_TypeClass,
                                                                          nullptr, 0};

ObjectQueue::ObjectQueue() : ObjectData(1), m_bValid(true), m_bDropping(false)
{
    // Taken at once, so the signal starts unset and the first getter blocks until a put or close.
    m_WakeUp.Lock();
}

ObjectQueue::~ObjectQueue()
{
    clear();
}

int ObjectQueue::_compare(const ObjectData& In_Other) const
{
    if (this == &In_Other)
        return 0;
    return std::less<const ObjectData*>()(this, &In_Other) ? -1 : 1;
}

void ObjectQueue::toDebugString(String& Out_sText) const
{
    Out_sText = String::getFormatted("Count: %u", ObjectsInQueue());
}

bool ObjectQueue::put(const Object& In_Object)
{
    {
        LockGuard guard(m_Lock);
        if (!m_bDropping)
            m_List.push_back(In_Object);
    }
    m_WakeUp.Unlock();
    return true;
}

Object ObjectQueue::get()
{
    return getWithin(false, 0);
}

Object ObjectQueue::get(uint32_t In_nMilliseconds)
{
    return getWithin(true, In_nMilliseconds);
}

Object ObjectQueue::getWithin(bool In_bLimited, uint32_t In_nMilliseconds)
{
    const uint64_t deadline = Platform::PlatformClock::tickCount64() + In_nMilliseconds;
    for (;;)
    {
        bool woken;
        if (In_bLimited)
        {
            // Only the time left is waited: with a limit of 500 and a stray wake-up after 200, the
            // next wait is 300.
            const uint64_t now = Platform::PlatformClock::tickCount64();
            woken = m_WakeUp.Lock(now >= deadline ? 0 : static_cast<uint32_t>(deadline - now));
        }
        else
            woken = m_WakeUp.Lock();
        if (!woken)
            return Object();
        LockGuard guard(m_Lock);
        // Checked before m_bValid, so objects queued before close are still handed out.
        if (!m_List.empty())
        {
            Object taken = m_List.front();
            m_List.pop_front();
            if (!m_List.empty())
                m_WakeUp.Unlock();
            return taken;
        }
        if (!m_bValid)
        {
            m_WakeUp.Unlock();
            return Object();
        }
        // Open and empty: a put that was dropped or a left-over signal; wait again.
    }
}

bool ObjectQueue::wait()
{
    if (!m_WakeUp.Lock())
        return false;
    m_WakeUp.Unlock();
    return true;
}

bool ObjectQueue::close()
{
    {
        LockGuard guard(m_Lock);
        m_bValid = false;
    }
    m_WakeUp.Unlock();
    return true;
}

bool ObjectQueue::clear()
{
    close();
    // Declared outside the lock's scope, so the objects are released once m_Lock is free.
    std::deque<Object> dropped;
    {
        LockGuard guard(m_Lock);
        m_bDropping = true;
        dropped.swap(m_List);
    }
    return true;
}

void ObjectQueue::reopen()
{
    LockGuard guard(m_Lock);
    if (m_bValid)
        return;
    m_bValid = true;
    m_bDropping = false;
    // An empty queue takes back the signal that close left; TryLock does not block if a waiter
    // holds it.
    if (m_List.empty())
        m_WakeUp.TryLock();
    else
        m_WakeUp.Unlock();
}

bool ObjectQueue::isValid() const
{
    LockGuard guard(m_Lock);
    return m_bValid;
}

uint32_t ObjectQueue::ObjectsInQueue() const
{
    LockGuard guard(m_Lock);
    return static_cast<uint32_t>(m_List.size());
}

} // namespace Zor
