#pragma once

#include "monitor/ExportWorkerFactory.h"
#include "monitor/JobMonitor.h"
#include "output/DurableFiles.h"
#include "worker/ZorWebService.h"

#include <Zor/Uuid.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Zor::Vyr
{

// Held by every search monitor while it polls, handles its workers' results, starts or counts its
// workers and resets its job: one such decision at a time across all jobs.
QRecursiveMutex& searchMonitorMutex();

class JobConfiguration;
class SQLiteDatabase;

// How a monitor paces its runs: the service INI file's group "SearchMonitor", in seconds there.
struct SearchMonitorTuning
{
    // A conversation of an export worker that has not reported within this time is failed with
    // "try again" and its worker is stopped.
    int conversationDeadlineMs = 900 * 1000;
    // The first pause after a failed attempt (a search that ended with an error, an export batch
    // without a single success); it doubles with every further failed attempt in a row.
    int retryDelayMs = 10 * 1000;
    // The longest pause; also the pause after a run was stopped.
    int retryDelayMaxMs = 600 * 1000;
    // Failed attempts in a row after which the run is stopped.
    int maxConsecutiveFailures = 5;
    // How long the end of the monitor waits for its workers.
    int workerStopWaitMs = 20 * 1000;
    // Export results are committed together, at the latest this long after the first of them
    // (and whenever a batch ends): the files of the conversations they mark are synced once
    // before that commit.
    int resultCommitDelayMs = 1000;
    // How those files are synced (the service INI's ExportWorker/FileSync).
    DurableFiles::Mode fileSync = DurableFiles::Mode::Filesystem;

    // Reads the values through the setting getter (key, default) -> value; a value below its
    // minimum takes the minimum.
    static SearchMonitorTuning
    fromSettings(const std::function<QVariant(const QString&, const QVariant&)>& setting);
};

// What a monitor needs of the application: the job configuration, where its workers come from,
// how to record a job's reset mode in the configuration file, its pacing and the clock.
struct SearchMonitorEnvironment
{
    JobConfiguration* configuration = nullptr;
    std::shared_ptr<ExportWorkerFactory> workers;
    // Records the reset mode of the job in the configuration file (the application does it in
    // its own thread).
    std::function<void(ModelResetMode::ResetModes mode, const QString& jobId)> recordResetMode;
    // Read at every poll; the defaults when empty.
    std::function<SearchMonitorTuning()> tuning;
    // The current time in UTC; the system clock when empty.
    std::function<QDateTime()> clock;
};

// One export job's monitor: polls on a timer, decides when the job is due, has workers count,
// search and export its conversations, stores their results in the job's database, applies
// reset requests and deactivation, and computes the job's next start.
//
// A run is a search (a count worker, then page workers that store pages of ids as not exported)
// followed by an export (workers that each take a batch of not-exported ids). An interrupted
// run resumes from the database. Everything happens in the monitor's thread, driven by the poll
// timer and the workers' queued signals; nothing blocks there except the monitor's end, which
// waits a bounded time for its workers.
class SearchMonitor : public JobMonitor
{
    Q_OBJECT

public:
    // Made in the application's thread; the database is opened in the monitor's own thread, at
    // the first start of polling.
    SearchMonitor(const QString& jobId, SearchMonitorEnvironment environment);
    // Stops the workers, waits a bounded time for them, puts their ids back and closes the
    // database.
    ~SearchMonitor() override;

    // (Re)starts polling after the interval; the first call opens the database and restores the
    // job's state (a database that does not open is tried again at every poll). Every call hands the run
    // state kept in the database back to the job settings.
    void startPolling(int milliseconds) override;

    // Connects a worker's signals to this monitor, tagged with the order's serial number. For
    // every worker class with the export worker's signals.
    template <class Worker>
    void connectWorker(Worker* worker, quint64 serial);

    // ---- state, for the application and tests (monitor's thread) ----

    // A run is under way.
    bool isProcessing() const { return m_processing.load(); }
    // A run-once job has finished its run.
    bool isSingleFinished() const { return m_singleFinished.load(); }
    // The next start; invalid when there is none.
    QDateTime nextStart() const { return m_nextStart; }
    // No new attempt starts before this time (after failed attempts); invalid when none.
    QDateTime holdUntil() const { return m_holdUntil; }
    // Workers whose last result has not arrived.
    int busyWorkerCount() const;
    // Worker objects that still exist.
    int workerObjectCount() const { return static_cast<int>(m_workers.size()); }
    // The job's database; null before polling started.
    SQLiteDatabase* database() const { return m_database.get(); }

signals:
    // A search has ended, or a reset or deactivation has seen its workers end.
    void finishedProcessing();

public slots:
    void poll();
    // The end of a phase: decides how the run goes on.
    void onFinishedProcessing();

    // Worker results, tagged with the worker's serial number.
    void onSearchResultListReceived(quint64 serial, QList<Zor::Uuid> resultList, QStringList error);
    void onSearchCountReceived(quint64 serial, int count);
    void onExportResultReceived(quint64 serial, Zor::Vyr::APIExportResult exportResult);
    // An export worker says it is done; its ids are released when its object is gone.
    void onWorkerFinishedProcessing(quint64 serial);
    // A worker's thread has ended: the object is deleted, its ids in work are put back.
    void onWorkerThreadFinished(quint64 serial);

    void onSetStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    void onIncreaseStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    void onErrorOccured(QString errorMessage);
    void onConnectionStatusChanged(int connectionStatus);
    void onCsvFileChanged(QString csvFile);
    void onUserConfigReceived(QString sessionId, QString licenseId);

private:
    struct WorkerRecord
    {
        quint64 serial = 0;
        int mode = 0;
        int offset = 0;
        QThread* worker = nullptr;
        // The worker's stop flag: set when the monitor stops it.
        std::atomic<bool> stop{false};
        // Ids of an export batch that have not reported yet (in work).
        QList<Zor::Uuid> pending;
        // The last result arrived (count or page result; the end of an export).
        bool reported = false;
        // Time since the batch began or the last conversation reported.
        QElapsedTimer progress;
        bool timedOut = false;
        int successes = 0;
        int retryableFailures = 0;
    };

    // Opens the database and restores the job's state (once, in the monitor's thread). False
    // while the database does not open: the job stops (the database says why, once) and the
    // next poll tries again.
    bool setUp();
    JobConfiguration& configuration() const;
    QDateTime now() const;
    SearchMonitorTuning tuning() const;
    void readLimits();
    QString jobName() const;
    bool isDeactivated() const;
    bool isRunOnce() const;
    bool isCsvSingleFile() const;
    bool isDue() const;
    bool isHeld() const;

    // ---- decisions (under searchMonitorMutex; they queue orders, never make workers) ----
    void resetSearchProcess();
    void resetToDefault();
    void scheduleNextExecution();
    // Stores the next start the overview shows: none where no run is planned (a deactivated job,
    // a run-once job whose run is over), rather than a start that has passed.
    void storeNextExecution();
    // Takes the next ids into work and notes those never tried.
    QList<Zor::Uuid> takeItems();
    void startSearch();
    void startPages();
    int startExport();
    void maybeEndSearch();
    void endSearch();
    void queueOrder(WorkerOrder order);
    void stopAllWorkers();
    void dropQueuedOrders();
    void registerFailure(const QString& what);
    void checkDeadlines();
    void restartPollTimer(int milliseconds);
    // Export results go into one transaction of the database, opened by the first of them.
    void beginResults();
    // Syncs the files of the conversations the open results mark exported, then commits them
    // (waits for a sync of the group that runs off this thread first).
    void commitResults();
    // The same without holding up this thread: the files are synced off it and the group is
    // committed once that is done. Results that arrive meanwhile join the group; only their
    // files are left to sync before the commit.
    void commitResultsLater();
    // A failed commit took back ids taken for workers that hold them now: in work again.
    void retakeHeldItems();

    // Makes and starts the workers of the queued orders; called with no lock held.
    void launchQueuedOrders();
    WorkerRecord* findWorker(quint64 serial) const;
    int searchWorkerCount() const;

    void setSearchActive(bool value);
    void setCsvActive(bool value);
    // The run's single CSV file is done with: an Azure job's local copy is removed, and the
    // job's active file is cleared.
    void endCsvRun();
    // A job with a single CSV file whose run has none yet: names and records the run's file.
    void chooseRunCsvFile();
    // Hands the CSV state kept in the database to the job settings the workers read.
    void restoreCsvState();
    // Ids in work beyond the reserve below.
    bool hasItemsInWork();
    // Puts every id in work back, the reserve's too.
    void resetItemsInWork();
    int countSearchResults();

    SearchMonitorEnvironment m_environment;
    std::unique_ptr<SQLiteDatabase> m_database;
    QDateTime m_nextStart;
    QDateTime m_holdUntil;
    QTimer* m_pollTimer;
    QTimer* m_deadlineTimer;
    QTimer* m_commitTimer;
    // Files of the results not committed yet (and not in the sync below).
    DurableFiles m_unsynced;
    // The sync of the open group's files that runs off this thread; null when none runs.
    struct GroupSync;
    std::unique_ptr<GroupSync> m_groupSync;
    quint64 m_groupSyncSerial = 0;
    // The next batch, taken and committed before a results group opened: a worker never gets
    // ids whose take is still in an open group (a crash would undo it and hand them out again
    // while the worker may have exported them). Handed to the next export workers, at most a
    // batch each.
    QList<Zor::Uuid> m_reserved;
    // A worker slot came free with no reserve while a group's files were synced: the export
    // goes on once that group has ended.
    bool m_exportAfterCommit = false;
    // Conversations whose export was cut off before its result was recorded (by a crash: they
    // were in work at the start; or by a failed commit): the files that export left are theirs,
    // so their next result counts those as well.
    std::set<std::pair<uint64_t, uint64_t>> m_interrupted;
    // Conversations taken as never tried since their search stored them (all of them after a
    // user's reset): the files their export finds in place were left by an earlier run, which
    // the counters of this one do not hold, so their next result counts those as well.
    std::set<std::pair<uint64_t, uint64_t>> m_neverTried;
    // The NextExecution last stored; -1 before the first.
    qint64 m_storedNextExecution = -1;
    // The conversations whose results the open group holds.
    QList<Zor::Uuid> m_groupIds;
    int m_nPollIntervalMs = 5000;

    std::atomic<int> m_searchCount{0};
    std::atomic<int> m_searchOffset{0};
    std::atomic<int> m_maxWorkers{1};
    std::atomic<int> m_processingListSize{50};
    std::atomic<bool> m_processing{false};
    std::atomic<bool> m_singleFinished{true};
    std::atomic<bool> m_resetInProgress{false};
    std::atomic<bool> m_userReset{false};
    std::atomic<bool> m_stopping{false};
    // A poll found the job deactivated while workers ran: they were stopped.
    bool m_deactivating = false;
    // A search is under way (count and pages).
    bool m_searchPhase = false;
    // A page or the count of the current search failed: the search is not complete.
    bool m_searchError = false;
    // The current search's workers were stopped (a reset, a deactivation, a stopped run).
    bool m_searchInterrupted = false;
    // The reset mode that was applied and recorded while the configuration does not show
    // Resetted yet; -1 when none.
    int m_recordedResetMode = -1;
    int m_failures = 0;
    bool m_setUp = false;
    bool m_tlsPreloaded = false;

    quint64 m_nextSerial = 1;
    std::deque<WorkerOrder> m_orders;
    std::vector<std::unique_ptr<WorkerRecord>> m_workers;
};

template <class Worker>
void SearchMonitor::connectWorker(Worker* worker, quint64 serial)
{
    connect(worker, &Worker::csvFileChanged, this, &SearchMonitor::onCsvFileChanged);
    connect(worker, &Worker::searchResultReceived, this,
            [this, serial](QList<Zor::Uuid> resultList, QStringList error)
            { onSearchResultListReceived(serial, resultList, error); });
    connect(worker, &Worker::searchCountReceived, this,
            [this, serial](int count) { onSearchCountReceived(serial, count); });
    connect(worker, &Worker::conversationProcessed, this,
            [this, serial](Zor::Vyr::APIExportResult result) { onExportResultReceived(serial, result); });
    connect(worker, &Worker::finishedProcessing, this,
            [this, serial] { onWorkerFinishedProcessing(serial); });
    connect(worker, &Worker::setStatistics, this, &SearchMonitor::onSetStatistics);
    connect(worker, &Worker::increaseStatistics, this, &SearchMonitor::onIncreaseStatistics);
    connect(worker, &Worker::errorOccured, this, &SearchMonitor::onErrorOccured);
    connect(worker, &Worker::connectionStatus, this,
            [this](bool connected) { onConnectionStatusChanged(connected ? 1 : 0); });
    connect(worker, &Worker::userConfigReceived, this, &SearchMonitor::onUserConfigReceived);
}

} // namespace Zor::Vyr
