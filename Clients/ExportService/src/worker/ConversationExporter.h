#pragma once

#include "ReplayServer/RSExportResult.h"
#include "download/DLResult.h"
#include "worker/DestinationSteps.h"
#include "worker/WorkerSettings.h"

#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class zor__conversation;
class zor__checksumComparison;
class zor__trevaloWebServiceResult;

namespace Zor::Vyr
{

class ConversationOutput;
class SoapSession;
struct ExportConversationRequest;
struct LookupAnswer;

// The result of one conversation, sent to the search monitor.
struct APIExportResult
{
    Zor::Uuid conversationId;
    // The error message and, when present, its description.
    QStringList errors;
    // The conversation was exported.
    bool succeeded = false;
    // The conversation is to be tried again in a later run.
    bool tryAgain = false;
    // Local files (with their folders) the conversation wrote without syncing them: they must be
    // durable before its success is recorded.
    QStringList unsyncedFiles;
    // The counters its work raised (ModelStatusItem::StatusItems -> count): recorded with the
    // result, so that work whose result a crash lost is not counted before it is done again.
    QMap<int, int> statistics;
    // Counters its work did not raise only because the file was there already. A conversation
    // whose earlier export was cut off before its result was recorded left that file itself.
    QMap<int, int> statisticsOfExistingFiles;
};

// The export of one conversation at a time for an export worker: the lookup and the road it
// takes, the export request with its polling (or the replay server), the download, the metadata,
// the time to live and the one report. It holds the state of the conversation in work; what
// belongs to the worker (SOAP session, settings, output, destinations, downloader, replay client)
// it reaches through references, and it reports through callbacks. Not thread-safe: it runs in
// the thread of the worker object, whose queued calls and timers it uses.
class ConversationExporter
{
public:
    // What the exporter reaches of its worker; the pointers may be set after it is made.
    struct Worker
    {
        // Queued steps and poll timers go to this object's thread (the worker object).
        QObject& owner;
        const WorkerSettings& settings;
        const std::unique_ptr<SoapSession>& soap;
        const std::unique_ptr<ConversationOutput>& output;
        const std::unique_ptr<DestinationSteps>& destinations;
        QObject* const& downloader;
        QObject* const& replayClient;
        const Zor::String& logHeader;
    };
    // How the exporter reports; every callback must be set.
    struct Reports
    {
        std::function<Zor::LogObject*()> logObject;
        std::function<void(const APIExportResult&)> conversationProcessed;
        std::function<void(int, ModelStatusItem::StatusItems)> increaseStatistics;
        std::function<void(const QString&)> errorOccured;
        std::function<void(bool)> connectionStatus;
        // Goes on with the next item of the batch.
        std::function<void()> tryNext;
        // Ends the batch.
        std::function<void()> finishWork;
        // The OAuth access token expired.
        std::function<void()> tokenExpired;
        // The id the worker takes after the current one; none at the batch's end. May be unset.
        std::function<std::optional<Zor::Uuid>()> nextId;
    };

    ConversationExporter(Worker worker, Reports reports);

    // Takes the conversation as the current one; nothing of the one before reaches it.
    void begin(const Zor::Uuid& id);
    // Looks the current conversation up and starts the road it takes (once the answer is there:
    // in the monitor's thread the call leaves the thread's loop free meanwhile).
    void processConversation();

    // One export request of the current conversation through the web service (queued on the
    // owner as "exportConversation").
    void exportConversation(bool forceRedownload);
    // The export through the replay server (queued on the owner as "exportConversationRS").
    void exportConversationRS();
    // The replay client's result of the current conversation.
    void processExportFinished(const RSExportResult& exportResult);
    // The package of the download into `fileName` has begun to arrive.
    void packageArriving(const QString& fileName);
    // The downloader's result of the current conversation; another one is dropped.
    void downloadFinish(const DLResult& downloadResult);
    // Sends the job's delete time of the current conversation to the web service. True when the
    // job sets none or the web service accepted it.
    bool setTimeToLive();
    // The delete time of a DeleteRecordingsItem value ("years;months;days;hours;minutes"; a
    // missing part or one that is no number counts as 0) from `nowUtc`; invalid for an empty value.
    static QDateTime deleteTimeFrom(const QString& deleteRecordingsItem, const QDateTime& nowUtc);
    // The last step of every conversation: records the outcome, reports it, goes on or ends. A
    // second report of the same conversation is dropped.
    void reportResult(const QStringList& errors, bool succeeded, bool tryNext, bool tryAgain);

    // The conversation checks of `record`, or of the current conversation when null.
    bool hasVideoRecording(const zor__conversation* record = nullptr);
    // The extension of the current conversation's package by the format asked for ("wav",
    // "mp3", "mp4"), for a download URL that names none.
    QString packageExtension() const;
    bool isChatConversation(const zor__conversation* record = nullptr) const;
    bool isTextConversation(const zor__conversation* record = nullptr) const;
    bool isAudioConversation(const zor__conversation* record = nullptr) const;
    bool isAudioExportFormat() const;
    // The video recording id of the last video check.
    const QString& videoRecordingId() const { return m_videoRecordingId; }

    // Adds to the counters of the current conversation, which go with its result; false when no
    // conversation is in work.
    bool addStatistics(int count, ModelStatusItem::StatusItems status);
    // The same for a counter not raised because its file was there already.
    bool addStatisticsOfExistingFile(int count, ModelStatusItem::StatusItems status);

    // The current conversation has had its report.
    bool reported() const { return m_reported; }
    const APIExportResult& currentResult() const { return m_currentResult; }

private:
    Zor::LogObject* logObject() const { return m_reports.logObject(); }
    QString currentIdText() const;
    // The session's text of a failed call's status, read while it is the last call's; empty for 0.
    QString failureText(int status) const;

    // The steps after the media (or, on the road without media, at once), in this order: the
    // metadata file with transcription and wave-metadata merge, then the time to live, then the
    // report. A required output that failed ends in "try again" without a time to live.
    void completeConversation(bool withoutMedia);
    // The steps of completeConversation; each one that fails has reported the conversation and
    // returns false.
    void reportChecksumMismatches(const QString& id);
    bool writeMetadataFile(const QString& id);
    bool mergeWaveMetadata(const QString& id, bool withoutMedia);
    // The uploads of an Azure job, the publishing of a share job's files.
    bool deliverToDestination(const QString& id, bool withoutMedia);
    // The local files are synced before a time to live, else handed on with the result.
    bool makeOutputsDurable(const QString& id, bool withoutMedia);
    // Sends the lookup of conversation `id`; its answer starts the road.
    void sendLookup(const QString& id);
    // The road the lookup's answer decides.
    void takeLookupAnswer(const LookupAnswer& lookup);
    // Sends the next conversation's lookup once the current one's package is asked for (only where
    // its answer is read later), and the answer it got once that conversation is in work.
    void lookUpNextEarly();
    void takeEarlyLookup();
    // Once that early lookup is answered, the first export request of that conversation (web-service
    // road with an audio format, or a chat or text, only): the recording system answers it while
    // the current one is finished. Its answer is that request's once the conversation is taken.
    void exportEarly(const QString& id);
    void takeEarlyExport();
    // The fields of an export request that do not depend on the conversation's class.
    ExportConversationRequest exportRequest(const QString& id, bool forceRedownload) const;
    // The steps of exportConversation: the format to ask for `record` (null: the current
    // conversation; false: none the job can ask for), the answer, another request while the
    // package is being built, its download once ready.
    bool chooseExportFormat(ExportConversationRequest& request, const zor__conversation* record = nullptr);
    void takeExportAnswer(const zor__trevaloWebServiceResult* result, const QString& id);
    void pollExportAgain(const QString& id);
    void downloadExportedPackage(const zor__trevaloWebServiceResult& result);
    // Queues the download of the package into the conversation's export file; the package must be
    // of `expectedFormat` ("wav", "mp3", "mp4"; empty: any that is no web page).
    void startPackageDownload(const QUrl& url, const QString& expectedFormat);

    Worker m_worker;
    Reports m_reports;
    const WorkerSettings& m_settings;
    const Zor::String& m_headerName;

    // What the current conversation waits for; an asynchronous result of another step, or one
    // that arrives after the conversation was reported, is dropped.
    enum class Awaiting
    {
        Nothing,
        Lookup,
        Export,
        Replay,
        Download
    };
    Awaiting m_awaiting = Awaiting::Nothing;
    // Counts the conversations taken; a timed repetition of an earlier one is dropped.
    quint64 m_conversationSerial = 0;
    // The current conversation has had its report.
    bool m_reported = true;
    // The files of the current conversation.
    ConversationFiles m_files;
    QElapsedTimer m_exportPolling;
    APIExportResult m_currentResult;
    // The answers of the calls in work (their records live in the SOAP context).
    zor__searchConversationsResponse m_lookupResponse;
    zor__exportConversationResponse m_exportResponse;
    // An export request of the current conversation waits for its answer.
    bool m_exportCallInWork = false;
    // A call for the conversation after the current one, sent before that conversation is taken;
    // its answer waits for it.
    template <typename Response>
    struct EarlyCall
    {
        // The conversation asked for; empty when none is sent or its answer was used.
        QString id;
        // Sent, answer not read yet (the response is the session's until then).
        bool inWork = false;
        // The answer was read: gSOAP's status, and a failed call's text as it was then (the
        // session's fault record changes with the calls after it).
        bool answered = false;
        int status = 0;
        QString failure;
        Response response;

        void sent(const QString& conversation)
        {
            id = conversation;
            inWork = true;
            answered = false;
            failure.clear();
        }
        // Records the answer; false when it is not for the conversation asked for now.
        bool arrived(const QString& conversation, int result, QString failureText)
        {
            inWork = false;
            if (id != conversation)
                return false;
            answered = true;
            status = result;
            failure = std::move(failureText);
            return true;
        }
        // Its answer was used, or its conversation is not taken: an answer still to come is dropped.
        void taken()
        {
            id.clear();
            answered = false;
        }
    };
    // The lookup of the conversation after the current one, sent once the current one's package is
    // asked for: the recording system answers it meanwhile instead of after the report. It is used
    // only when that conversation is taken; its steps keep their order.
    EarlyCall<zor__searchConversationsResponse> m_early;
    // The first export request of that conversation, sent once its early lookup was answered.
    EarlyCall<zor__exportConversationResponse> m_earlyExport;
    // The conversation in work, as the web service returned it (a copy in the SOAP context);
    // null until one is received.
    zor__conversation* m_conversation = nullptr;
    std::vector<zor__checksumComparison*> m_checksumComparisons;
    QString m_videoRecordingId;
};

} // namespace Zor::Vyr
