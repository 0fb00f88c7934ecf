#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/MessageQueue.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/TimerService.h>
#include <Zor/Vyr/CoreExport.h>

namespace Zor::Vyr
{

// A ready-made main worker thread of the base library with its own timer service, for programs
// whose createThread returns one.
class ZOR_CORE_EXPORT BasicMainThread : public Zor::Processor<Zor::MessageQueue, Zor::Receiver>
{
public:
    // A thread of that name with its own message queue; no timer service yet.
    explicit BasicMainThread(const Zor::String& name);

    // The thread's timer service; null before PreInit.
    Zor::TimerService* GetTimer() override;
    // Closes the receiver.
    void Close() override;
    // Runs in the new thread: logs, PreInit, DerivedClassInit, logs, then the base's Init.
    void Init() override;
    // Forgets the timer service when it is the object about to be deleted, then the base's check.
    void CheckBeforeDelete(Zor::SyncObject* object) override;
    // Creates and starts the timer service.
    virtual void PreInit();
    // The place for a derived class's own start-up; empty.
    virtual void DerivedClassInit();

protected:
    // Released through its use count.
    ~BasicMainThread() override;

private:
    Zor::AutoPointer<Zor::TimerService> m_timerService;
};

} // namespace Zor::Vyr
