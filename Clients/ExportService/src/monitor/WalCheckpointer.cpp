#include "monitor/WalCheckpointer.h"

#include "monitor/BusyTimeout.h"

#include <sqlite3.h>

#include <pthread.h>

#include <utility>

namespace Zor::Vyr
{

WalCheckpointer::WalCheckpointer(QByteArray databasePath, FailureReport reportFailure)
    : m_path(std::move(databasePath)), m_reportFailure(std::move(reportFailure))
{
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WalCheckpointer::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_requested = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

int WalCheckpointer::completed() const
{
    return m_completed.load();
}

void WalCheckpointer::run()
{
    pthread_setname_np(pthread_self(), "WalCheckpoint");
    sqlite3* db = nullptr;
    // A connection knows the file's log only once it has read the file; until then a checkpoint
    // finds "no log" and copies nothing.
    // The file lies in the group's data folder: never reached through a link (nor its log).
    bool opened = sqlite3_open_v2(m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                  nullptr) == SQLITE_OK;
    if (opened)
    {
        // Reading the file's header waits for another connection's commit, as every statement does.
        sqlite3_busy_timeout(db, BusyTimeoutMsecs);
        opened = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!opened)
    {
        // Without its own connection it does nothing: the writer copies the log itself once it
        // grows past its own limit.
        if (m_reportFailure)
            m_reportFailure(QByteArray(db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close(db);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            break;
        m_requested = false;
        lock.unlock();
        // Passive: copies what no reader still needs and never blocks the writer. The writer
        // starts the log again from its beginning at its next commit after a complete copy.
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
            ++m_completed;
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace Zor::Vyr
