#pragma once

#include "monitor/JobMonitor.h"

#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

class OwnerThread;
class ThreadContext;

// One running monitor per job: each in an owner thread of its own with a call context beside it.
// The entries are guarded by the configuration mutex, but a monitor is only ever waited for
// after that mutex is released again: a monitor that is blocked on the mutex (in a getter) could
// otherwise never see its stop. A monitor that does not stop within the time limit is left
// running (never terminated) and its job's files are kept.
class SearchMonitorRegistry
{
public:
    // Creates monitors with the factory; jobExists tells whether the configuration holds a job.
    SearchMonitorRegistry(QRecursiveMutex& configurationMutex, Zor::LogObject* logger,
                          std::function<bool(const QString&)> jobExists, JobMonitorFactory factory);
    // Stops every monitor (as stopAll).
    ~SearchMonitorRegistry();
    SearchMonitorRegistry(const SearchMonitorRegistry&) = delete;
    SearchMonitorRegistry& operator=(const SearchMonitorRegistry&) = delete;

    // How long a stop waits for a monitor's thread (30000 ms by default).
    void setStopTimeout(int milliseconds);
    // The folder holding the jobs' files (the current folder when empty).
    void setWorkingFolder(const QString& folder);

    // Creates, hands to a new thread and starts the job's monitor ("Start monitoring"); a job
    // that has one already is updated instead. False when the configuration has no such job or
    // the factory gives no monitor.
    bool add(const QString& jobId);
    // Has the job's monitor poll again soon ("Update monitoring"); false when there is none.
    bool update(const QString& jobId);
    // Stops the job's monitor and deletes the job's files; false when there is no monitor, the
    // monitor did not stop in time (its files are then kept) or a file could not be deleted.
    // Never call it while holding the configuration mutex.
    bool remove(const QString& jobId);
    // Makes the monitors match the jobs: removes those of jobs that are gone, then updates or
    // adds one per job in the order given. Never call it while holding the configuration mutex.
    void sync(const QStringList& jobIds);
    // Stops every monitor (all asked at once, then each waited for within the limit); their
    // files stay.
    void stopAll();

    // The jobs that have a monitor, in key order.
    QStringList jobIds() const;
    // The job's monitor; null when there is none. Use it only through calls into its thread.
    JobMonitor* monitor(const QString& jobId) const;
    // Monitors that did not stop in time and still run.
    int abandonedCount() const;

private:
    struct Entry
    {
        QString jobId;
        OwnerThread* thread = nullptr;
        JobMonitor* monitor = nullptr;
        ThreadContext* context = nullptr;
    };

    // Queues the log line and the start of polling into the monitor's thread.
    void kick(const Entry& entry, const char* text);
    // Asks the entry's monitor and thread to end (does not wait).
    static void askToStop(const Entry& entry);
    // Waits for the entry's thread within the limit; deletes the thread when it ended, keeps it
    // in the abandoned list otherwise. True when it ended.
    bool finish(const Entry& entry, int milliseconds);
    // Logs the ids of all entries as one line.
    void logIds();

    QRecursiveMutex& m_configurationMutex;
    Zor::LogObject* m_logger;
    std::function<bool(const QString&)> m_jobExists;
    JobMonitorFactory m_factory;
    int m_nStopTimeoutMs = 30000;
    QString m_workingFolder;
    QMap<QString, Entry> m_entries;
    QList<OwnerThread*> m_abandoned;
};

} // namespace Zor::Vyr
