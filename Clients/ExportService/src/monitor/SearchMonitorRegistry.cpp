/*
 * Runs each job's monitor in a thread of its own and keeps the pair, with a call context, in a map
 * guarded by the configuration mutex. Starting and refreshing a monitor are the same step: a
 * queued call into its thread. Stopping takes the entry out of the map under the mutex, asks the
 * monitor and thread to end, and waits with the mutex free. A thread that overruns its limit moves
 * to the abandoned list, which stopAll checks again.
 */
#include "monitor/SearchMonitorRegistry.h"

#include <Zor/Vyr/JobStateFiles.h>

#include <Zor/LogTypes.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/ThreadContext.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QMutexLocker>

namespace Zor::Vyr
{

SearchMonitorRegistry::SearchMonitorRegistry(QRecursiveMutex& configurationMutex, Zor::LogObject* logger,
                                             std::function<bool(const QString&)> jobExists,
                                             JobMonitorFactory factory)
    : m_configurationMutex(configurationMutex), m_logger(logger), m_jobExists(std::move(jobExists)),
      m_factory(std::move(factory))
{
}

SearchMonitorRegistry::~SearchMonitorRegistry()
{
    stopAll();
}

void SearchMonitorRegistry::setStopTimeout(int milliseconds)
{
    QMutexLocker locker(&m_configurationMutex);
    m_nStopTimeoutMs = milliseconds;
}

void SearchMonitorRegistry::setWorkingFolder(const QString& folder)
{
    QMutexLocker locker(&m_configurationMutex);
    m_workingFolder = folder;
}

bool SearchMonitorRegistry::add(const QString& jobId)
{
    QMutexLocker locker(&m_configurationMutex);
    // The mutex is recursive, so update can lock it again here.
    if (m_entries.contains(jobId))
        return update(jobId);
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Adding search monitor with id " << jobId;
    // A missing callback, an unknown job and a factory that returns null all end in the same
    // failure, before any thread exists.
    JobMonitor* monitor = m_jobExists && m_jobExists(jobId) && m_factory ? m_factory(jobId) : nullptr;
    if (!monitor)
    {
        LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to add search monitor with id " << jobId;
        return false;
    }
    Entry entry;
    entry.jobId = jobId;
    entry.monitor = monitor;
    entry.thread = new OwnerThread();
    entry.thread->setObjectName(QStringLiteral("SearchMonitor"));
    entry.context = new ThreadContext();
    // The thread takes over both objects and deletes them when its loop ends, so the registry
    // itself deletes only the thread.
    entry.thread->add(entry.monitor);
    entry.thread->add(entry.context);
    entry.thread->start(QThread::InheritPriority);
    kick(entry, "Start monitoring");
    m_entries.insert(jobId, entry);
    logIds();
    return true;
}

bool SearchMonitorRegistry::update(const QString& jobId)
{
    QMutexLocker locker(&m_configurationMutex);
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Updating search monitor with id " << jobId;
    const auto it = m_entries.constFind(jobId);
    if (it == m_entries.constEnd())
        return false;
    kick(*it, "Update monitoring");
    return true;
}

bool SearchMonitorRegistry::remove(const QString& jobId)
{
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Removing search monitor with id " << jobId;
    Entry entry;
    int timeout;
    QString folder;
    {
        QMutexLocker locker(&m_configurationMutex);
        const auto it = m_entries.find(jobId);
        if (it == m_entries.end())
        {
            LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Failed to remove search monitor with id " << jobId;
            return false;
        }
        // Copying and erasing under one lock leaves a single caller owning the stop: a second
        // remove of the same id finds nothing and cannot delete the thread twice.
        entry = *it;
        m_entries.erase(it);
        timeout = m_nStopTimeoutMs;
        folder = m_workingFolder.isEmpty() ? QDir::currentPath() : m_workingFolder;
    }
    // The mutex is free again: the monitor may finish a getter call and see its stop.
    askToStop(entry);
    // The files go only once the thread has ended, since a running monitor may still use them.
    if (!finish(entry, timeout))
    {
        LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Search monitor with id " << jobId << " did not stop within " << timeout
            << " ms; it is left running and the job's files are kept";
        return false;
    }
    return deleteJobState(folder, jobId, m_logger);
}

void SearchMonitorRegistry::sync(const QStringList& jobIds)
{
    // The loop runs over a copy of the keys, so remove may change the map meanwhile. With monitors
    // A and B and the list B, C, this removes A; the next loop updates B and adds C.
    for (const QString& jobId : this->jobIds())
        if (!jobIds.contains(jobId))
            remove(jobId);
    for (const QString& jobId : jobIds)
    {
        // Held across the check and the call, so that no other thread adds or removes the job in
        // between.
        QMutexLocker locker(&m_configurationMutex);
        if (m_entries.contains(jobId))
            update(jobId);
        else
            add(jobId);
    }
}

void SearchMonitorRegistry::stopAll()
{
    QList<Entry> entries;
    int timeout;
    {
        QMutexLocker locker(&m_configurationMutex);
        entries = m_entries.values();
        m_entries.clear();
        timeout = m_nStopTimeoutMs;
    }
    for (const Entry& entry : entries)
        askToStop(entry);
    // One limit for all: they wind down side by side.
    const QDeadlineTimer deadline(timeout);
    // Each wait gets what is left of the limit: if the first of two threads takes 12000 of 30000
    // ms, the second has 18000. At 0 it is only checked for having ended.
    for (const Entry& entry : entries)
        if (!finish(entry, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Search monitor with id " << entry.jobId << " did not stop within " << timeout
                << " ms; it is left running";
    // Those left running earlier get one more short chance to be cleaned up.
    QList<OwnerThread*> abandoned;
    {
        QMutexLocker locker(&m_configurationMutex);
        abandoned.swap(m_abandoned);
    }
    for (OwnerThread* thread : abandoned)
    {
        // The list also holds threads that overran in the loop above; a wait of 0 tests without
        // blocking.
        if (thread->wait(0))
            delete thread;
        else
        {
            QMutexLocker locker(&m_configurationMutex);
            m_abandoned.append(thread);
        }
    }
}

QStringList SearchMonitorRegistry::jobIds() const
{
    QMutexLocker locker(&m_configurationMutex);
    return m_entries.keys();
}

JobMonitor* SearchMonitorRegistry::monitor(const QString& jobId) const
{
    QMutexLocker locker(&m_configurationMutex);
    // An unknown id yields a default Entry, whose monitor is null.
    return m_entries.value(jobId).monitor;
}

int SearchMonitorRegistry::abandonedCount() const
{
    QMutexLocker locker(&m_configurationMutex);
    return static_cast<int>(m_abandoned.size());
}

void SearchMonitorRegistry::kick(const Entry& entry, const char* text)
{
    JobMonitor* monitor = entry.monitor;
    // Captures the bare pointers, not the entry, which may be gone when the call runs; text must
    // therefore outlive the call, as string literals do.
    entry.context->call(
        [monitor, text]
        {
            LogMessage(monitor->logObject(), monitor->logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << text;
            monitor->startPolling(10);
        },
        ThreadContext::Queued);
}

void SearchMonitorRegistry::askToStop(const Entry& entry)
{
    // Must come before quit: once its loop ends, the thread deletes the monitor.
    entry.monitor->requestStop();
    entry.thread->quit();
}

bool SearchMonitorRegistry::finish(const Entry& entry, int milliseconds)
{
    if (entry.thread->wait(QDeadlineTimer(milliseconds)))
    {
        // The thread deleted the monitor and the context when its loop ended.
        delete entry.thread;
        return true;
    }
    // Locked only after the wait, so a monitor blocked on this mutex can still finish.
    QMutexLocker locker(&m_configurationMutex);
    m_abandoned.append(entry.thread);
    return false;
}

// Takes no lock itself; add calls it with the mutex held.
void SearchMonitorRegistry::logIds()
{
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "(" << QStringList(m_entries.keys()).join(QStringLiteral(", ")) << ")";
}

} // namespace Zor::Vyr
