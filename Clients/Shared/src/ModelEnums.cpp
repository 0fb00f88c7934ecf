/*
 * Translates between enumeration keys and numbers, and registers the model's enumerations with
 * Qt's meta-type system. The translations forward to the templates enumFromKey and enumKey.
 * registerModelEnumTypes has to run before anything that finds these types by name at run time,
 * such as a queued connection.
 */
#include <Zor/Vyr/ModelEnums.h>

#include <QMetaType>

namespace Zor::Vyr
{
namespace
{
// The fold expression makes one qRegisterMetaType call for each type in the list, so a further
// enumeration only has to be added to the template arguments.
template <typename... E>
void registerFullNames()
{
    (qRegisterMetaType<E>(), ...);
}
} // namespace

int exportFormatFromKey(const QString& key)
{
    return enumFromKey<ModelExportFormat::ExportFormats>(key);
}

int waveCompressionFromKey(const QString& key)
{
    return enumFromKey<ModelWaveCompression::WaveCompression>(key);
}

int jobStatusFromKey(const QString& key)
{
    return enumFromKey<ModelJobStatus::JobStatus>(key);
}

QString webServiceErrorText(int code)
{
    QString text = enumKey<ModelWebServiceErrors::WebServiceErrors>(code);
    // Every occurrence goes, in any letter case: a key "jobUSCOREnotUSCOREfound" would read
    // "jobnotfound".
    text.remove(QStringLiteral("USCORE"), Qt::CaseInsensitive);
    return text;
}

void registerModelEnumTypes()
{
    registerFullNames<
        ModelExportFormat::ExportFormats, ModelWaveCompression::WaveCompression, ModelExportItem::ExportItems,
        ModelExportItemOld::ExportItems, ModelMetaFormat::MetaFormat, ModelJobStatus::JobStatus,
        ModelResetMode::ResetModes, ModelOccurMode::OccurModes, ModelEverMode::EverModes,
        ModelDriveType::DriveType, ModelDeleteRecordings::DeleteRecordings, ModelCsvDelimiter::CsvDelimiters,
        ModelTimeZone::TimeZones, ModelDurationFormat::DurationFormats, ModelLogFilter::LogFilters,
        ModelStatusItem::StatusItems, ConnectionStatusMode::ConnectionStatus, ModelFieldName::FieldNames,
        ModelComparisionMode::ComparisionModes, ModelDayRange::DayRanges, ModelArchiveMode::ArchiveModes,
        ModelConversationType::ConversationTypes, ModelConversationDirection::ConversationDirections,
        ModelParticipantType::ParticipantTypes, ModelRecordingType::RecordingType,
        ModelCheckSumResult::CheckSumResult, ModelWebServiceErrors::WebServiceErrors,
        ModelRSMessageType::MessageType, ModelRSResultCode::ResultCode,
        ModelRSBinaryMessageType::BinaryMessageType, ModelRSLoadType::LoadType,
        ModelRSConversationType::ConversationType, ModelRSRecordingReplayType::RecordingReplayType>();
    // The short names that method signatures spell (SIGNAL/SLOT and invokeMethod by name).
    qRegisterMetaType<ModelResetMode::ResetModes>("ModelResetMode::ResetModes");
    // Qt compares type names in signatures as text, so a spelling without the outer namespace
    // needs its own registration as an alias. An enumeration newly used that way in a signature
    // needs a line here besides its place in the list above. Repeated registration is harmless, as
    // Qt returns the id it already has.
    qRegisterMetaType<ModelExportFormat::ExportFormats>("ModelExportFormat::ExportFormats");
    qRegisterMetaType<ModelWaveCompression::WaveCompression>("ModelWaveCompression::WaveCompression");
    qRegisterMetaType<ModelStatusItem::StatusItems>("ModelStatusItem::StatusItems");
}

} // namespace Zor::Vyr
