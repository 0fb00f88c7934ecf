/*
 * Passes messages from writers to waiting readers in order of arrival. m_WakeUp acts as a single
 * signal: the write that ends emptiness raises it, and a reader that leaves messages behind raises
 * it again for the next. The queue holds one reference to each message, which read() or search()
 * hands to the caller. After close(), the remaining messages can still be read, whereas clear()
 * drops them and later writes too, until reopen().
 */
#include <Zor/MessageQueue.h>

#include <Zor/LockGuard.h>
#include <Zor/Message.h>

#include "library/LoadOrder.h"
#include "PlatformClock.h"

namespace Zor
{

TypeClass MessageQueue::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageQueue", &MessageStream::s_TypeClass, nullptr, 0};

MessageQueue::MessageQueue() : m_bValid(true), m_bDropping(false), m_nCount(0)
{
    // The wake-up starts unsignalled: a reader waits until the first write.
    m_WakeUp.Lock();
}

MessageQueue::~MessageQueue()
{
    close();
    clear();
}

bool MessageQueue::close()
{
    {
        LockGuard guard(m_Lock);
        m_bValid = false;
    }
    // Wakes one waiting reader; if the queue is empty, that reader passes the signal on to the
    // next.
    m_WakeUp.Unlock();
    return true;
}

bool MessageQueue::clear()
{
    close();
    std::deque<Message*> dropped;
    {
        LockGuard guard(m_Lock);
        // Set in the same locked step as the swap, so a message written meanwhile either lands in
        // the dropped list or is refused by write().
        m_bDropping = true;
        dropped.swap(m_List);
        m_nCount = 0;
    }
    // Released outside the lock: a message's destructor may release objects that use queues.
    for (Message* message : dropped)
        message->release();
    return true;
}

bool MessageQueue::isDataAvailable()
{
    LockGuard guard(m_Lock);
    return m_nCount != 0;
}

bool MessageQueue::isValid() const
{
    LockGuard guard(m_Lock);
    return m_bValid;
}

uint32_t MessageQueue::IsMessagePending()
{
    LockGuard guard(m_Lock);
    return m_nCount;
}

bool MessageQueue::write(Message* In_pMessage)
{
    if (!In_pMessage)
        return true;
    // Taken before the message is queued, because a reader may fetch and release it right away.
    In_pMessage->use();
    bool dropped = false;
    {
        LockGuard guard(m_Lock);
        if (m_bDropping)
            dropped = true;
        else
        {
            m_List.push_back(In_pMessage);
            // Only the step from 0 to 1 signals: three writes in a row raise it once, and readers
            // pass it along.
            if (++m_nCount == 1)
                m_WakeUp.Unlock();
        }
    }
    if (dropped)
        In_pMessage->release();
    return true;
}

bool MessageQueue::read(Message*& Out_pMessage)
{
    return readWithin(Out_pMessage, false, 0);
}

bool MessageQueue::read(Message*& Out_pMessage, uint32_t In_nMilliseconds)
{
    return readWithin(Out_pMessage, true, In_nMilliseconds);
}

bool MessageQueue::readWithin(Message*& Out_pMessage, bool In_bLimited, uint32_t In_nMilliseconds)
{
    Out_pMessage = nullptr;
    // Fixed once, so a wake-up that finds no message does not start the time over.
    const uint64_t deadline = Platform::PlatformClock::tickCount64() + In_nMilliseconds;
    for (;;)
    {
        {
            LockGuard guard(m_Lock);
            if (!m_bValid && m_nCount == 0)
                return false;
        }
        bool woken;
        if (In_bLimited)
        {
            const uint64_t now = Platform::PlatformClock::tickCount64();
            // Past the deadline it still tries once with 0, so a limit of 0 takes a message that
            // is ready without waiting.
            woken = m_WakeUp.Lock(now >= deadline ? 0 : static_cast<uint32_t>(deadline - now));
        }
        else
            woken = m_WakeUp.Lock();
        if (!woken)
            return false;
        LockGuard guard(m_Lock);
        if (m_nCount > 0)
        {
            // The queue's reference goes to the caller, who has to release it.
            Out_pMessage = m_List.front();
            m_List.pop_front();
            if (--m_nCount > 0)
                m_WakeUp.Unlock();
            return true;
        }
        if (!m_bValid)
        {
            // Closed and empty: pass the signal on so every other waiting reader ends too.
            m_WakeUp.Unlock();
            return false;
        }
        // Open and empty: a signal left behind by search or reopen; wait for a real write.
    }
}

void MessageQueue::reopen()
{
    LockGuard guard(m_Lock);
    if (m_bValid)
        return;
    m_bValid = true;
    m_bDropping = false;
    // Put the signal in line with the content without waiting: taken back when empty, kept otherwise.
    if (m_nCount == 0)
        m_WakeUp.TryLock();
    else
        m_WakeUp.Unlock();
}

Message* MessageQueue::search(bool (*In_pMatch)(Message*, void*), void* In_pData)
{
    if (!In_pMatch)
        return nullptr;
    LockGuard guard(m_Lock);
    if (!m_bValid && m_nCount == 0)
        return nullptr;
    for (auto it = m_List.begin(); it != m_List.end(); ++it)
    {
        // The match function runs with m_Lock held, so readers and writers wait until it returns.
        if (In_pMatch(*it, In_pData))
        {
            Message* found = *it;
            m_List.erase(it);
            // The signal is left as it is even when this was the last message; readWithin() copes
            // by waiting again.
            --m_nCount;
            return found;
        }
    }
    return nullptr;
}

} // namespace Zor
