/*
 * Tests the helpers that tie objects to threads. OwnerThread deletes the objects given to it,
 * BorrowerThread hands them back to the threads they came from, and both act when their event loop
 * ends, so the tests quit and wait before looking. ThreadContext objects placed in these threads
 * let a test run code there and wait for it. The remaining tests cover a repeating log message and
 * the thread name as Linux shows it.
 */
#include "CapturedLog.h"
#include "ThreadTestSupport.h"

#include <Zor/Vyr/BorrowerThread.h>
#include <Zor/Vyr/EventLoopPing.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/ThreadContext.h>
#include <Zor/Vyr/ThreadName.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using Zor::Vyr::ThreadContext;

namespace
{

struct Death
{
    QString name;
    QThread* thread;
};

// Records its name and the thread it is destroyed in.
class Recorder : public QObject
{
public:
    // Keeps references only, so the list and the mutex must outlive every Recorder; the test
    // declares them before the owning thread for that reason.
    Recorder(const QString& name, std::vector<Death>& deaths, QMutex& mutex)
        : m_deaths(deaths), m_mutex(mutex)
    {
        setObjectName(name);
    }
    ~Recorder() override
    {
        // Destructors run in another thread than the one that reads the list.
        QMutexLocker lock(&m_mutex);
        // currentThread() tells where the destructor really runs, whereas thread() would only tell
        // which thread the object is assigned to.
        m_deaths.push_back({objectName(), QThread::currentThread()});
    }

private:
    std::vector<Death>& m_deaths;
    QMutex& m_mutex;
};

// The entry under /proc exists only while the thread lives, so call this from the thread itself or
// before it ends. The kernel ends the name with a newline, which is trimmed; a file that cannot be
// opened gives an empty string.
std::string commOf(long tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().trimmed().toStdString();
}

} // namespace

TEST(OwnerThread, DeletesItsObjectsInItsOwnThreadInTheOrderAdded)
{
    std::vector<Death> deaths;
    QMutex mutex;
    Zor::Vyr::OwnerThread owner;
    owner.add(new Recorder(QStringLiteral("first"), deaths, mutex));
    auto* early = new Recorder(QStringLiteral("early"), deaths, mutex);
    owner.add(early);
    owner.add(new Recorder(QStringLiteral("second"), deaths, mutex));
    auto* context = new ThreadContext;
    // The context is deleted with the others but is no Recorder, so it adds nothing to the list.
    owner.add(context);
    owner.start();

    // An object that goes away while the loop runs is not deleted a second time.
    context->call([early] { delete early; }, ThreadContext::Blocking);
    {
        QMutexLocker lock(&mutex);
        EXPECT_TRUE(deaths.empty() == false && deaths.back().name == QStringLiteral("early"));
    }
    owner.quit();
    ASSERT_TRUE(owner.wait(ZorTest::s_nWaitLimitMs));

    QMutexLocker lock(&mutex);
    // "early" is entry 0, then "first" and "second" follow in the order added. A fourth entry
    // would mean a double deletion.
    ASSERT_EQ(deaths.size(), 3u);
    EXPECT_EQ(deaths[1].name, QStringLiteral("first"));
    EXPECT_EQ(deaths[2].name, QStringLiteral("second"));
    for (const Death& death : deaths)
        EXPECT_EQ(death.thread, &owner) << death.name.toStdString();
}

TEST(BorrowerThread, GivesItsObjectsBackToTheirThreadsWhenItsLoopEnds)
{
    Zor::Vyr::OwnerThread lender;
    auto* lenderObject = new QObject;
    lender.add(lenderObject);
    // Needed to run code inside the lender: Qt lets an object be moved only from the thread it
    // currently belongs to.
    auto* lenderContext = new ThreadContext;
    lender.add(lenderContext);
    lender.start();

    QObject mainObject;
    auto borrower = std::make_unique<Zor::Vyr::BorrowerThread>();
    borrower->add(&mainObject);
    // The lender's object must be handed over from its own thread.
    lenderContext->call([&] { borrower->add(lenderObject); }, ThreadContext::Blocking);
    auto* borrowerContext = new ThreadContext;
    borrower->add(borrowerContext);
    // The move happens in add(), before the borrower has been started.
    EXPECT_EQ(mainObject.thread(), borrower.get());
    EXPECT_EQ(lenderObject->thread(), borrower.get());
    borrower->start();

    QThread* seenIn = nullptr;
    borrowerContext->call([&] { seenIn = QThread::currentThread(); }, ThreadContext::Blocking);
    EXPECT_EQ(seenIn, borrower.get());

    borrower->quit();
    ASSERT_TRUE(borrower->wait(ZorTest::s_nWaitLimitMs));
    EXPECT_EQ(mainObject.thread(), QThread::currentThread());
    EXPECT_EQ(lenderObject->thread(), &lender);
    EXPECT_EQ(borrowerContext->thread(), QThread::currentThread());
    // The borrower gave this context back to the main thread instead of deleting it, so the test
    // has to.
    delete borrowerContext;

    // The lender ends last: its loop has to be there when its object returns, and it then deletes
    // that object.
    lender.quit();
    ASSERT_TRUE(lender.wait(ZorTest::s_nWaitLimitMs));
}

TEST(EventLoopPing, SpeaksAtOnceAndThenAtEveryInterval)
{
    ZorTest::CapturedLog log;
    {
        Zor::Vyr::EventLoopPing ping(QStringLiteral("x"), 100);
        // No events have run since the constructor, so this line was logged by the constructor
        // itself and not by a timer.
        EXPECT_EQ(log.matching("[EventLoopPing] x is alive!").size(), 1u);
        ASSERT_TRUE(
            ZorTest::waitUntil([&] { return log.matching("[EventLoopPing] x is alive!").size() >= 3; }));
    }
    // Gone with the object.
    const size_t lines = log.matching("[EventLoopPing] x is alive!").size();
    // 250 ms covers two intervals of 100 ms, enough for a surviving timer to show itself.
    ZorTest::spin(250);
    EXPECT_EQ(log.matching("[EventLoopPing] x is alive!").size(), lines);
}

TEST(SetCurrentThreadName, NameShowsInProcAndIsCutAtFifteenBytes)
{
    struct Case
    {
        const char* given;
        const char* shown;
    };
    // Linux keeps 15 bytes of a thread name: "SearchMonitor-" has 14, so one more letter fits. The
    // last name is eight characters of two bytes each; a cut at 15 would split the eighth, so
    // seven stay.
    const Case cases[] = {
        {"Worker", "Worker"},
        {"SearchMonitor-job-0042", "SearchMonitor-j"},
        // Two-byte characters are not cut in half: 14 bytes remain.
        {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
    };
    for (const Case& entry : cases)
    {
        std::string shown;
        std::unique_ptr<QThread> thread(QThread::create(
            [&]
            {
                Zor::Vyr::SetCurrentThreadName(entry.given);
                shown = commOf(::syscall(SYS_gettid));
            }));
        thread->start();
        ASSERT_TRUE(thread->wait(ZorTest::s_nWaitLimitMs));
        EXPECT_EQ(shown, entry.shown) << entry.given;
    }
}
