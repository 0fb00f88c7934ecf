#pragma once

#include <Zor/Vyr/Application.h>

#include <QCoreApplication>
#include <QSharedPointer>

// An application object over the test program's core application, with the settings file
// name open to the tests.
class TestApplication : public Zor::Vyr::Application
{
public:
    TestApplication()
        : Zor::Vyr::Application(
              QSharedPointer<QCoreApplication>(QCoreApplication::instance(), [](QCoreApplication*) {}))
    {
    }

    using Zor::Vyr::Application::setSettingsFileName;
};
