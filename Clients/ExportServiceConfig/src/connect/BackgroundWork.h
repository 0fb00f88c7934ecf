#pragma once

#include <QObject>

#include <any>
#include <functional>
#include <memory>
#include <thread>

namespace Zor::Vyr
{

// Every thread that waits on a peer for the window (web-service calls, systemctl runs), so that
// none outlives the window unnoticed. Threads that have ended are joined when the next one
// starts; the rest when a window ends or, at the latest, when the program does.
namespace WorkThreads
{
// How long the end of a window, and of the program, waits for the threads of abandoned work.
constexpr int s_nEndLimitMs = 1000;

// Keeps the thread; `cancel` cuts its wait short where the work can be cut (else it ends at its
// own time limit), `done` tells whether it has ended.
void add(std::thread thread, std::function<void()> cancel, std::function<bool()> done);
// Cancels every thread kept and joins those that end within the limit in milliseconds (all of
// them, however long they take, when it is negative); true when none is left. A thread left
// (one in a call that cannot be cut short, such as a name lookup) stays kept.
bool joinAll(int limitMs = -1);
} // namespace WorkThreads

// One blocking piece of work (a systemctl run) on a thread of its own, so that the window keeps
// painting and taking input while a peer takes its time. The result comes to `done` on the
// owner's thread. Work abandoned (cancel, or this object deleted with its owner) reports nothing;
// its `cancel` (when given) is called so that the work ends at once, else it ends at its own
// time limit. The work must therefore hold copies of all it uses.
class BackgroundWork : public QObject
{
    Q_OBJECT

public:
    // Starts the work; `done` runs on the owner's thread unless the work is abandoned first.
    // `cancel` (may be empty) cuts the work short; it is called from the owner's thread.
    template <class Result>
    static BackgroundWork* start(QObject* owner, std::function<Result()> work,
                                 std::function<void(const Result&)> done, std::function<void()> cancel = {})
    {
        auto* call = new BackgroundWork(owner);
        call->launch([work = std::move(work)]() -> std::any { return std::any(work()); },
                     [done = std::move(done)](const std::any& result)
                     { done(std::any_cast<const Result&>(result)); },
                     std::move(cancel));
        return call;
    }

    // Reports nothing more.
    ~BackgroundWork() override;

    // Abandons the work and cuts it short: `done` never comes.
    void cancel();
    bool isRunning() const { return m_running; }

private:
    struct State;

    explicit BackgroundWork(QObject* owner);
    void launch(std::function<std::any()> work, std::function<void(const std::any&)> done,
                std::function<void()> cancel);
    void deliver(const std::any& result);

    std::shared_ptr<State> m_state;
    std::function<void(const std::any&)> m_done;
    std::function<void()> m_cancel;
    bool m_running = false;
};

} // namespace Zor::Vyr
