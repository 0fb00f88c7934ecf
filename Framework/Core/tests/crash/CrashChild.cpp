#include "CrashChild.h"

#include "TerminalMode.h"

#include <Zor/Vyr/ConsoleApplication.h>
#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/ThreadContext.h>
#include <Zor/Vyr/ThreadName.h>
#include <Zor/Vyr/ZorException.h>

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Exported and never inlined, so that the crash report's backtrace and gdb can name them; not
// checked by the sanitizers, so that the faults reach the crash handler in a sanitizer build too.
#define ZOR_CRASHING_FUNCTION                                                                                \
    extern "C" __attribute__((noinline, visibility("default"), no_sanitize("address", "undefined")))

ZOR_CRASHING_FUNCTION void crashNullDereference()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 42;
}

ZOR_CRASHING_FUNCTION int crashDivideByZero(int value)
{
    volatile int zero = 0;
    return value / zero;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
ZOR_CRASHING_FUNCTION int crashRecursion(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return crashRecursion(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

namespace ZorTest
{
namespace
{

// A program on the framework whose command line the child reads without running it.
class CrashingApplication : public Zor::Vyr::ConsoleApplication
{
public:
    CrashingApplication(int argc, char** argv) : Zor::Vyr::ConsoleApplication(argc, argv) {}
    using Zor::Vyr::Application::assignArguments;
};

// Runs the function in a worker owner thread named "crash-worker" and waits for the end.
int inWorker(void (*function)())
{
    Zor::Vyr::OwnerThread worker;
    auto* context = new Zor::Vyr::ThreadContext;
    worker.add(context);
    worker.start();
    context->call(
        [function]
        {
            Zor::Vyr::SetCurrentThreadName("crash-worker");
            function();
        },
        Zor::Vyr::ThreadContext::Queued);
    worker.wait(30000);
    return 3;
}

} // namespace

int runCrashChild(const char* mode, int argc, char** argv)
{
    const std::string which(mode);
    if (which == "crashdump-parameter")
    {
        // "-cd" on the command line switches the handler on; reports go to the log folder.
        static char program[] = "crash_child";
        static char parameter[] = "-cd";
        static char* words[] = {program, parameter, nullptr};
        CrashingApplication application(2, words);
        application.setLoggingPath(QStringLiteral("logs"));
        if (application.assignArguments() != Zor::Vyr::Parameter::Continue)
            return 2;
        crashNullDereference();
        return 1;
    }
    QCoreApplication app(argc, argv);
    if (which == "uncaught")
    {
        try
        {
            throw Zor::Vyr::ZorException("the message");
        }
        catch (...)
        {
            Zor::Vyr::logUncaughtExceptionBeforeCrash(std::current_exception());
            throw;
        }
    }
    if (!Zor::Vyr::installCrashHandler())
        return 2;
    if (which == "segv-worker")
        return inWorker(crashNullDereference);
    if (which == "fpe")
        return crashDivideByZero(7);
    if (which == "recursion-main")
        return crashRecursion(0);
    if (which == "recursion-worker")
        return inWorker([] { crashRecursion(0); });
    if (which == "terminal")
    {
        // The keyboard reader's terminal mode on the controlling terminal, then a crash.
        Zor::Vyr::TerminalMode terminal(STDIN_FILENO);
        if (!terminal.active())
            return 4;
        crashNullDereference();
    }
    return 1;
}

} // namespace ZorTest
