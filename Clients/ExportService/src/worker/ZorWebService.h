#pragma once

#include "ReplayServer/RSExportResult.h"
#include "ReplayServer/ReplayClientSettings.h"
#include "config/SearchItem.h"
#include "download/DLResult.h"
#include "output/DurableFiles.h"
#include "worker/ConversationExporter.h"
#include "worker/DestinationSteps.h"
#include "worker/WorkerSettings.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/UuidMetaType.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class zor__conversation;
class zor__searchOptions;

namespace Zor::Vyr
{

class ConversationOutput;
class JobConfiguration;
class SoapSession;

// Registers the types that cross the worker's queued connections under the names queued callers
// use: "Uuid", "QList<Uuid>", "APIExportResult", "DLResult", "RSExportResult" and the model enums
// ("ModelStatusItem::StatusItems" among them). Safe to call more than once, from any thread.
void registerWorkerMetaTypes();

// The export worker: one thread for one piece of a job's work. Mode 2 counts the conversations
// that match the job's criteria, mode 0 fetches one page of their ids, mode 1 exports a batch
// of ids. It copies the job's settings and criteria when it is made, keeps one SOAP session to
// the recording system and reports only through its signals. The object lives in the thread
// that made it (the search monitor's); only run() runs in the worker's own thread.
class ZorWebService : public QThread
{
    Q_OBJECT

public:
    enum Mode
    {
        PageMode = 0,
        ExportMode = 1,
        CountMode = 2
    };

    // The callback through which the replay client hands back each export result (called in
    // the client's thread).
    using ReplayResultCallback = std::function<void(const RSExportResult&)>;
    // Makes the replay client, calls its init and returns it (null: no client); the worker hands
    // it to its replay thread. Set by the replay client's module.
    using ReplayClientFactory = std::function<QObject*(const ReplayClientSettings&, ReplayResultCallback)>;
    // The callback through which the package downloader hands back each download result.
    using DownloadResultCallback = std::function<void(const DLResult&)>;
    // Makes the package downloader with the proxy it must use (null: no downloader); the worker
    // hands it to its downloader thread. Set by the downloader's module.
    using DownloaderFactory =
        std::function<QObject*(DownloadResultCallback, const std::optional<QNetworkProxy>& proxy)>;

    // A worker of the job in the mode: for counting and pages `count` is the page size and
    // `offset` the page's offset; for an export `ids` is the batch. `stopFlag` is the search
    // monitor's flag that asks its workers to end; it is only read. Reads the job's settings and
    // sets the SOAP session up; the thread is started by the caller.
    ZorWebService(const QString& jobId, int mode, int count, int offset, QList<Zor::Uuid> ids,
                  const std::atomic<bool>* stopFlag);
    // Stops the downloader and replay threads (bounded waits) and releases the SOAP session.
    ~ZorWebService() override;

    // The "WebService" logger.
    virtual Zor::LogObject* logObject();
    // "WebService/<job id>/<instance id>" as 8-bit text.
    virtual QByteArray logHeader() const;

    // The work is done; the run loop ends on it. The search monitor sets it for a page worker
    // whose result it has stored.
    // Wakes the run loop at once, whichever thread sets it.
    void setWorkFinished(bool finished = true);
    bool workFinished() const { return m_finished.load(); }

    // The mode the worker was made in.
    int mode() const { return m_mode; }
    const QString& jobId() const { return m_jobId; }
    const QString& instanceId() const { return m_instanceId; }
    // The batch of an export worker.
    const QList<Zor::Uuid>& ids() const { return m_ids; }
    // The SOAP session accepted its TLS set-up.
    bool isInitialised() const { return m_initialised; }
    // The user's session and licence ids on the recording system (export mode with the replay
    // server, after the user configuration arrived).
    const QString& sessionId() const { return m_sessionId; }
    const QString& licenseId() const { return m_licenseId; }
    // The replay client (null without one).
    QObject* replayClient() const { return m_replayClient; }

    // The valid-video check: true when a recording of type screen or video has an id that reads
    // as a non-null identifier (kept as the video recording id). `record` null: the current
    // conversation.
    bool hasVideoRecording(const zor__conversation* record = nullptr);
    // The chat check: type chat, or a recording of type chat.
    bool isChatConversation(const zor__conversation* record = nullptr) const;
    // The text check: type text.
    bool isTextConversation(const zor__conversation* record = nullptr) const;
    // The audio check: type phone, or a recording of type voice.
    bool isAudioConversation(const zor__conversation* record = nullptr) const;
    // True when the job's export format is Wave or MP3.
    bool isAudioExportFormat() const;
    // The video recording id of the last video check.
    const QString& videoRecordingId() const;

    // Fills the criteria elements of a search request made in the worker's SOAP context from
    // the job's criteria.
    void buildSearchCriteria(zor__searchOptions* options);

    // How long the run loop waits at most: a page worker for the monitor to store its page, an
    // export worker for its batch. Defaults from the service INI file (ExportWorker/PageWaitTimeout,
    // 600 s; ExportWorker/ExportRunTimeout, 14400 s); call before the thread starts.
    void setRunDeadlines(int pageWaitMs, int exportRunMs);
    // How long an export worker asks the web service for one conversation's package before it
    // gives up with "try again" (service INI ExportWorker/ExportPollTimeout, 600 s); call before
    // the thread starts.
    void setExportPollLimit(int pollLimitMs) { m_settings.exportPollMs = pollLimitMs; }

    // Sends the job's delete time of the current conversation to the web service. True when the
    // job sets none or the web service accepted it.
    bool setTimeToLive();
    // The delete time of a DeleteRecordingsItem value ("years;months;days;hours;minutes"; a
    // missing part or one that is no number counts as 0) from `nowUtc`; invalid for an empty value.
    static QDateTime deleteTimeFrom(const QString& deleteRecordingsItem, const QDateTime& nowUtc);

    // The job configuration workers read when the process has no export service application
    // object (tests, tools); null: none.
    static void useConfiguration(JobConfiguration* configuration);
    // Where the service's application object keeps its job configuration (null while there is
    // none); it goes before the one above.
    static void useApplicationConfiguration(JobConfiguration* (*source)());
    // Installs the replay client's and the downloader's factories (empty: none).
    static void setReplayClientFactory(ReplayClientFactory factory);
    static void setDownloaderFactory(DownloaderFactory factory);

signals:
    // An export worker is done.
    void finishedProcessing();
    // A page of ids, or an empty list with or without error texts (message, description).
    void searchResultReceived(QList<Zor::Uuid> resultList, QStringList error = QStringList());
    // The number of matching conversations, only when above 0.
    void searchCountReceived(int count);
    // The result of one conversation.
    void conversationProcessed(Zor::Vyr::APIExportResult exportResult);
    // Declared for the monitor's statistics slot; the worker does not emit it.
    void setStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    // Adds count to one statistics counter of the job.
    void increaseStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    // An error text for the job's error list.
    void errorOccured(QString error);
    // A web-service call returned without a transport or SOAP error (always true).
    void connectionStatus(bool connected);
    // The job's single CSV file changed.
    void csvFileChanged(QString csvFile);
    // The user's session and licence ids on the recording system.
    void userConfigReceived(QString sessionId, QString licenseId);

protected:
    void run() override;

private slots:
    // Logs each error, then has the reply ignore them.
    void sslErrors(QNetworkReply* reply, QList<QSslError> errors);
    // One export request of the current conversation through the web service.
    void exportConversation(bool forceRedownload = false);
    // The export of the current conversation through the replay server.
    void exportConversationRS();
    // The search of a count or page worker.
    void searchConversations();

private:
    // The replay client's result of the current conversation.
    Q_INVOKABLE void processExportFinished(Zor::Vyr::RSExportResult exportResult);
    // The downloader's result of the current conversation.
    Q_INVOKABLE void downloadFinish(Zor::Vyr::DLResult downloadResult);

    // Sets the SOAP session up and, when that worked, the downloader.
    void init();
    // The metadata and file-name output of an export worker, with the job's settings.
    void makeOutput();
    // Export mode with the replay server: the user configuration and the replay client. False
    // when the replay road cannot be used (no licence id).
    bool initReplayServerConnection();
    void getUserConfiguration();
    // Hands every id of the batch back as "try again" and ends the worker.
    void returnAllIds(const QString& error);

    // Moves on to the next id of the batch.
    void processNextItem();
    // Reports a search that made no request (stop flag, no SOAP interface).
    void reportSearchNotMade(const QString& error);
    // Ends an owner thread within the time limit; leaves it to the end of the process when it
    // does not end.
    void stopOwnerThread(std::unique_ptr<OwnerThread>& thread);
    // Marks the OAuth access token as expired so the token monitor refreshes it.
    void requestTokenRefresh();
    // The exporter's reports: the worker's signals, the next item, the end of the batch.
    ConversationExporter::Reports exporterReports();

    // Settings of the job and global ones, through the job configuration.
    QVariant getSetting(const QString& name, const QVariant& defaultValue) const;
    QVariant getJobSetting(const QString& name, const QVariant& defaultValue) const;
    JobConfiguration* configuration() const;

    bool stopRequested() const { return m_stopFlag && m_stopFlag->load(); }
    // Waits until the work is finished (woken at once), the stop flag is set (when watched,
    // looked at every step) or the deadline passed; false on the deadline.
    bool waitForWork(int stepMs, int deadlineMs, bool watchStop);

    // processNextItem runs and a report inside it asked for the next item: the running call
    // takes it, so a batch of failing conversations does not nest one call per id.
    bool m_inProcessNextItem = false;
    bool m_nextItemRequested = false;

    // The job's and the service's settings, copied when the worker is made.
    WorkerSettings m_settings;
    std::unique_ptr<ConversationOutput> m_output;
    // The network share and Azure steps of the job's conversations.
    std::unique_ptr<DestinationSteps> m_destinations;

    Zor::IRefObject<Zor::LogObject> m_logger;
    std::unique_ptr<SoapSession> m_soap;
    bool m_initialised = false;
    std::atomic<bool> m_finished{false};
    // Wakes the run loop when the work is finished, so a batch's end costs no polling step.
    std::mutex m_finishedMutex;
    std::condition_variable m_finishedChanged;
    bool m_countMode = false;
    QString m_jobId;
    QString m_sessionId;
    QString m_licenseId;
    QString m_instanceId;
    int m_position = 0;
    int m_offset = 0;
    int m_pageSize = 0;
    QList<Zor::Uuid> m_ids;
    QObject* m_downloader = nullptr;
    // Held by pointer: a thread that does not end in time is left to the end of the process
    // instead of being destroyed while it runs.
    std::unique_ptr<OwnerThread> m_downloaderThread;
    QObject* m_replayClient = nullptr;
    std::unique_ptr<OwnerThread> m_replayThread;
    int m_mode = 0;
    const std::atomic<bool>* m_stopFlag = nullptr;
    Zor::String m_headerName;
    // The conversation in work; made last, it refers to the members above.
    ConversationExporter m_exporter;
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::APIExportResult)
