/*
 * Runs functions in the thread a ThreadContext belongs to: posted, blocking or after a delay.
 * Blocking requests from that thread run directly; those from other threads go through
 * runBlocking, which posts a job to the event loop and waits on a shared ticket. Delayed calls sit
 * in m_delayedCalls under their timer id until timerEvent runs them or an abort removes them. That
 * map has no lock, so the methods that touch it must run in the context's thread, whose event loop
 * has to be running for posted calls and timers.
 */
#include <Zor/Vyr/ThreadContext.h>

#include "FrameworkLog.h"

#include <Zor/Vyr/RuntimeException.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Zor::Vyr
{
namespace
{

// Milliseconds a blocking call waits for its job to begin; the running time of the job is not
// limited.
std::atomic<int> g_blockingStartLimit{60000};

// What a blocking call and the job it posted share. The caller gives up only while the job
// has not begun; once it runs, the caller waits for its end, so the job may use the caller's
// locals.
struct BlockingTicket
{
    // Moves from Pending to Running to Done, or from Pending to Dropped. Changes are made under
    // the mutex, so exactly one side wins when the job begins just as the caller gives up.
    enum State
    {
        Pending,
        Running,
        Done,
        Dropped
    };

    std::mutex mutex;
    std::condition_variable changed;
    State state = Pending;
    std::exception_ptr exception;

    // Pending to Dropped; false when the job has begun already.
    bool drop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != Pending)
            return false;
        state = Dropped;
        changed.notify_all();
        return true;
    }
};

// Travels inside the posted function: when Qt discards the event (its receiver was deleted or
// its thread ended) without running it, the caller hears so at once.
struct TicketHolder
{
    explicit TicketHolder(std::shared_ptr<BlockingTicket> ticket) : ticket(std::move(ticket)) {}
    // After a job that ran, the state is Done and drop changes nothing.
    ~TicketHolder() { ticket->drop(); }
    std::shared_ptr<BlockingTicket> ticket;
};

QString threadLabel(const QThread* thread)
{
    if (!thread)
        return QStringLiteral("(none)");
    const QString name = thread->objectName();
    return name.isEmpty() ? QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(thread), 0, 16) : name;
}

} // namespace

ThreadContext::ThreadContext(QObject* parent) : QObject(parent)
{
    // Queued calls by method name store their arguments by registered type, so these types must be
    // known to Qt under the names used in Q_ARG.
    qRegisterMetaType<std::function<void(void)>>("std::function<void(void)>");
    qRegisterMetaType<std::exception_ptr*>("std::exception_ptr*");
}

ThreadContext::~ThreadContext()
{
    // Functions still waiting for their timer are discarded without being run.
    abortAllDelayedCallsInThread();
}

int ThreadContext::blockingStartLimit()
{
    return g_blockingStartLimit.load();
}

void ThreadContext::setBlockingStartLimit(int milliseconds)
{
    // A negative limit such as -5 is stored as 0, with which a call from another thread fails at
    // the first check unless its job has already begun.
    g_blockingStartLimit.store(milliseconds < 0 ? 0 : milliseconds);
}

bool ThreadContext::inContextThread() const
{
    return thread() == QThread::currentThread();
}

// Queued returns at once and has nowhere to deliver an exception, so one thrown by the function
// leaves callInThread. Otherwise the exception is caught in the context's thread and thrown again
// here, in the caller's.
void ThreadContext::call(std::function<void(void)> function, CallMode mode)
{
    if (mode == Queued)
    {
        QMetaObject::invokeMethod(this, "callInThread", Qt::QueuedConnection,
                                  Q_ARG(std::function<void(void)>, std::move(function)),
                                  Q_ARG(std::exception_ptr*, nullptr));
        return;
    }
    std::exception_ptr exception;
    if (inContextThread())
        callInThread(std::move(function), &exception);
    else
        runBlocking([&function, &exception, this]() { callInThread(std::move(function), &exception); });
    if (exception)
        std::rethrow_exception(exception);
}

void ThreadContext::runBlocking(std::function<void(void)> job)
{
    auto ticket = std::make_shared<BlockingTicket>();
    {
        // The holder is shared because a std::function can be copied, and the ticket may be
        // dropped only with the last copy. The enclosing block ends this function's own
        // references; if they lived on, a discarded event would go unnoticed until the time limit.
        auto holder = std::make_shared<TicketHolder>(ticket);
        std::function<void(void)> wrapper = [holder, job = std::move(job)]()
        {
            BlockingTicket& shared = *holder->ticket;
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                // The caller has given up and its locals may be gone, so the job must not be
                // started any more.
                if (shared.state != BlockingTicket::Pending)
                    return;
                shared.state = BlockingTicket::Running;
            }
            std::exception_ptr failure;
            try
            {
                // Run without the mutex, so the caller can keep checking the state meanwhile.
                job();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
            // The exception is stored under the same lock as Done, so a caller that sees Done also
            // sees the exception.
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.exception = failure;
            shared.state = BlockingTicket::Done;
            shared.changed.notify_all();
        };
        QMetaObject::invokeMethod(this, "callInThread", Qt::QueuedConnection,
                                  Q_ARG(std::function<void(void)>, std::move(wrapper)),
                                  Q_ARG(std::exception_ptr*, nullptr));
        // Only the posted event holds the ticket holder from here on.
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(blockingStartLimit());
    std::unique_lock<std::mutex> lock(ticket->mutex);
    for (;;)
    {
        if (ticket->state == BlockingTicket::Done)
            break;
        const char* reason = nullptr;
        // Read afresh in each round, since the target thread may end, or the object may move to
        // another one, during the wait. These checks apply only while the job is Pending; once it
        // is Running there is no reason to give up.
        QThread* target = thread();
        if (ticket->state == BlockingTicket::Dropped)
            reason = "the call was discarded before it ran";
        else if (ticket->state == BlockingTicket::Pending)
        {
            if (!target || !target->isRunning())
                reason = "its thread does not run";
            else if (std::chrono::steady_clock::now() >= deadline)
                reason = "its event loop did not take the call in time";
        }
        if (reason)
        {
            // Still under the lock that showed the job had not begun, so it cannot start between
            // the decision and the throw.
            ticket->state = BlockingTicket::Dropped;
            lock.unlock();
            const QString text = QStringLiteral("Blocking call into thread %1 failed: %2")
                                     .arg(threadLabel(target), QString::fromLatin1(reason));
            throw RuntimeException(text.toUtf8());
        }
        // The end of a thread does not signal the ticket, so the wait wakes every 20 ms to look
        // again; a finished or dropped job wakes it sooner.
        ticket->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (ticket->exception)
        std::rethrow_exception(ticket->exception);
}

void ThreadContext::callInThread(std::function<void(void)> function, std::exception_ptr* exOut)
{
    try
    {
        function();
    }
    catch (...)
    {
        if (!exOut)
            throw;
        *exOut = std::current_exception();
    }
}

// Returns the timer id that abortDelayedCall takes. Calling from another thread blocks until the
// timer has been set up, not until the function has run.
int ThreadContext::delayedCall(int msDelay, std::function<void(void)> function)
{
    int timerId = 0;
    if (inContextThread())
        delayedCallInThread(msDelay, std::move(function), &timerId);
    else
        runBlocking([&]() { delayedCallInThread(msDelay, std::move(function), &timerId); });
    return timerId;
}

void ThreadContext::delayedCallInThread(int msDelay, std::function<void(void)> function, int* timerIdOut)
{
    auto timer = std::make_unique<QBasicTimer>();
    // Precise: a coarse timer may fire up to 5 % early, and a delayed call must not run before its time.
    timer->start(msDelay, Qt::PreciseTimer, this);
    const int timerId = timer->timerId();
    if (timerIdOut)
        *timerIdOut = timerId;
    if (!timer->isActive() || timerId <= 0)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Fatal internal error: Timer not started in "
            << "ThreadContext::delayedCall(int, std::function<void (void)>)";
        QCoreApplication::exit(1002);
        return;
    }
    // Storing after the start is early enough: this is the context's thread, and its event loop
    // cannot deliver the timer before this method returns.
    m_delayedCalls[timerId] = DelayedCall{std::move(timer), std::move(function)};
}

void ThreadContext::timerEvent(QTimerEvent* event)
{
    const auto found = m_delayedCalls.find(event->timerId());
    if (found == m_delayedCalls.end())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Fatal internal error: Unknown timerId in ThreadContext::timerEvent(QTimerEvent *)";
        QCoreApplication::exit(1003);
        return;
    }
    // The function is moved out and its entry erased before it runs, because it may itself start
    // or abort delayed calls and so change the map. The timer repeats by nature and is stopped to
    // fire only once.
    std::function<void(void)> function = std::move(found->second.function);
    found->second.timer->stop();
    m_delayedCalls.erase(found);
    function();
}

// A queued abort returns before it takes effect, so the delayed function may still run in the
// meantime.
void ThreadContext::abortDelayedCall(int timerId, CallMode mode)
{
    if (mode == Queued)
        QMetaObject::invokeMethod(this, "abortDelayedCallInThread", Qt::QueuedConnection,
                                  Q_ARG(int, timerId));
    else if (inContextThread())
        abortDelayedCallInThread(timerId);
    else
        runBlocking([this, timerId]() { abortDelayedCallInThread(timerId); });
}

void ThreadContext::abortAllDelayedCalls(CallMode mode)
{
    if (mode == Queued)
        QMetaObject::invokeMethod(this, "abortAllDelayedCallsInThread", Qt::QueuedConnection);
    else if (inContextThread())
        abortAllDelayedCallsInThread();
    else
        runBlocking([this]() { abortAllDelayedCallsInThread(); });
}

void ThreadContext::abortDelayedCallInThread(int timerId)
{
    const auto found = m_delayedCalls.find(timerId);
    // Also the case for a call that has already run, since timerEvent erased its entry.
    if (found == m_delayedCalls.end())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Attempt to abort delayed call with unknown timer ID";
        return;
    }
    found->second.timer->stop();
    m_delayedCalls.erase(found);
}

void ThreadContext::abortAllDelayedCallsInThread()
{
    // The ids are gathered first because each abort erases its entry, which would invalidate the
    // iterator of a loop over the map itself.
    std::vector<int> ids;
    ids.reserve(m_delayedCalls.size());
    for (const auto& entry : m_delayedCalls)
        ids.push_back(entry.first);
    for (int id : ids)
        abortDelayedCallInThread(id);
}

} // namespace Zor::Vyr
