#pragma once

#include "output/CsvOutput.h"
#include "output/ExportFileNames.h"
#include "output/FieldValues.h"
#include "output/OutputEnvironment.h"
#include "output/Transcription.h"
#include "output/XmlText.h"

#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace Zor::Vyr
{

class SoapSession;

// The job settings that the output of a conversation follows: the export worker's copies,
// read once when it is made.
struct OutputJob
{
    ExportLocation location;
    // ExportOptions/Metadata: the metadata fields, FieldNames keys joined by ",".
    QString metadataFields;
    // ExportOptions/DateTimeFormat (global).
    QString dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    // ModelExportItem value of ExportOptions/ExportItem (-1: no key).
    int exportItem = 0;
    // ModelMetaFormat value of ExportOptions/MetadataFormat (-1: no key).
    int metadataFormat = 0;
    // ModelCsvDelimiter value of ExportOptions/CsvDelimiter (-1: no key).
    int csvDelimiter = 0;
    // ExportOptions/ExportTranscriptions.
    bool withTranscriptions = false;
    // ExportOptions/CsvFileName: the job's shared CSV file (dated per run).
    QString csvFileName;
    // ExportOptions/CsvActive and CsvFileActive: the run's shared CSV file, kept by the search
    // monitor.
    bool csvActive = false;
    QString csvFileActive;

    // The settings as the worker reads them: `job` the job's values, `global` the global ones.
    static OutputJob read(const OutputSettingLookup& job, const OutputSettingLookup& global);
};

// What the output needs of the worker's surroundings.
struct OutputServices
{
    // Global settings of the job configuration (time settings, CSV name replacement).
    OutputSettingLookup global;
    // The service INI file (file-name replacements and limit).
    OutputSettingLookup ini;
    // The translation table.
    LabelTextLookup labelText;
    // The worker's logger and log header.
    OutputLog log;
    // The worker's signal errorOccured.
    std::function<void(const QString& error)> errorOccured;
    // The destination is Azure (metadata files are then counted when uploaded).
    std::function<bool()> isAzureDestination;
    // Connects the job's network share; asked before a CSV file on a share is written.
    std::function<bool()> connectNetworkShare;
    // Creates folders (default: local folders, 2770).
    FolderMaker makeFolder;
    // Where the file of a share path ("\\server\share\...") is written before it is published:
    // its staging file, whose folder exists. Empty, with the reason in error, when it has none.
    // Not set: share paths cannot be written.
    std::function<QString(const QString& target, QString* error)> stagingPath;
    // Whether a share path exists on the share.
    std::function<bool(const QString& target)> shareFileExists;
    // Appends rows (after the header when the file is new or empty) to the run's single CSV file
    // on a share.
    std::function<CsvWriteResult(const QString& target, const QByteArray& header, const QByteArray& rows)>
        appendShareCsv;
    // The ledger of the rows in the run's single CSV file (CsvRowLedger); none when empty.
    QString csvRowLedger;
    // The service's data folder (its working directory), below which a share's files are staged.
    QString dataFolder;
};

// The current conversation's part of a metadata write.
struct MetadataInput
{
    // The conversation record received from the web service; null when none was received.
    const zor__conversation* conversation = nullptr;
    // The checksum comparisons of its export.
    const std::vector<zor__checksumComparison*>* checksumComparisons = nullptr;
    // The conversation id as UUID text (the name when no file-name field gives one).
    QString currentId;
    // The package file downloaded for it, with its real suffix; empty when none was.
    QString downloadedFile;
    // Runs after an XML metadata file was written, when the job asks for transcriptions.
    std::function<void(const QString& metadataPath)> exportTranscriptions;
};

// The outcome of writeMetadataFile.
struct MetadataFileResult
{
    enum Outcome
    {
        // Nothing to write (the job delivers no metadata, or no record was received).
        Skipped,
        Written,
        // The file could not be written whole: the conversation is to be tried again.
        Failed,
    };
    Outcome outcome = Skipped;
    QString path;
    // The worker emits increaseStatistics (1, MetadataFiles).
    bool countMetadataFile = false;
    // Not counted only because the file was there already.
    bool countedIfNew = false;
    QString error;
};

// The files an export worker writes about its conversations besides the media: the names and
// folders, the XML metadata file (flat or structured) with its transcription, and the CSV rows.
// One per worker; it keeps the worker's metadata-file and CSV-file paths.
class ConversationOutput
{
public:
    ConversationOutput(OutputJob job, OutputServices services);

    // The time settings as they are now.
    TimeSettings timeSettings() const;
    // The field texts of a conversation under the current time settings.
    FieldValues fieldValues(const zor__conversation& conversation) const;

    // The export file name of the conversation (no folder, no extension).
    QString exportFileName(const zor__conversation& conversation, const QString& currentId) const;
    // The full path of the name in the export folder and the conversation's date folders.
    QString exportSubDirectory(const zor__conversation& conversation, const QString& name) const;
    // The job writes to a network path: the shared CSV file (CsvSingleFile) or the export folder
    // begins with a backslash.
    bool isNetworkPath() const;

    // The path of a new dated single CSV file of a run, begun now, for a job with these settings.
    static QString newRunCsvFilePath(const OutputSettingLookup& job, const OutputSettingLookup& global,
                                     const OutputLog& log,
                                     const QDateTime& now = QDateTime::currentDateTime());
    // For CsvSingleFile: keeps the run's file, or begins a new dated one and returns its path
    // (the worker emits csvFileChanged with it).
    std::optional<QString> switchCsvFile(const QDateTime& now = QDateTime::currentDateTime());
    // Writes one row per conversation into the CSV-file path. A failure is signalled through
    // errorOccured as well. With a row ledger, the run's single file gets the row of conversation
    // `rowId` (one conversation) only when it does not hold it yet.
    CsvWriteResult writeCsvFile(const std::vector<const zor__conversation*>& conversations,
                                const QString& rowId = QString());
    // Writes the conversation's metadata as the job's MetadataFormat says.
    MetadataFileResult writeMetadataFile(const MetadataInput& input);
    // Asks the web service for the transcription and adds it to the metadata file just written.
    void exportTranscriptions(SoapSession& session, const QString& currentId,
                              const Transcription::Signals& signalsOut);

    // The metadata file of the last writeMetadataFile.
    const QString& metadataFilePath() const { return m_metadataFilePath; }
    // The file the next CSV rows go to.
    const QString& csvFilePath() const { return m_csvFilePath; }
    const OutputJob& job() const { return m_job; }
    // The ledger of the run's single CSV file; empty when there is none.
    QString csvRowLedgerPath() const { return m_csvRows ? m_csvRows->path() : QString(); }

    // The local file that holds a target's content: the target itself, or for a share path its
    // staging file. Empty, with the reason in error, when there is none.
    QString localPath(const QString& target, QString* error = nullptr) const;
    // Whether the target exists where it is exported to (the share for a share path).
    bool targetExists(const QString& target) const;
    // How a local file of the export is reached: below the export folder (as configured) or,
    // for a share's staging file, below the data folder, never through a link; any other file
    // from its own folder.
    SharedPlace placeOf(const QString& local) const;

    // The metadata file's name (no folder) by format and conversation type.
    static QString metadataFileName(int metadataFormat, const zor__conversation& conversation,
                                    const QString& exportFileName);

private:
    TranscriptionFormat transcriptionFormat() const;

    OutputJob m_job;
    OutputServices m_services;
    ExportFileNames m_names;
    CsvLayout m_csvLayout;
    QString m_metadataFilePath;
    QString m_csvFilePath;
    std::optional<CsvRowLedger> m_csvRows;
    // Characters replaced in the current conversation's XML (one warning per conversation).
    XmlTextGuard m_guard;
};

} // namespace Zor::Vyr
