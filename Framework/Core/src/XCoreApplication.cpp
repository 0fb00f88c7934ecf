/*
 * Guards Qt event delivery: an exception leaving an event handler, thread cancellation aside, is
 * caught in notify, logged with the receiver's class, and answered by asking the Application
 * instance, if there is one, to quit with exit code 1.
 */
#include <Zor/Vyr/XCoreApplication.h>

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ZorException.h>

#include "FrameworkLog.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace Zor::Vyr
{
namespace
{

QString typeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, so std::free is the deleter; when it fails, the
    // mangled name is shown instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
}

LogMessage errorLine()
{
    return frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR);
}

QString className(const QObject* receiver)
{
    return receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("(null)");
}

void closeApplication()
{
    errorLine() << "Closing application.";
    // A program ended by an unhandled exception has failed: a non-zero exit code lets the
    // service manager restart it.
    if (Application* application = Application::instance())
        application->quitWithExitCode(1);
}

} // namespace

XCoreApplication::XCoreApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

bool XCoreApplication::notify(QObject* receiver, QEvent* event)
{
    try
    {
        return QCoreApplication::notify(receiver, event);
    }
    catch (const ZorException& exception)
    {
        errorLine() << className(receiver) << ": Exception from Qt event handler ("
                    << typeName(typeid(exception)) << "): " << exception.what();
    }
    catch (const std::exception& exception)
    {
        // typeid on the reference gives the class that was thrown, not the base named in the
        // catch.
        errorLine() << className(receiver) << ": Non Zor exception from Qt event handler ("
                    << typeName(typeid(exception)) << "): " << exception.what();
    }
    catch (abi::__forced_unwind&)
    {
        // Thread cancellation unwinds through here and must go on.
        throw;
    }
    catch (...)
    {
        errorLine() << className(receiver) << ": An unexpected error occurred!";
    }
    // Reached only after a logged exception: normal delivery has returned above, and cancellation
    // was thrown on. False reports the event as not handled.
    closeApplication();
    return false;
}

} // namespace Zor::Vyr
