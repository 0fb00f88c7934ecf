#include "monitor/SearchMonitor.h"

#include "common/UuidText.h"
#include "config/JobConfiguration.h"
#include "destinations/AzureDestination.h"
#include "monitor/RunSchedule.h"
#include "monitor/SQLiteDatabase.h"
#include "output/ConversationOutput.h"
#include "output/CsvOutput.h"

#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/Soap/SoapTransport.h>
#include <Zor/Vyr/StringConversion.h>
#include <Zor/Vyr/UuidMetaType.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace Zor::Vyr
{

QRecursiveMutex& searchMonitorMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

namespace
{

const QString s_statusKey = QStringLiteral("ExportOptions/Status");
const QString s_jobNameKey = QStringLiteral("ExportOptions/JobName");
const QString s_scheduleStartKey = QStringLiteral("ExportOptions/ScheduleStart");
const QString s_scheduleEverKey = QStringLiteral("ExportOptions/ScheduleEver");
const QString s_csvActiveKey = QStringLiteral("ExportOptions/CsvActive");
const QString s_csvFileActiveKey = QStringLiteral("ExportOptions/CsvFileActive");
const QString s_dateTimeFormatKey = QStringLiteral("ExportOptions/DateTimeFormat");
const QString s_parallelKey = QStringLiteral("Connection/ParallelProcessings");
const QString s_listSizeKey = QStringLiteral("Connection/ProcessingListSize");
const QString s_pollIntervalKey = QStringLiteral("Connection/PollInterval");

// A worker whose thread has reported its end is gone within moments; this bounds the wait.
constexpr int s_nWorkerThreadEndWaitMs = 30000;
// The longest pause or deadline a setting can ask for (keeps milliseconds within an int).
constexpr int s_nMaxSettingSeconds = 7 * 24 * 3600;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

std::pair<uint64_t, uint64_t> idKey(const Zor::Uuid& id)
{
    return {id.getHi(), id.getLo()};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tuning

SearchMonitorTuning
SearchMonitorTuning::fromSettings(const std::function<QVariant(const QString&, const QVariant&)>& setting)
{
    auto seconds = [&](const char* key, int defaultValue, int minimum)
    {
        bool ok = false;
        int value = setting(QLatin1String(key), defaultValue).toInt(&ok);
        if (!ok)
            value = defaultValue;
        return std::clamp(value, minimum, s_nMaxSettingSeconds);
    };
    SearchMonitorTuning tuning;
    tuning.conversationDeadlineMs = seconds("SearchMonitor/ConversationDeadline", 900, 1) * 1000;
    tuning.retryDelayMs = seconds("SearchMonitor/RetryDelay", 10, 1) * 1000;
    tuning.retryDelayMaxMs =
        std::max(tuning.retryDelayMs, seconds("SearchMonitor/RetryDelayMax", 600, 1) * 1000);
    tuning.maxConsecutiveFailures = seconds("SearchMonitor/MaxConsecutiveFailures", 5, 1);
    tuning.workerStopWaitMs = seconds("SearchMonitor/WorkerStopWait", 20, 1) * 1000;
    tuning.resultCommitDelayMs = seconds("SearchMonitor/ResultCommitDelay", 1, 1) * 1000;
    tuning.fileSync = DurableFiles::modeFrom(
        setting(QStringLiteral("ExportWorker/FileSync"), QStringLiteral("Filesystem")).toString());
    return tuning;
}

// ---------------------------------------------------------------------------------------------
// Life

SearchMonitor::SearchMonitor(const QString& jobId, SearchMonitorEnvironment environment)
    : JobMonitor(jobId, "SearchMonitor"), m_environment(std::move(environment)),
      m_pollTimer(new QTimer(this)), m_deadlineTimer(new QTimer(this)), m_commitTimer(new QTimer(this))
{
    registerModelEnumTypes();
    registerUuidMetaType();
    registerWorkerMetaTypes();
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, &SearchMonitor::poll);
    connect(m_deadlineTimer, &QTimer::timeout, this, &SearchMonitor::checkDeadlines);
    m_commitTimer->setSingleShot(true);
    connect(m_commitTimer, &QTimer::timeout, this,
            [this]
            {
                QMutexLocker locker(&searchMonitorMutex());
                commitResultsLater();
            });
    connect(this, &SearchMonitor::finishedProcessing, this, &SearchMonitor::onFinishedProcessing);
}

SearchMonitor::~SearchMonitor()
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "SearchMonitor::~SearchMonitor()";
    m_stopping = true;
    m_pollTimer->stop();
    m_deadlineTimer->stop();
    {
        QMutexLocker locker(&searchMonitorMutex());
        stopAllWorkers();
    }
    // The workers' last signals arrive through this thread's events: results are still stored
    // and each worker's ids are put back once its object is gone. No lock is held meanwhile.
    const QDeadlineTimer deadline(tuning().workerStopWaitMs);
    while (!m_workers.empty() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!m_workers.empty())
            QThread::msleep(5);
    }
    if (!m_workers.empty())
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << static_cast<int>(m_workers.size()) << " workers did not end within "
            << tuning().workerStopWaitMs << " ms; they are left to the end of the process";
        // A running thread cannot be destroyed: the objects and the flags they read stay. Their
        // ids stay in work until the next start puts them back.
        for (std::unique_ptr<WorkerRecord>& record : m_workers)
        {
            if (record->worker)
                disconnect(record->worker, nullptr, this, nullptr);
            (void)record.release();
        }
        m_workers.clear();
    }
    {
        QMutexLocker locker(&searchMonitorMutex());
        commitResults();
    }
    m_database.reset();
}

bool SearchMonitor::setUp()
{
    if (m_setUp)
        return true;
    if (!m_tlsPreloaded)
    {
        m_tlsPreloaded = true;
        // The first worker's TLS set-up needs the system's authorities: read meanwhile.
        const std::string caFile = configuration()
                                       .getSetting(QString::fromLatin1(Soap::SettingTlsCaFile), QString())
                                       .toString()
                                       .toStdString();
        QThreadPool::globalInstance()->start([caFile] { Soap::preloadTlsAuthorities(caFile); });
    }
    // Qt ties a connection to the thread that made it: this is the monitor's thread.
    if (!m_database)
        m_database = std::make_unique<SQLiteDatabase>(jobId());
    // A refused or broken file stops the job until it opens; the database says why once.
    if (!m_database->open())
        return false;
    m_setUp = true;
    readLimits();

    QMutexLocker locker(&searchMonitorMutex());
    // Ids the last process had in work: exported again before any other and kept in work until
    // then, so that another crash meanwhile still finds them. Their export may have left files.
    m_reserved = m_database->idsInWork();
    for (const Zor::Uuid& id : std::as_const(m_reserved))
        m_interrupted.insert(idKey(id));
    // A run-once job has finished only when its last search completed and nothing is left to
    // export; one that ended in the middle of its search, or before it began, runs again.
    if (isRunOnce() && m_database->singleFinished() && m_database->countNotExported() == 0 &&
        m_reserved.isEmpty() && !m_database->searchActive())
    {
        m_singleFinished = true;
        m_nextStart = QDateTime();
        storeNextExecution();
    }
    else
    {
        m_singleFinished = false;
        scheduleNextExecution();
    }
    restoreCsvState();
    return true;
}

void SearchMonitor::startPolling(int milliseconds)
{
    const bool ready = setUp();
    if (isStopRequested() || m_stopping)
        return;
    // A reload replaced the job settings: the run state goes back in.
    if (ready)
        restoreCsvState();
    restartPollTimer(milliseconds);
}

// ---------------------------------------------------------------------------------------------
// Settings

JobConfiguration& SearchMonitor::configuration() const
{
    return *m_environment.configuration;
}

QDateTime SearchMonitor::now() const
{
    return m_environment.clock ? m_environment.clock() : QDateTime::currentDateTimeUtc();
}

SearchMonitorTuning SearchMonitor::tuning() const
{
    return m_environment.tuning ? m_environment.tuning() : SearchMonitorTuning();
}

void SearchMonitor::readLimits()
{
    JobConfiguration& config = configuration();
    const int parallel = std::max(1, config.getSetting(s_parallelKey, 1).toInt());
    m_maxWorkers = isCsvSingleFile() ? 1 : parallel;
    m_processingListSize = std::max(1, config.getSetting(s_listSizeKey, 50).toInt());
    const int seconds = std::clamp(config.getSetting(s_pollIntervalKey, 5).toInt(), 1, s_nMaxSettingSeconds);
    m_nPollIntervalMs = seconds * 1000;
}

QString SearchMonitor::jobName() const
{
    return configuration().getJobSetting(jobId(), s_jobNameKey, QString()).toString();
}

bool SearchMonitor::isDeactivated() const
{
    return jobStatusFromKey(configuration().getJobSetting(jobId(), s_statusKey, QString()).toString()) ==
           ModelJobStatus::Deactivate;
}

bool SearchMonitor::isRunOnce() const
{
    const int occur = configuration().getScheduleOccur(jobId());
    return occur == ModelOccurMode::Once || occur == ModelOccurMode::Immediately;
}

bool SearchMonitor::isCsvSingleFile() const
{
    return configuration().getMetadataFormat(jobId()) == ModelMetaFormat::CsvSingleFile;
}

bool SearchMonitor::isHeld() const
{
    return m_holdUntil.isValid() && now() < m_holdUntil;
}

bool SearchMonitor::isDue() const
{
    return !m_processing && m_nextStart.isValid() && now() >= m_nextStart && !isHeld();
}

void SearchMonitor::restartPollTimer(int milliseconds)
{
    m_pollTimer->start(std::max(0, milliseconds));
}

// ---------------------------------------------------------------------------------------------
// Poll

void SearchMonitor::poll()
{
    const bool ready = setUp();
    if (isStopRequested() || m_stopping)
        return;
    readLimits();
    const bool deactivated = isDeactivated();
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Polling Job: " << jobName() << "; Activated: "
        << boolText(
               jobStatusFromKey(configuration().getJobSetting(jobId(), s_statusKey, QString()).toString()) ==
               ModelJobStatus::Activate)
        << "; Processing: " << boolText(m_processing) << "; next start time (UTC): "
        << m_nextStart.toString(configuration().getSetting(s_dateTimeFormatKey, QString()).toString());
    if (!ready)
    {
        // Nothing of the job runs without its database; the next poll opens it again.
        restartPollTimer(m_nPollIntervalMs);
        return;
    }
    {
        QMutexLocker locker(&searchMonitorMutex());
        if (deactivated)
        {
            if (m_processing || !m_workers.empty() || !m_orders.empty())
            {
                if (!m_deactivating)
                {
                    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                        << "Job is deactivated - stopping its workers";
                    m_deactivating = true;
                    stopAllWorkers();
                }
                if (m_workers.empty() && !m_searchPhase)
                    emit finishedProcessing();
            }
            storeNextExecution();
            // Not polled again until the configuration changes.
            return;
        }

        resetSearchProcess();
        if (!m_resetInProgress && !m_deactivating && isDue())
        {
            if ((m_database->countNotExported() > 0 || !m_reserved.isEmpty()) && !m_database->searchActive())
            {
                m_processing = true;
                startExport();
                if (m_orders.empty() && m_workers.empty())
                    m_processing = false;
            }
            else if (!m_singleFinished)
            {
                m_processing = true;
                m_database->resetSearchStatistics();
                setSearchActive(true);
                startSearch();
            }
        }
        storeNextExecution();
        int interval = m_nPollIntervalMs;
        if (isHeld())
            interval = static_cast<int>(std::min<qint64>(interval, now().msecsTo(m_holdUntil) + 1));
        restartPollTimer(interval);
    }
    launchQueuedOrders();
}

void SearchMonitor::resetSearchProcess()
{
    readLimits();
    const int mode = configuration().getResetMode(jobId());
    if (mode == ModelResetMode::Resetted)
    {
        m_recordedResetMode = -1;
        return;
    }
    // This mode was applied and recorded already: the configuration shows Resetted once the
    // application has written it. A different mode (a user's request after a new job's first
    // reset) is a new reset.
    if (m_recordedResetMode == mode)
        return;
    const QString key = enumKey<ModelResetMode::ResetModes>(mode);
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Resetting current search process with mode " << (key.isEmpty() ? QString::number(mode) : key);
    m_userReset = (mode == ModelResetMode::Requested);
    m_recordedResetMode = mode;
    if (m_environment.recordResetMode)
        m_environment.recordResetMode(ModelResetMode::Resetted, jobId());
    if (m_processing || !m_workers.empty() || !m_orders.empty())
    {
        // Finished when the last worker is gone.
        m_resetInProgress = true;
        stopAllWorkers();
        if (m_workers.empty() && !m_searchPhase)
            emit finishedProcessing();
    }
    else
        resetToDefault();
}

void SearchMonitor::resetToDefault()
{
    if (m_userReset)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Deleting old csv files and database items";
        setCsvActive(false);
        endCsvRun();
        m_database->deleteSearchResults();
        m_database->resetCurrentStatistics();
        resetItemsInWork();
    }
    m_userReset = false;
    m_resetInProgress = false;
    // A run-once job runs again: no longer finished for the configuration program either.
    if (m_singleFinished.exchange(false))
        m_database->setSingleFinished(false);
    m_deactivating = false;
    m_failures = 0;
    m_holdUntil = QDateTime();
    scheduleNextExecution();
}

void SearchMonitor::scheduleNextExecution()
{
    JobConfiguration& config = configuration();
    ScheduleSettings settings;
    settings.occur = config.getScheduleOccur(jobId());
    // A job holds a start only when it does not run at once, an interval only when it repeats.
    settings.start = settings.occur == ModelOccurMode::Immediately
                         ? 0
                         : config.getJobSetting(jobId(), s_scheduleStartKey, 0).toLongLong();
    settings.ever = ModelEverMode::Minutes_5;
    if (settings.occur == ModelOccurMode::Every)
        settings.ever = enumFromKey<ModelEverMode::EverModes>(
            config
                .getJobSetting(jobId(), s_scheduleEverKey,
                               enumKey<ModelEverMode::EverModes>(ModelEverMode::Minutes_5))
                .toString());
    m_nextStart = RunSchedule::scheduleNextExecution(
        settings, now(), config.getSetting(s_dateTimeFormatKey, QString()).toString(), logObject(),
        logHeader());
    storeNextExecution();
}

void SearchMonitor::storeNextExecution()
{
    // The configuration program shows 0 as "not yet".
    const bool planned = m_nextStart.isValid() && !m_singleFinished && !isDeactivated();
    const qint64 value = planned ? RunSchedule::storedValue(m_nextStart) : 0;
    if (value != m_storedNextExecution && m_database->storeNextExecution(value))
        m_storedNextExecution = value;
}

QList<Zor::Uuid> SearchMonitor::takeItems()
{
    QList<Zor::Uuid> neverTried;
    const QList<Zor::Uuid> ids = m_database->takeNextItems(m_processingListSize, &neverTried);
    for (const Zor::Uuid& id : std::as_const(neverTried))
        m_neverTried.insert(idKey(id));
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Starting work

int SearchMonitor::busyWorkerCount() const
{
    int busy = static_cast<int>(m_orders.size());
    for (const std::unique_ptr<WorkerRecord>& record : m_workers)
        if (!record->reported)
            ++busy;
    return busy;
}

int SearchMonitor::searchWorkerCount() const
{
    int count = 0;
    for (const WorkerOrder& order : m_orders)
        if (order.mode != WorkerOrder::Export)
            ++count;
    for (const std::unique_ptr<WorkerRecord>& record : m_workers)
        if (record->mode != WorkerOrder::Export && !record->reported)
            ++count;
    return count;
}

void SearchMonitor::queueOrder(WorkerOrder order)
{
    order.serial = m_nextSerial++;
    m_orders.push_back(std::move(order));
}

void SearchMonitor::startSearch()
{
    // The found ids are stored after every result of the run before.
    commitResults();
    m_searchPhase = true;
    m_searchError = false;
    m_searchInterrupted = false;
    m_searchCount = 0;
    m_searchOffset = 0;
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Start Web Service [Active Thread Count/MaxThreadCount] [" << busyWorkerCount() << "/"
        << m_maxWorkers.load() << "]";
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
        << "Start Web Service with getting count";
    WorkerOrder order;
    order.mode = WorkerOrder::Count;
    order.count = m_processingListSize;
    queueOrder(std::move(order));
}

void SearchMonitor::startPages()
{
    if (!m_searchPhase || m_searchError || m_searchInterrupted || m_resetInProgress || m_stopping ||
        m_deactivating)
        return;
    if (m_searchOffset < m_searchCount)
        LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << "Start Web Service [Active Thread Count/MaxThreadCount] [" << busyWorkerCount() << "/"
            << m_maxWorkers.load() << "]";
    while (m_searchOffset < m_searchCount && busyWorkerCount() < m_maxWorkers)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
            << "Start Web Service with searching for conversation items [All/Found/Left]  ["
            << m_searchCount.load() << "/" << m_searchOffset.load() << "/" << (m_searchCount - m_searchOffset)
            << "]";
        WorkerOrder order;
        order.mode = WorkerOrder::Page;
        order.count = m_processingListSize;
        order.offset = m_searchOffset;
        queueOrder(std::move(order));
        m_searchOffset += m_processingListSize;
    }
}

int SearchMonitor::startExport()
{
    if (isHeld() || m_resetInProgress || m_stopping || m_deactivating)
        return 0;
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Start Web Service [Active Thread Count/MaxThreadCount] [" << busyWorkerCount() << "/"
        << m_maxWorkers.load() << "]";
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
        << "Start Web Service with downloading";
    // Ids taken are committed at once (a restart puts them back), results before them. While
    // the files of the results are synced their group stays open: a worker then gets the
    // reserve, or waits for the group's end.
    if (!m_groupSync)
        commitResults();
    int queued = 0;
    while (busyWorkerCount() < m_maxWorkers)
    {
        QList<Zor::Uuid> batch;
        if (!m_reserved.isEmpty())
        {
            // In batches of the usual size: the ids a crash left in work are many more than one
            // batch, and every worker takes its share of them first.
            batch = m_reserved.first(std::min<qsizetype>(m_reserved.size(), m_processingListSize));
            m_reserved.remove(0, batch.size());
        }
        else if (m_database->inGroup())
        {
            m_exportAfterCommit = true;
            break;
        }
        else
            batch = takeItems();
        // An empty batch ends the loop: no worker starts without ids.
        if (batch.isEmpty())
            break;
        WorkerOrder order;
        order.mode = WorkerOrder::Export;
        order.ids = std::move(batch);
        queueOrder(std::move(order));
        ++queued;
    }
    return queued;
}

void SearchMonitor::stopAllWorkers()
{
    if (m_searchPhase)
        m_searchInterrupted = true;
    for (std::unique_ptr<WorkerRecord>& record : m_workers)
        record->stop = true;
    dropQueuedOrders();
}

void SearchMonitor::dropQueuedOrders()
{
    for (const WorkerOrder& order : m_orders)
        if (order.mode == WorkerOrder::Export)
            m_database->returnItemsInWork(order.ids);
    m_orders.clear();
    QList<Zor::Uuid> reserved = std::exchange(m_reserved, {});
    // At the end of the monitor, ids cut off by a crash stay in work: the next start knows them.
    if (m_stopping)
        reserved.removeIf([this](const Zor::Uuid& id) { return m_interrupted.count(idKey(id)) > 0; });
    if (!reserved.isEmpty())
        m_database->returnItemsInWork(reserved);
}

void SearchMonitor::launchQueuedOrders()
{
    while (!m_orders.empty())
    {
        WorkerOrder order = std::move(m_orders.front());
        m_orders.pop_front();
        if (m_stopping)
        {
            if (order.mode == WorkerOrder::Export)
                m_database->returnItemsInWork(order.ids);
            continue;
        }
        auto record = std::make_unique<WorkerRecord>();
        record->serial = order.serial;
        record->mode = order.mode;
        record->offset = order.offset;
        record->pending = order.ids;
        record->progress.start();
        WorkerRecord* added = record.get();
        m_workers.push_back(std::move(record));

        if (order.mode == WorkerOrder::Export)
        {
            chooseRunCsvFile();
            restoreCsvState();
        }
        // Made with no lock held: a worker sets up its connection while it is made.
        QThread* worker =
            m_environment.workers ? m_environment.workers->createWorker(*this, order, &added->stop) : nullptr;
        if (!worker)
        {
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Failed to create a worker in mode " << order.mode;
            // As a worker that ended at once: an export counts as a failed attempt.
            if (order.mode == WorkerOrder::Export)
                added->retryableFailures = 1;
            onWorkerThreadFinished(order.serial);
            continue;
        }
        added->worker = worker;
        const quint64 serial = order.serial;
        connect(worker, &QThread::finished, this, [this, serial] { onWorkerThreadFinished(serial); });
        worker->start(QThread::InheritPriority);
        if (order.mode == WorkerOrder::Export && !m_deadlineTimer->isActive())
            m_deadlineTimer->start(std::clamp(tuning().conversationDeadlineMs / 4, 20, 1000));
        LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << "Current thread count / max thread count [" << busyWorkerCount() << "]/["
            << m_maxWorkers.load() << "]";
    }
}

SearchMonitor::WorkerRecord* SearchMonitor::findWorker(quint64 serial) const
{
    for (const std::unique_ptr<WorkerRecord>& record : m_workers)
        if (record->serial == serial)
            return record.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Search

void SearchMonitor::onSearchCountReceived(quint64 serial, int count)
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Search count received " << count;
    {
        QMutexLocker locker(&searchMonitorMutex());
        if (WorkerRecord* record = findWorker(serial))
            record->reported = true;
        m_database->setStatistics(ModelStatusItem::CollectCount, count);
        m_database->setStatistics(ModelStatusItem::DownloadCount, count);
        if (count > 0 && m_searchPhase)
        {
            m_searchCount = count;
            startPages();
        }
        maybeEndSearch();
    }
    launchQueuedOrders();
}

void SearchMonitor::onSearchResultListReceived(quint64 serial, QList<Zor::Uuid> resultList, QStringList error)
{
    {
        LogMessage line(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO);
        line << "Received search result list with " << static_cast<int>(resultList.size()) << " items";
        if (!error.isEmpty())
            line << error.value(0);
        if (error.size() > 1)
            line << error.value(1);
    }
    {
        QMutexLocker locker(&searchMonitorMutex());
        if (WorkerRecord* record = findWorker(serial))
        {
            record->reported = true;
            // Its page is stored below: a page worker may end.
            if (record->worker && m_environment.workers)
                m_environment.workers->setWorkFinished(record->worker);
        }
        m_database->increaseStatistics(ModelStatusItem::CollectCurrent, static_cast<int>(resultList.size()));
        m_database->storeSearchResults(resultList);
        if (!error.isEmpty())
        {
            m_database->insertErrorMessage(error.value(0), error.value(1));
            // Any failed page leaves the whole search incomplete, whatever the other pages bring.
            if (m_searchPhase)
                m_searchError = true;
        }
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Database contains " << countSearchResults() << " items and " << m_database->notExportedCount()
            << " not exported items; Offset: " << m_searchOffset.load()
            << "; Count: " << m_searchCount.load();
        if (m_searchPhase)
        {
            startPages();
            maybeEndSearch();
        }
    }
    launchQueuedOrders();
}

void SearchMonitor::maybeEndSearch()
{
    // The search ends only when none of its workers is still out, so that a failed page never
    // ends it while other pages run.
    if (!m_searchPhase || searchWorkerCount() > 0)
        return;
    endSearch();
}

void SearchMonitor::endSearch()
{
    m_searchPhase = false;
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Finished searching";
    const bool complete = !m_searchError && !m_searchInterrupted && m_searchOffset >= m_searchCount;
    const int notExported = m_database->countNotExported() + static_cast<int>(m_reserved.size());
    // Hits that were all exported before: the run exports nothing, and the overview keeps the
    // counters of the last export.
    if (notExported == 0 && m_searchCount > 0)
        m_database->restoreSearchStatistics();
    if (notExported == 0 && complete)
    {
        m_database->insertErrorMessage(QStringLiteral("The search query returned no results"),
                                       QStringLiteral("No results"));
        setSearchActive(false);
    }
    else if (notExported == 0)
        setSearchActive(true);
    else
    {
        m_database->setStatistics(ModelStatusItem::CollectCount, notExported);
        m_database->setStatistics(ModelStatusItem::CollectCurrent, notExported);
        m_database->setStatistics(ModelStatusItem::DownloadCount, notExported);
        // Incomplete: the next run searches again, also for the pages that failed.
        setSearchActive(!complete);
    }
    if (m_searchError)
        registerFailure(QStringLiteral("search"));
    else if (complete)
        m_failures = 0;
    m_searchCount = 0;
    m_searchOffset = 0;
    emit finishedProcessing();
}

// ---------------------------------------------------------------------------------------------
// Export

void SearchMonitor::onExportResultReceived(quint64 serial, Zor::Vyr::APIExportResult exportResult)
{
    const QString message = exportResult.errors.value(0);
    const QString description = exportResult.errors.value(1);
    QString text =
        QStringLiteral("API Export result received for item %1; succeeded: %2; try again: %3")
            .arg(uuidText(exportResult.conversationId), QLatin1String(boolText(exportResult.succeeded)),
                 QLatin1String(boolText(exportResult.tryAgain)));
    if (!exportResult.errors.isEmpty())
        text += QStringLiteral("; error message: ") + message + QStringLiteral("; ") + description;

    QMutexLocker locker(&searchMonitorMutex());
    WorkerRecord* record = findWorker(serial);
    if (exportResult.conversationId.getHi() == 0 && exportResult.conversationId.getLo() == 0)
    {
        // Not a conversation (a worker that was stopped before it took one).
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << text;
        return;
    }
    beginResults();
    // The counters of its work go into the same group as its result.
    for (auto it = exportResult.statistics.cbegin(); it != exportResult.statistics.cend(); ++it)
        m_database->increaseStatistics(it.key(), it.value());
    const auto key = idKey(exportResult.conversationId);
    if (m_interrupted.erase(key) + m_neverTried.erase(key) > 0)
        for (auto it = exportResult.statisticsOfExistingFiles.cbegin();
             it != exportResult.statisticsOfExistingFiles.cend(); ++it)
            m_database->increaseStatistics(it.key(), it.value());
    m_groupIds.append(exportResult.conversationId);
    bool wasPending = false;
    if (record)
    {
        wasPending = record->pending.removeOne(exportResult.conversationId);
        record->progress.restart();
        // Its deadline passed and it was put back already; only a late success is worth keeping.
        if (record->timedOut && !wasPending && !exportResult.succeeded)
        {
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << text << " - after its deadline, ignored";
            return;
        }
    }
    if (exportResult.succeeded)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << text;
        m_unsynced.add(exportResult.unsyncedFiles);
        m_database->updateSearchResult(exportResult.conversationId, SQLiteDatabase::Exported, QString());
        m_database->increaseStatistics(ModelStatusItem::DownloadCurrent, 1);
        if (record)
            ++record->successes;
        m_failures = 0;
    }
    else
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << text;
        if (exportResult.tryAgain)
        {
            m_database->putBackFailed(exportResult.conversationId, message);
            if (record)
                ++record->retryableFailures;
        }
        else
        {
            m_database->updateSearchResult(exportResult.conversationId, SQLiteDatabase::Exported, message);
            m_database->increaseStatistics(ModelStatusItem::DownloadErrors, 1);
            m_database->increaseStatistics(ModelStatusItem::DownloadCurrent, 1);
        }
        m_database->insertErrorMessage(
            message,
            description + QStringLiteral("%1ry export again: %2")
                              .arg(description.isEmpty() ? QStringLiteral("T") : QStringLiteral("; t"),
                                   exportResult.tryAgain ? QStringLiteral("yes") : QStringLiteral("no")));
    }
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Database contains " << countSearchResults() << " items and " << m_database->notExportedCount()
        << " not exported items ";
}

void SearchMonitor::beginResults()
{
    if (!m_database || m_database->inGroup())
        return;
    if (m_reserved.isEmpty() && !isHeld() && !m_resetInProgress && !m_stopping && !m_deactivating &&
        !m_searchPhase)
        m_reserved = takeItems();
    if (m_database->beginGroup())
        m_commitTimer->start(tuning().resultCommitDelayMs);
}

struct SearchMonitor::GroupSync
{
    ~GroupSync()
    {
        if (thread.joinable())
            thread.join();
    }
    std::thread thread;
    quint64 serial = 0;
    DurableFiles files;
    int fileCount = 0;
    // Set by the thread before it ends.
    bool succeeded = false;
    QString error;
};

void SearchMonitor::commitResultsLater()
{
    m_commitTimer->stop();
    // One that runs commits when it ends, with what joined the group meanwhile.
    if (!m_database || !m_database->inGroup() || m_groupSync)
        return;
    if (m_unsynced.isEmpty())
    {
        commitResults();
        return;
    }
    auto sync = std::make_unique<GroupSync>();
    sync->files = std::exchange(m_unsynced, DurableFiles());
    sync->fileCount = sync->files.size();
    sync->serial = ++m_groupSyncSerial;
    GroupSync* running = sync.get();
    const DurableFiles::Mode mode = tuning().fileSync;
    // The thread is joined before this object goes (commitResults): the call it posts stays
    // valid or is dropped with the object.
    try
    {
        running->thread = std::thread(
            [this, running, mode]
            {
                running->succeeded = running->files.syncAll(mode, &running->error);
                QMetaObject::invokeMethod(
                    this,
                    [this, serial = running->serial]
                    {
                        QMutexLocker locker(&searchMonitorMutex());
                        // Not when another call committed the group meanwhile.
                        if (m_groupSync && m_groupSync->serial == serial)
                            commitResults();
                    },
                    Qt::QueuedConnection);
            });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: synced here.
        m_unsynced = std::move(running->files);
        commitResults();
        return;
    }
    m_groupSync = std::move(sync);
}

void SearchMonitor::commitResults()
{
    m_commitTimer->stop();
    bool earlierSynced = true;
    QString error;
    int files = m_unsynced.size();
    if (m_groupSync)
    {
        m_groupSync->thread.join();
        earlierSynced = m_groupSync->succeeded;
        error = m_groupSync->error;
        files += m_groupSync->fileCount;
        m_groupSync.reset();
    }
    if (!m_database || !m_database->inGroup())
        return;
    const DurableFiles::Mode mode = tuning().fileSync;
    const bool committed =
        m_database->commitGroup([&] { return earlierSynced && m_unsynced.syncAll(mode, &error); });
    // Nothing of a failed group is recorded: the files of its exports stay and are theirs.
    const QList<Zor::Uuid> groupIds = std::exchange(m_groupIds, {});
    if (!committed)
        for (const Zor::Uuid& id : groupIds)
            m_interrupted.insert(idKey(id));
    // Decided after this call's caller is done, as at a worker's end.
    if (std::exchange(m_exportAfterCommit, false) && !m_stopping)
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                onFinishedProcessing();
                launchQueuedOrders();
            },
            Qt::QueuedConnection);
    if (committed)
        return;
    m_unsynced.clear();
    retakeHeldItems();
    // Nothing of the group is recorded: its conversations stay in work and are exported again.
    const QString text =
        error.isEmpty() ? QStringLiteral("Failed to commit the export results")
                        : QStringLiteral("Failed to sync the files of exported conversations: %1").arg(error);
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << text << " (" << files << " files); their conversations are exported again";
    m_database->insertErrorMessage(text, QStringLiteral("Try export again: yes"));
}

void SearchMonitor::retakeHeldItems()
{
    // Ids a worker (or an order not launched yet) holds and has not reported.
    QList<Zor::Uuid> held;
    for (const std::unique_ptr<WorkerRecord>& record : m_workers)
        if (record->mode == WorkerOrder::Export)
            held += record->pending;
    for (const WorkerOrder& order : m_orders)
        if (order.mode == WorkerOrder::Export)
            held += order.ids;
    m_database->markInWork(held);
}

void SearchMonitor::checkDeadlines()
{
    const SearchMonitorTuning limits = tuning();
    QMutexLocker locker(&searchMonitorMutex());
    bool exporting = false;
    for (std::unique_ptr<WorkerRecord>& record : m_workers)
    {
        if (record->mode != WorkerOrder::Export || record->reported)
            continue;
        exporting = true;
        if (record->timedOut || record->pending.isEmpty() ||
            !record->progress.hasExpired(limits.conversationDeadlineMs))
            continue;
        // The worker takes its ids in order: the first one not reported is the one in work.
        const Zor::Uuid id = record->pending.takeFirst();
        record->timedOut = true;
        ++record->retryableFailures;
        record->stop = true;
        const QString text = QStringLiteral("Export of conversation '%1' did not finish within %2 seconds")
                                 .arg(uuidText(id))
                                 .arg(limits.conversationDeadlineMs / 1000.0);
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << text << "; its worker is stopped and the conversation is tried again later";
        m_database->putBackFailed(id, text);
        m_database->insertErrorMessage(text, QStringLiteral("Try export again: yes"));
    }
    if (!exporting)
        m_deadlineTimer->stop();
}

void SearchMonitor::onWorkerFinishedProcessing(quint64 serial)
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Finished processing";
    if (WorkerRecord* record = findWorker(serial))
        record->reported = true;
}

void SearchMonitor::onWorkerThreadFinished(quint64 serial)
{
    const auto found = std::find_if(m_workers.begin(), m_workers.end(),
                                    [serial](const std::unique_ptr<WorkerRecord>& record)
                                    { return record->serial == serial; });
    if (found == m_workers.end())
        return;
    WorkerRecord* record = found->get();
    if (record->worker)
    {
        // Its thread has reported its end; the object goes before its ids are put back.
        if (!record->worker->wait(QDeadlineTimer(s_nWorkerThreadEndWaitMs)))
        {
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Worker thread did not end after its end was reported; it is left";
            disconnect(record->worker, nullptr, this, nullptr);
            (void)found->release();
            m_workers.erase(found);
            return;
        }
        delete record->worker;
        record->worker = nullptr;
    }
    const int mode = record->mode;
    const int offset = record->offset;
    const bool reported = record->reported;
    const bool stoppedByUs = record->stop.load();
    // A batch whose worker the monitor stopped (a stopped run, a reset) did not fail on its own;
    // one stopped for its deadline did. A worker that ended on its own with ids it never took
    // (its share or container could not be reached) failed as well: restarting it at once
    // would only fail again.
    const bool endedWithIdsLeft = !stoppedByUs && !record->pending.isEmpty();
    const bool failedBatch = record->successes == 0 &&
                             (record->retryableFailures > 0 || record->timedOut || endedWithIdsLeft) &&
                             (!stoppedByUs || record->timedOut);
    const bool goodBatch = record->successes > 0;
    const QList<Zor::Uuid> pending = record->pending;
    m_workers.erase(found);

    {
        QMutexLocker locker(&searchMonitorMutex());
        // The end of a batch: its results are committed together, once their files are synced;
        // the next batch need not wait for that.
        if (mode == WorkerOrder::Export)
            commitResultsLater();
        if (!pending.isEmpty())
            m_database->returnItemsInWork(pending);
        LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << "Current thread count / max thread count [" << busyWorkerCount() << "]/["
            << m_maxWorkers.load() << "]";
        if (!m_stopping)
        {
            if (mode == WorkerOrder::Export)
            {
                if (failedBatch)
                    registerFailure(QStringLiteral("export"));
                else if (goodBatch)
                    m_failures = 0;
                emit finishedProcessing();
            }
            else
            {
                if (!reported && m_searchPhase)
                {
                    if (!stoppedByUs)
                    {
                        const QString text =
                            mode == WorkerOrder::Count
                                ? QStringLiteral("Search count worker ended without a result")
                                : QStringLiteral("Search page worker ended without a result");
                        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                            << text << " (offset " << offset << ")";
                        m_database->insertErrorMessage(text, QStringLiteral("Offset %1").arg(offset));
                        m_searchError = true;
                    }
                    maybeEndSearch();
                }
                if (!m_searchPhase && m_workers.empty() && (m_resetInProgress || m_deactivating))
                    emit finishedProcessing();
            }
        }
    }
    launchQueuedOrders();
}

void SearchMonitor::registerFailure(const QString& what)
{
    const SearchMonitorTuning limits = tuning();
    ++m_failures;
    if (m_failures >= limits.maxConsecutiveFailures)
    {
        m_holdUntil = now().addMSecs(limits.retryDelayMaxMs);
        const QString text = QStringLiteral("Run stopped after %1 failed attempts in a row")
                                 .arg(limits.maxConsecutiveFailures);
        const QString description =
            QStringLiteral("Next attempt at %1 UTC").arg(m_holdUntil.toString(Qt::ISODateWithMs));
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << text << " (last: " << what << "); " << description;
        m_database->insertErrorMessage(text, description);
        m_failures = 0;
        stopAllWorkers();
        return;
    }
    qint64 delay = limits.retryDelayMs;
    for (int i = 1; i < m_failures && delay < limits.retryDelayMaxMs; ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, limits.retryDelayMaxMs);
    // Never shortens a longer pause (a stopped run's) that is still running.
    const QDateTime holdUntil = now().addMSecs(delay);
    if (!isHeld() || holdUntil > m_holdUntil)
        m_holdUntil = holdUntil;
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
        << "Failed " << what << " attempt (" << m_failures << " in a row); next attempt in "
        << (now().msecsTo(m_holdUntil) / 1000.0) << " s";
}

// ---------------------------------------------------------------------------------------------
// End of a phase

void SearchMonitor::onFinishedProcessing()
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Finished processing";
    QMutexLocker locker(&searchMonitorMutex());
    // The monitor's end decides nothing more; a running search decides at its own end.
    if (m_stopping || m_searchPhase)
        return;
    // Only the next batch's start (from the reserve, or once their group has ended) goes on
    // while the files of results are still being synced; every other decision is recorded
    // after them.
    const bool exportGoesOn =
        !isCsvSingleFile() && !isDeactivated() && !m_resetInProgress && !isHeld() &&
        !m_database->searchActive() &&
        (m_database->notExportedCount() > 0 || !m_reserved.isEmpty() || hasItemsInWork());
    if (!exportGoesOn)
        commitResults();
    const bool workersLeft = !m_workers.empty() || !m_orders.empty();
    if (m_workers.empty() && hasItemsInWork())
        resetItemsInWork();
    m_processing = false;

    // The run goes on in its file while ids wait, also those taken ahead for the next batch.
    if (isCsvSingleFile() &&
        (m_database->countNotExported() > 0 || m_database->countInWork() > 0 || m_database->searchActive()))
        setCsvActive(true);
    else
    {
        setCsvActive(false);
        endCsvRun();
    }

    if (isDeactivated())
    {
        if (workersLeft)
        {
            // Their ends come back here; the reset waits for the last.
            m_deactivating = true;
            stopAllWorkers();
            m_processing = true;
            return;
        }
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Job is deactivated - reset and stop worker";
        resetToDefault();
        resetItemsInWork();
        return;
    }
    m_deactivating = false;

    if (m_resetInProgress)
    {
        if (workersLeft)
        {
            stopAllWorkers();
            m_processing = true;
            return;
        }
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "User resets the current process - resetting to default";
        resetToDefault();
        return;
    }

    const int notExported = m_database->countNotExported() + static_cast<int>(m_reserved.size());
    const bool searchActive = m_database->searchActive();
    const bool inWork = hasItemsInWork();
    if (notExported == 0 && isRunOnce() && !searchActive && !inWork)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Single Process is finished - set to deactivate";
        m_database->setSingleFinished();
        m_singleFinished = true;
        storeNextExecution();
        return;
    }
    if (searchActive)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Search process wasn't finish - restart poll immediately";
        m_processing = inWork;
        int interval = m_nPollIntervalMs;
        if (isHeld())
            interval = static_cast<int>(std::min<qint64>(interval, now().msecsTo(m_holdUntil) + 1));
        restartPollTimer(interval);
        return;
    }
    if (notExported > 0)
    {
        if (isHeld())
        {
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                << "Unprocessed items found - next attempt at " << m_holdUntil.toString(Qt::ISODateWithMs)
                << " UTC";
            // Only workers still at work keep it processing: a search worker that reported its
            // end and whose thread is still going away ends without another decision, and would
            // leave the job processing for good.
            m_processing = inWork || busyWorkerCount() > 0;
            restartPollTimer(
                static_cast<int>(std::min<qint64>(m_nPollIntervalMs, now().msecsTo(m_holdUntil) + 1)));
            return;
        }
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Unprocessed items found - restart immediately";
        m_processing = true;
        startExport();
        if (m_orders.empty() && busyWorkerCount() == 0 && !inWork)
            m_processing = false;
        return;
    }
    if (inWork)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Worker still exporting - continue";
        m_processing = true;
        return;
    }
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Resetting to default";
    resetToDefault();
}

// ---------------------------------------------------------------------------------------------
// Worker reports and database helpers

void SearchMonitor::onSetStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status)
{
    m_database->setStatistics(status, count);
}

void SearchMonitor::onIncreaseStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status)
{
    m_database->increaseStatistics(status, count);
}

void SearchMonitor::onErrorOccured(QString errorMessage)
{
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << errorMessage;
    m_database->insertErrorMessage(errorMessage, QString());
}

void SearchMonitor::onConnectionStatusChanged(int connectionStatus)
{
    m_database->setStatistics(ModelStatusItem::ConnectionStatus, connectionStatus);
}

void SearchMonitor::onCsvFileChanged(QString csvFile)
{
    // A run's new file counts as one metadata file, recorded with its name: once per run,
    // whichever conversation's row creates it and however often the run is cut off.
    if (m_database && !csvFile.isEmpty() && csvFile != m_database->csvFile())
    {
        if (m_database->inGroup())
            commitResults();
        m_database->startRunCsvFile(csvFile);
    }
    else if (m_database)
        m_database->setCsvFile(csvFile);
    configuration().putJobSetting(jobId(), s_csvFileActiveKey, csvFile);
}

void SearchMonitor::endCsvRun()
{
    // An Azure job's run CSV file went up whole after every row: its local copy is not needed
    // any more, unless its last upload failed.
    const QString csvFile = configuration().getJobSetting(jobId(), s_csvFileActiveKey, QString()).toString();
    if (!csvFile.isEmpty() &&
        configuration()
                .getJobSetting(jobId(), QStringLiteral("ExportOptions/DriveType"), QString())
                .toString() == enumKey<ModelDriveType::DriveType>(ModelDriveType::Azure))
    {
        DestinationReport report;
        report.logger = logObject();
        report.logHeader = logHeader();
        report.errorOccured = [this](const QString& error)
        { m_database->insertErrorMessage(error, QString()); };
        AzureDestination::finishRunCsvFile(csvFile, report);
    }
    // The ledger of the run's rows goes with it.
    QFile::remove(CsvRowLedger::pathFor(configuration().workingDirectory(), jobId()));
    onCsvFileChanged(QString());
}

void SearchMonitor::onUserConfigReceived(QString sessionId, QString licenseId)
{
    // Both identify a login on the recording system: only whether they came is logged.
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Received session ID with value " << (sessionId.isEmpty() ? "(none)" : "(set)")
        << ", license ID with value " << (licenseId.isEmpty() ? "(none)" : "(set)");
}

void SearchMonitor::setSearchActive(bool value)
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Updating search active with value " << boolText(value);
    m_database->setSearchActive(value);
}

void SearchMonitor::setCsvActive(bool value)
{
    m_database->setCsvActive(value);
    configuration().putJobSetting(jobId(), s_csvActiveKey, value);
}

void SearchMonitor::chooseRunCsvFile()
{
    if (!isCsvSingleFile() || !m_database || !m_database->csvFile().isEmpty())
        return;
    // Recorded before a worker writes a row into it: a crash then never leaves rows in a file the
    // run does not know, and the run goes on in this one.
    QMutexLocker locker(&searchMonitorMutex());
    JobConfiguration& config = configuration();
    const OutputSettingLookup job = [&](const QString& name, const QString& fallback)
    { return config.getJobSetting(jobId(), name, fallback).toString(); };
    const OutputSettingLookup global = [&](const QString& name, const QString& fallback)
    { return config.getSetting(name, fallback).toString(); };
    const QString csvFile =
        ConversationOutput::newRunCsvFilePath(job, global, OutputLog{logObject(), logHeader()});
    if (m_database->inGroup())
        commitResults();
    onCsvFileChanged(csvFile);
    setCsvActive(true);
}

void SearchMonitor::restoreCsvState()
{
    if (!m_database || !m_database->isOpen())
        return;
    JobConfiguration& config = configuration();
    config.putJobSetting(jobId(), s_csvActiveKey, m_database->csvActive());
    config.putJobSetting(jobId(), s_csvFileActiveKey, m_database->csvFile());
}

bool SearchMonitor::hasItemsInWork()
{
    return m_database->countInWork() > m_reserved.size();
}

void SearchMonitor::resetItemsInWork()
{
    m_database->resetItemsInWork();
    m_reserved.clear();
}

int SearchMonitor::countSearchResults()
{
    // Kept by the database object, counted when it opened: no full count per result.
    return m_database->storedCount();
}

} // namespace Zor::Vyr
