/*
 * Runs one worker thread of a job, which either fetches a page of conversation ids, counts the
 * matches or exports a batch of ids. The constructor copies the settings, opens the SOAP session
 * and prepares destinations, output and downloader; run() then acts according to the mode. In a
 * batch, processNextItem passes one id after another to the exporter, and results of the
 * downloader and the replay client come back as calls queued to this object. Meanwhile run() waits
 * for the finished flag, the stop flag or a deadline. Results, errors and counters leave the
 * worker as signals.
 */
#include "worker/ZorWebService.h"

#include "common/LogMasking.h"
#include "common/UuidText.h"
#include "config/JobConfiguration.h"
#include "destinations/NetworkShareDestination.h"
#include "download/FileDownloader.h"
#include "output/ConversationOutput.h"
#include "soap/SoapSession.h"
#include "worker/ConversationSearch.h"
#include "worker/ConversationTypes.h"
#include "worker/SearchCriteria.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/StringConversion.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace Zor::Vyr
{

namespace
{

// Neither pointer is owned. They are atomic because they are set from outside while worker threads
// may be looking up settings; configuration() prefers the second one.
std::atomic<JobConfiguration*> s_configuration{nullptr};
std::atomic<JobConfiguration* (*)()> s_applicationConfiguration{nullptr};

// The factories are set once at start-up (or by a test before it makes workers).
QMutex s_factoryMutex;
// Both factories are read and written under the mutex above. Users copy the function and call the
// copy after unlocking, so a slow factory does not block other workers.
ZorWebService::ReplayClientFactory s_replayClientFactory;
ZorWebService::DownloaderFactory s_downloaderFactory;

// How long an owner thread of the worker may take to end.
constexpr int kOwnerThreadStopMs = 1000;
// How long the worker waits further for an owner thread that did not end at once.
constexpr int kOwnerThreadGraceMs = 5000;

// Sent as the error of a search that was stopped before its request was made.
const char* const kStoppedSearch = "Received stopping event from search monitor";

} // namespace

// ---- set-up ----

void registerWorkerMetaTypes()
{
    // Qt can only queue a signal to another thread when it knows the argument types by name, so
    // this has to run before such a signal is emitted or connected. The list is registered as
    // "QList<Uuid>", without the namespace. Repeated registration does no harm.
    registerUuidMetaType();
    registerModelEnumTypes();
    qRegisterMetaType<QList<Zor::Uuid>>("QList<Uuid>");
    qRegisterMetaType<APIExportResult>("APIExportResult");
    qRegisterMetaType<DLResult>("DLResult");
    qRegisterMetaType<RSExportResult>("RSExportResult");
}

void ZorWebService::useConfiguration(JobConfiguration* configuration)
{
    // The pointer is only stored: the object must stay alive as long as a worker may still look up
    // a setting.
    s_configuration.store(configuration);
}

void ZorWebService::useApplicationConfiguration(JobConfiguration* (*source)())
{
    s_applicationConfiguration.store(source);
}

void ZorWebService::setReplayClientFactory(ReplayClientFactory factory)
{
    QMutexLocker lock(&s_factoryMutex);
    s_replayClientFactory = std::move(factory);
}

void ZorWebService::setDownloaderFactory(DownloaderFactory factory)
{
    QMutexLocker lock(&s_factoryMutex);
    s_downloaderFactory = std::move(factory);
}

JobConfiguration* ZorWebService::configuration() const
{
    // The source is asked anew at each call, so a configuration replaced at run time is picked up.
    // If there is no source, or it has none to offer, the stored pointer is used; that may be
    // null, and callers have to check.
    if (auto* source = s_applicationConfiguration.load())
    {
        if (JobConfiguration* configuration = source())
            return configuration;
    }
    return s_configuration.load();
}

QVariant ZorWebService::getSetting(const QString& name, const QVariant& defaultValue) const
{
    JobConfiguration* config = configuration();
    return config ? config->getSetting(name, defaultValue) : defaultValue;
}

QVariant ZorWebService::getJobSetting(const QString& name, const QVariant& defaultValue) const
{
    JobConfiguration* config = configuration();
    // Differs from getSetting by the job id, which must therefore be set before the first job
    // lookup in the constructor.
    return config ? config->getJobSetting(m_jobId, name, defaultValue) : defaultValue;
}

ZorWebService::ZorWebService(const QString& jobId, int mode, int count, int offset, QList<Zor::Uuid> ids,
                             const std::atomic<bool>* stopFlag)
    : QThread(nullptr), m_downloaderThread(std::make_unique<OwnerThread>()),
      m_replayThread(std::make_unique<OwnerThread>()),
      m_exporter(ConversationExporter::Worker{*this, m_settings, m_soap, m_output, m_destinations,
                                              m_downloader, m_replayClient, m_headerName},
                 exporterReports())
{
    // The order of the steps below matters: the job id is needed for the settings, the header name
    // for the SOAP session, and the destinations for makeOutput. The exporter already received
    // m_soap, m_output and m_destinations while they were still empty, so it can work with them
    // only once this body has filled them.
    registerWorkerMetaTypes();
    // Fetched here, in the making thread: the worker's own thread only reads it.
    logObject();
    m_jobId = jobId;

    m_settings = WorkerSettings::read(m_jobId, configuration(), Application::instance());
    m_countMode = mode == CountMode;
    m_instanceId = uuidText(Zor::Uuid::createUuid());
    // processNextItem advances before it reads, so -1 makes the first step land on index 0.
    // Without ids the position starts at 0, and the first step finds nothing and ends the work.
    m_position = ids.isEmpty() ? 0 : -1;
    m_offset = offset;
    m_pageSize = count;
    m_ids = std::move(ids);
    // Not owned: the flag belongs to the maker of the worker and must outlive it.
    m_stopFlag = stopFlag;
    m_mode = mode;
    m_headerName = toZorString(QStringLiteral("WebService/") + m_jobId + QLatin1Char('/') + m_instanceId);
    m_soap = std::make_unique<SoapSession>(m_logger.ptr(), m_headerName);
    DestinationContext destination;
    destination.jobId = m_jobId;
    destination.exportPath = m_settings.exportPath;
    destination.metadataFormat = m_settings.metadataFormat;
    // The destinations get functions instead of values, so a setting is looked up when it is
    // needed. The functions capture this, which holds because the destinations are a member of the
    // worker.
    destination.jobSetting = [this](const QString& name, const QVariant& defaultValue)
    { return getJobSetting(name, defaultValue); };
    destination.globalSetting = [this](const QString& name, const QVariant& defaultValue)
    { return getSetting(name, defaultValue); };
    destination.configuration = [this] { return configuration(); };
    destination.log = OutputLog{logObject(), m_headerName};
    destination.errorOccured = [this](const QString& error) { emit errorOccured(error); };
    // A conversation's counters go with its result.
    destination.increaseStatistics = [this](int count, ModelStatusItem::StatusItems status)
    {
        // The exporter is offered the count first; only when it declines does the count go out
        // directly. Doing both would count the same item twice.
        if (!m_exporter.addStatistics(count, status))
            emit increaseStatistics(count, status);
    };
    destination.existingFileStatistics = [this](int count, ModelStatusItem::StatusItems status)
    { m_exporter.addStatisticsOfExistingFile(count, status); };
    m_destinations = std::make_unique<DestinationSteps>(std::move(destination));
    // Page and count workers get no output, so m_output stays null for them and is checked before
    // use in processNextItem. makeOutput hands the output to m_destinations, which therefore has
    // to exist already.
    if (m_mode == ExportMode)
        makeOutput();

    init();
}

void ZorWebService::init()
{
    setObjectName(QStringLiteral("WebService/%1/%2").arg(m_jobId, uuidText(Zor::Uuid::createUuid())));
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Initializing";

    // Every setting is looked up anew through the configuration in use at that moment: the
    // OAuth source asks for the token before each request.
    SoapSettingLookup lookup = [this](const QString& name, const QString& defaultValue)
    { return getSetting(name, defaultValue).toString(); };
    SoapSettingLookup ini = [](const QString& name, const QString& defaultValue)
    {
        Application* application = Application::instance();
        return application ? application->setting(name, defaultValue).toString() : defaultValue;
    };
    const SoapSessionSettings settings = readSoapSessionSettings(lookup, ini);
    // Zero means success. After a failure the object still exists, but m_initialised stays false:
    // run() then returns the batch, and a search is reported as not made. No downloader is created
    // either.
    const int status = m_soap->setUp(settings, oauthFromSettings(lookup));
    if (status != 0)
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to initialize soap interface with error " << m_soap->soapErrorText(status);
        return;
    }
    m_initialised = true;

    DownloaderFactory factory;
    {
        // The lock covers only the copy; the factory itself is called without it.
        QMutexLocker lock(&s_factoryMutex);
        factory = s_downloaderFactory;
    }
    if (factory)
    {
        // The result is not handled in the thread that delivers it. A copy is queued to the thread
        // this object lives in, and downloadFinish runs there. The pointer is tested a second time
        // in the queued call because the worker may be gone by the time its turn comes.
        QPointer<ZorWebService> self(this);
        m_downloader = factory(
            [self](const DLResult& result)
            {
                DLResult copy = result;
                if (self)
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, copy]
                        {
                            if (self)
                                self->downloadFinish(copy);
                        },
                        Qt::QueuedConnection);
            },
            m_soap->downloaderProxy());
    }
    // A factory may supply another kind of downloader, for instance in a test. The cast then gives
    // null and there are simply no notices of arriving packages.
    if (auto* downloader = qobject_cast<FileDownloader*>(m_downloader))
        connect(downloader, &FileDownloader::packageArriving, this,
                [this](const QString& fileName) { m_exporter.packageArriving(fileName); });
    if (m_downloader)
    {
        // The name is what stopOwnerThread writes to the log if the thread does not end. The
        // downloader is added before the start.
        m_downloaderThread->setObjectName(QStringLiteral("Downloader/%1/%2").arg(m_jobId, m_instanceId));
        m_downloaderThread->add(m_downloader);
        m_downloaderThread->start(QThread::InheritPriority);
    }
}

void ZorWebService::setRunDeadlines(int pageWaitMs, int exportRunMs)
{
    // Replaces the limits read from the settings. run() reads each of them when it begins to wait,
    // so a call after that point has no effect on the wait.
    m_settings.pageWaitMs = pageWaitMs;
    m_settings.exportRunMs = exportRunMs;
}

ZorWebService::~ZorWebService()
{
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Destructing";
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Releasing";
    // The threads are ended here and not by the members' own destruction, because stopOwnerThread
    // still needs the logger and the header name, and the objects in those threads may still
    // deliver results to the worker.
    stopOwnerThread(m_replayThread);
    stopOwnerThread(m_downloaderThread);
    // The SOAP session goes with the members: it closes every message log it opened, whatever
    // the logging setting says by now, and releases the context.
}

void ZorWebService::stopOwnerThread(std::unique_ptr<OwnerThread>& thread)
{
    // A thread that was never started, as in a job without a replay server, needs no waiting.
    if (!thread || !thread->isRunning())
        return;
    thread->quit();
    // The second wait begins only when the first has run out, so a thread gets up to 1000 + 5000 =
    // 6000 ms.
    if (thread->wait(kOwnerThreadStopMs) || thread->wait(kOwnerThreadGraceMs))
        return;
    // Destroying a QThread that is still running ends the process with a fatal error. The pointer
    // is released without deleting the object, which trades a leak for a process that goes on.
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Thread " << thread->objectName() << " did not end; it is left to the end of the process";
    (void)thread.release();
}

Zor::LogObject* ZorWebService::logObject()
{
    // Created on the first call and kept. The constructor makes that call, so the worker's threads
    // find the logger ready and do not create it at the same time.
    if (!m_logger.ptr())
        m_logger = Zor::LogObject::getLogObject(Zor::String("WebService"));
    return m_logger.ptr();
}

QByteArray ZorWebService::logHeader() const
{
    return QByteArray(m_headerName.c_str());
}

// ---- the run loop ----

void ZorWebService::setWorkFinished(bool finished)
{
    {
        // The flag is atomic, yet it is set under the mutex: waitForWork tests it while holding
        // the same mutex, so the change cannot fall between its test and its sleep and go
        // unnoticed.
        std::lock_guard lock(m_finishedMutex);
        m_finished.store(finished);
    }
    m_finishedChanged.notify_all();
}

// Returns true when the work is finished or, with watchStop, when a stop is requested, and false
// when the deadline passes. The flags are tested before the time, so work that is already done
// counts as done even with a deadline of 0.
bool ZorWebService::waitForWork(int stepMs, int deadlineMs, bool watchStop)
{
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_lock lock(m_finishedMutex);
    for (;;)
    {
        if (m_finished.load() || (watchStop && stopRequested()))
            return true;
        const qint64 left = deadlineMs - elapsed.elapsed();
        if (left <= 0)
            return false;
        // A finished worker is woken by the notification, but the stop flag notifies nobody and is
        // seen only between sleeps. stepMs is thus the longest delay of a stop. With a step of 100
        // ms and 30 ms left, the sleep lasts 30 ms.
        m_finishedChanged.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(stepMs, left)));
    }
}

void ZorWebService::run()
{
    switch (m_mode)
    {
    case PageMode:
        searchConversations();
        // The thread stays alive after the search until setWorkFinished is called, which tells
        // that the page was taken; a stop or the deadline ends the wait too.
        if (!waitForWork(50, m_settings.pageWaitMs, true))
            LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "The page result was not taken within " << m_settings.pageWaitMs / 1000
                << " s; the worker ends";
        return;
    case ExportMode:
        // The SOAP session is checked first because the replay connection asks the web service for
        // the user's configuration. When either is missing, the whole batch is handed back.
        // Otherwise the first item starts in this thread, and the exporter asks for the following
        // ones through its tryNext report.
        if (!m_initialised)
            returnAllIds(QStringLiteral("Failed to initialize soap interface"));
        else if (m_settings.useReplayServer && !initReplayServerConnection())
            returnAllIds(QStringLiteral("Failed to initialize replay server - session id not supported"));
        else
            processNextItem();
        if (!waitForWork(100, m_settings.exportRunMs, true))
            LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "The batch was not done within " << m_settings.exportRunMs / 1000 << " s; the worker ends";
        // Emitted in every outcome of the wait, including a stop and a missed deadline, so it says
        // that the worker ends and not that the batch succeeded.
        emit finishedProcessing();
        return;
    case CountMode:
        // A count needs no wait: its answer has been emitted when the search returns, and the
        // thread ends.
        searchConversations();
        return;
    default:
        return;
    }
}

void ZorWebService::returnAllIds(const QString& error)
{
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << error << "; returning " << static_cast<int>(m_ids.size()) << " items to be tried again";
    // Each id gets its own result marked for another try, so no item of the batch is lost just
    // because the connection could not be set up.
    for (const Zor::Uuid& id : std::as_const(m_ids))
    {
        APIExportResult result;
        result.conversationId = id;
        result.errors = QStringList{error, QString()};
        result.succeeded = false;
        result.tryAgain = true;
        emit conversationProcessed(result);
    }
    // With the position behind the last id, nextId finds nothing more and a late processNextItem
    // ends at once instead of exporting an item that was handed back.
    m_position = static_cast<int>(m_ids.size());
    setWorkFinished(true);
}

void ZorWebService::makeOutput()
{
    OutputSettingLookup job = [this](const QString& name, const QString& defaultValue)
    { return getJobSetting(name, defaultValue).toString(); };
    OutputSettingLookup global = [this](const QString& name, const QString& defaultValue)
    { return getSetting(name, defaultValue).toString(); };
    OutputServices services;
    services.global = global;
    services.ini = [](const QString& name, const QString& defaultValue)
    {
        Application* application = Application::instance();
        return application ? application->setting(name, defaultValue).toString() : defaultValue;
    };
    services.labelText = [](const QString& key) { return labelText(key); };
    services.log = OutputLog{logObject(), m_headerName};
    services.errorOccured = [this](const QString& error) { emit errorOccured(error); };
    // Read once, when the output is made, and then fixed; the other settings passed as functions
    // are looked up on demand.
    const bool azure = getJobSetting(QStringLiteral("ExportOptions/DriveType"), QString()).toString() ==
                       enumKey<ModelDriveType::DriveType>(ModelDriveType::Azure);
    services.isAzureDestination = [azure] { return azure; };
    // Files on a share are written into their staging files and published once complete;
    // whether one exists is asked of the share.
    services.connectNetworkShare = [this] { return m_destinations->connectNetworkShare(); };
    services.makeFolder = [this](const QString& folder)
    {
        // Local folders are made directly; a share path needs the connected share, and without one
        // the folder counts as not made.
        if (!ExportFileNames::isSharePath(folder))
            return makeSharedFolders(folder);
        QString error;
        if (NetworkShareDestination* share = m_destinations->connectedShare();
            share && share->makePath(folder, &error))
            return true;
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Couldn't create the folder " << folder << " on the share: " << error;
        return false;
    };
    services.stagingPath = [this](const QString& target, QString* error)
    {
        // The share is asked for at each call and its pointer is not kept, because processNextItem
        // connects anew for every conversation.
        NetworkShareDestination* share = m_destinations->connectedShare();
        if (!share)
        {
            if (error)
                *error = QStringLiteral("the network share is not connected");
            return QString();
        }
        return share->stagingPath(target, error);
    };
    services.shareFileExists = [this](const QString& target)
    {
        NetworkShareDestination* share = m_destinations->connectedShare();
        // A share that is not connected answers that the file does not exist.
        return share && share->exists(target);
    };
    services.appendShareCsv = [this](const QString& target, const QByteArray& header, const QByteArray& rows)
    {
        // ok is set only after the rows were appended. The other two paths share the message at
        // the end, which names the file and either the share's own error or the missing
        // connection.
        CsvWriteResult result;
        QString error;
        NetworkShareDestination* share = m_destinations->connectedShare();
        if (!share)
            error = QStringLiteral("the network share is not connected");
        else if (share->appendCsvRows(target, header, rows, &result.created, &error))
        {
            result.ok = true;
            return result;
        }
        result.error = QStringLiteral("Couldn't open csv file '%1', error '%2'").arg(target, error);
        return result;
    };
    // Ledger and data folder both lie in the configuration's working directory; without a
    // configuration they are left unset.
    if (JobConfiguration* config = configuration())
    {
        services.csvRowLedger = CsvRowLedger::pathFor(config->workingDirectory(), m_jobId);
        services.dataFolder = config->workingDirectory();
    }
    // The output is owned here and the destinations only get a plain pointer to it, so it must not
    // be replaced without calling useOutput again.
    m_output = std::make_unique<ConversationOutput>(OutputJob::read(job, global), std::move(services));
    m_destinations->useOutput(m_output.get());
}

// ---- search ----

void ZorWebService::reportSearchNotMade(const QString& error)
{
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error;
    // Reported with an error: the monitor removes the worker and keeps the search active, so an
    // interrupted search is made again instead of counting as one without results.
    setWorkFinished(true);
    // The second entry is the place of the web service's log, which is empty because no request
    // was made.
    emit searchResultReceived(QList<Zor::Uuid>(), QStringList{error, QString()});
}

// Called from the constructor's initializer list, before the constructor's body has set anything
// up. It therefore only stores functions that capture this and reads no member itself.
ConversationExporter::Reports ZorWebService::exporterReports()
{
    ConversationExporter::Reports reports;
    reports.logObject = [this] { return logObject(); };
    reports.conversationProcessed = [this](const APIExportResult& result)
    { emit conversationProcessed(result); };
    reports.increaseStatistics = [this](int count, ModelStatusItem::StatusItems status)
    { emit increaseStatistics(count, status); };
    reports.errorOccured = [this](const QString& error) { emit errorOccured(error); };
    reports.connectionStatus = [this](bool connected) { emit connectionStatus(connected); };
    // May be called while processNextItem is still running further up the same call chain; the
    // guard there turns that into another round of its loop.
    reports.tryNext = [this] { processNextItem(); };
    reports.finishWork = [this] { setWorkFinished(true); };
    reports.tokenExpired = [this] { requestTokenRefresh(); };
    reports.nextId = [this]() -> std::optional<Zor::Uuid>
    {
        // Looks ahead without moving the position. With two ids and position 0 it returns the id
        // at index 1; at position 1 the next index 2 equals the size and there is none.
        if (m_position + 1 >= m_ids.size())
            return std::nullopt;
        return m_ids.at(m_position + 1);
    };
    return reports;
}

void ZorWebService::requestTokenRefresh()
{
    // Does nothing without a configuration or when OAuth is switched off, since there is then no
    // token to renew.
    JobConfiguration* config = configuration();
    if (!config ||
        !JobConfiguration::isTrue(config->getSetting(QStringLiteral("Connection/OAuthUseOAuth"), false)))
        return;
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "OAuth access token expired; asking for a refresh";
    // The token monitor refreshes a token whose expiry has passed at its next check.
    config->setSetting(QStringLiteral("Connection/OAuthExpirationAt"), QStringLiteral("0"));
}

void ZorWebService::searchConversations()
{
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
        << "Start processing: searching for item count with endpoint " << m_soap->endpointUrl(QUrl());
    // Both checks come before any request and report an error instead of an empty list, which
    // would read as a search without matches.
    if (stopRequested())
    {
        reportSearchNotMade(QString::fromLatin1(kStoppedSearch));
        return;
    }
    if (!m_initialised)
    {
        reportSearchNotMade(
            QStringLiteral("Failed to search conversations: the soap interface is not initialized"));
        return;
    }

    SearchRequest request;
    request.criteria = m_settings.searchItems;
    request.countOnly = m_countMode;
    request.pageSize = m_pageSize;
    request.offset = m_offset;
    request.exportFormat = m_settings.exportFormat;
    request.exportChat = m_settings.exportChat;
    request.exportSms = m_settings.exportSms;
    const SearchOutcome outcome =
        ConversationSearch(*m_soap, OutputLog{logObject(), m_headerName}).run(request);
    // Only a good connection is signalled here: a call without an answer sends no status and shows
    // up through its errors below.
    if (outcome.answered)
        emit connectionStatus(true);
    if (outcome.tokenExpired)
        requestTokenRefresh();
    // An error ends the method with an empty id list and the messages, so ids or skips from a
    // failed call are not reported.
    if (!outcome.errors.isEmpty())
    {
        {
            // A failed call has only its message; a refused search also the web service's log.
            LogMessage line(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR);
            line << outcome.errors.at(0);
            if (outcome.errors.size() > 1)
                line << ":" << outcome.errors.at(1);
        }
        emit searchResultReceived(QList<Zor::Uuid>(), outcome.errors);
        return;
    }
    // Each skipped conversation is named in the job's error list (a hostile page: the first ten).
    constexpr qsizetype shownSkips = 10;
    // With 13 skipped ids the first ten are named one by one, and the line after the loop adds
    // that 3 more were skipped.
    for (const QString& note : outcome.skipped.mid(0, shownSkips))
        emit errorOccured(note);
    if (outcome.skipped.size() > shownSkips)
        emit errorOccured(QStringLiteral("Skipped %1 more conversation ids of the search answer")
                              .arg(outcome.skipped.size() - shownSkips));
    // A count of 0 is sent as an empty search result and not as searchCountReceived(0), so a
    // receiver has to handle both signals to learn the outcome of a count.
    if (!m_countMode)
        emit searchResultReceived(outcome.ids, QStringList());
    else if (outcome.count > 0)
        emit searchCountReceived(outcome.count);
    else
        emit searchResultReceived(QList<Zor::Uuid>(), QStringList());
}

void ZorWebService::buildSearchCriteria(zor__searchOptions* options)
{
    // The elements are allocated in the session's context, so the options must not be used after
    // m_soap has released them.
    fillSearchCriteria(m_soap->context(), options, m_settings.searchItems,
                       OutputLog{logObject(), m_headerName});
}

// ---- classes of a conversation ----

bool ZorWebService::isAudioConversation(const zor__conversation* record) const
{
    // This and the following calls only forward: the exporter holds the state of the current
    // conversation, and the worker keeps no second copy that could differ from it.
    return m_exporter.isAudioConversation(record);
}

bool ZorWebService::isTextConversation(const zor__conversation* record) const
{
    return m_exporter.isTextConversation(record);
}

bool ZorWebService::isChatConversation(const zor__conversation* record) const
{
    return m_exporter.isChatConversation(record);
}

bool ZorWebService::hasVideoRecording(const zor__conversation* record)
{
    return m_exporter.hasVideoRecording(record);
}

bool ZorWebService::isAudioExportFormat() const
{
    return m_exporter.isAudioExportFormat();
}

const QString& ZorWebService::videoRecordingId() const
{
    // Returns a reference into the exporter, which lives as long as the worker; copy the text to
    // keep it longer.
    return m_exporter.videoRecordingId();
}

// ---- the export of one conversation, done by the exporter ----

void ZorWebService::exportConversation(bool forceRedownload)
{
    m_exporter.exportConversation(forceRedownload);
}

void ZorWebService::exportConversationRS()
{
    m_exporter.exportConversationRS();
}

void ZorWebService::processExportFinished(RSExportResult exportResult)
{
    // Reached through the queued call set up in initReplayServerConnection, and so runs in this
    // object's thread and not in that of the replay client.
    m_exporter.processExportFinished(exportResult);
}

void ZorWebService::downloadFinish(DLResult downloadResult)
{
    // Reached in the same way from the downloader's callback made in init().
    m_exporter.downloadFinish(downloadResult);
}

bool ZorWebService::setTimeToLive()
{
    return m_exporter.setTimeToLive();
}

QDateTime ZorWebService::deleteTimeFrom(const QString& deleteRecordingsItem, const QDateTime& nowUtc)
{
    return ConversationExporter::deleteTimeFrom(deleteRecordingsItem, nowUtc);
}

// ---- replay server ----

bool ZorWebService::initReplayServerConnection()
{
    // True here means that nothing stands in the way: a job without the replay server needs no
    // connection.
    if (m_mode != ExportMode || !m_settings.useReplayServer)
        return true;
    registerWorkerMetaTypes();
    // Fetches the licence id that the client settings below depend on.
    getUserConfiguration();

    ReplayClientSettings settings;
    settings.host = getSetting(QStringLiteral("Connection/ReplayServerIP"),
                               QHostAddress(QHostAddress::LocalHost).toString())
                        .toString();
    settings.port = getSetting(QStringLiteral("Connection/ReplayServerPort"), 4040).toInt();
    settings.licenseId = m_licenseId;
    // Without an application object the number of attempts keeps the default of
    // ReplayClientSettings.
    if (Application* application = Application::instance())
        settings.reconnectAttempts =
            application->setting(QStringLiteral("ReplayClient/ReconnectAttempts"), 5).toInt();
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << QStringLiteral("Initialize replay server connection with host: %1:%2")
               .arg(settings.host)
               .arg(settings.port);
    // The id stays empty when the configuration could not be fetched or held none. run() then
    // hands the whole batch back for another try.
    if (m_licenseId.isEmpty())
        return false;

    ReplayClientFactory factory;
    {
        QMutexLocker lock(&s_factoryMutex);
        factory = s_replayClientFactory;
    }
    // Seam: the replay client's module installs the factory; without it there is no client.
    QPointer<ZorWebService> self(this);
    // Results take the same path as those of the downloader: copied, queued to this object's
    // thread, and dropped if the worker no longer exists.
    m_replayClient = factory ? factory(settings,
                                       [self](const RSExportResult& result)
                                       {
                                           RSExportResult copy = result;
                                           if (self)
                                               QMetaObject::invokeMethod(
                                                   self.data(),
                                                   [self, copy]
                                                   {
                                                       if (self)
                                                           self->processExportFinished(copy);
                                                   },
                                                   Qt::QueuedConnection);
                                       })
                             : nullptr;
    if (!m_replayClient)
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "No replay client could be made";
        return false;
    }
    m_replayThread->setObjectName(QStringLiteral("ReplayClient/%1/%2").arg(m_jobId, m_instanceId));
    // The client is given to its thread before the start; the destructor ends that thread again.
    m_replayThread->add(m_replayClient);
    m_replayThread->start(QThread::InheritPriority);
    return true;
}

void ZorWebService::getUserConfiguration()
{
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Requesting user configuration";
    zor__getUserConfigurationResponse response;
    const int status = m_soap->getUserConfiguration(response);
    const zor__userConfigurationResult* result = response.return_;
    // -1 stands for an answer without a result or without a code. It matches none of the codes
    // tested below and so ends in the failure branch.
    const int code = result && result->resultCode ? static_cast<int>(*result->resultCode) : -1;
    // Three outcomes are kept apart: the call itself failed, the service accepted it, or the
    // service answered with a refusal.
    if (status != 0)
    {
        emit errorOccured(QStringLiteral("Failed to get user configuration from server %1:%2 with error %3 ")
                              .arg(m_soap->server())
                              .arg(m_soap->port())
                              .arg(m_soap->soapErrorText(status)));
    }
    else if (code == static_cast<int>(zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL) ||
             code == static_cast<int>(zor__webServiceResultCode::LOGIN_USCOREOK) ||
             code == static_cast<int>(zor__webServiceResultCode::PERMISSION_USCOREOK))
    {
        // A success code can only have been read from a result that exists, so the result needs no
        // check here; the configuration in it and each id may still be missing and then give an
        // empty text.
        const zor__configurationResult* configuration = result->userConfiguration;
        m_sessionId = configuration && configuration->sessionId
                          ? QString::fromUtf8(configuration->sessionId->c_str())
                          : QString();
        m_licenseId = configuration && configuration->licenseId
                          ? QString::fromUtf8(configuration->licenseId->c_str())
                          : QString();
        // The ids grant access to the user's session: only their ends reach the log.
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Received session id '" << maskedIdentifier(m_sessionId) << "', license id '"
            << maskedIdentifier(m_licenseId) << "'";
    }
    else
    {
        if (code == static_cast<int>(zor__webServiceResultCode::OAUTH_USCOREEXPIRED))
            requestTokenRefresh();
        emit errorOccured(
            QStringLiteral("Failed to get user configuration: %1").arg(m_soap->soapErrorText(0)));
    }
    // Sent after a failure too, with whatever the two ids held before the call.
    emit userConfigReceived(m_sessionId, m_licenseId);
}

// ---- export of a batch ----

void ZorWebService::processNextItem()
{
    // The exporter may ask for the next item before processConversation has returned. Such a
    // nested call only leaves a note, and the outer loop takes the next step. A hundred items that
    // finish at once thus run as a hundred rounds and not as a hundred nested calls.
    if (m_inProcessNextItem)
    {
        m_nextItemRequested = true;
        return;
    }
    m_inProcessNextItem = true;
    do
    {
        // Cleared before the item starts, so that after the round it tells only whether this item
        // asked for another. If it did not, the loop ends and a later call, for instance after a
        // download, continues the batch.
        m_nextItemRequested = false;
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Try next...";
        ++m_position;
        // The end of the batch: the flag releases run() from its wait.
        if (m_ids.isEmpty() || m_position >= m_ids.size())
        {
            setWorkFinished(true);
            break;
        }
        // The destination is connected before each conversation; one that cannot be reached
        // ends the worker (the ids not taken go back to the search monitor).
        if (m_destinations->isAzureJob())
        {
            if (!m_destinations->connectAzure())
            {
                setWorkFinished(true);
                break;
            }
        }
        else if (m_destinations->usesNetworkShare())
        {
            // Connected anew for every conversation: a share that went away stops the worker
            // before anything is exported.
            if (!m_destinations->connectNetworkShare())
            {
                // begin() has not been called for this id, so it counts as not taken, like those
                // behind it.
                setWorkFinished(true);
                break;
            }
        }
        // Done before begin(), while no file of the new conversation exists yet.
        m_destinations->removeTemporaryLeftovers();
        const Zor::Uuid id = m_ids.at(m_position);
        m_exporter.begin(id);
        // Left includes the item just starting: with 5 ids at position 2 the line shows [5/2/3].
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Try next item " << id << "; Items [All/Done/Left] : [" << static_cast<int>(m_ids.size())
            << "/" << m_position << "/" << static_cast<int>(m_ids.size()) - m_position << "]";
        // The file may change between conversations, so it is switched before the new one is
        // processed and writes its row. The signal is sent only when there is a new name.
        if (m_output)
            if (const std::optional<QString> csvFile = m_output->switchCsvFile())
                emit csvFileChanged(*csvFile);
        m_exporter.processConversation();
    } while (m_nextItemRequested);
    // Also reached by the breaks above. If the mark stayed set, later calls would only leave their
    // note and no item would start again.
    m_inProcessNextItem = false;
}

void ZorWebService::sslErrors(QNetworkReply* reply, QList<QSslError> errors)
{
    // All errors are logged before the abort, so the log holds the full reason and not just the
    // first one.
    for (const QSslError& error : std::as_const(errors))
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error.errorString();
    // A connection with a certificate that does not check out is not used.
    if (reply)
        reply->abort();
}

} // namespace Zor::Vyr
