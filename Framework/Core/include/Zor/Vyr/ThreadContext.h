#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QBasicTimer>
#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <memory>

class QTimerEvent;

namespace Zor::Vyr
{

// Runs functions in the thread this object lives in: queued (fire and forget), blocking (the
// caller waits and gets the function's exception back), or once after a delay.
class ZOR_CORE_EXPORT ThreadContext : public QObject
{
    Q_OBJECT

public:
    // How call and the abort operations reach the context's thread.
    enum CallMode
    {
        Queued = 0,
        Blocking = 1
    };

    // A context with the given parent and no pending calls.
    explicit ThreadContext(QObject* parent = nullptr);
    // Cancels every pending delayed call without running it.
    ~ThreadContext() override;

    // Runs the function in the context's thread; Blocking waits and rethrows its exception.
    // A blocking call into a thread whose event loop does not take it throws RuntimeException.
    void call(std::function<void(void)> function, CallMode mode);
    // Runs the function once after msDelay milliseconds in the context's thread; returns its id.
    int delayedCall(int msDelay, std::function<void(void)> function);
    // Cancels the delayed call with that id (a warning when it is not pending).
    void abortDelayedCall(int timerId, CallMode mode);
    // Cancels every pending delayed call.
    void abortAllDelayedCalls(CallMode mode);

    // How long a blocking call from another thread waits for its function to begin (ms).
    static int blockingStartLimit();
    // Sets that limit (ms); the default is 60000.
    static void setBlockingStartLimit(int milliseconds);

protected:
    // Runs the delayed call whose timer fired.
    void timerEvent(QTimerEvent* event) override;

private:
    Q_INVOKABLE void callInThread(std::function<void(void)> function, std::exception_ptr* exOut);
    Q_INVOKABLE void delayedCallInThread(int msDelay, std::function<void(void)> function, int* timerIdOut);
    Q_INVOKABLE void abortDelayedCallInThread(int timerId);
    Q_INVOKABLE void abortAllDelayedCallsInThread();

    // Runs the job in the context's thread and waits for it; throws when it cannot begin there.
    void runBlocking(std::function<void(void)> job);
    // True when the caller runs in the context's thread.
    bool inContextThread() const;

    struct DelayedCall
    {
        std::unique_ptr<QBasicTimer> timer;
        std::function<void(void)> function;
    };
    std::map<int, DelayedCall> m_delayedCalls;
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(std::function<void(void)>)
Q_DECLARE_METATYPE(std::exception_ptr*)
