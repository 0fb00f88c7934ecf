#include "worker/ConversationExporter.h"

#include "download/FileDownloader.h"
#include "output/ConversationOutput.h"
#include "output/ExportFileNames.h"
#include "output/WaveMetaChunk.h"
#include "soap/SoapSession.h"
#include "worker/ConversationExport.h"
#include "worker/ConversationTypes.h"

#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ReplayMessages.h>
#include <Zor/Vyr/StringConversion.h>

#include <QFile>
#include <QQueue>
#include <QThreadPool>
#include <QTimer>

namespace Zor::Vyr
{

namespace
{

// The pause between two export requests of a conversation whose package is being built.
constexpr int kExportPollIntervalMs = 500;

} // namespace

ConversationExporter::ConversationExporter(Worker worker, Reports reports)
    : m_worker(worker), m_reports(std::move(reports)), m_settings(worker.settings),
      m_headerName(worker.logHeader)
{
}

bool ConversationExporter::addStatistics(int count, ModelStatusItem::StatusItems status)
{
    if (m_reported)
        return false;
    m_currentResult.statistics[status] += count;
    return true;
}

bool ConversationExporter::addStatisticsOfExistingFile(int count, ModelStatusItem::StatusItems status)
{
    if (m_reported)
        return false;
    m_currentResult.statisticsOfExistingFiles[status] += count;
    return true;
}

void ConversationExporter::begin(const Zor::Uuid& id)
{
    m_currentResult = APIExportResult();
    m_currentResult.conversationId = id;
    m_currentResult.succeeded = true;
    m_currentResult.tryAgain = false;
    m_checksumComparisons.clear();
    // Nothing of the conversation before may reach this one's outputs or uploads.
    ++m_conversationSerial;
    m_exportCallInWork = false;
    m_reported = false;
    m_awaiting = Awaiting::Nothing;
    m_conversation = nullptr;
    m_videoRecordingId.clear();
    m_files = ConversationFiles();
}

// ---- classes of a conversation ----

bool ConversationExporter::isAudioConversation(const zor__conversation* record) const
{
    return Zor::Vyr::isAudioConversation(record ? record : m_conversation);
}

bool ConversationExporter::isTextConversation(const zor__conversation* record) const
{
    return Zor::Vyr::isTextConversation(record ? record : m_conversation);
}

bool ConversationExporter::isChatConversation(const zor__conversation* record) const
{
    return Zor::Vyr::isChatConversation(record ? record : m_conversation);
}

bool ConversationExporter::hasVideoRecording(const zor__conversation* record)
{
    return Zor::Vyr::hasVideoRecording(record ? record : m_conversation, &m_videoRecordingId);
}

QString ConversationExporter::packageExtension() const
{
    // Chat and text conversations come as wave files whatever the job's format.
    if (isChatConversation() || isTextConversation())
        return QStringLiteral("wav");
    switch (enumFromKey<ModelExportFormat::ExportFormats>(m_settings.exportFormat))
    {
    case ModelExportFormat::MP3:
        return QStringLiteral("mp3");
    case ModelExportFormat::MP4:
        return QStringLiteral("mp4");
    default:
        return QStringLiteral("wav");
    }
}

bool ConversationExporter::isAudioExportFormat() const
{
    return Zor::Vyr::isAudioExportFormat(m_settings.exportFormat);
}

QString ConversationExporter::failureText(int status) const
{
    return status != 0 && m_worker.soap ? m_worker.soap->soapErrorText(status) : QString();
}

QString ConversationExporter::currentIdText() const
{
    return fromZorString(m_currentResult.conversationId.toString());
}

// ---- lookup and road ----

void ConversationExporter::processConversation()
{
    const QString id = currentIdText();
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Searching for conversation with id '" << id << "'";
    m_conversation = nullptr;
    m_awaiting = Awaiting::Lookup;
    if (m_early.id == id)
    {
        // Sent while the conversation before downloaded; one still in work is taken on arrival.
        if (m_early.answered)
            takeEarlyLookup();
        return;
    }
    // One sent for a conversation that is not taken (the batch ended, a deadline took it) is not
    // used; the session reads its answer before the next call.
    m_early.taken();
    m_earlyExport.taken();
    sendLookup(id);
}

void ConversationExporter::sendLookup(const QString& id)
{
    // Tied to this conversation: an answer that outlives it does nothing.
    const quint64 serial = m_conversationSerial;
    SoapSession& soap = *m_worker.soap;
    soap.searchConversations(
        lookupOptions(soap, id), m_lookupResponse,
        [this, serial, id](int status)
        {
            if (serial != m_conversationSerial || m_awaiting != Awaiting::Lookup || m_reported)
                return;
            m_awaiting = Awaiting::Nothing;
            takeLookupAnswer(readLookupAnswer(status, failureText(status), m_lookupResponse, id));
        });
}

void ConversationExporter::lookUpNextEarly()
{
    // One early lookup at a time, and none that would hold the thread for its answer.
    if (!m_reports.nextId || m_early.inWork || !m_early.id.isEmpty() || m_earlyExport.inWork ||
        !m_worker.soap || !SoapSession::answersLater())
        return;
    const std::optional<Zor::Uuid> next = m_reports.nextId();
    if (!next)
        return;
    const QString id = fromZorString(next->toString());
    m_early.sent(id);
    SoapSession& soap = *m_worker.soap;
    soap.searchConversations(lookupOptions(soap, id), m_early.response,
                             [this, id](int status)
                             {
                                 if (!m_early.arrived(id, status, failureText(status)))
                                     return;
                                 // Its conversation was taken before the answer came.
                                 if (m_awaiting == Awaiting::Lookup && !m_reported && currentIdText() == id)
                                     takeEarlyLookup();
                                 else
                                     exportEarly(id);
                             });
}

void ConversationExporter::exportEarly(const QString& id)
{
    // Only behind a conversation still in work (not after the batch's last report).
    if (m_reported || m_early.status != 0 || m_earlyExport.inWork || !m_worker.soap ||
        !SoapSession::answersLater())
        return;
    const LookupAnswer lookup = readLookupAnswer(m_early.status, m_early.failure, m_early.response, id);
    const zor__conversation* record = lookup.conversation;
    if (!record || !record->conversationId || record->conversationId->empty())
        return;
    // Only where takeLookupAnswer would send this request without another check: no replay
    // server, media exported, no video (whose check comes first even for chats).
    const bool chatOrText = isChatConversation(record) || isTextConversation(record);
    const bool exportsMedia = m_settings.exportItem == ModelExportItem::WaveAndMetadata ||
                              m_settings.exportItem == ModelExportItem::WaveOnly;
    if (m_settings.exportFormat == QLatin1String("MP4") ||
        (!chatOrText && (m_settings.useReplayServer || !exportsMedia)))
        return;
    ExportConversationRequest request = exportRequest(id, true);
    if (!chooseExportFormat(request, record))
        return;
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Exporting conversation '" << QString::fromUtf8(record->conversationId->c_str())
        << "' with forcing redownload 'yes'";
    m_earlyExport.sent(id);
    m_worker.soap->exportConversation(request, m_earlyExport.response,
                                      [this, id](int status)
                                      {
                                          if (!m_earlyExport.arrived(id, status, failureText(status)))
                                              return;
                                          // Its conversation asked for it before it came.
                                          if (m_awaiting == Awaiting::Export && m_exportCallInWork &&
                                              !m_reported && currentIdText() == id)
                                              takeEarlyExport();
                                      });
}

void ConversationExporter::takeEarlyExport()
{
    const QString id = m_earlyExport.id;
    m_earlyExport.taken();
    m_exportCallInWork = false;
    if (m_earlyExport.status != 0)
    {
        reportResult(
            {QStringLiteral("Failed to export conversation '%1': '%2'").arg(id, m_earlyExport.failure)},
            false, true, true);
        return;
    }
    m_reports.connectionStatus(true);
    takeExportAnswer(m_earlyExport.response.return_, id);
}

void ConversationExporter::takeEarlyLookup()
{
    const QString id = m_early.id;
    m_early.taken();
    m_awaiting = Awaiting::Nothing;
    // A failed call counts as the lookup's failure, as it would a moment later.
    takeLookupAnswer(readLookupAnswer(m_early.status, m_early.failure, m_early.response, id));
}

void ConversationExporter::takeLookupAnswer(const LookupAnswer& lookup)
{
    const QString id = currentIdText();
    if (lookup.answered)
        m_reports.connectionStatus(true);
    if (lookup.tokenExpired)
        m_reports.tokenExpired();
    if (!lookup.conversation)
    {
        reportResult(lookup.errors, false, true, lookup.tryAgain);
        return;
    }
    m_conversation = lookup.conversation;

    const bool chatOrText = isChatConversation() || isTextConversation();
    if (m_settings.exportItem != ModelExportItem::WaveAndMetadata &&
        m_settings.exportItem != ModelExportItem::WaveOnly && !chatOrText)
    {
        completeConversation(true);
        return;
    }
    if (m_settings.exportFormat == QLatin1String("MP4") && !hasVideoRecording())
    {
        reportResult(
            {QStringLiteral("Failed to export conversation id '%1'; video export requested, no valid "
                            "video recording id")
                 .arg(id)},
            false, true, true);
        return;
    }
    if (m_settings.useReplayServer && !chatOrText)
    {
        m_awaiting = Awaiting::Replay;
        QMetaObject::invokeMethod(&m_worker.owner, "exportConversationRS", Qt::QueuedConnection);
    }
    else
    {
        m_awaiting = Awaiting::Export;
        m_exportPolling.start();
        QMetaObject::invokeMethod(&m_worker.owner, "exportConversation", Qt::QueuedConnection,
                                  Q_ARG(bool, true));
    }
}

// ---- the web-service road ----

void ConversationExporter::exportConversation(bool forceRedownload)
{
    if (m_awaiting != Awaiting::Export || m_reported || m_exportCallInWork)
        return;
    const QString id = currentIdText();
    if (!m_conversation || !m_conversation->conversationId || m_conversation->conversationId->empty())
    {
        reportResult(
            {QStringLiteral("Failed to export conversation '%1': 'the conversation record has no id'")
                 .arg(id)},
            false, true, true);
        return;
    }
    if (forceRedownload && m_earlyExport.id == id)
    {
        // Sent while the conversation before was finished: its answer is this request's.
        m_exportCallInWork = true;
        if (m_earlyExport.answered)
            takeEarlyExport();
        return;
    }
    m_earlyExport.taken();
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Exporting conversation '" << QString::fromUtf8(m_conversation->conversationId->c_str())
        << "' with forcing redownload '" << (forceRedownload ? "yes" : "no") << "'";

    ExportConversationRequest request = exportRequest(id, forceRedownload);
    if (!chooseExportFormat(request))
    {
        reportResult(
            {QStringLiteral("Failed to export conversation '%1': 'no valid videoRecordingId").arg(id)}, false,
            true, false);
        return;
    }

    const quint64 serial = m_conversationSerial;
    m_exportCallInWork = true;
    m_worker.soap->exportConversation(request, m_exportResponse,
                                      [this, serial, id](int status)
                                      {
                                          if (serial != m_conversationSerial)
                                              return;
                                          m_exportCallInWork = false;
                                          if (m_awaiting != Awaiting::Export || m_reported)
                                              return;
                                          if (status != 0)
                                          {
                                              reportResult(
                                                  {QStringLiteral("Failed to export conversation '%1': '%2'")
                                                       .arg(id, m_worker.soap->soapErrorText(status))},
                                                  false, true, true);
                                              return;
                                          }
                                          m_reports.connectionStatus(true);
                                          takeExportAnswer(m_exportResponse.return_, id);
                                      });
}

ExportConversationRequest ConversationExporter::exportRequest(const QString& id, bool forceRedownload) const
{
    ExportConversationRequest request;
    request.conversationId = id;
    request.forceRedownload = forceRedownload;
    request.codec = codecOf(m_settings.compression);
    request.forceMono = m_settings.forceMono;
    return request;
}

bool ConversationExporter::chooseExportFormat(ExportConversationRequest& request,
                                              const zor__conversation* record)
{
    if (isChatConversation(record) || isTextConversation(record))
        request.exportFormat = zor__exportFormat::WAVE;
    else if (isAudioExportFormat())
        request.exportFormat = static_cast<zor__exportFormat>(
            enumFromKey<ModelExportFormat::ExportFormats>(m_settings.exportFormat));
    else if (m_settings.exportFormat == QLatin1String("MP4") && hasVideoRecording(record))
    {
        request.exportFormat = zor__exportFormat::MP4;
        request.withAudio = m_settings.withAudio;
        request.videoRecordingId = m_videoRecordingId;
    }
    else
        return false;
    return true;
}

void ConversationExporter::takeExportAnswer(const zor__trevaloWebServiceResult* result, const QString& id)
{
    const ExportAnswer answer = readExportAnswer(result, id);
    switch (answer.kind)
    {
    case ExportAnswer::Pending:
        pollExportAgain(id);
        return;
    case ExportAnswer::Finished:
        downloadExportedPackage(*result);
        return;
    case ExportAnswer::Failed:
        if (answer.tokenExpired)
            m_reports.tokenExpired();
        reportResult(answer.errors, false, true, answer.tryAgain);
        return;
    }
}

void ConversationExporter::pollExportAgain(const QString& id)
{
    if (m_exportPolling.elapsed() + kExportPollIntervalMs > m_settings.exportPollMs)
    {
        reportResult({QStringLiteral("Failed to export conversation '%1': 'the package was not ready "
                                     "within %2 seconds'")
                          .arg(id)
                          .arg(m_settings.exportPollMs / 1000.0)},
                     false, true, true);
        return;
    }
    // Tied to this conversation: a repetition that outlives it does nothing.
    const quint64 serial = m_conversationSerial;
    QTimer::singleShot(kExportPollIntervalMs, &m_worker.owner,
                       [this, serial]
                       {
                           if (serial == m_conversationSerial)
                               exportConversation(false);
                       });
}

void ConversationExporter::downloadExportedPackage(const zor__trevaloWebServiceResult& result)
{
    m_checksumComparisons = result.checksumComparison;
    QUrl url(result.downloadURL ? QString::fromUtf8(result.downloadURL->c_str()) : QString());
    // The package is fetched from the web service's own host, whatever host it names.
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_worker.soap->server());
    url.setPort(m_worker.soap->port());
    // The web service builds the package in the format the request asked for.
    startPackageDownload(url, packageExtension());
}

void ConversationExporter::startPackageDownload(const QUrl& url, const QString& expectedFormat)
{
    const QString id = currentIdText();
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Downloading conversation '" << FileDownloader::maskedUrl(url) << "'";
    if (!m_worker.downloader || !m_worker.output)
    {
        reportResult({QStringLiteral("Failed to export conversation '%1': 'no package downloader'").arg(id)},
                     false, true, true);
        return;
    }
    m_files.downloadTarget = m_worker.output->exportSubDirectory(
        *m_conversation, m_worker.output->exportFileName(*m_conversation, id));
    // A share's package is downloaded into its staging file and published with the other outputs.
    QString reason;
    m_files.downloadLocalTarget = m_worker.output->localPath(m_files.downloadTarget, &reason);
    if (m_files.downloadLocalTarget.isEmpty())
    {
        reportResult({QStringLiteral("Failed to export conversation '%1': '%2'").arg(id, reason), QString()},
                     false, true, true);
        return;
    }
    m_awaiting = Awaiting::Download;
    // A URL that names no usable suffix: the file takes the extension of the format asked for.
    QString target = m_files.downloadLocalTarget;
    if (ExportFileNames::packageSuffix(url).isEmpty())
        target += QLatin1Char('.') + packageExtension();
    // Reached below the export folder (a share's staging file below the data folder) without
    // following a link.
    const SharedPlace place = m_worker.output->placeOf(m_files.downloadLocalTarget);
    QMetaObject::invokeMethod(m_worker.downloader, "startDownload", Qt::QueuedConnection, Q_ARG(QUrl, url),
                              Q_ARG(QString, target), Q_ARG(QString, expectedFormat),
                              Q_ARG(QString, place.base), Q_ARG(QString, place.words));
    // The next conversation's lookup, and once answered its export request, go out now: the
    // recording system answers them while this package is built and sent, and the next package can
    // be asked for as soon as this conversation is done.
    lookUpNextEarly();
}

// ---- the replay-server road ----

void ConversationExporter::exportConversationRS()
{
    if (m_awaiting != Awaiting::Replay || m_reported)
        return;
    const QString id = m_conversation && m_conversation->conversationId
                           ? QString::fromUtf8(m_conversation->conversationId->c_str())
                           : currentIdText();
    LogMessage(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Exporting conversation '" << id << "' via ReplayServer";
    if (!m_worker.replayClient)
    {
        reportResult(
            {QStringLiteral("Failed to export conversation '%1': 'no replay client'").arg(currentIdText())},
            false, true, true);
        return;
    }
    const int format = isChatConversation() || isTextConversation()
                           ? static_cast<int>(ModelExportFormat::Wave)
                           : enumFromKey<ModelExportFormat::ExportFormats>(m_settings.exportFormat);
    if (format < 0)
    {
        // As on the web-service road: no export without a format to ask for.
        reportResult({QStringLiteral("Failed to export conversation '%1': 'no valid videoRecordingId")
                          .arg(currentIdText())},
                     false, true, false);
        return;
    }
    const QQueue<RSRecordings> recordings = replayRecordingsOf(m_conversation);
    QMetaObject::invokeMethod(
        m_worker.replayClient, "exportCurrent", Qt::QueuedConnection, Q_ARG(QString, id),
        Q_ARG(QQueue<Zor::Vyr::RSRecordings>, recordings), Q_ARG(QString, m_videoRecordingId),
        Q_ARG(Zor::Vyr::ModelExportFormat::ExportFormats,
              static_cast<ModelExportFormat::ExportFormats>(format)),
        Q_ARG(Zor::Vyr::ModelWaveCompression::WaveCompression, waveCompressionOf(m_settings.compression)),
        Q_ARG(bool, m_settings.forceMono), Q_ARG(bool, m_settings.withAudio));
}

void ConversationExporter::processExportFinished(const RSExportResult& exportResult)
{
    if (m_awaiting != Awaiting::Replay || m_reported)
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "A replay server result arrived while no export through it was in work; it is dropped";
        return;
    }
    if (!exportResult.succeeded)
    {
        reportResult({exportResult.error}, false, true, exportResult.retry);
        return;
    }
    // The replay server chooses the file's kind from the recordings (an MP4 export without video
    // is audio, text and chat recordings come as XML, several files as an archive) and names it
    // accordingly: a file it names as a media format must be one.
    const QString suffix = ExportFileNames::packageSuffix(exportResult.uri).toLower();
    const bool mediaName =
        suffix == QLatin1String("wav") || suffix == QLatin1String("mp3") || suffix == QLatin1String("mp4");
    startPackageDownload(exportResult.uri, mediaName ? suffix : QString());
}

// ---- download, outputs, time to live ----

void ConversationExporter::packageArriving(const QString& fileName)
{
    // The next lookup, when it could not go out as the download was queued (a call for a
    // conversation not taken was still in work).
    if (m_awaiting == Awaiting::Download && !m_reported && !m_files.downloadLocalTarget.isEmpty() &&
        fileName.startsWith(m_files.downloadLocalTarget + QLatin1Char('.')))
        lookUpNextEarly();
}

void ConversationExporter::downloadFinish(const DLResult& downloadResult)
{
    // Only the result of this conversation's own download counts.
    if (m_awaiting != Awaiting::Download || m_reported || m_files.downloadLocalTarget.isEmpty() ||
        !downloadResult.fileName.startsWith(m_files.downloadLocalTarget + QLatin1Char('.')))
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "A download result for '" << downloadResult.fileName
            << "' arrived while no such download was in work; it is dropped";
        return;
    }
    m_awaiting = Awaiting::Nothing;
    // At the latest now: the next lookup is answered while this conversation's files are finished.
    lookUpNextEarly();
    m_files.downloadedFile = downloadResult.fileName;
    if (!downloadResult.succeeded)
    {
        reportResult({downloadResult.error, QString()}, false, true, true);
        return;
    }
    // The media file where it is exported to: the same name with the package's suffix.
    m_files.mediaTarget =
        m_files.downloadTarget + downloadResult.fileName.mid(m_files.downloadLocalTarget.size());
    // A share job counts the package once it is on the share (and asks the share whether it was
    // there before), an Azure job once it has been uploaded.
    if (ExportFileNames::isSharePath(m_files.mediaTarget))
        m_files.mediaTargetExisted = m_worker.output && m_worker.output->targetExists(m_files.mediaTarget);
    else if (!m_worker.destinations->isAzureJob())
    {
        if (downloadResult.fileExisted)
            addStatisticsOfExistingFile(1, ModelStatusItem::DownloadSucceeds);
        else
            addStatistics(1, ModelStatusItem::DownloadSucceeds);
    }
    completeConversation(false);
}

void ConversationExporter::completeConversation(bool withoutMedia)
{
    const QString id = currentIdText();
    if (m_settings.exportItem != ModelExportItem::TTLOnly && m_worker.output)
    {
        reportChecksumMismatches(id);
        if (!writeMetadataFile(id) || !mergeWaveMetadata(id, withoutMedia))
            return;
    }
    if (!deliverToDestination(id, withoutMedia) || !makeOutputsDurable(id, withoutMedia))
        return;
    if (!setTimeToLive())
    {
        reportResult({withoutMedia ? QStringLiteral("Failed to set TTL for conversation id '%1'").arg(id)
                                   : QStringLiteral("Failed to set TTL for conversation '%1'").arg(id)},
                     false, true, true);
        return;
    }
    reportResult({}, true, true, true);
}

void ConversationExporter::reportChecksumMismatches(const QString& id)
{
    for (const zor__checksumComparison* comparison : m_checksumComparisons)
        if (comparison && comparison->comparisonResult &&
            *comparison->comparisonResult == zor__comparisonResult::MISMATCH)
            m_reports.errorOccured(
                QStringLiteral("Check sum mismatch for conversation '%1' in package id '%2'")
                    .arg(m_conversation && m_conversation->conversationId
                             ? QString::fromUtf8(m_conversation->conversationId->c_str())
                             : id,
                         comparison->packageID ? QString::fromUtf8(comparison->packageID->c_str())
                                               : QString()));
}

bool ConversationExporter::writeMetadataFile(const QString& id)
{
    MetadataInput input;
    input.conversation = m_conversation;
    input.checksumComparisons = &m_checksumComparisons;
    input.currentId = id;
    input.downloadedFile = m_files.downloadedFile;
    input.exportTranscriptions = [this, id](const QString&)
    {
        Transcription::Signals signalsOut;
        signalsOut.errorOccured = [this](const QString& error) { m_reports.errorOccured(error); };
        signalsOut.connectionStatus = [this](bool connected) { m_reports.connectionStatus(connected); };
        m_worker.output->exportTranscriptions(*m_worker.soap, id, signalsOut);
    };
    const MetadataFileResult metadata = m_worker.output->writeMetadataFile(input);
    if (metadata.outcome == MetadataFileResult::Failed)
    {
        // Without its metadata the export is not complete: no time to live, tried again.
        reportResult({metadata.error, QString()}, false, true, true);
        return false;
    }
    if (metadata.outcome == MetadataFileResult::Written)
    {
        m_files.metadataFile = metadata.path;
        // A share's file counts once it is on the share.
        // The run's single CSV file is counted by the search monitor when the run takes its name:
        // once per run, whichever conversation's row created it.
        const bool runCsvFile = m_settings.metadataFormat == ModelMetaFormat::CsvSingleFile;
        if (!runCsvFile && metadata.countMetadataFile && ExportFileNames::isSharePath(m_files.metadataFile))
            m_files.countMetadataOnShare = true;
        else if (!runCsvFile && metadata.countMetadataFile)
            addStatistics(1, ModelStatusItem::MetadataFiles);
        else if (!runCsvFile && metadata.countedIfNew)
            addStatisticsOfExistingFile(1, ModelStatusItem::MetadataFiles);
    }
    return true;
}

bool ConversationExporter::mergeWaveMetadata(const QString& id, bool withoutMedia)
{
    if (withoutMedia || m_files.metadataFile.isEmpty() || !m_conversation)
        return true;
    WaveMetaInput merge;
    merge.conversation = m_conversation;
    merge.downloadedFile = m_files.downloadedFile;
    merge.metadataFile = m_worker.destinations->localPathOf(m_files.metadataFile);
    merge.place = m_worker.output->placeOf(merge.metadataFile);
    merge.metadataFormat = m_settings.metadataFormat;
    merge.errorOccured = [this](const QString& error) { m_reports.errorOccured(error); };
    merge.log = OutputLog{logObject(), m_headerName};
    bool contentRefused = false;
    merge.contentRefused = &contentRefused;
    // A package whose own content cannot be merged fails the same way every time: its error is
    // reported and the conversation, with both files kept, counts as exported.
    if (!writeWaveMetaChunk(merge) && !contentRefused)
    {
        reportResult({QStringLiteral("Failed to merge the wave metadata of conversation '%1' into '%2'")
                          .arg(id, m_files.metadataFile),
                      QString()},
                     false, true, true);
        return false;
    }
    return true;
}

bool ConversationExporter::deliverToDestination(const QString& id, bool withoutMedia)
{
    if (m_worker.destinations->isAzureJob())
    {
        // The outputs are complete only once uploaded: no time to live before that.
        QString error;
        if (!m_worker.destinations->azure() ||
            !m_worker.destinations->uploadConversation(m_files, withoutMedia, error))
        {
            if (error.isEmpty())
                error = QStringLiteral("Failed to upload conversation '%1' to Azure").arg(id);
            LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Couldn't upload the files of conversation " << id << "; " << error;
            reportResult({error, QString()}, false, false, true);
            return false;
        }
    }
    else if (m_worker.destinations->share() &&
             (ExportFileNames::isSharePath(m_files.mediaTarget) ||
              (ExportFileNames::isSharePath(m_files.metadataFile) &&
               m_settings.metadataFormat != ModelMetaFormat::CsvSingleFile)))
    {
        // The uploads step of a share job: the outputs are complete only once on the share.
        QString error;
        if (!m_worker.destinations->publishConversation(m_files, withoutMedia, error))
        {
            LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Couldn't copy the files of conversation " << id << " to the share; " << error;
            reportResult({error, QString()}, false, false, true);
            return false;
        }
    }
    return true;
}

bool ConversationExporter::makeOutputsDurable(const QString& id, bool withoutMedia)
{
    QStringList written = m_worker.destinations->writtenLocalFiles(m_files, withoutMedia);
    // The ledger of the run's CSV rows is as durable as the rows.
    const QString rowLedger = m_worker.output ? m_worker.output->csvRowLedgerPath() : QString();
    if (!written.isEmpty() && !rowLedger.isEmpty() && QFile::exists(rowLedger))
        written.append(rowLedger);
    if (!m_settings.deleteRecordingsItem.isEmpty() && !written.isEmpty())
    {
        // The recording may go once its time to live is set: its export must be on disk first.
        DurableFiles files;
        files.add(written);
        QString error;
        if (!files.syncAll(m_settings.fileSync, &error))
        {
            reportResult(
                {QStringLiteral("Failed to export conversation '%1': '%2'").arg(id, error), QString()}, false,
                true, true);
            return false;
        }
    }
    else
    {
        // Synced with the batch's results; their writing starts now, on a pool thread: the next
        // conversation need not wait for the disk's queue.
        QThreadPool::globalInstance()->start([written] { DurableFiles::startWriteback(written); });
        m_currentResult.unsyncedFiles = written;
    }
    return true;
}

QDateTime ConversationExporter::deleteTimeFrom(const QString& deleteRecordingsItem, const QDateTime& nowUtc)
{
    if (deleteRecordingsItem.isEmpty())
        return QDateTime();
    const QStringList parts = deleteRecordingsItem.split(QLatin1Char(';'));
    auto part = [&](int index) { return index < parts.size() ? parts.at(index).trimmed().toLongLong() : 0; };
    QDateTime time = nowUtc.toUTC();
    time = time.addYears(static_cast<int>(part(0)));
    time = time.addMonths(static_cast<int>(part(1)));
    time = time.addDays(part(2));
    time = time.addSecs(part(3) * 3600);
    time = time.addSecs(part(4) * 60);
    return time;
}

bool ConversationExporter::setTimeToLive()
{
    if (m_settings.deleteRecordingsItem.isEmpty())
        return true;
    const QString id = currentIdText();
    const QDateTime deleteTime =
        deleteTimeFrom(m_settings.deleteRecordingsItem, QDateTime::currentDateTimeUtc());
    LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Setting delete time point for item " << id << " to delete time "
        << deleteTime.toString(m_settings.dateTimeFormat) << " UTC / "
        << deleteTime.toLocalTime().toString(m_settings.dateTimeFormat) << " LocalTime";
    zor__setTTLforConversationResponse response;
    const int status = m_worker.soap->setTTLforConversation(id, deleteTime.toMSecsSinceEpoch(), response);
    if (status != 0)
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Failed to set TTL with error: " << m_worker.soap->soapErrorText(status);
        return false;
    }
    m_reports.connectionStatus(true);
    const zor__thirdPartyConnectorResult* result = response.return_;
    if (!result || !result->resultCode ||
        *result->resultCode != zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL)
    {
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to set TTL with error: "
            << (result && result->resultCode
                    ? SoapSession::webServiceErrorName(static_cast<int>(*result->resultCode))
                    : QStringLiteral("no result code"))
            << ":" << (result && result->resultLog ? boundedText(*result->resultLog) : QString());
        return false;
    }
    addStatistics(1, ModelStatusItem::TTLChanges);
    return true;
}

// ---- the report ----

void ConversationExporter::reportResult(const QStringList& errors, bool succeeded, bool tryNext,
                                        bool tryAgain)
{
    if (m_reported)
    {
        // Each conversation taken ends in exactly one report.
        LogMessage(logObject(), m_headerName, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "A second report of conversation " << m_currentResult.conversationId << " is dropped";
        return;
    }
    m_reported = true;
    m_awaiting = Awaiting::Nothing;
    if (!succeeded)
        m_worker.destinations->discardStagedFiles(m_files);
    {
        LogMessage line(logObject(), m_headerName, Zor::LOG_TRACE, Zor::LOG_TYPE_INFO);
        line << "Report result " << m_currentResult.conversationId
             << "; succeeded: " << (succeeded ? "true" : "false")
             << "; try next: " << (tryNext ? "true" : "false")
             << "; try again: " << (tryAgain ? "true" : "false");
        if (!errors.isEmpty())
            line << "; error message: " << errors.at(0);
        if (errors.size() > 1)
            line << ";" << errors.at(1);
    }
    if (!errors.isEmpty())
        m_currentResult.errors = QStringList{errors.at(0), errors.value(1)};
    m_currentResult.succeeded = succeeded;
    m_currentResult.tryAgain = tryAgain;
    m_reports.conversationProcessed(m_currentResult);
    if (tryNext)
        m_reports.tryNext();
    else
        m_reports.finishWork();
}

} // namespace Zor::Vyr
