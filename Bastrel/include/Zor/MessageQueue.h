#pragma once

#include <Zor/MessageStream.h>
#include <Zor/RecursiveLock.h>
#include <Zor/Semaphore.h>

#include <cstdint>
#include <deque>

namespace Zor
{

// Blocking FIFO of messages in memory: written by any thread, read by receiver threads.
class MessageQueue : public MessageStream
{
public:
    // Type "MessageQueue", base "MessageStream".
    static TypeClass s_TypeClass;

    // An open, empty queue.
    MessageQueue();
    // Wakes every reader, drops what is queued and frees the queue.
    ~MessageQueue() override;

    // Type "MessageQueue".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Closes the queue: what is queued can still be read, new writes are still accepted; true.
    bool close() override;
    // Closes the queue, drops what is queued and throws away later writes; true.
    bool clear() override;
    // True when messages are queued.
    bool isDataAvailable() override;
    // Waits for a message; false when the queue is closed and empty.
    bool read(Message*& Out_pMessage) override;
    // Queues the message (one counted reference), or drops it while dropping; always true.
    bool write(Message* In_pMessage) override;
    // True while the queue is open.
    virtual bool isValid() const;

    // Waits at most In_nMilliseconds for a message; false on time-out or when closed and empty.
    bool read(Message*& Out_pMessage, uint32_t In_nMilliseconds);
    // Opens a closed or cleared queue again; an open queue is left alone.
    void reopen();
    // Number of queued messages.
    uint32_t IsMessagePending();
    // Takes out the oldest queued message for which In_pMatch answers true; null when none.
    Message* search(bool (*In_pMatch)(Message* In_pMessage, void* In_pData), void* In_pData);

private:
    bool readWithin(Message*& Out_pMessage, bool In_bLimited, uint32_t In_nMilliseconds);

    bool m_bValid;
    bool m_bDropping;
    uint32_t m_nCount;
    mutable RecursiveLock m_Lock;
    Semaphore m_WakeUp;
    std::deque<Message*> m_List;
};

} // namespace Zor
