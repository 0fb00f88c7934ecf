#pragma once

// The model enumerations both programs share. Their key names are what the job configuration,
// the job databases, the metadata files and the replay-server frames carry as text, so every key
// is spelled as those files and peers expect, odd spellings included ("Comparision", "Semikolon",
// "Resetted"); never rename a key. Each holder class exists only for its meta-information: no
// object of it is ever created.

#include <QMetaEnum>
#include <QObject>
#include <QString>

namespace Zor::Vyr
{

// Format of an export (job setting ExportFormat).
class ModelExportFormat : public QObject
{
    Q_OBJECT

public:
    enum ExportFormats
    {
        Wave = 0,
        MP3 = 1,
        MP4 = 2,
    };
    Q_ENUM(ExportFormats)
};

// Audio coding of an export (job setting Compression); 3 is no value.
class ModelWaveCompression : public QObject
{
    Q_OBJECT

public:
    enum WaveCompression
    {
        PCM16 = 0,
        ALAW = 1,
        MLAW = 2,
        H264 = 4,
    };
    Q_ENUM(WaveCompression)
};

// What a job delivers per conversation (job setting ExportItem).
class ModelExportItem : public QObject
{
    Q_OBJECT

public:
    enum ExportItems
    {
        WaveAndMetadata = 0,
        WaveOnly = 1,
        MetadataOnly = 2,
        TTLOnly = 3,
    };
    Q_ENUM(ExportItems)
};

// Older values of ExportItem, read only by the configuration program.
class ModelExportItemOld : public QObject
{
    Q_OBJECT

public:
    enum ExportItems
    {
        WaveAndMetadata = 0,
        WaveOnly = 1,
        MetadataOnly = 2,
        CsvOnly = 3,
    };
    Q_ENUM(ExportItems)
};

// Metadata layout (job setting MetadataFormat).
class ModelMetaFormat : public QObject
{
    Q_OBJECT

public:
    enum MetaFormat
    {
        Flat = 0,
        Structured = 1,
        Csv = 2,
        CsvSingleFile = 3,
    };
    Q_ENUM(MetaFormat)
};

// Job value Status.
class ModelJobStatus : public QObject
{
    Q_OBJECT

public:
    enum JobStatus
    {
        Deactivate = 0,
        Activate = 1,
    };
    Q_ENUM(JobStatus)
};

// Job setting ResetMode: the GUI requests a reset, the service confirms it.
class ModelResetMode : public QObject
{
    Q_OBJECT

public:
    enum ResetModes
    {
        None = 0,
        Requested = 1,
        Resetted = 2,
    };
    Q_ENUM(ResetModes)
};

// Job setting ScheduleOccur.
class ModelOccurMode : public QObject
{
    Q_OBJECT

public:
    enum OccurModes
    {
        Immediately = 0,
        Once = 1,
        Every = 2,
        Daily = 3,
        Weekly = 4,
        Monthly = 5,
        Undefined = 99,
    };
    Q_ENUM(OccurModes)
};

// Job setting ScheduleEver, the repeat interval of Every.
class ModelEverMode : public QObject
{
    Q_OBJECT

public:
    enum EverModes
    {
        Minutes_5 = 0,
        Minutes_10 = 1,
        Minutes_15 = 2,
        Minutes_30 = 3,
        Minutes_60 = 4,
    };
    Q_ENUM(EverModes)
};

// Job value DriveType (export destination).
class ModelDriveType : public QObject
{
    Q_OBJECT

public:
    enum DriveType
    {
        Local = 0,
        Share = 1,
        Azure = 2,
    };
    Q_ENUM(DriveType)
};

// Job setting DeleteRecordings (time to live set after export).
class ModelDeleteRecordings : public QObject
{
    Q_OBJECT

public:
    enum DeleteRecordings
    {
        Never = 0,
        After = 1,
    };
    Q_ENUM(DeleteRecordings)
};

// Job setting CsvDelimiter.
class ModelCsvDelimiter : public QObject
{
    Q_OBJECT

public:
    enum CsvDelimiters
    {
        Semikolon = 0,
        Comma = 1,
        Tabulator = 2,
        LineFeed = 3,
        Other = 4,
    };
    Q_ENUM(CsvDelimiters)
};

// Global setting TimeZone.
class ModelTimeZone : public QObject
{
    Q_OBJECT

public:
    enum TimeZones
    {
        UTC = 0,
        LC = 1,
    };
    Q_ENUM(TimeZones)
};

// Global setting DurationFormat.
class ModelDurationFormat : public QObject
{
    Q_OBJECT

public:
    enum DurationFormats
    {
        Time = 0,
        Iso = 1,
    };
    Q_ENUM(DurationFormats)
};

// Log filter of the configuration program's log view.
class ModelLogFilter : public QObject
{
    Q_OBJECT

public:
    enum LogFilters
    {
        Info = 0,
        Debug = 1,
        Trace = 2,
    };
    Q_ENUM(LogFilters)
};

// Counters of a job database's Statistics row.
class ModelStatusItem : public QObject
{
    Q_OBJECT

public:
    enum StatusItems
    {
        CollectCount = 0,
        CollectCurrent = 1,
        DownloadCount = 2,
        DownloadCurrent = 3,
        DownloadSucceeds = 4,
        DownloadErrors = 5,
        NextExecution = 6,
        MetadataFiles = 7,
        CsvFiles = 8,
        ConnectionStatus = 9,
        TTLChanges = 10,
    };
    Q_ENUM(StatusItems)
};

// Values of the Statistics column ConnectionStatus.
class ConnectionStatusMode : public QObject
{
    Q_OBJECT

public:
    enum ConnectionStatus
    {
        Disconnected = 0,
        Connected = 1,
        Connecting = 2,
    };
    Q_ENUM(ConnectionStatus)
};

// Search fields, metadata fields and file-name parts of a job.
class ModelFieldName : public QObject
{
    Q_OBJECT

public:
    enum FieldNames
    {
        ConversationID = 0,
        ParticipantViewID = 1,
        ConversationDirection = 2,
        ConversationType = 3,
        Participants = 4,
        StartTime = 5,
        EndTime = 6,
        Created = 7,
        LastUpdated = 8,
        DeleteTime = 9,
        Duration = 10,
        DTMFSequence = 11,
        Archived = 12,
        Comment = 13,
        TransactionID = 14,
        CustomerID = 15,
        DataStart = 16,
        Litigation = 17,
        RingingCount = 18,
        RingingDuration = 19,
        HoldCount = 20,
        HoldDuration = 21,
        ConnectedCount = 22,
        ConnectedDuration = 23,
        ConnectedConsultationCount = 24,
        FailedConsultationCount = 25,
        RequestedConsultationCount = 26,
        ConsultationRequestConversationID = 27,
        SilenceCount = 28,
        SilenceDuration = 29,
        PacketLossCount = 30,
        PacketLossDuration = 31,
        DecryptionErrorCount = 32,
        DecryptionErrorDuration = 33,
        StreamMissingCount = 34,
        StreamMissingDuration = 35,
        ViewerPBXAgentID = 36,
        ViewerPhone = 37,
        ViewerFirstName = 38,
        ViewerLastName = 39,
        ViewerPNumber = 40,
        ViewerPBXID = 41,
        ViewerPBXName = 42,
        CallerPBXAgentID = 43,
        CallerPhone = 44,
        CallerFirstName = 45,
        CallerLastName = 46,
        CallerPNumber = 47,
        CallerPBXID = 48,
        CallerPBXName = 49,
        CalledPBXAgentID = 50,
        CalledPhone = 51,
        CalledFirstName = 52,
        CalledLastName = 53,
        CalledPNumber = 54,
        CalledPBXID = 55,
        CalledPBXName = 56,
        FirstPBXAgentID = 57,
        FirstPhone = 58,
        FirstFirstName = 59,
        FirstLastName = 60,
        FirstPNumber = 61,
        FirstPBXID = 62,
        FirstPBXName = 63,
        CustomCP01 = 64,
        CustomCP02 = 65,
        CustomCP03 = 66,
        CustomCP04 = 67,
        CustomCP05 = 68,
        CustomCP06 = 69,
        CustomCP07 = 70,
        CustomCP08 = 71,
        CustomCP09 = 72,
        CustomCP10 = 73,
        CustomCP11 = 74,
        CustomCP12 = 75,
        CustomCP13 = 76,
        CustomCP14 = 77,
        CustomCP15 = 78,
        CustomCP16 = 79,
        CustomCP17 = 80,
        CustomCP18 = 81,
        CustomCP19 = 82,
        CustomCP20 = 83,
        CustomCP21 = 84,
        CustomCP22 = 85,
        CustomCP23 = 86,
        CustomCP24 = 87,
        CustomCP25 = 88,
        CustomCP26 = 89,
        CustomCP27 = 90,
        CustomCP28 = 91,
        CustomCP29 = 92,
        CustomCP30 = 93,
    };
    Q_ENUM(FieldNames)
};

// Operator of a search criterion (OperatorName).
class ModelComparisionMode : public QObject
{
    Q_OBJECT

public:
    enum ComparisionModes
    {
        None = 0,
        IsEqual = 1,
        IsNotEqual = 2,
        IsGreaterOrEqual = 3,
        IsGreaterThan = 4,
        IsLesserOrEqual = 5,
        IsLesserThan = 6,
        IsInList = 7,
        IsNotInList = 8,
        LiesBetweenMinAndMax = 9,
        BeginsWith = 10,
        BeginsNotWith = 11,
        EndsWith = 12,
        EndsNotWith = 13,
        Contains = 14,
        ContainsNot = 15,
        DayRanges = 16,
    };
    Q_ENUM(ComparisionModes)
};

// Day ranges of a criterion with the operator DayRanges.
class ModelDayRange : public QObject
{
    Q_OBJECT

public:
    enum DayRanges
    {
        LastHalfHour = 0,
        LastHour = 1,
        HOURS_12 = 2,
        Today = 3,
        HOURS_24 = 4,
        Yesterday = 5,
        LastWeek = 6,
        LastMonth = 7,
        HOURS_2 = 8,
        HOURS_6 = 9,
        WEEKS_2 = 10,
        DAYS_180 = 11,
    };
    Q_ENUM(DayRanges)
};

// Values of the archived search criterion.
class ModelArchiveMode : public QObject
{
    Q_OBJECT

public:
    enum ArchiveModes
    {
        NotArchived = 0,
        Archived = 1,
    };
    Q_ENUM(ArchiveModes)
};

// Conversation types.
class ModelConversationType : public QObject
{
    Q_OBJECT

public:
    enum ConversationTypes
    {
        Phone = 0,
        WorkItem = 1,
        Text = 2,
        Mail = 3,
        Chat = 4,
    };
    Q_ENUM(ConversationTypes)
};

// Conversation direction in metadata.
class ModelConversationDirection : public QObject
{
    Q_OBJECT

public:
    enum ConversationDirections
    {
        Inbound = 0,
        Outbound = 1,
        Internal = 2,
        Unknown = 3,
    };
    Q_ENUM(ConversationDirections)
};

// Participant type in metadata.
class ModelParticipantType : public QObject
{
    Q_OBJECT

public:
    enum ParticipantTypes
    {
        Internal = 0,
        External = 1,
        Unknown = 2,
    };
    Q_ENUM(ParticipantTypes)
};

// Recording type of a search result.
class ModelRecordingType : public QObject
{
    Q_OBJECT

public:
    enum RecordingType
    {
        Voice = 0,
        Screen = 1,
        Text = 2,
        Mail = 3,
        Chat = 4,
        Video = 5,
        ConversationData = 6,
    };
    Q_ENUM(RecordingType)
};

// Result of comparing an exported file's checksum.
class ModelCheckSumResult : public QObject
{
    Q_OBJECT

public:
    enum CheckSumResult
    {
        Unknown = 0,
        NotSupportedAlgorithm = 1,
        Mismatch = 2,
        NoCheckSum = 3,
        Match = 4,
    };
    Q_ENUM(CheckSumResult)
};

// Result codes of the web service's operations, spelled as its binding spells them.
class ModelWebServiceErrors : public QObject
{
    Q_OBJECT

public:
    enum WebServiceErrors
    {
        OPERATION_USCORESUCCESSFUL = 0,
        OPERATION_USCOREUNSUCCESSFUL = 1,
        BAD_USCOREINPUT_USCOREDATA = 2,
        LOGIN_USCOREOK = 3,
        LOGIN_USCOREINVALID_USCORECREDENTIALS = 4,
        LOGIN_USCORELICENSE_USCOREINVALID = 5,
        LOGIN_USCOREFAILED = 6,
        LOGIN_USCOREACCOUNT_USCORELOCKED = 7,
        PERMISSION_USCORENO_USCORESUPERUSER = 8,
        PERMISSION_USCOREFUNCTION_USCORENOT_USCOREALLOWED = 9,
        PERMISSION_USCOREOK = 10,
        MARSHALL_USCOREERROR = 11,
        MARSHALL_USCOREOK = 12,
        UNMARSHALL_USCOREERROR = 13,
        NO_USCOREEXPORTER_USCOREOUTPUT = 14,
    };
    Q_ENUM(WebServiceErrors)
};

// Replay-server message kinds (a frame header carries the key).
class ModelRSMessageType : public QObject
{
    Q_OBJECT

public:
    enum MessageType
    {
        LoginCommand = 0,
        LoginCommandResultEvent = 1,
        LogoutCommand = 2,
        LogoutCommandResultEvent = 3,
        LoadConversationCommand = 4,
        LoadConversationCommandResultEvent = 5,
        VersionControlCommand = 6,
        DigitalSignatureChecksumUpdateEvent = 7,
        ExportProgressEvent = 8,
    };
    Q_ENUM(MessageType)
};

// Replay-server result codes (a frame header carries the key).
class ModelRSResultCode : public QObject
{
    Q_OBJECT

public:
    enum ResultCode
    {
        RC_OK = 0,
        RC_OK_DATA_CHANGED = 1,
        RC_FAILED = 2,
    };
    Q_ENUM(ResultCode)
};

// Replay-server frame kinds.
class ModelRSBinaryMessageType : public QObject
{
    Q_OBJECT

public:
    enum BinaryMessageType
    {
        Invalid = -1,
        Error = 0,
        Text = 1,
        Binary = 2,
        Json = 3,
    };
    Q_ENUM(BinaryMessageType)
};

// Load type of the replay-server load request, sent as the number.
class ModelRSLoadType : public QObject
{
    Q_OBJECT

public:
    enum LoadType
    {
        Replay = 1,
        Save = 2,
    };
    Q_ENUM(LoadType)
};

// Conversation type of the replay-server load request, sent as the number.
class ModelRSConversationType : public QObject
{
    Q_OBJECT

public:
    enum ConversationType
    {
        Unknown = 0,
        Conversation = 1,
        Participant = 2,
        AgentSession = 3,
        ConversationSection = 5,
    };
    Q_ENUM(ConversationType)
};

// Recording replay type of the replay-server load request, sent as the number.
class ModelRSRecordingReplayType : public QObject
{
    Q_OBJECT

public:
    enum RecordingReplayType
    {
        All = 0,
        Audio = 1,
        Screen = 2,
        Text = 3,
        Chat = 4,
        Video = 5,
    };
    Q_ENUM(RecordingReplayType)
};

// The value of a key text of enumeration E (the text taken as 8-bit local text, exact case);
// -1 for a text that is no key.
template <typename E>
int enumFromKey(const QString& key)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<E>().keyToValue(key.toLocal8Bit().constData(), &ok);
    return ok ? value : -1;
}

// The key text of a value of enumeration E; empty for a number that is no value.
template <typename E>
QString enumKey(int value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

// Key text to ModelExportFormat::ExportFormats; -1 for a text that is no key.
int exportFormatFromKey(const QString& key);
// Key text to ModelWaveCompression::WaveCompression; -1 for a text that is no key.
int waveCompressionFromKey(const QString& key);
// Key text to ModelJobStatus::JobStatus; -1 for a text that is no key.
int jobStatusFromKey(const QString& key);

// The readable text of a web-service result code: its key without the "USCORE" that stands for
// each underscore ("LOGIN_INVALID_CREDENTIALS"); empty for a number that is no code.
QString webServiceErrorText(int code);

// Registers every enumeration with the meta-type system under its full name
// ("Zor::Vyr::ModelResetMode::ResetModes") and the short names that queued signal and slot
// signatures use ("ModelResetMode::ResetModes", "ModelExportFormat::ExportFormats",
// "ModelWaveCompression::WaveCompression", "ModelStatusItem::StatusItems"). Safe to call often.
void registerModelEnumTypes();

} // namespace Zor::Vyr
