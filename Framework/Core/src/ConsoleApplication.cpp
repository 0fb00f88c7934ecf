#include <Zor/Vyr/ConsoleApplication.h>

#include <Zor/Vyr/MultipleApplicationException.h>
#include <Zor/Vyr/XCoreApplication.h>

namespace Zor::Vyr
{
namespace
{

// The argument count lives beside the core application, which refers to it for its whole life,
// and goes with it.
struct CoreHolder
{
    CoreHolder(int count, char** argv) : argc(count), core(argc, argv) {}
    int argc;
    XCoreApplication core;
};

QSharedPointer<QCoreApplication> makeCore(int argc, char** argv)
{
    // Qt allows one core application per process: refuse before making a second one.
    if (Application::instance())
        throw MultipleApplicationException("Only one instance of Application allowed");
    CoreHolder* holder = new CoreHolder(argc, argv);
    return QSharedPointer<QCoreApplication>(&holder->core, [holder](QCoreApplication*) { delete holder; });
}

} // namespace

ConsoleApplication::ConsoleApplication(int argc, char** argv)
    : BasicApplication(makeCore(argc, argv)), m_argc(argc)
{
}

ConsoleApplication::~ConsoleApplication() = default;

} // namespace Zor::Vyr
