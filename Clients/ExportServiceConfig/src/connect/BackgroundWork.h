#pragma once

#include <QObject>

#include <any>
#include <functional>
#include <memory>
#include <thread>

namespace Zor::Vyr
{

// Every thread that waits on a peer for the window (web-service calls, share logins, systemctl
// runs), so that none outlives the window. Threads that have ended are joined when the next one
// starts; the rest when a window ends or, at the latest, when the program does.
namespace WorkThreads
{
// Keeps the thread; `cancel` cuts its wait short where the work can be cut (else it ends at its
// own time limit), `done` tells whether it has ended.
void add(std::thread thread, std::function<void()> cancel, std::function<bool()> done);
// Cancels and joins every thread kept.
void joinAll();
} // namespace WorkThreads

// One blocking piece of work (a share login, a systemctl run) on a thread of its own, so that the
// window keeps painting and taking input while a peer takes its time. The result comes to `done`
// on the owner's thread. Work abandoned (cancel, or this object deleted with its owner) reports
// nothing and ends at its own time limit; the work must therefore hold copies of all it uses.
class BackgroundWork : public QObject
{
    Q_OBJECT

public:
    // Starts the work; `done` runs on the owner's thread unless the work is abandoned first.
    template <class Result>
    static BackgroundWork* start(QObject* owner, std::function<Result()> work,
                                 std::function<void(const Result&)> done)
    {
        auto* call = new BackgroundWork(owner);
        call->launch([work = std::move(work)]() -> std::any { return std::any(work()); },
                     [done = std::move(done)](const std::any& result)
                     { done(std::any_cast<const Result&>(result)); });
        return call;
    }

    // Reports nothing more.
    ~BackgroundWork() override;

    // Abandons the work: `done` never comes.
    void cancel();
    bool isRunning() const { return m_running; }

private:
    struct State;

    explicit BackgroundWork(QObject* owner);
    void launch(std::function<std::any()> work, std::function<void(const std::any&)> done);
    void deliver(const std::any& result);

    std::shared_ptr<State> m_state;
    std::function<void(const std::any&)> m_done;
    bool m_running = false;
};

} // namespace Zor::Vyr
