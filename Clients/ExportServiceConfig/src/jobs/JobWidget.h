#pragma once

#include "config/FieldFiles.h"
#include "config/SettingsMap.h"
#include "jobs/DisplayValue.h"
#include "jobs/SQLiteDatabase.h"
#include "jobs/SearchCriteriaItem.h"
#include "widgets/TabWidget.h"

#include <Zor/Section.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace Zor::Vyr
{

class ComboBox;
class JobOverviewPage;
struct DestinationTestSettings;

// One export job in its tab: the settings page, the search, file-name and metadata pages and the
// job's overview. It keeps the job's values in jobSettings; the main window compares them with
// savedJobSettings and saves the job through jobSection.
//
// The code is split by page: JobWidget.cpp (construction, language), JobWidgetSettingsPage.cpp,
// JobWidgetFieldPages.cpp, JobWidgetSection.cpp (loading and building the job's section),
// JobWidgetSettingsBehaviour.cpp (reactions to edits) and JobWidgetOverview.cpp.
class JobWidget : public TabWidget
{
    Q_OBJECT

public:
    JobWidget(const QString& jobId, const Zor::Section& job, const FieldDefinitionMap& searchFields,
              const FieldDefinitionMap& metadataFields, const FieldDefinitionMap& filenameFields,
              QWidget* parent = nullptr);
    // Closes the job database connection.
    ~JobWidget() override;

    // What the main window uses of a job.
    QLineEdit* jobNameField() const { return m_jobName; }
    ComboBox* statusBox() const { return m_status; }
    const QSettingsMap& currentSettings() const { return jobSettings; }
    const QSettingsMap& savedSettings() const { return savedJobSettings; }
    bool hasChanges() const { return jobSettings != savedJobSettings; }
    SQLiteDatabase& database() { return jobDatabase; }
    // The path of the job configuration file, whose global values the share and Azure tests use
    // as the service will; without it they use the defaults.
    void setConfigurationFileQuery(std::function<QString()> query)
    {
        m_configurationFileQuery = std::move(query);
    }
    JobOverviewPage* overviewPage() const { return m_overview; }
    // Stores a tab colour chosen on the job tab bar and reports the change.
    void setJobColor(const QString& color);

    // The job's section (Job section rules): with save, the job is checked first and an empty
    // section comes back after a message when it is incomplete; with rearm, a finished run-once
    // job may run again.
    Zor::Section jobSection(bool save, bool rearm);
    // The same section for a save that may still fail: the job is checked as above, but it
    // counts as saved only by jobSaved.
    Zor::Section unsavedJobSection(bool save, bool rearm);
    // Before the job's section is stored: with rearm, an active run-once job may run again (its
    // database's single-run flag is cleared). It must come before the write: the service may run
    // the job and end its run as soon as the file changes. True when a set flag was cleared;
    // undoRearm sets it again when the write failed.
    bool rearmSingleRun(bool rearm);
    void undoRearmSingleRun();
    // After the job's section was stored: nothing counts as changed any more.
    void jobSaved();
    // The job is not in the file (its first save failed): it counts as changed until it is saved.
    void markUnsaved();
    // After only the job's status was stored: the status no longer counts as changed; other edits
    // still do.
    void statusStored();
    // The folders of this computer the service writes the job's files into (the export folder,
    // the single CSV file's folder), as the job's settings use them; none for a share or Azure.
    QStringList localExportFolders() const;
    // The "SearchItems" section of the current criteria.
    Zor::Section searchItemsSection() const;
    // Empties the destination values the job's "DriveType" does not use.
    void clearDestinationKeys();
    // Selects the compression entry of the key; the first entry when the key has none.
    void selectCompression(const QString& key);

    const QMap<QString, SearchCriteriaItem>& criteria() const { return searchItems; }
    const QStringList& metadataSelection() const { return selectedMetadata; }
    const QStringList& filenameSelection() const { return filenameParts; }

    // The rows of the search, file-name and metadata pages are made when the job is first shown
    // (their state lives in searchItems, filenameParts and selectedMetadata until then); this
    // makes them at once.
    void ensureFieldPages();
    bool fieldPagesBuilt() const { return m_fieldPagesBuilt; }

signals:
    void datetimeFormatChanged(const QString& format);
    void downloadStatusChanged(int current, int count);
    void collectStatusChanged(int current, int count);
    void downloadStatisticChanged(const Zor::Vyr::QSettingsMap& settings);
    void nextExecutionChanged(qlonglong time);
    void tabNameChanged(const QString& name);
    void visibilityChanged(const QString& objectName, bool visible);
    void refreshErrorMessages(const Zor::Vyr::ErrorMap& errors);
    void jobStatusChanged();
    void jobSettingsChanged();
    void settingsChanged();
    void connectionStatusChanged(bool status);
    void singleFinishedChanged(bool status);
    void saveJobSettings(bool userSave);

public slots:
    void onLanguageChanged() override;
    void onMetadateItemStateChanged(int state);
    void onFilenameItemStateChanged(int state);
    void onJobStatusChanged(int index);
    void onExportFormatChanged(int index);
    void onValueChanged(const Zor::Vyr::SearchCriteriaItem& item);
    void onDatetimeFormatChanged(const QString& format);
    void onCustomCPFieldsChanged(const Zor::Vyr::DisplayValues& displayValues);
    void onJobSettingsChanged();

private slots:
    void onDeleteRecordingsChanged(int value);
    void onExportItemChanged();
    void onExportPathChanged();
    void onSelectSubDirectory();
    void onChangeFileNameOrder();
    void onExportPath();
    void onExportShare();
    void onExportAzure();
    void onSelectRecurrencePattern();
    void onSaveCsvFileAs();
    void onCsvShare();
    void onJobNameChanged(const QString& jobName);
    void onCsvExportOptions();
    void onSelectAllMetadata();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A metadata or file-name box was toggled: its field joins or leaves the list stored under key.
    void followCheckBox(QStringList& names, const QString& key);
    // Settings page (JobWidgetSettingsPage.cpp).
    void buildJobSettingsPage();
    void connectSettingsPage();
    void updateTexts();
    void updateScheduleText();
    // Enables the tabs whose page has the name.
    void setTabEnabledByName(const QString& pageName, bool enabled);
    DestinationTestSettings destinationTestSettings() const;
    // Runs the share dialog on the job's share values; when it is accepted, stores them and
    // gives the tested share's path.
    bool runShareDialog(QString* sharePath);
    // Tab captions from the pages' object names.
    void translateTabCaptions();

    // Field pages (JobWidgetFieldPages.cpp).
    void buildSearchPage();
    void buildFilenamePage();
    void buildMetadataPage();
    void buildSearchRows();
    void buildCheckBoxRows(QWidget* page, const FieldDefinitionMap& fields, const QStringList& chosen,
                           const char* handler);
    void initAllSelectedMetadata();
    // The select-all box shows the state of the metadata fields shown: ticked when each is chosen,
    // unticked when none is, partly otherwise. Set quietly: it changes no field by itself.
    void updateSelectAllMetadata();
    bool metadataFieldShown(const FieldDefinition& definition) const;
    // The conversation id is always chosen on both check-box pages.
    void addConversationId();
    bool fieldVisible(const FieldDefinition& definition) const;

    // Overview page (JobWidgetOverview.cpp).
    void buildOverviewPage();

    // Job section (JobWidgetSection.cpp).
    void setStartValues();
    void loadJobSection(const Zor::Section& job);
    void loadSearchItems(const Zor::Section& items);
    // The key text of an enum value; a text the enum did not know when loading is kept.
    template <typename E>
    QString enumText(const char* key, int value) const;
    template <typename E>
    int loadEnum(const char* key, const QString& text);

    // Settings page controls.
    QLabel* m_jobNameLabel = nullptr;
    QLineEdit* m_jobName = nullptr;
    QLabel* m_statusLabel = nullptr;
    ComboBox* m_status = nullptr;
    QLabel* m_exportPathLabel = nullptr;
    QLineEdit* m_exportPath = nullptr;
    QPushButton* m_exportPathButton = nullptr;
    QPushButton* m_exportShareButton = nullptr;
    QPushButton* m_exportAzureButton = nullptr;
    QLabel* m_subDirectoryLabel = nullptr;
    QLabel* m_subDirectoryExample = nullptr;
    QPushButton* m_subDirectoryButton = nullptr;
    QPushButton* m_fileNameOrderButton = nullptr;
    QLabel* m_scheduleLabel = nullptr;
    QLabel* m_scheduleText = nullptr;
    QPushButton* m_scheduleButton = nullptr;
    QLabel* m_exportFormatLabel = nullptr;
    ComboBox* m_exportFormat = nullptr;
    QLabel* m_compressionLabel = nullptr;
    ComboBox* m_compression = nullptr;
    QCheckBox* m_withAudio = nullptr;
    QLabel* m_exportItemLabel = nullptr;
    ComboBox* m_exportItem = nullptr;
    QLabel* m_metadataFormatLabel = nullptr;
    ComboBox* m_metadataFormat = nullptr;
    QPushButton* m_csvOptionsButton = nullptr;
    QCheckBox* m_selectAllMetadata = nullptr;
    QLabel* m_csvFileNameLabel = nullptr;
    QLineEdit* m_csvFileName = nullptr;
    QPushButton* m_saveCsvAsButton = nullptr;
    QPushButton* m_csvShareButton = nullptr;
    QLabel* m_deleteRecordingsLabel = nullptr;
    ComboBox* m_deleteRecordings = nullptr;
    QSpinBox* m_years = nullptr;
    QSpinBox* m_months = nullptr;
    QSpinBox* m_days = nullptr;
    QSpinBox* m_hours = nullptr;
    QSpinBox* m_minutes = nullptr;
    QLabel* m_yearsLabel = nullptr;
    QLabel* m_monthsLabel = nullptr;
    QLabel* m_daysLabel = nullptr;
    QLabel* m_hoursLabel = nullptr;
    QLabel* m_minutesLabel = nullptr;
    QCheckBox* m_exportTranscriptions = nullptr;
    QCheckBox* m_exportSms = nullptr;
    QCheckBox* m_exportChat = nullptr;
    QCheckBox* m_forceMono = nullptr;
    QCheckBox* m_resetLastExport = nullptr;
    // The "Job Overview" page: statistics, errors and the job database's poll.
    JobOverviewPage* m_overview = nullptr;

    QSettingsMap jobSettings;
    QSettingsMap savedJobSettings;
    FieldDefinitionMap searchFields;
    FieldDefinitionMap metadataFields;
    FieldDefinitionMap filenameFields;
    QMap<QString, SearchCriteriaItem> searchItems;
    QStringList selectedMetadata;
    QStringList filenameParts;
    QString dateTimeFormat;
    SQLiteDatabase jobDatabase;
    QWidget* metadataPage = nullptr;
    QWidget* m_searchPage = nullptr;
    QWidget* m_filenamePage = nullptr;
    std::function<QString()> m_configurationFileQuery;

    // Enum texts of the loaded section that their enum does not know, by key: written back as
    // they were while the value is not changed.
    QMap<QString, QString> m_unknownEnumTexts;
    // A stored retention period the spin boxes cannot hold (negative or not a number), with the
    // values they show for it: written back as it was while they are not changed.
    QString m_storedRetention;
    QList<int> m_storedRetentionShown;
    bool m_fieldPagesBuilt = false;
    bool m_dateTimeFormatApplied = false;
    // What reached the job before its field pages were made: the editors' date-time format and
    // the fields' visibility.
    QString m_editorDateTimeFormat;
    QMap<QString, bool> m_visibility;
};

} // namespace Zor::Vyr
