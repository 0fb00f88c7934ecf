/*
 * Writes what accompanies the media of an export: an XML document or CSV file for each
 * conversation, or rows in one CSV file that a run shares. OutputJob::read takes the settings
 * once, and the constructor hands them to the name and CSV helpers. writeMetadataFile chooses the
 * path, then builds the XML itself or leaves the rows to writeCsvFile, which writes to
 * m_csvFilePath. For the shared file, switchCsvFile has to set that path first;
 * exportTranscriptions works on the path that the last writeMetadataFile left. Share paths go
 * through a staging file or the appendShareCsv callback, other paths are written directly.
 */
#include "output/ConversationOutput.h"

#include "output/MetadataXml.h"
#include "soap/SoapSession.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

bool startsWithBackslash(const QString& path)
{
    return path.startsWith(QLatin1Char('\\'));
}

// The format decides which path is looked at. With csvFileName "\\srv\out\a.csv" and exportPath
// "/data", the flag is true for CsvSingleFile and false for the other formats.
ExportLocation withNetworkFlag(const OutputJob& job)
{
    ExportLocation location = job.location;
    location.networkPath = job.metadataFormat == ModelMetaFormat::CsvSingleFile
                               ? startsWithBackslash(job.csvFileName)
                               : startsWithBackslash(job.location.exportPath);
    return location;
}

} // namespace

// The export path is read before the CSV file name because the fallback name is built from it: an
// export path of "/data/out" gives "/data/out/default.csv".
OutputJob OutputJob::read(const OutputSettingLookup& job, const OutputSettingLookup& global)
{
    auto text = [&](const char* name, const QString& fallback = QString())
    { return job(QString::fromLatin1(name), fallback); };
    OutputJob result;
    result.withTranscriptions =
        outputSettingIsTrue(text("ExportOptions/ExportTranscriptions", QStringLiteral("false")));
    result.csvActive = outputSettingIsTrue(text("ExportOptions/CsvActive", QStringLiteral("false")));
    result.location.exportPath = text("ExportOptions/ExportPath", QDir::currentPath());
    result.csvFileName =
        text("ExportOptions/CsvFileName",
             QFileInfo(QDir(result.location.exportPath), QStringLiteral("default.csv")).absoluteFilePath());
    result.csvFileActive = text("ExportOptions/CsvFileActive");
    result.metadataFields = text("ExportOptions/Metadata");
    result.location.subDirectory = text("ExportOptions/SubDirectory");
    // The one value taken from the global settings; the others come from the job.
    result.dateTimeFormat =
        global(QStringLiteral("ExportOptions/DateTimeFormat"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    result.location.fileNameParts = text("ExportOptions/Filename");
    // The fallback is turned into its key text first, so a stored value and the fallback take the
    // same way through enumFromKey. A value of -1 matches neither item that writeMetadataFile
    // accepts, so no metadata is written then.
    result.exportItem = enumFromKey<ModelExportItem::ExportItems>(text(
        "ExportOptions/ExportItem", enumKey<ModelExportItem::ExportItems>(ModelExportItem::WaveAndMetadata)));
    // A value of -1 matches none of the formats tested later, so such a job ends in the last
    // branch of writeMetadataFile and gets the flat XML.
    result.metadataFormat = enumFromKey<ModelMetaFormat::MetaFormat>(
        text("ExportOptions/MetadataFormat", enumKey<ModelMetaFormat::MetaFormat>(ModelMetaFormat::Flat)));
    result.csvDelimiter = enumFromKey<ModelCsvDelimiter::CsvDelimiters>(
        text("ExportOptions/CsvDelimiter",
             enumKey<ModelCsvDelimiter::CsvDelimiters>(ModelCsvDelimiter::Semikolon)));
    return result;
}

// The later initialisers read m_job and m_services, not the parameters, which are moved from by
// then. Both members must therefore stay declared ahead of m_names and m_csvLayout.
ConversationOutput::ConversationOutput(OutputJob job, OutputServices services)
    : m_job(std::move(job)), m_services(std::move(services)),
      m_names(withNetworkFlag(m_job), m_services.log, m_services.makeFolder),
      m_csvLayout(m_job.metadataFields, m_job.csvDelimiter)
{
    // Takes over the location that m_names works with, so isNetworkPath and placeOf judge by the
    // same network flag and export path as the file names do.
    m_job.location = m_names.location();
    // Only the shared file needs a ledger, since rows are appended to it. The other formats
    // replace their file whole, so a repeated export cannot double a row there.
    if (m_job.metadataFormat == ModelMetaFormat::CsvSingleFile && !m_services.csvRowLedger.isEmpty())
        m_csvRows.emplace(m_services.csvRowLedger);
}

// Reads the settings anew at each call, so a change of the global settings reaches the next
// conversation. Without a global lookup the defaults of TimeSettings apply.
TimeSettings ConversationOutput::timeSettings() const
{
    return m_services.global ? TimeSettings::read(m_services.global) : TimeSettings();
}

FieldValues ConversationOutput::fieldValues(const zor__conversation& conversation) const
{
    return FieldValues(conversation, timeSettings(), m_job.dateTimeFormat, m_services.labelText);
}

QString ConversationOutput::exportFileName(const zor__conversation& conversation,
                                           const QString& currentId) const
{
    return m_names.exportFileName(fieldValues(conversation), currentId,
                                  FileNameRules::read(m_services.ini, m_services.log));
}

QString ConversationOutput::exportSubDirectory(const zor__conversation& conversation,
                                               const QString& name) const
{
    return m_names.exportSubDirectory(conversation, name);
}

bool ConversationOutput::isNetworkPath() const
{
    return m_job.location.networkPath;
}

// A path that is not on a share comes back unchanged. For a share path an empty result means that
// there is no place to write, so callers have to test for it before they open anything.
QString ConversationOutput::localPath(const QString& target, QString* error) const
{
    if (!ExportFileNames::isSharePath(target))
        return target;
    if (!m_services.stagingPath)
    {
        if (error)
            *error = QStringLiteral("the network share is not connected");
        return QString();
    }
    // The error pointer is handed on as it came and may be null, as it is when
    // exportTranscriptions asks.
    return m_services.stagingPath(target, error);
}

// Tries the export folder first, then the data folder, and takes the first that holds the file. An
// export path on a share is left out, as it names no local folder; an empty one stands for the
// current directory. A file in neither gets a place without a configured folder.
SharedPlace ConversationOutput::placeOf(const QString& local) const
{
    const QString& exportPath = m_job.location.exportPath;
    if (!ExportFileNames::isSharePath(exportPath))
    {
        const SharedPlace place =
            SharedPlace::exportFolder(exportPath.isEmpty() ? QDir::currentPath() : exportPath);
        if (place.holds(local))
            return place;
    }
    if (!m_services.dataFolder.isEmpty())
    {
        const SharedPlace place = SharedPlace::dataFolder(m_services.dataFolder);
        if (place.holds(local))
            return place;
    }
    return SharedPlace::exportFolder();
}

bool ConversationOutput::targetExists(const QString& target) const
{
    if (!ExportFileNames::isSharePath(target))
        return QFileInfo::exists(target);
    // Without a shareFileExists callback the answer is false, and writeMetadataFile then counts
    // the file as new.
    return m_services.shareFileExists && m_services.shareFileExists(target);
}

// Uses the same settings reader and the same naming function as switchCsvFile, so a run file named
// here and one named by a worker follow the same rules.
QString ConversationOutput::newRunCsvFilePath(const OutputSettingLookup& job,
                                              const OutputSettingLookup& global, const OutputLog& log,
                                              const QDateTime& now)
{
    const OutputJob settings = OutputJob::read(job, global);
    return newSharedCsvFilePath(settings.csvFileName, settings.dateTimeFormat, now,
                                ExportFileNames::csvInvalidCharReplacement(global, log));
}

// An empty result means either that the format has no shared file or that the run's file is kept.
// A returned path has also been stored in m_job, so the next call keeps it and returns nothing.
std::optional<QString> ConversationOutput::switchCsvFile(const QDateTime& now)
{
    if (m_job.metadataFormat != ModelMetaFormat::CsvSingleFile)
        return std::nullopt;
    m_services.log.line(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "CSV active " << m_job.csvActive << "; CSV file " << m_job.csvFileActive;
    // Both conditions are needed: an active flag without a file name still begins a new file.
    if (m_job.csvActive && !m_job.csvFileActive.isEmpty())
    {
        m_csvFilePath = m_job.csvFileActive;
        return std::nullopt;
    }
    const QString replacement = ExportFileNames::csvInvalidCharReplacement(m_services.global, m_services.log);
    m_csvFilePath = newSharedCsvFilePath(m_job.csvFileName, m_job.dateTimeFormat, now, replacement);
    m_job.csvFileActive = m_csvFilePath;
    // The run goes on in this file also for the worker's next conversations: a new name each
    // second would scatter one run over several files.
    m_job.csvActive = true;
    return m_csvFilePath;
}

// Writes to m_csvFilePath, which switchCsvFile sets for the shared file and writeMetadataFile for
// a CSV file of its own. CsvSingleFile adds rows to the file; with another format the file is
// replaced whole.
CsvWriteResult ConversationOutput::writeCsvFile(const std::vector<const zor__conversation*>& conversations,
                                                const QString& rowId)
{
    const OutputLog& log = m_services.log;
    log.line(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "Writing csv file '" << m_csvFilePath << "'";
    // Reports an error both in the result and through errorOccured. A return that does not pass
    // through here leaves the signal out.
    auto failed = [&](const QString& error)
    {
        CsvWriteResult result;
        result.error = error;
        if (m_services.errorOccured)
            m_services.errorOccured(error);
        return result;
    };
    if (isNetworkPath() && m_services.connectNetworkShare && !m_services.connectNetworkShare())
    {
        CsvWriteResult result;
        result.error =
            QStringLiteral("Couldn't connect the network share of csv file '%1'").arg(m_csvFilePath);
        return result; // the share connection has signalled its own error
    }
    if (m_csvFilePath.isEmpty())
        return failed(QStringLiteral("Couldn't open csv file '', error 'no csv file chosen'"));

    // A share's folders are made where its files arrive (the staging folder, then the share).
    const bool onShare = ExportFileNames::isSharePath(m_csvFilePath);
    const SharedPlace place = placeOf(m_csvFilePath);
    if (!onShare)
    {
        // The export folder (or the file's own folder) as configured, what lies between it and
        // the file step by step; a refusal is the append's to report.
        const QString folder = QFileInfo(m_csvFilePath).absolutePath();
        const FolderMaker makeFolder =
            m_services.makeFolder ? m_services.makeFolder : FolderMaker(makeSharedFolders);
        // A place with a base gets only that base made by path; openFolder deals with the rest.
        // With export path "/exp" and file "/exp/a/run.csv", makeFolder is given "/exp" and
        // openFolder goes on to "a".
        const QString given = place.base.isEmpty() ? folder : place.base;
        if (!QFileInfo(given).isDir())
            makeFolder(given);
        // Opened only so that the missing folders get made. The descriptor is closed at once, as
        // otherwise each CSV write would leave one open.
        const int fd = place.openFolder(folder, true, nullptr);
        if (fd >= 0)
            ::close(fd);
    }

    // Read once ahead of the loop, so that the rows of one call share the same time settings.
    const TimeSettings time = timeSettings();
    QByteArray rows;
    for (const zor__conversation* conversation : conversations)
    {
        // A null conversation is passed over and adds no row.
        if (conversation)
            rows += m_csvLayout.rowLine(
                FieldValues(*conversation, time, m_job.dateTimeFormat, m_services.labelText));
    }
    const QByteArray header = m_csvLayout.headerLine(m_services.labelText);
    CsvWriteResult result;
    // One row per conversation in the run's file, whatever number of times it is exported.
    CsvRowLedger* ledger = m_csvRows && conversations.size() == 1 && !rowId.isEmpty() ? &*m_csvRows : nullptr;
    if (m_job.metadataFormat == ModelMetaFormat::CsvSingleFile)
    {
        // The order of the branches matters. For a share with a ledger, load has to succeed before
        // contains is asked, and when it fails nothing is appended, as a row already in the file
        // could not be recognised.
        QString reason;
        // The ledger is in use only for exactly one conversation with a row id, because an entry
        // stands for one row. Two conversations in one call are appended without a check for
        // duplicates.
        if (!onShare && ledger)
            result = CsvFile::appendOnce(m_csvFilePath, header, rows, *ledger, rowId, 10000, false, place);
        else if (!onShare)
            result = CsvFile::append(m_csvFilePath, header, rows, 10000, false, place);
        else if (m_services.appendShareCsv && ledger && !ledger->load(m_csvFilePath, -1, &reason))
            result.error =
                QStringLiteral("Couldn't write csv file '%1', error '%2'").arg(m_csvFilePath, reason);
        else if (m_services.appendShareCsv && ledger && ledger->contains(rowId))
        {
            // Counts as success although nothing is written now: the row is in the file from an
            // earlier export, and an error would only have the conversation tried again.
            result.ok = true;
            result.alreadyWritten = true;
        }
        else if (m_services.appendShareCsv)
        {
            // The share's length is not known here: the entry follows the row.
            result = m_services.appendShareCsv(m_csvFilePath, header, rows);
            // The row is on the share by now, so a missing ledger entry is only logged. Returning
            // a failure would have the conversation exported again and its row appended a second
            // time.
            if (result.ok && ledger && !ledger->add(rowId, 0, &reason))
                log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                    << "The row of " << rowId << " in csv file '" << m_csvFilePath
                    << "' is not recorded: " << reason;
        }
        else
            result.error = QStringLiteral("Couldn't open csv file '%1', error 'the network share is not "
                                          "connected'")
                               .arg(m_csvFilePath);
    }
    else
    {
        QString reason;
        // The rows go to the local file, which for a share path is the staging file; its place is
        // looked up from that local path, not from the target.
        const QString local = localPath(m_csvFilePath, &reason);
        if (local.isEmpty())
            result.error =
                QStringLiteral("Couldn't open csv file '%1', error '%2'").arg(m_csvFilePath, reason);
        else
        {
            result = CsvFile::writeWhole(local, header, rows, placeOf(local));
            // Puts the target's path in place of the staging path, so the message names the file
            // that the job was asked to write.
            if (!result.ok && local != m_csvFilePath)
                result.error.replace(local, m_csvFilePath);
        }
    }
    // Logged before the failure check, because failed() builds a new result that holds only the
    // error, and the count of removed bytes would be lost.
    if (result.repairedBytes > 0)
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The last row of csv file '" << m_csvFilePath << "' was incomplete; its "
            << QString::number(result.repairedBytes) << " bytes were removed";
    if (!result.ok)
        return failed(result.error);
    if (result.alreadyWritten)
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Csv file '" << m_csvFilePath << "' holds the row of " << rowId << " already";
    return result;
}

// The CSV format wins over the conversation type, and a missing type counts as a phone call. The
// name "c1" becomes "c1.csv" for CSV, else "c1.sms.xml" for text, "c1.chat.xml" for chat and
// "c1.xml" for the rest.
QString ConversationOutput::metadataFileName(int metadataFormat, const zor__conversation& conversation,
                                             const QString& exportFileName)
{
    if (metadataFormat == ModelMetaFormat::Csv)
        return exportFileName + QStringLiteral(".csv");
    const zor__conversationType type = conversation.conversationType ? *conversation.conversationType
                                                                     : zor__conversationType::CT_USCOREPHONE;
    if (type == zor__conversationType::CT_USCORETEXT)
        return exportFileName + QStringLiteral(".sms.xml");
    if (type == zor__conversationType::CT_USCORECHAT)
        return exportFileName + QStringLiteral(".chat.xml");
    return exportFileName + QStringLiteral(".xml");
}

TranscriptionFormat ConversationOutput::transcriptionFormat() const
{
    TranscriptionFormat format;
    format.structured = m_job.metadataFormat == ModelMetaFormat::Structured;
    format.dateTimeFormat = m_job.dateTimeFormat;
    format.time = timeSettings();
    // The struct's own clock format serves as the fallback, so an absent setting leaves it as it
    // was.
    if (m_services.global)
        format.clockFormat = m_services.global(QStringLiteral("FerrowConfig/TimeFormat"), format.clockFormat);
    return format;
}

MetadataFileResult ConversationOutput::writeMetadataFile(const MetadataInput& input)
{
    MetadataFileResult result;
    const int item = m_job.exportItem;
    // A job without metadata or an input without a record returns Skipped with an empty path. The
    // stored paths and the guard then still belong to the conversation before.
    if ((item != ModelExportItem::WaveAndMetadata && item != ModelExportItem::MetadataOnly) ||
        !input.conversation)
        return result;
    const zor__conversation& conversation = *input.conversation;
    const OutputLog& log = m_services.log;
    // Starts the count of replaced characters at zero for this conversation; without it the
    // warning below would include those of earlier ones.
    m_guard = XmlTextGuard();

    QString name;
    if (m_job.metadataFormat == ModelMetaFormat::CsvSingleFile)
        m_metadataFilePath = m_csvFilePath;
    else
    {
        // The bare name is kept, as the structured document may need it for the media file name.
        name = exportFileName(conversation, input.currentId);
        m_metadataFilePath =
            exportSubDirectory(conversation, metadataFileName(m_job.metadataFormat, conversation, name));
    }
    // writeCsvFile takes its target from m_csvFilePath, so the conversation's own file has to be
    // set there before the call.
    if (m_job.metadataFormat == ModelMetaFormat::Csv)
        m_csvFilePath = m_metadataFilePath;
    result.path = m_metadataFilePath;
    log.line(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "Writing meta data file '" << m_metadataFilePath << "'";
    // Asked where the file is exported to: a share's file is only staged here.
    const bool existed = targetExists(m_metadataFilePath);

    if (m_job.metadataFormat == ModelMetaFormat::Csv ||
        m_job.metadataFormat == ModelMetaFormat::CsvSingleFile)
    {
        // A failure has been signalled by the call where that is due, so here it is only copied
        // into the result.
        const CsvWriteResult csv = writeCsvFile({&conversation}, input.currentId);
        if (!csv.ok)
        {
            result.outcome = MetadataFileResult::Failed;
            result.error = csv.error;
            return result;
        }
        result.outcome = MetadataFileResult::Written;
        // Uses the check made before the write, since the file exists afterwards in any case. When
        // three conversations go into a new shared file, the first sets countMetadataFile and the
        // other two set countedIfNew, so the file counts once.
        result.countMetadataFile = !existed;
        result.countedIfNew = existed;
        return result;
    }

    const TimeSettings time = timeSettings();
    QByteArray document;
    if (m_job.metadataFormat == ModelMetaFormat::Structured)
    {
        MetadataXml::StructuredExtras extras;
        extras.checksumComparisons = input.checksumComparisons;
        // The downloaded file's name is preferred because it has the real suffix: "/data/c1.opus"
        // gives "c1.opus". Without a download, ".wav" is added to the export name.
        extras.conversationFileName = input.downloadedFile.isEmpty()
                                          ? name + QStringLiteral(".wav")
                                          : QFileInfo(input.downloadedFile).fileName();
        extras.hasWaveOutput = item == ModelExportItem::WaveAndMetadata;
        document = MetadataXml::structuredDocument(conversation, time, extras, m_guard);
    }
    else
    {
        const FieldValues values(conversation, time, m_job.dateTimeFormat, m_services.labelText);
        document =
            MetadataXml::flatDocument(values, m_job.metadataFields, m_services.labelText, m_guard, log);
    }
    // This text stays the reason when the document is empty, because localPath is then not called
    // and nothing is written.
    QString reason = QStringLiteral("the XML writer failed");
    const QString local = document.isEmpty() ? QString() : localPath(m_metadataFilePath, &reason);
    // Unlike a CSV failure, this one is logged and returned but not sent through errorOccured.
    if (local.isEmpty() || !writeWholeFile(local, document, &reason, WholeFileSync::ByCaller, placeOf(local)))
    {
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Couldn't write meta-data to output file " << m_metadataFilePath << ": " << reason;
        result.outcome = MetadataFileResult::Failed;
        result.error =
            QStringLiteral("Couldn't write meta-data to output file %1: %2").arg(m_metadataFilePath, reason);
        return result;
    }
    // Settled before the transcription runs. The callback returns nothing, so a transcription that
    // fails leaves the metadata file reported as written.
    result.outcome = MetadataFileResult::Written;

    if (m_job.withTranscriptions && input.exportTranscriptions)
        input.exportTranscriptions(m_metadataFilePath);
    // Comes after the transcription because exportTranscriptions uses the same guard, so one
    // warning covers the characters replaced in both steps.
    if (m_guard.replaced() > 0)
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The metadata of conversation '" << input.currentId << "' held "
            << QString::number(m_guard.replaced())
            << " characters that XML cannot carry; they were written as U+FFFD";
    // Without the callback the destination counts as not Azure. For Azure both flags stay false,
    // so the file is not counted at this point.
    const bool azure = m_services.isAzureDestination && m_services.isAzureDestination();
    result.countMetadataFile = !azure && !existed;
    result.countedIfNew = !azure && existed;
    return result;
}

// Has to follow a writeMetadataFile that wrote XML, because it adds to the file at
// m_metadataFilePath. For a share path that is the staging file.
void ConversationOutput::exportTranscriptions(SoapSession& session, const QString& currentId,
                                              const Transcription::Signals& signalsOut)
{
    const QString local = localPath(m_metadataFilePath);
    // Without a local file there is nothing to add to, and the method returns without reporting an
    // error.
    if (local.isEmpty())
        return;
    Transcription::exportTranscriptions(session, currentId, local, transcriptionFormat(), signalsOut,
                                        m_services.log, m_guard, placeOf(local));
}

} // namespace Zor::Vyr
