// A job's section of the job configuration: the defaults of a new job, loading a section into the
// job widget, and building it back for saving.

#include "jobs/JobWidget.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "config/FolderAccess.h"
#include "jobs/JobSection.h"
#include "widgets/ComboBox.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/GroupAccess.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUuid>

namespace Zor::Vyr
{

using ConfigurationFile::setValueText;
using ConfigurationFile::valueText;

namespace
{

// These names serve both as the keys of the Connection section and as keys of jobSettings.
// loadJobSection and unsavedJobSection both walk this table, so a key added here is read and
// written at once; clearDestinationKeys names its keys itself and has to be extended along with
// it.
const char* const s_destinationKeys[] = {"ShareServer",    "ShareName",        "ShareUsername",
                                         "SharePassword",  "AzureAccountName", "AzureContainer",
                                         "AzureAccountKey"};

// The list's item data (its enum value); -1 when nothing is selected.
int itemValue(const QComboBox* box)
{
    // The stored enum value is asked for rather than the row, since the two may differ; the
    // compression box, for one, is searched by its data in selectCompression.
    const QVariant data = box->currentData(Qt::UserRole);
    return data.isValid() ? data.toInt() : -1;
}

// The log object is looked up on the first call and kept in a static for the later ones.
Zor::LogObject* jobLogger()
{
    static Zor::LogObject* logger = Zor::LogObject::getLogObject(Zor::String("JobWidget"));
    return logger;
}

} // namespace

// Turns an enum value back into the text of the section. A value without a name falls back on the
// text loadEnum kept under the same key, so a word this program does not know survives loading and
// saving unchanged. Once the user picks a known value, its own name wins over the kept text.
template <typename E>
QString JobWidget::enumText(const char* key, int value) const
{
    const QString text = enumKey<E>(value);
    if (!text.isEmpty())
        return text;
    return m_unknownEnumTexts.value(QLatin1String(key));
}

// Reads an enum's text and gives its value, or a negative number for an unknown word, which is
// remembered under the key for enumText. Both calls have to use the same key, or the word is lost
// on saving.
template <typename E>
int JobWidget::loadEnum(const char* key, const QString& text)
{
    const int value = enumFromKey<E>(text);
    if (value < 0)
        m_unknownEnumTexts.insert(QLatin1String(key), text);
    return value;
}

// Sets the defaults in the controls and in jobSettings alike. loadJobSection leaves alone whatever
// its section does not hold, so these values remain in force for the keys missing there.
void JobWidget::setStartValues()
{
    jobSettings.insert(QStringLiteral("JobColor"), QColor(Qt::black).name());
    jobSettings.insert(QStringLiteral("ScheduleOccur"), 0);

    QString exportFolder = JobSection::defaultExportFolder();
    // Remembered because the shared folder is made by its own call below, while the plain mkpath
    // at the end serves a folder that is not shared.
    bool shared = exportFolder == FolderAccess::sharedExportFolder();
    // The data folder's export folder is the service's to write, whatever this user's umask; it is
    // made and entered never through a link.
    if (const int error = shared ? FolderAccess::makeSharedExportFolder() : 0)
    {
        writeLogLine(dataFolderRefusal(QFileInfo(exportFolder).fileName(), error, true));
        // A link or a file a member put at its name: the service would write wherever it points.
        if (SharedFolder::isRefusal(error))
        {
            // Clearing shared along with the path lets the end of the method create the personal
            // folder. After another kind of error the shared path stays as the default, and the
            // log line is the one trace of it.
            exportFolder = JobSection::personalExportFolder();
            shared = false;
        }
    }
    // Both paths are set after the fallback has been decided, so that they name the same folder.
    m_exportPath->setText(exportFolder);
    m_csvFileName->setText(QDir(exportFolder).filePath(QStringLiteral("default.csv")));

    for (ComboBox* box :
         {m_status, m_compression, m_exportItem, m_metadataFormat, m_exportFormat, m_deleteRecordings})
        box->setCurrentIndex(0);
    for (QCheckBox* box : {m_withAudio, m_exportSms, m_exportChat, m_exportTranscriptions})
        box->setChecked(false);
    m_resetLastExport->setChecked(true);
    // The retention period belongs to the choice After. These are the ten widgets
    // onDeleteRecordingsChanged shows and hides; they are hidden here directly, because a box
    // already at row 0 sends no change signal.
    QWidget* const period[] = {m_years,      m_months,      m_days,      m_hours,      m_minutes,
                               m_yearsLabel, m_monthsLabel, m_daysLabel, m_hoursLabel, m_minutesLabel};
    for (QWidget* widget : period)
        widget->hide();

    jobSettings.insert(QStringLiteral("CsvDelimiter"), 0);
    jobSettings.insert(QStringLiteral("DriveType"), QStringLiteral("Local"));
    m_fileNameOrderButton->setEnabled(false);

    // Every control's key, so that editing a job counts as a change also before it was saved
    // with its export options.
    const auto seedText = [this](QLineEdit* edit) { jobSettings.insert(edit->objectName(), edit->text()); };
    // A control's object name is its key in jobSettings and, for the fields loadJobSection looks
    // up that way, in the section too. onJobSettingsChanged records a control whose name is
    // already a key and passes over the others, so a control left out here would have its edits
    // missing from jobSettings.
    seedText(m_exportPath);
    seedText(m_csvFileName);
    // These boxes are kept by row, the compression just below by its enum value;
    // onJobSettingsChanged makes the same distinction.
    for (ComboBox* box : {m_status, m_exportItem, m_metadataFormat, m_exportFormat, m_deleteRecordings})
        jobSettings.insert(box->objectName(), box->currentIndex());
    jobSettings.insert(QStringLiteral("Compression"), itemValue(m_compression));
    for (QCheckBox* box :
         {m_withAudio, m_exportSms, m_exportChat, m_exportTranscriptions, m_forceMono, m_resetLastExport})
        jobSettings.insert(box->objectName(), box->isChecked());
    for (QSpinBox* spin : {m_years, m_months, m_days, m_hours, m_minutes})
        jobSettings.insert(spin->objectName(), spin->value());
    jobSettings.insert(QStringLiteral("SubDirectory"), QString());
    jobSettings.insert(QStringLiteral("Metadata"), selectedMetadata);
    jobSettings.insert(QStringLiteral("Filename"), filenameParts);

    // mkpath also succeeds when the folder exists already. A failure is logged and nothing more:
    // the job keeps the path, and the user can choose another one.
    if (!shared && !QDir().mkpath(exportFolder))
        LogMessage(jobLogger(), Zor::String(), Zor::LOG_DEBUG, Zor::LOG_TYPE_WARNING)
            << "Cannot create the export folder " << exportFolder;
}

// Lays a stored section over the present values. A missing key leaves its control as it is, so the
// defaults have to be set beforehand; an invalid section changes nothing. Most settings are copied
// from the control after it was set, so that jobSettings holds what the control really shows.
void JobWidget::loadJobSection(const Zor::Section& job)
{
    if (!job.isValid())
        return;
    const auto has = [](const Zor::Section& section, const char* key) { return section.hasValue(key); };

    for (const char* key : {"JobColor", "DriveType"})
        if (has(job, key))
            jobSettings.insert(QLatin1String(key), valueText(job, key));
    // A job stored without an id gets a random one here. It becomes lasting when the job is saved,
    // as unsavedJobSection writes the id from jobSettings.
    jobSettings.insert(QStringLiteral("JobID"), has(job, "JobID")
                                                    ? valueText(job, "JobID")
                                                    : QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString name = valueText(job, "JobName");
    // A job without a name shows its id instead, which is why the id is settled first.
    m_jobName->setText(name.isEmpty() ? jobSettings.value(QStringLiteral("JobID")).toString() : name);
    jobSettings.insert(QStringLiteral("JobName"), m_jobName->text());
    if (has(job, "Status"))
    {
        // The enum value is used as the row, so row n of this box must carry the value n; the same
        // goes for the other boxes filled from loadEnum. An unknown word gives a negative value
        // and leaves the box without a selection, and itemValue then returns -1 on saving.
        m_status->setCurrentIndex(loadEnum<ModelJobStatus::JobStatus>("Status", valueText(job, "Status")));
        jobSettings.insert(QStringLiteral("Status"), m_status->currentIndex());
    }

    const Zor::Section& options = job.getSection("ExportOptions");
    if (options.isValid())
    {
        // The setting is written even when the key is missing, and then takes the default the
        // field already shows.
        for (QLineEdit* edit : {m_exportPath, m_csvFileName})
        {
            const QByteArray key = edit->objectName().toLatin1();
            if (has(options, key.constData()))
                edit->setText(valueText(options, key.constData()));
            jobSettings.insert(edit->objectName(), edit->text());
        }
        if (has(options, "SubDirectory"))
            jobSettings.insert(QStringLiteral("SubDirectory"), valueText(options, "SubDirectory"));
        // The box for WithAudio is missing from this list because it is read further down, next to
        // the export item.
        for (QCheckBox* box :
             {m_exportSms, m_exportChat, m_exportTranscriptions, m_forceMono, m_resetLastExport})
        {
            const QByteArray key = box->objectName().toLatin1();
            if (has(options, key.constData()))
                box->setChecked(JobSection::isTrue(valueText(options, key.constData())));
            jobSettings.insert(box->objectName(), box->isChecked());
        }
        // An unknown mode is stored as a negative number and not left out. The setting therefore
        // counts as known in unsavedJobSection, where enumText puts the original word back.
        if (has(options, "ScheduleOccur"))
            jobSettings.insert(
                QStringLiteral("ScheduleOccur"),
                loadEnum<ModelOccurMode::OccurModes>("ScheduleOccur", valueText(options, "ScheduleOccur")));
        if (has(options, "ScheduleEver"))
            jobSettings.insert(
                QStringLiteral("ScheduleEver"),
                loadEnum<ModelEverMode::EverModes>("ScheduleEver", valueText(options, "ScheduleEver")));
        if (has(options, "CsvDelimiter"))
            jobSettings.insert(QStringLiteral("CsvDelimiter"),
                               loadEnum<ModelCsvDelimiter::CsvDelimiters>(
                                   "CsvDelimiter", valueText(options, "CsvDelimiter")));
        // The start is kept as milliseconds since 1970 in UTC, and fromMSecsSinceEpoch gives it in
        // local time. unsavedJobSection writes it with the inverse call, so the moment survives a
        // change of time zone.
        if (has(options, "ScheduleStart"))
            jobSettings.insert(
                QStringLiteral("ScheduleStart"),
                QDateTime::fromMSecsSinceEpoch(valueText(options, "ScheduleStart").trimmed().toLongLong()));
        if (has(options, "DeleteRecordings"))
        {
            m_deleteRecordings->setCurrentIndex(loadEnum<ModelDeleteRecordings::DeleteRecordings>(
                "DeleteRecordings", valueText(options, "DeleteRecordings")));
            const QString stored = valueText(options, "DeleteRecordingsItem");
            // The five numbers stand in the order years, months, days, hours, minutes.
            // QList::value gives 0 beyond the end, so a list of two numbers sets years and months
            // and leaves the other three at 0.
            const QList<int> period = JobSection::retentionPeriod(stored);
            QSpinBox* const spins[] = {m_years, m_months, m_days, m_hours, m_minutes};
            for (int i = 0; i < 5; ++i)
                spins[i]->setValue(period.value(i));
            // The spin boxes cannot express this text. It is kept together with the numbers they
            // show after setValue has fitted them to their ranges; unsavedJobSection compares
            // against those numbers to tell whether the user has changed the period.
            if (!JobSection::fitsRetentionPeriod(stored))
            {
                m_storedRetention = stored;
                for (QSpinBox* spin : spins)
                    m_storedRetentionShown.append(spin->value());
            }
            jobSettings.insert(QStringLiteral("DeleteRecordings"), m_deleteRecordings->currentIndex());
            for (QSpinBox* spin : spins)
                jobSettings.insert(spin->objectName(), spin->value());
        }
        if (has(options, "Compression"))
        {
            // Unlike the other choices this one does not go through loadEnum: an unknown
            // compression becomes row 0, and its text is not kept.
            selectCompression(valueText(options, "Compression"));
            jobSettings.insert(QStringLiteral("Compression"), itemValue(m_compression));
        }
        if (has(options, "ExportItem"))
            m_exportItem->setCurrentIndex(
                loadEnum<ModelExportItem::ExportItems>("ExportItem", valueText(options, "ExportItem")));
        if (has(options, "WithAudio"))
            m_withAudio->setChecked(JobSection::isTrue(valueText(options, "WithAudio")));
        jobSettings.insert(QStringLiteral("WithAudio"), m_withAudio->isChecked());
        jobSettings.insert(QStringLiteral("ExportItem"), m_exportItem->currentIndex());
        if (has(options, "MetadataFormat"))
            m_metadataFormat->setCurrentIndex(loadEnum<ModelMetaFormat::MetaFormat>(
                "MetadataFormat", valueText(options, "MetadataFormat")));
        jobSettings.insert(QStringLiteral("MetadataFormat"), m_metadataFormat->currentIndex());
        // onExportFormatChanged takes the compression from jobSettings, where the loaded value has
        // been put by now; keep the format after the compression.
        if (has(options, "ExportFormat"))
            m_exportFormat->setCurrentIndex(loadEnum<ModelExportFormat::ExportFormats>(
                "ExportFormat", valueText(options, "ExportFormat")));
        jobSettings.insert(QStringLiteral("ExportFormat"), m_exportFormat->currentIndex());
    }

    const Zor::Section& connection = job.getSection("Connection");
    if (connection.isValid())
        for (const char* key : s_destinationKeys)
            if (has(connection, key))
                jobSettings.insert(QLatin1String(key), valueText(connection, key));

    // The pointers lead to the members themselves, so the loop fills selectedMetadata and
    // filenameParts directly.
    const std::pair<const char*, QStringList*> lists[] = {{"Metadata", &selectedMetadata},
                                                          {"Filename", &filenameParts}};
    for (const auto& [name, list] : lists)
    {
        const Zor::Section& section = job.getSection(name);
        if (!section.isValid())
            continue;
        // Empty parts are skipped, so an empty text gives an empty list and not a list with one
        // empty name; "a,,b" gives a and b.
        if (has(section, "Values"))
            *list = valueText(section, "Values").split(QLatin1Char(','), Qt::SkipEmptyParts);
        jobSettings.insert(QLatin1String(name), *list);
    }

    loadSearchItems(job.getSection("SearchItems"));
}

// Stores the criteria twice: as searchItems for working with, and as text in jobSettings for
// comparing. The text is made from the criteria just read and not from the section given, in the
// same way as onValueChanged makes it, so equal criteria give equal text however the file was
// written.
void JobWidget::loadSearchItems(const Zor::Section& items)
{
    searchItems = JobSection::readSearchItems(items);
    jobSettings.insert(QStringLiteral("SearchItems"),
                       QString::fromUtf8(ConfigurationFile::treeText(searchItemsSection())));
}

Zor::Section JobWidget::searchItemsSection() const
{
    return JobSection::searchItemsSection(searchItems);
}

// Selects the row whose data is the compression's enum value. An unknown key, or a value the box
// has no row for, selects row 0, so the box is not left empty.
void JobWidget::selectCompression(const QString& key)
{
    const int value = waveCompressionFromKey(key);
    const int index = value < 0 ? -1 : m_compression->findData(value, Qt::UserRole);
    m_compression->setCurrentIndex(index < 0 ? 0 : index);
}

// Empties the values of destinations the job no longer uses, so that old credentials are not saved
// with it. DriveType and the CSV path must be set before the call. A Local job loses all seven
// values, but with a CSV file at \\server\share\a.csv just the three for Azure; a Share job loses
// those three, and an Azure job with a local CSV file the four of the share.
void JobWidget::clearDestinationKeys()
{
    const int drive =
        enumFromKey<ModelDriveType::DriveType>(jobSettings.value(QStringLiteral("DriveType")).toString());
    // The CSV file of a job may lie on the share whatever the destination: its values stay then.
    const bool csvOnShare = m_csvFileName->text().startsWith(QLatin1String("\\\\"));
    QStringList keys;
    if ((drive == ModelDriveType::Local || drive == ModelDriveType::Azure) && !csvOnShare)
        keys = {"ShareServer", "ShareName", "ShareUsername", "SharePassword"};
    if (drive == ModelDriveType::Local || drive == ModelDriveType::Share)
        keys += {"AzureAccountName", "AzureContainer", "AzureAccountKey"};
    for (const QString& key : keys)
        jobSettings.insert(key, QString());
}

// Builds the section and, for a save, also completes it: the single run is rearmed and the
// settings count as saved. A refused save comes back as an empty section without a JobID, and then
// neither step is taken.
Zor::Section JobWidget::jobSection(bool save, bool rearm)
{
    Zor::Section job = unsavedJobSection(save, rearm);
    if (save && job.hasValue("JobID"))
    {
        // The result is not looked at: a job that needs no rearming counts as saved just the same.
        rearmSingleRun(rearm);
        jobSaved();
    }
    return job;
}

// Applies when rearming is asked for, the schedule is Immediately or Once and the status is
// Activate; otherwise the database is left alone and the answer is false. A missing ScheduleOccur
// has to be tested for itself, since toInt turns it into 0, which could pass for a mode.
bool JobWidget::rearmSingleRun(bool rearm)
{
    const int occur = jobSettings.value(QStringLiteral("ScheduleOccur")).toInt();
    if (!rearm || !jobSettings.value(QStringLiteral("ScheduleOccur")).isValid() ||
        (occur != ModelOccurMode::Immediately && occur != ModelOccurMode::Once) ||
        itemValue(m_status) != ModelJobStatus::Activate)
        return false;
    // No poll may have opened the database yet; a job the service never ran has none.
    return jobDatabase.open() && jobDatabase.setSingleFinished();
}

void JobWidget::undoRearmSingleRun()
{
    jobDatabase.restoreSingleFinished();
}

// Takes the present settings whole as the saved state. The section has to be built before, as
// building it may still fill in an empty name.
void JobWidget::jobSaved()
{
    savedJobSettings = jobSettings;
}

// An empty map equals no job that has settings, so the job differs from its saved state until
// jobSaved runs again.
void JobWidget::markUnsaved()
{
    savedJobSettings.clear();
}

// Takes over this one key, so that other edits not yet saved still differ from the saved state.
void JobWidget::statusStored()
{
    savedJobSettings.insert(QStringLiteral("Status"), jobSettings.value(QStringLiteral("Status")));
}

// Collects the folders on this machine the job would write to: none, the export folder, the folder
// of the CSV file, or both. The conditions repeat those in onExportItemChanged and have to change
// together with them.
QStringList JobWidget::localExportFolders() const
{
    // The same rules as the settings page's rows: what the job does not use is not asked about.
    const int m = m_metadataFormat->currentIndex();
    const int e = m_exportItem->currentIndex();
    const bool media = e == ModelExportItem::WaveAndMetadata || e == ModelExportItem::WaveOnly;
    const bool withFiles = e != ModelExportItem::WaveOnly && e != ModelExportItem::TTLOnly;
    // Both spellings are tested, since Qt writes a share with forward slashes and Windows with
    // backslashes.
    const auto onShare = [](const QString& path)
    { return path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")); };
    QStringList folders;
    const QString driveType = jobSettings.value(QStringLiteral("DriveType")).toString();
    // A missing drive type counts as Local. For an Azure job the export path is a fixed text and
    // names no folder, so it must not be listed.
    const bool local = driveType.isEmpty() || driveType == QLatin1String("Local");
    if (local && (media || (e == ModelExportItem::MetadataOnly && m != ModelMetaFormat::CsvSingleFile)) &&
        !m_exportPath->text().isEmpty() && !onShare(m_exportPath->text()))
        folders.append(m_exportPath->text());
    if (m == ModelMetaFormat::CsvSingleFile && withFiles && !m_csvFileName->text().isEmpty() &&
        !onShare(m_csvFileName->text()))
    {
        // The folder is listed once even if both outputs use it, as with the defaults, where
        // default.csv lies in the export folder. The comparison is by text.
        const QString folder = QFileInfo(m_csvFileName->text()).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// Builds the whole section from the controls and settings without marking the job as saved. It is
// no pure read, though: it may fill in the name, show a warning, drop duplicates from the two
// field lists and switch the order button.
Zor::Section JobWidget::unsavedJobSection(bool save, bool rearm)
{
    // Before the job counts as saved: the name's change is part of what is saved.
    if (m_jobName->text().isEmpty())
        m_jobName->setText(jobSettings.value(QStringLiteral("JobID")).toString());
    if (save)
    {
        // Holds the key of the message, and stays empty when nothing stands against saving. The
        // first reason found is the one shown.
        QString refusal;
        if (searchItems.isEmpty())
            refusal = QStringLiteral("messageFRWConfigurationNoJobConfiguration");
        else if (m_exportItem->currentIndex() == ModelExportItem::TTLOnly &&
                 m_deleteRecordings->currentIndex() == ModelDeleteRecordings::Never)
            refusal = QStringLiteral("messageFRWConfigurationNoTtlConfiguration");
        if (!refusal.isEmpty())
        {
            // The name is filled in just where the translated text has a place for it;
            // QString::arg would otherwise log a warning.
            const QString text = labelText(refusal);
            MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                                text.contains(QLatin1String("%1")) ? text.arg(m_jobName->text()) : text);
            return Zor::Section();
        }
    }

    const int occur = jobSettings.value(QStringLiteral("ScheduleOccur")).toInt();
    // Kept apart from the number, because a missing setting reads as 0 and would look like a
    // chosen mode.
    const bool occurKnown = jobSettings.value(QStringLiteral("ScheduleOccur")).isValid();

    const auto setting = [this](const char* key) { return jobSettings.value(QLatin1String(key)).toString(); };
    Zor::Section job("Job");
    setValueText(job, "JobName", m_jobName->text());
    setValueText(job, "JobID", setting("JobID"));
    setValueText(job, "SaveJob", boolText(save));
    setValueText(job, "Status", enumText<ModelJobStatus::JobStatus>("Status", itemValue(m_status)));
    setValueText(job, "JobColor", setting("JobColor"));
    setValueText(job, "DriveType", setting("DriveType"));

    Zor::Section options("ExportOptions");
    // The default of -1 keeps a missing delimiter from being taken for the one with the value 0.
    setValueText(options, "CsvDelimiter",
                 enumText<ModelCsvDelimiter::CsvDelimiters>(
                     "CsvDelimiter", jobSettings.value(QStringLiteral("CsvDelimiter"), -1).toInt()));
    setValueText(options, "ScheduleOccur",
                 enumText<ModelOccurMode::OccurModes>("ScheduleOccur", occurKnown ? occur : -1));
    setValueText(options, "Compression",
                 enumText<ModelWaveCompression::WaveCompression>("Compression", itemValue(m_compression)));
    setValueText(options, "WithAudio", boolText(m_withAudio->isChecked()));
    setValueText(options, "ExportItem",
                 enumText<ModelExportItem::ExportItems>("ExportItem", itemValue(m_exportItem)));
    setValueText(options, "MetadataFormat",
                 enumText<ModelMetaFormat::MetaFormat>("MetadataFormat", itemValue(m_metadataFormat)));
    setValueText(options, "ExportFormat",
                 enumText<ModelExportFormat::ExportFormats>("ExportFormat", itemValue(m_exportFormat)));
    setValueText(options, "CsvFileName", m_csvFileName->text());
    setValueText(options, "ForceMono", boolText(m_forceMono->isChecked()));
    setValueText(options, "ResetLastExport", boolText(m_resetLastExport->isChecked()));
    setValueText(options, "ExportPath", m_exportPath->text());
    setValueText(options, "SubDirectory", setting("SubDirectory"));
    setValueText(options, "ExportSMS", boolText(m_exportSms->isChecked()));
    setValueText(options, "ExportChat", boolText(m_exportChat->isChecked()));
    setValueText(options, "ExportTranscriptions", boolText(m_exportTranscriptions->isChecked()));
    if (occurKnown && occur == ModelOccurMode::Every)
        setValueText(options, "ScheduleEver",
                     enumText<ModelEverMode::EverModes>(
                         "ScheduleEver", jobSettings.value(QStringLiteral("ScheduleEver"), -1).toInt()));
    if (occurKnown && occur > 0)
    {
        QDateTime start = jobSettings.value(QStringLiteral("ScheduleStart")).toDateTime();
        if (!start.isValid())
        {
            // The schedule dialog always sets a start; a hand-written file may lack it.
            start = QDateTime::currentDateTime();
            LogMessage(jobLogger(), Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Job " << setting("JobID") << " has no schedule start: the current time is used";
        }
        setValueText(options, "ScheduleStart", QString::number(start.toMSecsSinceEpoch()));
    }
    // Trace: with rearm and the box ticked the mode is Requested, with rearm and the box clear it
    // is None, and without rearm it is Resetted whatever the box says.
    setValueText(options, "ResetMode",
                 rearm
                     ? (m_resetLastExport->isChecked() ? QStringLiteral("Requested") : QStringLiteral("None"))
                     : QStringLiteral("Resetted"));
    // Both keys are written for After alone. Six months are stored as "0;6;0;0;0".
    if (m_deleteRecordings->currentIndex() == ModelDeleteRecordings::After)
    {
        QStringList period;
        QList<int> shown;
        for (const QSpinBox* spin : {m_years, m_months, m_days, m_hours, m_minutes})
        {
            period.append(QString::number(spin->value()));
            shown.append(spin->value());
        }
        // As long as the spin boxes show the same numbers as after loading, the original text goes
        // back unchanged; one changed number is enough to write the period shown instead.
        setValueText(options, "DeleteRecordingsItem",
                     !m_storedRetention.isEmpty() && shown == m_storedRetentionShown
                         ? m_storedRetention
                         : period.join(QLatin1Char(';')));
        setValueText(options, "DeleteRecordings",
                     enumText<ModelDeleteRecordings::DeleteRecordings>("DeleteRecordings",
                                                                       itemValue(m_deleteRecordings)));
    }
    job.add(options);

    Zor::Section connection("Connection");
    for (const char* key : s_destinationKeys)
        setValueText(connection, key, setting(key));
    job.add(connection);

    job.add(searchItemsSection());

    // removeDuplicates keeps the first of equal names and the order of the rest, which matters for
    // the file name, whose order the user chooses.
    selectedMetadata.removeDuplicates();
    filenameParts.removeDuplicates();
    Zor::Section metadata("Metadata");
    // loadJobSection splits at the commas again, so a field name must not contain one.
    setValueText(metadata, "Values", selectedMetadata.join(QLatin1Char(',')));
    job.add(metadata);
    Zor::Section filename("Filename");
    setValueText(filename, "Values", filenameParts.join(QLatin1Char(',')));
    job.add(filename);

    // Counted after the duplicates are gone: a list holding the same name twice has one part left,
    // and there is nothing to reorder.
    m_fileNameOrderButton->setEnabled(filenameParts.size() >= 2);
    return job;
}

} // namespace Zor::Vyr
