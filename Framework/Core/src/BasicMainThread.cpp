/*
 * Brings up a message-queue thread in a fixed order: Init creates and begins the timer service,
 * then runs the derived class's hook, then the receiver's own Init.
 */
#include <Zor/Vyr/BasicMainThread.h>

#include <Zor/RelationParam.h>

namespace Zor::Vyr
{

BasicMainThread::BasicMainThread(const Zor::String& name)
    : Zor::Processor<Zor::MessageQueue, Zor::Receiver>(Zor::RelationParam(), name, 0, 9)
{
}

BasicMainThread::~BasicMainThread() = default;

Zor::TimerService* BasicMainThread::GetTimer()
{
    return m_timerService.ptr();
}

void BasicMainThread::Close()
{
    Zor::Receiver::Close();
}

void BasicMainThread::Init()
{
    Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS, "starting");
    PreInit();
    DerivedClassInit();
    Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS, "started");
    Zor::Receiver::Init();
}

void BasicMainThread::CheckBeforeDelete(Zor::SyncObject* object)
{
    // Drops the reference when the timer service itself is being deleted, so GetTimer then returns
    // null and not a dangling pointer.
    if (object != nullptr && object == m_timerService.ptr())
        m_timerService.clear();
    Zor::Receiver::CheckBeforeDelete(object);
}

void BasicMainThread::PreInit()
{
    m_timerService = new Zor::TimerService(Zor::RelationParam(this), "Timer Service", 0);
    m_timerService->Begin();
}

// Runs after PreInit, so an override can already use GetTimer.
void BasicMainThread::DerivedClassInit() {}

} // namespace Zor::Vyr
