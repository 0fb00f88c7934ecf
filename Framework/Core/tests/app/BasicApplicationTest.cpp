/*
 * Tests the start and end of applications built on the framework, their arguments and single
 * instance, and the simulated machine id. ThreadedApplication hands out its main thread through
 * createThread and keeps a pointer to it, through which a test follows the thread's state.
 */
#include "AppTestSupport.h"

#include <Zor/AutoPointer.h>
#include <Zor/SyncObject.h>
#include <Zor/Vyr/BasicMainThread.h>
#include <Zor/Vyr/MultipleApplicationException.h>

namespace
{

using AppTest::Arguments;
using AppTest::CaptureSink;

// A program whose createThread gives the ready-made main thread.
class ThreadedApplication : public AppTest::TestConsoleApplication
{
public:
    ThreadedApplication(int argc, char** argv) : AppTest::TestConsoleApplication(argc, argv) {}

    using Zor::Vyr::Application::close;
    using Zor::Vyr::Application::init;

    // Read by the test even after close(), to see that the thread has stopped.
    Zor::AutoPointer<Zor::Vyr::BasicMainThread> thread;

protected:
    Zor::Thread* createThread() override
    {
        thread = new Zor::Vyr::BasicMainThread("Main");
        return thread.ptr();
    }
};

bool waitForTimer(Zor::Vyr::BasicMainThread& thread)
{
    // The timer is made by the other thread, so it is polled every 10 ms; the final read decides,
    // so one that appears at the very end still counts.
    QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
    while (thread.GetTimer() == nullptr && !deadline.hasExpired())
        QThread::msleep(10);
    return thread.GetTimer() != nullptr;
}

TEST(BasicApplication, InitStartsTheMainThreadAndCloseStopsIt)
{
    CaptureSink capture;
    Arguments arguments({});
    ThreadedApplication application(arguments.argc(), arguments.argv());
    application.init();
    ASSERT_FALSE(application.thread.isNull());
    ASSERT_TRUE(
        application.thread->WaitForState(Zor::SyncObject::STATE_RUNNING, 10, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(waitForTimer(*application.thread)) << "PreInit made the timer service";

    application.close();
    EXPECT_FALSE(application.thread->IsState(Zor::SyncObject::STATE_RUNNING));
    EXPECT_FALSE(capture.has(QStringLiteral("terminating main thread")));
}

TEST(BasicApplication, WithoutAMainThreadInitAndCloseOnlyRunTheBase)
{
    CaptureSink capture;
    Arguments arguments({});
    AppTest::TestConsoleApplication application(arguments.argc(), arguments.argv());
    // Called by name through the meta-object; the direct connection runs it before this line
    // returns, so the log can be checked next.
    QMetaObject::invokeMethod(&application, "doClose", Qt::DirectConnection);
    EXPECT_FALSE(capture.has(QStringLiteral("terminating main thread")));
}

TEST(ConsoleApplication, TheCoreApplicationOutlivesTheCallersArgumentCount)
{
    std::unique_ptr<AppTest::TestConsoleApplication> application;
    Arguments arguments({QStringLiteral("word")});
    {
        int argc = arguments.argc();
        application = std::make_unique<AppTest::TestConsoleApplication>(argc, arguments.argv());
        // QCoreApplication takes argc by reference and may read it later. Clearing the variable
        // and leaving its scope would lose the arguments if the caller's own variable had been
        // handed on.
        argc = 0;
    }
    EXPECT_EQ(QCoreApplication::arguments(), (QStringList{"app_tests", "word"}));
    EXPECT_THROW(AppTest::TestConsoleApplication(arguments.argc(), arguments.argv()),
                 Zor::Vyr::MultipleApplicationException);
    EXPECT_EQ(Zor::Vyr::Application::instance(), application.get()) << "the first object stays the instance";
}

TEST(MachineId, ASimulatedIdIsUsedWithoutReadingTheConfiguration)
{
    QTemporaryDir empty;
    // The folder is empty, so the id expected below cannot come from a configuration file.
    qputenv("ZOR_CONFIG_DIR", empty.path().toUtf8());
    const Zor::Uuid id("0f0e0d0c-0b0a-4908-8706-050403020100");
    Zor::Vyr::Application::setSimulatedMachineId(id);
    EXPECT_EQ(Zor::Vyr::Application::getMachineId(), id);
    EXPECT_EQ(Zor::Vyr::Application::getCallPoolId(), id);
    qunsetenv("ZOR_CONFIG_DIR");
}

} // namespace
