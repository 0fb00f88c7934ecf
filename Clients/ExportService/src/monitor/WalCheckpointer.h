#pragma once

#include <QByteArray>

#include <condition_variable>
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
    // The database file (UTF-8 path); it is opened, never created.
    explicit WalCheckpointer(QByteArray databasePath);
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
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;
};

} // namespace Zor::Vyr
