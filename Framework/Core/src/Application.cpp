#include <Zor/Vyr/Application.h>

#include <Zor/Vyr/MultipleApplicationException.h>

namespace Zor::Vyr
{

Application* Application::s_pInstance = nullptr;

Application::Application(QSharedPointer<QCoreApplication> coreApplication)
    : QObject(nullptr), m_coreApplication(std::move(coreApplication))
{
    if (s_pInstance)
        throw MultipleApplicationException("Only one instance of Application allowed");
    s_pInstance = this;
}

Application::~Application()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

} // namespace Zor::Vyr
