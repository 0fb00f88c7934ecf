// The job widget's "Job Settings" page: its controls, their places, connections and texts.

#include "jobs/JobWidget.h"

#include "config/GuiSettings.h"
#include "widgets/ComboBox.h"
#include "widgets/PathLabel.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace Zor::Vyr
{

namespace
{

// Label keys are plain ASCII literals, so the Latin-1 conversion keeps them intact. It gives the
// item lists below the QString they pair with a number.
QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// A text with its %1 and %2; a language file's text without them stays whole.
QString withArguments(const QString& text, const QString& first, const QString& second)
{
    // The higher marker is looked for first, since a text with %2 needs both values. The two-value
    // arg fills both markers in one pass, so a "%1" that happens to stand inside the first value
    // is not taken for a marker. "Every %1 from %2" with "5 minutes" and "08:00" gives "Every 5
    // minutes from 08:00".
    if (text.contains(QLatin1String("%2")))
        return text.arg(first, second);
    // With %1 alone the second value is dropped. With no marker the text is returned as it is,
    // because calling arg on it would make Qt print a warning about a missing argument.
    return text.contains(QLatin1String("%1")) ? text.arg(first) : text;
}

} // namespace

// Works in a fixed order: create the controls, name them, place them in the grid, wrap the page in
// the scroll area, then connect. Captions, buttons and check boxes get no text here; updateTexts
// fills them and can do so again after a language change. It creates new controls and overwrites
// the member pointers, so it is meant to run once per widget.
void JobWidget::buildJobSettingsPage()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationSettings"));
    // The page scrolls as the field pages do: its rows must not make the window wider or taller
    // than a small screen.
    auto* scroll = new QScrollArea(tab);
    scroll->setObjectName(QStringLiteral("SettingsScroll"));
    // Lets the scroll area stretch the page to the width of its viewport. Without it the page
    // would keep its own preferred size and the fields would not grow with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; the scroll area takes ownership in setWidget further down.
    auto* page = new QWidget();
    auto* grid = new QGridLayout(page);

    // Each item pairs the key of its text with a number. The box gets keys instead of finished
    // texts, so it can look them up anew when the language changes.
    const LabelItems statusItems{{key("labelFRWConfigurationDeactivateJob"), 0},
                                 {key("labelFRWConfigurationActivateJob"), 1}};
    const LabelItems deleteItems{{key("labelFRWConfigurationNever"), 0},
                                 {key("labelFRWConfigurationAfter"), 1}};
    const LabelItems exportItems{{key("labelFRWConfigurationMultimediaAndMetadata"), 0},
                                 {key("labelFRWConfigurationMultimediaOnly"), 1},
                                 {key("labelFRWConfigurationOnlyMetadata"), 2},
                                 {key("labelFRWConfigurationOnlyTTL"), 3}};
    const LabelItems metadataItems{{key("labelFRWConfigurationMetadataFlat"), 0},
                                   {key("labelFRWConfigurationMetadataStructured"), 1},
                                   {key("labelFRWConfigurationMetadataCsv"), 2},
                                   {key("labelFRWConfigurationMetadataCsvSingleFile"), 3}};
    // The last item has the number 4, not 3, so position and number differ here: H264 stands at
    // position 3 but means 4. Code that takes the position for the number would be right for the
    // first three items and wrong for this one.
    const LabelItems compressionItems{{key("labelFRWConfigurationLinearPCM16"), 0},
                                      {key("labelFRWConfigurationG711alaw"), 1},
                                      {key("labelFRWConfigurationG711ulaw"), 2},
                                      {key("labelFRWConfigurationH264"), 4}};
    const LabelItems formatItems{{key("labelFRWConfigurationExportFormatWave"), 0},
                                 {key("labelFRWConfigurationExportFormatMP3"), 1},
                                 {key("labelFRWConfigurationExportFormatMP4"), 2}};

    // A caption is named by its label key.
    const auto label = [page](const char* labelKey)
    {
        // The object name does double duty: updateTexts reads it back and looks up the caption's
        // text by it. Renaming a caption therefore changes what it shows.
        auto* caption = new QLabel(page);
        caption->setObjectName(QLatin1String(labelKey));
        return caption;
    };
    const auto combo = [page](const LabelItems& items, const char* name)
    {
        auto* box = new ComboBox(items, page);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    const auto field = [page](const char* name)
    {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    const auto check = [page](const char* name)
    {
        auto* box = new QCheckBox(page);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    // Takes no name, unlike the other helpers; a button made here gets its name from the table
    // after the controls.
    const auto button = [page]() { return new QPushButton(page); };

    m_jobNameLabel = label("labelFRWConfigurationJobName");
    m_jobName = field("JobName");
    m_statusLabel = label("labelFRWConfigurationJobStatus");
    m_status = combo(statusItems, "Status");
    m_exportPathLabel = label("labelFRWConfigurationExportPath");
    m_exportPath = field("ExportPath");
    m_exportPathButton = button();
    m_exportShareButton = button();
    m_exportAzureButton = button();
    // Has the caption for the row; the example beside it is a separate label whose content does
    // not come from a label key.
    m_subDirectoryLabel = label("labelFRWConfigurationSubdirectory");
    // The example path and the schedule break into lines: what the user chose never widens the page.
    m_subDirectoryExample = new PathLabel(page);
    m_subDirectoryButton = button();
    m_fileNameOrderButton = button();
    m_scheduleLabel = label("labelFRWConfigurationScheduleOccur");
    m_scheduleText = new QLabel(page);
    m_scheduleText->setWordWrap(true);
    m_scheduleButton = button();
    m_exportFormatLabel = label("labelFRWConfigurationExportFormat");
    m_exportFormat = combo(formatItems, "ExportFormat");
    m_compressionLabel = label("labelFRWConfigurationCompression");
    m_compression = combo(compressionItems, "Compression");
    m_withAudio = check("WithAudio");
    m_exportItemLabel = label("labelFRWConfigurationExportItems");
    m_exportItem = combo(exportItems, "ExportItem");
    m_metadataFormatLabel = label("labelFRWConfigurationMetadataFormat");
    m_metadataFormat = combo(metadataItems, "MetadataFormat");
    m_csvOptionsButton = button();
    // Made without the check helper, because its name belongs to the table of names that are no
    // job values.
    m_selectAllMetadata = new QCheckBox(page);
    m_csvFileNameLabel = label("labelFRWConfigurationCsvFileName");
    m_csvFileName = field("CsvFileName");
    m_saveCsvAsButton = button();
    m_csvShareButton = button();
    m_deleteRecordingsLabel = label("labelFRWConfigurationDeleteRecordings");
    m_deleteRecordings = combo(deleteItems, "DeleteRecordings");
    m_exportTranscriptions = check("ExportTranscriptions");
    m_exportSms = check("ExportSMS");
    m_exportChat = check("ExportChat");
    m_forceMono = check("ForceMono");
    m_resetLastExport = check("ResetLastExport");
    // Buttons and the select-all box are named for finding them; no job value has these names.
    const std::pair<QWidget*, const char*> named[] = {{m_exportPathButton, "SelectExportPathButton"},
                                                      {m_exportShareButton, "ExportShareButton"},
                                                      {m_exportAzureButton, "ExportAzureButton"},
                                                      {m_subDirectoryButton, "SelectSubDirectoryButton"},
                                                      {m_fileNameOrderButton, "ChangeFileNameOrderButton"},
                                                      {m_scheduleButton, "ScheduleButton"},
                                                      {m_csvOptionsButton, "CsvExportOptionsButton"},
                                                      {m_saveCsvAsButton, "SaveCsvAsButton"},
                                                      {m_csvShareButton, "CsvShareButton"},
                                                      {m_selectAllMetadata, "SelectAllMetadataBox"},
                                                      {m_subDirectoryExample, "SubDirectoryExample"},
                                                      {m_scheduleText, "ScheduleText"}};
    // The table holds copies of the pointers, so a control must be created before the table is
    // built. An entry for one created later would hold a stale pointer and fail here.
    for (const auto& [widget, name] : named)
        widget->setObjectName(QLatin1String(name));

    // Column 0 holds captions, column 1 the controls, columns 2 to 4 the buttons and boxes that go
    // with a row. Row numbers are written out, so a row inserted in the middle means renumbering
    // those below it, including the offsets 12, 17 and 22 further down.
    grid->addWidget(m_jobNameLabel, 1, 0);
    grid->addWidget(m_jobName, 1, 1);
    grid->addWidget(m_statusLabel, 2, 0);
    grid->addWidget(m_status, 2, 1);
    grid->addWidget(m_exportPathLabel, 3, 0);
    grid->addWidget(m_exportPath, 3, 1);
    grid->addWidget(m_exportPathButton, 3, 2);
    grid->addWidget(m_exportShareButton, 3, 3);
    grid->addWidget(m_exportAzureButton, 3, 4);
    grid->addWidget(m_subDirectoryLabel, 4, 0);
    grid->addWidget(m_subDirectoryExample, 4, 1);
    grid->addWidget(m_subDirectoryButton, 4, 2);
    grid->addWidget(m_fileNameOrderButton, 4, 3);
    grid->addWidget(m_scheduleLabel, 5, 0);
    grid->addWidget(m_scheduleText, 5, 1);
    grid->addWidget(m_scheduleButton, 5, 2);
    grid->addWidget(m_exportFormatLabel, 6, 0);
    grid->addWidget(m_exportFormat, 6, 1);
    grid->addWidget(m_compressionLabel, 7, 0);
    grid->addWidget(m_compression, 7, 1);
    grid->addWidget(m_withAudio, 7, 2);
    grid->addWidget(m_exportItemLabel, 8, 0);
    grid->addWidget(m_exportItem, 8, 1);
    grid->addWidget(m_metadataFormatLabel, 9, 0);
    grid->addWidget(m_metadataFormat, 9, 1);
    grid->addWidget(m_csvOptionsButton, 9, 2);
    grid->addWidget(m_selectAllMetadata, 9, 3);
    grid->addWidget(m_csvFileNameLabel, 10, 0);
    grid->addWidget(m_csvFileName, 10, 1);
    grid->addWidget(m_saveCsvAsButton, 10, 2);
    grid->addWidget(m_csvShareButton, 10, 3);
    grid->addWidget(m_deleteRecordingsLabel, 11, 0);
    grid->addWidget(m_deleteRecordings, 11, 1);

    // One retention period row per unit: spin box, unit label, stretch.
    QSpinBox** spins[] = {&m_years, &m_months, &m_days, &m_hours, &m_minutes};
    // The arrays hold addresses of the members, not their values, because the members are assigned
    // inside the loop. Spin boxes, unit labels and names must stay in the same order: index 2 is
    // m_days, m_daysLabel and "Days".
    QLabel** units[] = {&m_yearsLabel, &m_monthsLabel, &m_daysLabel, &m_hoursLabel, &m_minutesLabel};
    // Fixed object names for the spin boxes, independent of the language. The unit texts the user
    // sees are set in updateTexts.
    const char* const unitNames[] = {"Years", "Months", "Days", "Hours", "Minutes"};
    for (int i = 0; i < 5; ++i)
    {
        auto* row = new QHBoxLayout;
        *spins[i] = new QSpinBox(page);
        (*spins[i])->setObjectName(QLatin1String(unitNames[i]));
        // Any period the service takes: a two-digit box turned 400 days into 99.
        (*spins[i])->setRange(0, std::numeric_limits<int>::max());
        *units[i] = new QLabel(page);
        row->addWidget(*spins[i]);
        row->addWidget(*units[i]);
        // The stretch takes the spare width, so the unit label stays next to its spin box instead
        // of drifting to the right edge.
        row->addStretch(100);
        // The five units fill rows 12 to 16, directly under the delete box in row 11; days, with
        // index 2, land in row 14.
        grid->addLayout(row, 12 + i, 1);
    }
    // These boxes carry their own text and need no caption, so each spans columns 0 and 1. They
    // take rows 17 to 21.
    QCheckBox* const checks[] = {m_exportTranscriptions, m_exportSms, m_exportChat, m_forceMono,
                                 m_resetLastExport};
    for (int i = 0; i < 5; ++i)
        grid->addWidget(checks[i], 17 + i, 0, 1, 2);
    // Row 22 holds nothing and takes the spare height, which keeps the rows above packed at the
    // top. It must stay below the last used row.
    grid->setRowStretch(22, 100);

    // Done after the page has its layout, as QScrollArea requires; a layout added later would
    // leave the page without a proper size.
    scroll->setWidget(page);
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->addWidget(scroll);

    // Comes after the controls are created and filled, so signals sent while the boxes got their
    // items reach no slot of this widget, and no connect meets an unset pointer.
    connectSettingsPage();
    addTab(tab, QStringLiteral("Job Settings"));
}

// Needs the controls to exist and must run once: a second run would double the connections, and
// each change would then call its slots twice. The connections go by signature strings, so a
// misspelt signal or slot still compiles and shows up only as a warning at run time.
void JobWidget::connectSettingsPage()
{
    // The signal strings are kept here for reuse. A slot may take fewer arguments than the signal
    // sends, which is why onExportItemChanged() and onJobSettingsChanged() can be tied to signals
    // that carry an index, a state or a text.
    const char* const indexChanged = SIGNAL(currentIndexChanged(int));
    const char* const textChanged = SIGNAL(textChanged(const QString&));
    const char* const clicked = SIGNAL(clicked());
    const char* const stateChanged = SIGNAL(stateChanged(int));
    const char* const valueChanged = SIGNAL(valueChanged(int));

    // The slots of a control run in this order: its own reaction first, the settings map last.
    connect(m_deleteRecordings, indexChanged, this, SLOT(onDeleteRecordingsChanged(int)));
    // Three boxes share this slot: export item, metadata format and export format.
    connect(m_exportItem, indexChanged, this, SLOT(onExportItemChanged()));
    connect(m_metadataFormat, indexChanged, this, SLOT(onExportItemChanged()));
    connect(m_exportFormat, indexChanged, this, SLOT(onExportItemChanged()));
    connect(m_status, indexChanged, this, SLOT(onJobStatusChanged(int)));
    // Qt calls slots in the order they were connected. A new export format therefore runs
    // onExportItemChanged, then onExportFormatChanged, and finally onJobSettingsChanged from the
    // loop below. Moving that loop up would run the settings slot before the controls have
    // reacted.
    connect(m_exportFormat, indexChanged, this, SLOT(onExportFormatChanged(int)));
    // The slot takes no text, so updateTexts can call it directly as well.
    connect(m_exportPath, textChanged, this, SLOT(onExportPathChanged()));
    connect(m_jobName, textChanged, this, SLOT(onJobNameChanged(const QString&)));
    connect(m_exportPathButton, clicked, this, SLOT(onExportPath()));
    connect(m_exportShareButton, clicked, this, SLOT(onExportShare()));
    connect(m_exportAzureButton, clicked, this, SLOT(onExportAzure()));
    connect(m_subDirectoryButton, clicked, this, SLOT(onSelectSubDirectory()));
    connect(m_fileNameOrderButton, clicked, this, SLOT(onChangeFileNameOrder()));
    connect(m_scheduleButton, clicked, this, SLOT(onSelectRecurrencePattern()));
    connect(m_csvOptionsButton, clicked, this, SLOT(onCsvExportOptions()));
    connect(m_saveCsvAsButton, clicked, this, SLOT(onSaveCsvFileAs()));
    connect(m_csvShareButton, clicked, this, SLOT(onCsvShare()));

    // The export format box follows language changes like the other boxes.
    for (ComboBox* box :
         {m_status, m_compression, m_deleteRecordings, m_exportItem, m_metadataFormat, m_exportFormat})
        connect(this, SIGNAL(languageChanged()), box, SLOT(onLanguageChanged()));

    for (QObject* box : {static_cast<QObject*>(m_metadataFormat), static_cast<QObject*>(m_compression)})
        connect(box, indexChanged, this, SLOT(onJobSettingsChanged()));
    connect(m_withAudio, stateChanged, this, SLOT(onJobSettingsChanged()));
    for (ComboBox* box : {m_deleteRecordings, m_exportFormat, m_exportItem, m_status})
        connect(box, indexChanged, this, SLOT(onJobSettingsChanged()));
    // textChanged is also sent when code calls setText, unlike textEdited. Filling a field from a
    // job runs these slots just as typing does, unless the field's signals are blocked.
    for (QLineEdit* edit : {m_exportPath, m_jobName, m_csvFileName})
        connect(edit, textChanged, this, SLOT(onJobSettingsChanged()));
    for (QCheckBox* box : {m_exportSms, m_exportChat, m_exportTranscriptions, m_forceMono, m_resetLastExport})
        connect(box, stateChanged, this, SLOT(onJobSettingsChanged()));
    // valueChanged likewise follows values set by code, but stays silent when the new value equals
    // the old one.
    for (QSpinBox* spin : {m_days, m_hours, m_minutes, m_months, m_years})
        connect(spin, valueChanged, this, SLOT(onJobSettingsChanged()));
    // This box is tied to its own slot and not to onJobSettingsChanged, in line with its having no
    // job value.
    connect(m_selectAllMetadata, stateChanged, this, SLOT(onSelectAllMetadata()));
}

// Sets texts and changes no selection, so it can be repeated, but it needs the controls from
// buildJobSettingsPage. The combo boxes are missing here on purpose of the design: they renew
// their items through languageChanged.
void JobWidget::updateTexts()
{
    // QAbstractButton is the common base of check boxes and push buttons, so one table serves
    // both. The two path buttons share a key, as do the two share buttons; a changed text shows on
    // both of a pair.
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {m_exportTranscriptions, "labelFRWConfigurationExportTranscriptions"},
        {m_exportSms, "labelFRWConfigurationExportSMS"},
        {m_exportChat, "labelFRWConfigurationExportChat"},
        {m_forceMono, "labelFRWConfigurationForceMono"},
        {m_resetLastExport, "labelFRWConfigurationResetLastExport"},
        {m_withAudio, "labelFRWConfigurationWithAudio"},
        {m_selectAllMetadata, "labelFRWConfigurationSelectAllMetadata"},
        {m_exportPathButton, "buttonFRWConfigurationSelectPath"},
        {m_subDirectoryButton, "buttonFRWConfigurationSelectPath"},
        {m_exportShareButton, "labelFRWConfigurationExportShare"},
        {m_csvShareButton, "labelFRWConfigurationExportShare"},
        {m_exportAzureButton, "labelFRWConfigurationExportAzure"},
        {m_fileNameOrderButton, "buttonFRWConfigurationChangeFileNameOrder"},
        {m_saveCsvAsButton, "buttonFRWConfigurationSaveCsvAs"},
        {m_scheduleButton, "buttonFRWConfigurationSchedule"},
        {m_csvOptionsButton, "buttonFRWConfigurationCsvExportOptions"},
    };
    for (const auto& [widget, labelKey] : buttons)
        widget->setText(labelText(QLatin1String(labelKey)));
    // Captions need no key table, since their object name is the key. A new caption must be added
    // to this list, or it stays blank.
    const QLabel* const captions[] = {
        m_subDirectoryLabel,     m_exportPathLabel, m_scheduleLabel,    m_compressionLabel,
        m_deleteRecordingsLabel, m_exportItemLabel, m_csvFileNameLabel, m_exportFormatLabel,
        m_metadataFormatLabel,   m_jobNameLabel,    m_statusLabel};
    for (const QLabel* caption : captions)
        const_cast<QLabel*>(caption)->setText(labelText(caption->objectName()));
    // The unit labels were created without object names, so their keys are listed here.
    const std::pair<QLabel*, const char*> units[] = {{m_yearsLabel, "labelFRWConfigurationYears"},
                                                     {m_monthsLabel, "labelFRWConfigurationMonths"},
                                                     {m_daysLabel, "labelFRWConfigurationDays"},
                                                     {m_hoursLabel, "labelFRWConfigurationHours"},
                                                     {m_minutesLabel, "labelFRWConfigurationMinutes"}};
    for (const auto& [unit, labelKey] : units)
        unit->setText(labelText(QLatin1String(labelKey)));
    // The summary is put together from translated parts and has to be built anew when the language
    // changes.
    updateScheduleText();
    // Also what shows the sub-directory levels once the job's code is loaded.
    onExportPathChanged();
}

// Builds the summary from three values in jobSettings: ScheduleOccur picks the wording,
// ScheduleEver the interval, and ScheduleStart the time. It does not change the settings, so it
// can run whenever one of them or the language has changed.
void JobWidget::updateScheduleText()
{
    // The window's date-time format, unless the program's settings name one for the summary.
    const QString configured =
        m_dateTimeFormatApplied ? dateTimeFormat : labelText(QStringLiteral("datetimepattern"));
    // The program's setting comes first, then the configured format, then the fixed pattern. The
    // fixed one covers a language without a date pattern; with an empty format the start would
    // come out empty and be taken for missing.
    const QString format =
        guiSettings()
            .value(QStringLiteral("ExportOptions/DateTimeFormat"),
                   configured.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : configured)
            .toString();
    // A missing or invalid start gives an invalid date, whose text is empty. The branches below
    // rely on that to tell whether there is a start.
    const QString start = jobSettings.value(QStringLiteral("ScheduleStart")).toDateTime().toString(format);
    const int occur = jobSettings.value(QStringLiteral("ScheduleOccur")).toInt();
    // Handled first and without the start time: even a stored start does not appear in this
    // summary.
    if (occur == ModelOccurMode::Immediately)
    {
        m_scheduleText->setText(labelText(QStringLiteral("labelFRWConfigurationImmediately")));
        return;
    }
    if (occur == ModelOccurMode::Every)
    {
        // The position in this table is the stored ScheduleEver value, so the order must not
        // change: 0 stands for 5 minutes, 3 for 30 and 4 for 60.
        static const char* const intervals[] = {
            "labelFRWConfigurationMinutes_5", "labelFRWConfigurationMinutes_10",
            "labelFRWConfigurationMinutes_15", "labelFRWConfigurationMinutes_30",
            "labelFRWConfigurationMinutes_60"};
        const int ever = jobSettings.value(QStringLiteral("ScheduleEver")).toInt();
        // The range check keeps a stored value such as -1 or 7 from reading outside the table. The
        // interval is then empty, and the summary shows its wording with nothing in place of %1.
        const QString interval =
            ever >= 0 && ever < 5 ? labelText(QLatin1String(intervals[ever])) : QString();
        // Without a start time the summary ends with the interval.
        m_scheduleText->setText(
            start.isEmpty()
                ? withArguments(
                      labelText(QStringLiteral("labelFRWConfigurationRecurrencePatternEveryNoStart")),
                      interval, QString())
                : withArguments(labelText(QStringLiteral("labelFRWConfigurationRecurrencePatternEvery")),
                                interval, start));
        return;
    }
    QString pattern;
    switch (occur)
    {
    case ModelOccurMode::Once:
        pattern = QStringLiteral("labelFRWConfigurationOnce");
        break;
    case ModelOccurMode::Daily:
        pattern = QStringLiteral("labelFRWConfigurationDaily");
        break;
    case ModelOccurMode::Weekly:
        pattern = QStringLiteral("labelFRWConfigurationWeekly");
        break;
    case ModelOccurMode::Monthly:
        pattern = QStringLiteral("labelFRWConfigurationMonthly");
        break;
    // An unknown value leaves the key empty, and the summary then has no name for the pattern.
    default:
        break;
    }
    // Skips the lookup for an unknown pattern, so no text is asked for under an empty key.
    const QString patternText = pattern.isEmpty() ? QString() : labelText(pattern);
    // Without a start the pattern's name stands alone. With one, both go into the common wording:
    // for a weekly job %1 becomes the translated word for weekly and %2 the formatted start.
    m_scheduleText->setText(
        start.isEmpty()
            ? patternText
            : withArguments(labelText(QStringLiteral("labelFRWConfigurationRecurrencePatternElse")),
                            patternText, start));
}

} // namespace Zor::Vyr
