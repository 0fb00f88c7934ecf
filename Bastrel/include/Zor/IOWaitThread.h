#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/IOTask.h>
#include <Zor/IOWait.h>
#include <Zor/Thread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace Zor
{

class MessengerPool;
class Object;

namespace Platform
{
class WakeupSignal;
}

// A pooled messenger thread that watches the sockets of many I/O tasks with one wait and hands
// each task on when its socket is ready. Made by IOWaitCreate, the creator of an I/O pool.
class IOWaitThread : public Thread
{
public:
    // Type "IOWaitThread", base "Thread".
    static TypeClass s_TypeClass;

    // A messenger thread (state bit 5) with its wake-up channel; throws "IOWait failure" when
    // the wait or the channel cannot be made.
    IOWaitThread(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData = 0,
                 uint32_t In_nStateBits = 8);

    // Type "IOWaitThread".
    const TypeClass& getType() const override { return s_TypeClass; }
    // An I/O task goes to Add; any other message is refused.
    bool SendToInputStream(Message* In_pMessage, bool In_bSetProcessor) override;
    // Closes the object and wakes the wait.
    void Close() override;

    // Number of tasks queued or watched.
    uint32_t GetTaskCount();

    // The creator of an I/O pool: an I/O wait thread named name + "-" + n, begun; null when it
    // could not begin.
    static SyncObject* IOWaitCreate(const String& In_sName, MessengerPool* In_pPool,
                                    const Object& In_Argument);

protected:
    // Releases the wait and the channel.
    ~IOWaitThread() override;

    // Accepts a task: false when closing or full (1023 tasks besides the wake-up channel).
    bool Add(IOTask* In_pTask);
    // The watch loop.
    void Run() override;

private:
    struct Entry;

    void addSignal();
    void setSignal();
    void validateSignal();
    bool wasSignal() const;
    bool hasFreeResource() const;
    bool hasNoResource() const;
    void releaseTask(IOTask* In_pTask);
    void takeOut(std::map<int32_t, std::unique_ptr<Entry>>::iterator In_Where,
                 std::unique_ptr<Entry>& Out_Entry);

    IOWait m_Wait;
    IOWait::SignalIndexType m_nSignalIndex;
    std::unique_ptr<Platform::WakeupSignal> m_pSignal;
    std::deque<std::unique_ptr<Entry>> m_Queue;
    std::map<int32_t, std::unique_ptr<Entry>> m_Watched;
};

} // namespace Zor
