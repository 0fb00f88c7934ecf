#pragma once

#include <Zor/Object.h>
#include <Zor/ObjectData.h>
#include <Zor/Semaphore.h>

#include <cstdint>
#include <deque>

namespace Zor
{

// Blocking FIFO of Object handles (copies), built with use count 1.
class ObjectQueue : public ObjectData
{
public:
    // Type "ObjectQueue", base "Object".
    static TypeClass s_TypeClass;

    // An open, empty queue.
    ObjectQueue();
    // Wakes every waiter and destroys what is queued.
    ~ObjectQueue() override;

    // Null: a queue is never copied as data.
    ObjectData* getCopy() const override { return nullptr; }
    // Type "ObjectQueue".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Orders by address.
    int _compare(const ObjectData& In_Other) const override;
    // "Count: n".
    void toDebugString(String& Out_sText) const override;

    // Queues a copy of the handle unless dropping; true.
    bool put(const Object& In_Object);
    // Waits for an object; an empty Object when the queue is closed and empty.
    Object get();
    // Waits at most In_nMilliseconds for an object; an empty Object on time-out or when closed and empty.
    Object get(uint32_t In_nMilliseconds);
    // Waits until an object is there (or the queue is closed) without taking it.
    bool wait();
    // Closes the queue: what is queued can still be taken; true.
    bool close();
    // Closes the queue, destroys what is queued and throws away later puts; true.
    bool clear();
    // Opens a closed or cleared queue again.
    void reopen();
    // True while the queue is open.
    bool isValid() const;
    // Number of queued objects.
    uint32_t ObjectsInQueue() const;

private:
    Object getWithin(bool In_bLimited, uint32_t In_nMilliseconds);

    bool m_bValid;
    bool m_bDropping;
    mutable Semaphore m_Lock;
    Semaphore m_WakeUp;
    std::deque<Object> m_List;
};

} // namespace Zor
