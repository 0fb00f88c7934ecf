#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Zor::Vyr
{

// Copies a job database's write-ahead log back into the database file on a thread of its own,
// over a connection of its own, so that the writer's commits never wait for that copy and its
// syncs. The thread starts with the first request and ends with the object.
class WalCheckpointer final
{
public:
    // Called on the checkpointer's thread with SQLite's message when its connection cannot be
    // opened; it then copies nothing.
    using FailureReport = std::function<void(const QByteArray& message)>;

    // The database file (UTF-8 path, no link in any part of it); it is opened, never created, and
    // never through a link.
    WalCheckpointer(QByteArray databasePath, FailureReport reportFailure);
    // Waits for a copy in progress, then closes the connection.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Asks for a copy; returns at once. Requests made while one is pending are one request.
    void request();
    // Copies finished since the object was made (for tests).
    int completed() const;

private:
    void run();

    const QByteArray m_path;
    const FailureReport m_reportFailure;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Changed under the mutex, so that no wake-up is lost. Atomic as well: the thread sanitizer
    // does not always see the owner's thread take the mutex (it asks from SQLite's commit hook),
    // and then takes the flags' reads for races.
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_completed{0};
    std::thread m_thread;
};

} // namespace Zor::Vyr
