/*
 * Runs blocking work on threads of their own and brings the result back to the owner through Qt's
 * event queue. The thread and its owner share a small state object under a mutex; clearing the
 * owner there is what abandons the work. The threads themselves go into one program-wide registry,
 * which joins them later, so an owner can go away without waiting for its thread.
 */
#include "connect/BackgroundWork.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <list>
#include <mutex>
#include <pthread.h>
#include <utility>

namespace Zor::Vyr
{

namespace
{

class Threads
{
public:
    // No limit here: destroying a std::thread that is still joinable would terminate the program.
    ~Threads() { joinAll(-1); }

    // Ended threads are moved to a list of their own under the lock and joined after it is
    // released.
    void add(std::thread thread, std::function<void()> cancel, std::function<bool()> done)
    {
        std::list<Entry> ended;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_threads.begin(); it != m_threads.end();)
            {
                // The iterator steps on before its node leaves the list, so it stays valid.
                if (it->done())
                    ended.splice(ended.end(), m_threads, it++);
                else
                    ++it;
            }
            m_threads.push_back(Entry{std::move(thread), std::move(cancel), std::move(done)});
        }
        for (Entry& entry : ended)
            entry.thread.join();
    }

    // Takes the whole list out first, so that the lock is not held during the waits and new
    // threads can still be added; those are not counted in the result.
    bool joinAll(int limitMs)
    {
        std::list<Entry> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        // All are cancelled before the first wait, so that they wind down side by side.
        for (Entry& entry : threads)
            if (entry.cancel)
                entry.cancel();
        // A thread cannot be joined with a limit: it says when it has ended, and only then is it
        // joined.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, limitMs));
        // The deadline is shared: with a limit of 1000 ms, a first thread that takes 700 ms leaves
        // 300 ms for the rest. Past it a thread is still asked once whether it has ended.
        std::list<Entry> left;
        for (auto it = threads.begin(); it != threads.end();)
        {
            while (limitMs >= 0 && !it->done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (limitMs < 0 || it->done())
            {
                it->thread.join();
                it = threads.erase(it);
            }
            else
                left.splice(left.end(), threads, it++);
        }
        if (left.empty())
            return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Spliced in, not assigned, because other threads may have been added meanwhile.
        m_threads.splice(m_threads.begin(), left);
        return false;
    }

private:
    struct Entry
    {
        std::thread thread;
        std::function<void()> cancel;
        // Called without a test for empty, unlike cancel, so it must be given.
        std::function<bool()> done;
    };
    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

Threads& threads()
{
    static Threads s_threads;
    return s_threads;
}

} // namespace

void WorkThreads::add(std::thread thread, std::function<void()> cancel, std::function<bool()> done)
{
    threads().add(std::move(thread), std::move(cancel), std::move(done));
}

bool WorkThreads::joinAll(int limitMs)
{
    return threads().joinAll(limitMs);
}

// Held by the thread, the registry and the owner together, so it outlives whichever of them goes
// first.
struct BackgroundWork::State
{
    std::mutex mutex;
    // Cleared (under the mutex) when the owner abandons the work: the thread then posts nothing.
    BackgroundWork* owner = nullptr;
    bool done = false;
};

BackgroundWork::BackgroundWork(QObject* owner) : QObject(owner), m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

BackgroundWork::~BackgroundWork()
{
    cancel();
}

// The cancel function is kept twice, here and in the registry. It may therefore be called more
// than once, and also after the work has ended, and must bear both.
void BackgroundWork::launch(std::function<std::any()> work, std::function<void(const std::any&)> done,
                            std::function<void()> cancel)
{
    m_done = std::move(done);
    m_cancel = cancel;
    m_running = true;
    // The thread holds the state and not this object, which may be deleted while the work runs.
    std::shared_ptr<State> state = m_state;
    std::thread thread(
        [state, work = std::move(work)]
        {
            // A peer that closes under a write must fail the write, not end the program.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            // Runs outside the lock, so cancelling never has to wait for the work.
            std::any result = work();
            std::lock_guard<std::mutex> lock(state->mutex);
            // Set for abandoned work too, since the registry joins a thread within a limit only
            // once this is true.
            state->done = true;
            if (!state->owner)
                return;
            // The owner's destructor waits for this lock: the event reaches it, or goes with it.
            BackgroundWork* owner = state->owner;
            QMetaObject::invokeMethod(
                owner, [owner, result = std::move(result)] { owner->deliver(result); }, Qt::QueuedConnection);
        });
    WorkThreads::add(std::move(thread), std::move(cancel),
                     [state]
                     {
                         // The thread sets the flag and posts its result under one lock, so once
                         // this reads true the posting is over and a join is short.
                         std::lock_guard<std::mutex> lock(state->mutex);
                         return state->done;
                     });
}

// A second call does nothing more, because the work no longer counts as running.
void BackgroundWork::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->owner = nullptr;
    }
    if (m_running && m_cancel)
        m_cancel();
    m_running = false;
}

void BackgroundWork::deliver(const std::any& result)
{
    // Drops a result that was already queued when the work was cancelled.
    if (!m_running)
        return;
    m_running = false;
    // The handler may delete this object.
    const std::function<void(const std::any&)> done = std::move(m_done);
    done(result);
}

} // namespace Zor::Vyr
