// The job widget's reactions to edits of its settings and field pages: keeping jobSettings in
// step with the controls, showing the controls that apply, and the job dialogs.

#include "jobs/JobWidget.h"

#include "dialogs/AzureStorageDialog.h"
#include "dialogs/ChangeFileNameOrderDialog.h"
#include "dialogs/DestinationTestSettings.h"
#include "dialogs/NetworkShareDialog.h"
#include "dialogs/ScheduleDialog.h"
#include "dialogs/SubDirectoryDialog.h"
#include "jobs/CsvExportDialog.h"
#include "jobs/JobOverviewPage.h"
#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"
#include "widgets/FileDialog.h"

#include "config/ConfigurationFile.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include <memory>

namespace Zor::Vyr
{

namespace
{

// The compression rows of Wave and MP3 come first; those after them belong to MP4.
constexpr int s_nAudioCompressions = 3;

// The export path of an Azure job.
const QString s_azureExportPath = QStringLiteral("Azure Blob storage");

// The service stores an Azure job's files by their names alone, in its container: the example
// shows the container, never a local folder.
QString flatDestination(const QSettingsMap& settings)
{
    // The empty result means that files keep their folders, and callers then build the example
    // from the export path and sub-directory.
    if (enumFromKey<ModelDriveType::DriveType>(settings.value(QStringLiteral("DriveType")).toString()) !=
        ModelDriveType::Azure)
        return QString();
    // A container named calls gives "Azure Blob storage/calls"; before one is chosen, the bare
    // text is shown.
    const QString container = settings.value(QStringLiteral("AzureContainer")).toString();
    return container.isEmpty() ? s_azureExportPath : s_azureExportPath + QLatin1Char('/') + container;
}

// The file name of a path written with either separator.
QString fileNamePart(const QString& path)
{
    // lastIndexOf gives -1 when a separator is missing, so a bare name starts at 0 and is returned
    // whole. In "\\srv\out\a.csv" the last backslash decides and "a.csv" remains.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

} // namespace

// Shared slot of many controls: it finds the control through sender() and stores its value under
// its object name. Called directly, or by a control whose name is no key, it stores nothing and
// just passes the signal on.
void JobWidget::onJobSettingsChanged()
{
    QObject* source = sender();
    if (source && jobSettings.contains(source->objectName()))
    {
        const QString key = source->objectName();
        // The order of the tests matters: m_compression is itself a QComboBox, and the general
        // branch would store its row where the enum value is expected.
        if (auto* edit = qobject_cast<QLineEdit*>(source))
            jobSettings.insert(key, edit->text());
        else if (auto* spin = qobject_cast<QSpinBox*>(source))
            jobSettings.insert(key, spin->value());
        else if (source == m_compression)
            // Kept as the enum value, as loading and a new job keep it.
            jobSettings.insert(key, m_compression->currentData(Qt::UserRole).isValid()
                                        ? m_compression->currentData(Qt::UserRole).toInt()
                                        : -1);
        else if (auto* box = qobject_cast<QComboBox*>(source))
            jobSettings.insert(key, box->currentIndex());
        else if (auto* check = qobject_cast<QCheckBox*>(source))
            jobSettings.insert(key, check->isChecked());
    }
    emit jobSettingsChanged();
}

// Passes the name on for the tab's title; jobSettings is not touched here.
void JobWidget::onJobNameChanged(const QString& jobName)
{
    emit tabNameChanged(jobName);
}

void JobWidget::onJobStatusChanged(int index)
{
    Q_UNUSED(index);
    emit jobStatusChanged();
}

// The value is the row of the box, compared directly with the enum. Hiding the spin boxes leaves
// their numbers alone, so returning to After shows the same period again.
void JobWidget::onDeleteRecordingsChanged(int value)
{
    const bool after = value == ModelDeleteRecordings::After;
    QWidget* const period[] = {m_years,      m_months,      m_days,      m_hours,      m_minutes,
                               m_yearsLabel, m_monthsLabel, m_daysLabel, m_hoursLabel, m_minutesLabel};
    for (QWidget* widget : period)
        widget->setVisible(after);
}

// Pages are found by object name and not by position, so their order may change freely. A name no
// page has changes nothing.
void JobWidget::setTabEnabledByName(const QString& pageName, bool enabled)
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == pageName)
            setTabEnabled(i, enabled);
}

// Works out afresh, from the three boxes, which controls apply. Each condition is complete in
// itself and none builds on what was visible before, so the result is the same in whatever order
// the user made the choices.
void JobWidget::onExportItemChanged()
{
    // Rows are compared with enum values from here on, so the rows of the three boxes have to
    // stand in enum order.
    const int m = m_metadataFormat->currentIndex();
    const int e = m_exportItem->currentIndex();
    const int f = m_exportFormat->currentIndex();
    const auto show = [](std::initializer_list<QWidget*> widgets, bool visible)
    {
        for (QWidget* widget : widgets)
            widget->setVisible(visible);
    };
    // WaveOnly has media but no files of metadata, MetadataOnly the reverse, WaveAndMetadata has
    // both and TTLOnly neither.
    const bool media = e == ModelExportItem::WaveAndMetadata || e == ModelExportItem::WaveOnly;
    const bool withFiles = e != ModelExportItem::WaveOnly && e != ModelExportItem::TTLOnly;

    // The select-all box goes together with the page it acts on, so both follow the same
    // condition.
    setTabEnabledByName(QStringLiteral("dialogHeadlineFRWConfigurationMetadata"),
                        m != ModelMetaFormat::Structured);
    m_selectAllMetadata->setVisible(m != ModelMetaFormat::Structured);
    m_exportTranscriptions->setVisible(e == ModelExportItem::WaveAndMetadata ||
                                       e == ModelExportItem::MetadataOnly);
    show({m_csvFileNameLabel, m_csvFileName, m_saveCsvAsButton, m_csvShareButton},
         m == ModelMetaFormat::CsvSingleFile && withFiles);
    m_csvOptionsButton->setVisible((m == ModelMetaFormat::Csv || m == ModelMetaFormat::CsvSingleFile) &&
                                   withFiles);
    setTabEnabledByName(QStringLiteral("dialogHeadlineFRWConfigurationFilename"),
                        m != ModelMetaFormat::CsvSingleFile);
    // With MetadataOnly and CsvSingleFile the whole output is the CSV file, which has its own path
    // above, so the export path is hidden. With WaveAndMetadata and CsvSingleFile both paths show.
    show({m_exportPathLabel, m_exportPath, m_exportPathButton, m_exportShareButton, m_exportAzureButton,
          m_subDirectoryLabel, m_subDirectoryExample, m_subDirectoryButton},
         media || (e == ModelExportItem::MetadataOnly && m != ModelMetaFormat::CsvSingleFile));
    show({m_compressionLabel, m_compression}, media && f != ModelExportFormat::MP3);
    // The same rule stands in onExportFormatChanged, which sets this box too; the two must agree,
    // or the result would depend on which ran last.
    m_withAudio->setVisible(media && f == ModelExportFormat::MP4);
    show({m_exportFormatLabel, m_exportFormat}, media);
    show({m_metadataFormatLabel, m_metadataFormat},
         e == ModelExportItem::WaveAndMetadata || e == ModelExportItem::MetadataOnly);
    m_forceMono->setVisible(media);
    show({m_exportSms, m_exportChat}, e != ModelExportItem::TTLOnly);
}

// Limits the compression box to the rows that fit the export format and then selects one of them,
// since the row selected before may no longer be offered.
void JobWidget::onExportFormatChanged(int index)
{
    Q_UNUSED(index);
    // Hiding rows needs a list view and disabling them a standard item model; with another kind of
    // either the box is left as it is.
    auto* model = qobject_cast<QStandardItemModel*>(m_compression->model());
    auto* view = qobject_cast<QListView*>(m_compression->view());
    if (!model || !view)
        return;
    const bool mp4 = enumKey<ModelExportFormat::ExportFormats>(
                         m_exportFormat->currentData(Qt::UserRole).toInt()) == QLatin1String("MP4");
    for (int row = 0; row < model->rowCount(); ++row)
    {
        // The comparison flips the choice for MP4. Row 1 is an audio row: offered for Wave (true
        // != false), not for MP4 (true != true). Row 3 is the other way round.
        const bool offered = (row < s_nAudioCompressions) != mp4;
        // Hiding takes the row out of the opened list; disabling it as well keeps the arrow keys
        // and the wheel from reaching it in the closed box.
        view->setRowHidden(row, !offered);
        if (QStandardItem* item = model->item(row))
            item->setEnabled(offered);
    }
    if (mp4)
    {
        selectCompression(QStringLiteral("H264"));
        // Only where the export item has media at all, as the item's own rule says.
        const int item = m_exportItem->currentIndex();
        m_withAudio->setVisible(item == ModelExportItem::WaveAndMetadata ||
                                item == ModelExportItem::WaveOnly);
        return;
    }
    // The setting holds the enum value, and 0 to 2 are the audio compressions. A stored 1 is
    // selected again by its key, while a 3 left over from MP4 gives PCM16. The limit belongs with
    // s_nAudioCompressions and has to move with it.
    const int compression = jobSettings.value(QStringLiteral("Compression")).toInt();
    if (compression > 2)
        selectCompression(QStringLiteral("PCM16"));
    else
        selectCompression(enumKey<ModelWaveCompression::WaveCompression>(compression));
    m_withAudio->hide();
}

// Refreshes the example under the export path and changes no setting. It reads DriveType,
// AzureContainer and SubDirectory, so callers store these first.
void JobWidget::onExportPathChanged()
{
    // The same example as the sub-directory dialog's: a share keeps its own form.
    const QString flat = flatDestination(jobSettings);
    const QString path =
        !flat.isEmpty()
            ? flat
            : SubDirectoryDialog::examplePath(m_exportPath->text(),
                                              jobSettings.value(QStringLiteral("SubDirectory")).toString(),
                                              QDateTime::currentDateTimeUtc());
    m_subDirectoryExample->setText(SubDirectoryDialog::exampleText(path));
}

// Without a query for the configuration file the dialogs get default test settings.
DestinationTestSettings JobWidget::destinationTestSettings() const
{
    return m_configurationFileQuery ? DestinationTestSettings::read(m_configurationFileQuery())
                                    : DestinationTestSettings();
}

void JobWidget::onExportPath()
{
    const QString folder = FileDialog::getExistingDirectory(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSelectFolder")), m_exportPath->text());
    // An empty folder means that the user cancelled, and the job stays as it was.
    if (folder.isEmpty())
        return;
    m_exportPath->setText(folder);
    // The drive type has to be Local before clearDestinationKeys runs, as that is what tells it
    // which values to empty, and before the example is built, which would otherwise still show the
    // container.
    jobSettings.insert(QStringLiteral("DriveType"),
                       enumKey<ModelDriveType::DriveType>(ModelDriveType::Local));
    clearDestinationKeys();
    onExportPathChanged();
    emit jobSettingsChanged();
}

// Asks for a share on behalf of both the export path and the CSV file. It stores the four share
// values but not DriveType, which is the caller's decision. On cancel neither the settings nor
// *sharePath is changed, and the caller has to stop there.
bool JobWidget::runShareDialog(QString* sharePath)
{
    // The dialog has this widget as its parent, yet is freed on return; otherwise each opening
    // would leave a dialog behind until the job widget goes.
    auto dialog = std::make_unique<NetworkShareDialog>(
        this, labelText(QStringLiteral("labelFRWConfigurationExportShare")), QString());
    // Applied before exec, because the dialog runs its test while it is open.
    destinationTestSettings().applyTo(*dialog);
    const auto setting = [this](const char* key) { return jobSettings.value(QLatin1String(key)).toString(); };
    dialog->server->setText(setting("ShareServer"));
    dialog->share->setText(setting("ShareName"));
    dialog->username->setText(setting("ShareUsername"));
    dialog->password->setText(setting("SharePassword"));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // A job has one set of share values, used by the export path and the CSV file alike, so the
    // latest accepted dialog determines it.
    jobSettings.insert(QStringLiteral("ShareServer"), dialog->server->text());
    jobSettings.insert(QStringLiteral("ShareName"), dialog->share->text());
    jobSettings.insert(QStringLiteral("ShareUsername"), dialog->username->text());
    jobSettings.insert(QStringLiteral("SharePassword"), dialog->password->text());
    // The path the dialog tested: it accepts only after its test of that path succeeded.
    *sharePath = NetworkShareDialog::checkedSharePath(dialog->server->text(), dialog->share->text(), nullptr);
    return true;
}

void JobWidget::onExportShare()
{
    QString sharePath;
    if (!runShareDialog(&sharePath))
        return;
    // Must come before clearDestinationKeys: with the type still Local and a local CSV file, that
    // call would empty the share values the dialog has just stored. As Share it empties the three
    // for Azure.
    jobSettings.insert(QStringLiteral("DriveType"),
                       enumKey<ModelDriveType::DriveType>(ModelDriveType::Share));
    m_exportPath->setText(sharePath);
    clearDestinationKeys();
    onExportPathChanged();
    emit jobSettingsChanged();
}

void JobWidget::onExportAzure()
{
    auto dialog = std::make_unique<AzureStorageDialog>(
        this, labelText(QStringLiteral("labelFRWConfigurationExportAzure")), QString());
    destinationTestSettings().applyTo(*dialog);
    const auto setting = [this](const char* key) { return jobSettings.value(QLatin1String(key)).toString(); };
    dialog->accountName->setText(setting("AzureAccountName"));
    dialog->accountKey->setText(setting("AzureAccountKey"));
    dialog->container->setText(setting("AzureContainer"));
    if (dialog->exec() != QDialog::Accepted)
        return;
    jobSettings.insert(QStringLiteral("AzureAccountName"), dialog->accountName->text());
    jobSettings.insert(QStringLiteral("AzureAccountKey"), dialog->accountKey->text());
    jobSettings.insert(QStringLiteral("AzureContainer"), dialog->container->text());
    // Set before clearDestinationKeys for the same reason as with a share: under the old type the
    // account values just entered would be emptied again.
    jobSettings.insert(QStringLiteral("DriveType"),
                       enumKey<ModelDriveType::DriveType>(ModelDriveType::Azure));
    // A fixed text stands in the path field, as the real destination is in the three Azure
    // settings; flatDestination adds the container for the example.
    m_exportPath->setText(s_azureExportPath);
    clearDestinationKeys();
    onExportPathChanged();
    emit jobSettingsChanged();
}

// Moves just the CSV file to a share. DriveType stays, so the recordings may still go to a local
// folder or to Azure.
void JobWidget::onCsvShare()
{
    QString sharePath;
    if (!runShareDialog(&sharePath))
        return;
    // The text change carries the new name into jobSettings and to the main window.
    m_csvFileName->setText(sharePath + QLatin1Char('\\') + fileNamePart(m_csvFileName->text()));
    emit settingsChanged();
}

void JobWidget::onSaveCsvFileAs()
{
    const QString path = FileDialog::getSaveFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSaveFileAs")),
        QFileInfo(m_csvFileName->text()).absoluteFilePath(), QStringLiteral("*.csv"));
    if (path.isEmpty())
        return;
    // The new path has to be in the field first. If the file moves from a share to a local folder
    // in a Local or Azure job, clearDestinationKeys sees that from the field and empties the share
    // values.
    m_csvFileName->setText(path);
    clearDestinationKeys();
}

void JobWidget::onCsvExportOptions()
{
    auto dialog = std::make_unique<CsvExportDialog>(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationCsvExportOptions")));
    dialog->setDelimiter(jobSettings.value(QStringLiteral("CsvDelimiter")).toInt());
    if (dialog->exec() == QDialog::Accepted)
        jobSettings.insert(QStringLiteral("CsvDelimiter"), dialog->delimiter());
    emit jobSettingsChanged();
}

void JobWidget::onSelectSubDirectory()
{
    auto dialog = std::make_unique<SubDirectoryDialog>(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSelectSubdirectory")), QString());
    dialog->setSubDirectory(jobSettings.value(QStringLiteral("SubDirectory")).toString());
    dialog->setBasePath(m_exportPath->text());
    // Handed over so that the dialog's example agrees with the one on the page; it is empty unless
    // the destination is Azure.
    dialog->flatDestination = flatDestination(jobSettings);
    if (dialog->exec() != QDialog::Accepted)
        return;
    jobSettings.insert(QStringLiteral("SubDirectory"), dialog->subDirectory());
    onExportPathChanged();
    emit jobSettingsChanged();
}

void JobWidget::onChangeFileNameOrder()
{
    auto dialog = std::make_unique<ChangeFileNameOrderDialog>(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationChangeFileNameOrder")), QString());
    dialog->setFileNameParts(filenameParts, filenameFields);
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The list and its copy in jobSettings are changed together: saving writes the list, while the
    // copy takes part in the saved state that jobSaved records.
    filenameParts = dialog->fileNameParts();
    jobSettings.insert(QStringLiteral("Filename"), filenameParts);
    emit jobSettingsChanged();
}

void JobWidget::onSelectRecurrencePattern()
{
    auto dialog = std::make_unique<ScheduleDialog>(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSchedule")), QString());
    const QVariant occur = jobSettings.value(QStringLiteral("ScheduleOccur"));
    // A missing mode is passed as -1, so that the dialog does not take it for the mode with the
    // value 0.
    dialog->setSchedule(occur.isValid() ? occur.toInt() : -1,
                        jobSettings.value(QStringLiteral("ScheduleEver")).toInt(),
                        jobSettings.value(QStringLiteral("ScheduleStart")).toDateTime());
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The three values describe one schedule and are replaced together after acceptance, so a
    // cancelled dialog leaves the old schedule whole.
    jobSettings.insert(QStringLiteral("ScheduleStart"), dialog->start());
    jobSettings.insert(QStringLiteral("ScheduleEver"), dialog->ever());
    jobSettings.insert(QStringLiteral("ScheduleOccur"), dialog->occur());
    updateScheduleText();
    emit jobSettingsChanged();
}

// Adds or removes the field of the box that sent the signal; the box's object name is the field's
// name. It relies on sender(), so it has to be called from within a slot that a check box
// triggered, and does nothing otherwise.
void JobWidget::followCheckBox(QStringList& names, const QString& key)
{
    auto* item = qobject_cast<QCheckBox*>(sender());
    if (!item)
        return;
    const QString name = item->objectName();
    // A ticked field goes to the end, so unticking and ticking A in A, B, C gives B, C, A. For
    // file names this changes the order of the parts.
    if (!item->isChecked())
        names.removeOne(name);
    else if (!names.contains(name))
        names.append(name);
    jobSettings.insert(key, names);
    emit jobSettingsChanged();
}

void JobWidget::onMetadateItemStateChanged(int state)
{
    Q_UNUSED(state);
    followCheckBox(selectedMetadata, QStringLiteral("Metadata"));
    updateSelectAllMetadata();
}

void JobWidget::onFilenameItemStateChanged(int state)
{
    Q_UNUSED(state);
    followCheckBox(filenameParts, QStringLiteral("Filename"));
    // An order can be changed from two parts on; the same limit is used on saving and when fields
    // are hidden.
    m_fileNameOrderButton->setEnabled(filenameParts.size() >= 2);
}

void JobWidget::onSelectAllMetadata()
{
    // The boxes are what the select-all box acts on: make them if the job was never shown.
    ensureFieldPages();
    // Read once before the loop, because a box that changes can lead to updateSelectAllMetadata,
    // which may alter the select-all box halfway through. A partly checked state counts as
    // unchecked here.
    const bool checked = m_selectAllMetadata->checkState() == Qt::Checked;
    for (CheckBox* box : metadataPage->findChildren<CheckBox*>())
    {
        // ConversationId keeps its tick when all others are cleared, but is ticked along with
        // them; the user can still clear it by its own box.
        if (!checked && box->objectName().compare(QLatin1String("ConversationId"), Qt::CaseInsensitive) == 0)
            continue;
        // Only what the administrator sees: a hidden field is neither ticked (it could never be
        // unticked) nor unticked (nobody asked for it).
        if (box->isHidden())
            continue;
        // isHidden tells whether the box itself was hidden, not whether it is on screen, so the
        // boxes of a page that is not in front are still included. A box already in the wanted
        // state sends no signal.
        box->setChecked(checked);
    }
    updateSelectAllMetadata();
}

// Takes over a criterion from its row, or drops it when it no longer restricts anything, and
// renews the text in jobSettings.
void JobWidget::onValueChanged(const SearchCriteriaItem& item)
{
    // A row tells its criterion again when it is made or its language changes: only the
    // operator's shown text differs then, which is no edit of the job.
    const auto stored = searchItems.constFind(item.field);
    if (stored != searchItems.cend() && stored->operatorIndex == item.operatorIndex &&
        stored->values == item.values)
        return;
    // Operator index 0 stands for no criterion. An operator without values counts as inactive too,
    // so emptying the values removes the field from searchItems, and a job left with none is
    // refused on saving.
    const bool active = item.operatorIndex > 0 && !item.values.isEmpty();
    if (active)
        searchItems.insert(item.field, item);
    else
        searchItems.remove(item.field);
    jobSettings.insert(QStringLiteral("SearchItems"),
                       QString::fromUtf8(ConfigurationFile::treeText(searchItemsSection())));
    emit jobSettingsChanged();
}

void JobWidget::onDatetimeFormatChanged(const QString& format)
{
    // The main window tells every job again whenever a job is added: only a new format costs.
    if (m_dateTimeFormatApplied && format == dateTimeFormat)
        return;
    // The flag makes the first call go through even if the format equals the initial value of
    // dateTimeFormat; without it the overview page would not be told.
    m_dateTimeFormatApplied = true;
    dateTimeFormat = format;
    m_overview->onDatetimeFormatChanged(format);
    // The next run shows in the language's own pattern; the error times in the format received.
    m_overview->nextRun->setDisplayFormat(labelText(QStringLiteral("datetimepattern")));
    updateScheduleText();
    emit datetimeFormatChanged(format);
}

// Shows or hides fields as configured. Once the field pages exist, their rows are told by signal
// and the method ends early; before that the job's lists are cleaned here directly.
void JobWidget::onCustomCPFieldsChanged(const DisplayValues& displayValues)
{
    for (auto it = displayValues.constBegin(); it != displayValues.constEnd(); ++it)
        emit visibilityChanged(it.key(), it->display);
    // The fields shown changed, and with them what the select-all box stands for.
    updateSelectAllMetadata();
    if (m_fieldPagesBuilt)
        return;
    // Without rows, what a hidden row would do to the job is done here: its criterion becomes
    // inactive and its boxes unchecked, so that the save that follows stores it so.
    bool changed = false;
    for (auto it = displayValues.constBegin(); it != displayValues.constEnd(); ++it)
    {
        if (it->display)
            continue;
        // The |= runs each removal whatever changed holds; a short-circuiting || would skip the
        // later lists after the first hit. For a field that is ticked as metadata but has no
        // criterion, the first line gives false, the second true.
        changed |= searchItems.remove(it.key()) > 0;
        changed |= selectedMetadata.removeAll(it.key()) > 0;
        changed |= filenameParts.removeAll(it.key()) > 0;
    }
    // Without a removal no signal is sent, so a job that does not use the hidden fields is not
    // reported as changed.
    if (!changed)
        return;
    jobSettings.insert(QStringLiteral("SearchItems"),
                       QString::fromUtf8(ConfigurationFile::treeText(searchItemsSection())));
    // The copies in jobSettings are renewed before the signal, so that listeners find them in step
    // with the lists.
    jobSettings.insert(QStringLiteral("Metadata"), selectedMetadata);
    jobSettings.insert(QStringLiteral("Filename"), filenameParts);
    m_fileNameOrderButton->setEnabled(filenameParts.size() >= 2);
    updateSelectAllMetadata();
    emit jobSettingsChanged();
}

} // namespace Zor::Vyr
