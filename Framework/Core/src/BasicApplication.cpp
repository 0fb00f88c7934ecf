#include <Zor/Vyr/BasicApplication.h>

#include <Zor/LogModule.h>
#include <Zor/Thread.h>

namespace Zor::Vyr
{

BasicApplication::BasicApplication(QSharedPointer<QCoreApplication> coreApplication)
    : Application(std::move(coreApplication))
{
}

BasicApplication::~BasicApplication()
{
    if (m_terminated && !m_mainThread.isNull())
        m_mainThread->use(); // a thread still running keeps its object: our release must not free it
    m_mainThread.clear();
}

void BasicApplication::init()
{
    // createThread hands over the reference the new thread was made with: adopt it.
    if (Zor::Thread* thread = createThread())
    {
        m_mainThread = thread;
        thread->release();
        m_mainThread->Begin();
    }
    Application::init();
}

void BasicApplication::close()
{
    if (!m_mainThread.isNull() && !m_mainThread->Exit(1000, 1000, nullptr) &&
        !m_mainThread->Exit(1000, 30000, &m_terminated))
    {
        Zor::LogModule::_LOG(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS,
                             "terminating main thread");
        m_terminated = true;
    }
    Application::close();
}

Zor::Thread* BasicApplication::createThread()
{
    return nullptr;
}

} // namespace Zor::Vyr
