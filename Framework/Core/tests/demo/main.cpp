#include "DemoApplication.h"

#include <Zor/Vyr/Application.h>

#include <Zor/Vyr/MachineIdException.h>

#include <QByteArray>

#include <cstdio>

// The framework's program protocol: register, prepare, construct, main, destroy, finish.
int main(int argc, char** argv)
{
    // The service name may be set from outside, so that tests can install under another name.
    const QByteArray serviceName = qgetenv("ZOR_DEMO_SERVICE_NAME");
    const QString name = serviceName.isEmpty() ? QStringLiteral("Zor Demo") : QString::fromUtf8(serviceName);
    Zor::Vyr::Application::registerAppVersion(QStringLiteral("Zor Demo"), 80, 5, 0, name, name, QString());
    Zor::Vyr::Application::prepare(false);
    int result;
    try
    {
        DemoApplication application(argc, argv);
        result = application.main();
    }
    catch (const Zor::Vyr::MachineIdException& exception)
    {
        std::fprintf(stderr, "%s\n", exception.what());
        result = 1;
    }
    Zor::Vyr::Application::finish();
    return result;
}
