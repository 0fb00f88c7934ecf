// The main window's wiring, the global settings it tracks and its small slots.

#include "window/FerrowConfigGUI.h"

#include "config/GuiSettings.h"
#include "logview/LogEditor.h"
#include "logview/ParseList.h"
#include "widgets/ComboBox.h"
#include "widgets/DateTimeFormat.h"
#include "widgets/ExpandableWidget.h"
#include "widgets/ItemModel.h"
#include "widgets/MessageBox.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabBar>

namespace Zor::Vyr
{

namespace
{

// The value a settings widget gives, in its own type; invalid for anything else.
QVariant valueOf(const QObject* widget)
{
    if (auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->text();
    if (auto* spinBox = qobject_cast<const QSpinBox*>(widget))
        return spinBox->value();
    // The index stands for the choice, not the text shown, so translating the entries does not
    // count as an edit. The language box is the exception, and both callers handle it before
    // coming here.
    if (auto* comboBox = qobject_cast<const QComboBox*>(widget))
        return comboBox->currentIndex();
    if (auto* checkBox = qobject_cast<const QCheckBox*>(widget))
        return checkBox->isChecked();
    // An invalid variant tells onSettingsChanged to leave the stored value alone.
    return QVariant();
}

} // namespace

// Expects the widgets to exist and m_settingWidgets to be filled. It is meant to run once: connect
// does not filter duplicates here, so a second call would make every slot run twice per signal.
// The connections come before loadSettingsPage because that method relies on change signals, for
// instance to apply the stored language.
void FerrowConfigGUI::connectWidgets()
{
    // Queued connections copy their arguments into an event, which Qt can do only for types its
    // meta-type system knows.
    qRegisterMetaType<QSettingsMap>("QSettingsMap");
    qRegisterMetaType<DisplayValues>("DisplayValues");

    connect(this, &FerrowConfigGUI::languageChanged, m_timeoutSection, &ExpandableWidget::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_proxySection, &ExpandableWidget::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_oauthSection, &ExpandableWidget::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_languageModel, &ItemModel::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_loglevel, &ComboBox::onLanguageChanged);
    connect(m_language, &QComboBox::currentIndexChanged, this, &FerrowConfigGUI::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_timeZone, &ComboBox::onLanguageChanged);
    connect(this, &FerrowConfigGUI::languageChanged, m_durationFormat, &ComboBox::onLanguageChanged);
    connect(m_timeZone, &QComboBox::currentIndexChanged, this, &FerrowConfigGUI::onTimeZoneChanged);
    // With both signals connected, the format is announced on each change of the text and once
    // more when editing ends.
    connect(m_dateTimeFormat, &QLineEdit::editingFinished, this, &FerrowConfigGUI::onDatetimeFormatChanged);
    connect(m_dateTimeFormat, &QLineEdit::textChanged, this, &FerrowConfigGUI::onDatetimeFormatChanged);
    // Return goes through the button's click, so it takes the same path as the mouse and does
    // nothing while the button is disabled.
    connect(m_logSearch, &QLineEdit::returnPressed, m_logSearchButton, &QPushButton::click);

    // One slot serves all settings and tells them apart by the sender's object name, which is also
    // the key in the settings maps. A widget of another type gets no connection here, and valueOf
    // has to know the same types, so a new kind of widget needs a branch in both places.
    for (QWidget* widget : std::as_const(m_settingWidgets))
    {
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            connect(field, &QLineEdit::textChanged, this, &FerrowConfigGUI::onSettingsChanged);
        else if (auto* spinBox = qobject_cast<QSpinBox*>(widget))
            connect(spinBox, &QSpinBox::valueChanged, this, &FerrowConfigGUI::onSettingsChanged);
        else if (auto* checkBox = qobject_cast<QCheckBox*>(widget))
            connect(checkBox, &QCheckBox::stateChanged, this, &FerrowConfigGUI::onSettingsChanged);
        else if (auto* comboBox = qobject_cast<QComboBox*>(widget))
            connect(comboBox, &QComboBox::currentIndexChanged, this, &FerrowConfigGUI::onSettingsChanged);
    }
    // Runs after every widget signal that reading or saving the configuration caused.
    connect(this, &FerrowConfigGUI::settingsChanged, this, &FerrowConfigGUI::onSettingsChanged,
            Qt::QueuedConnection);
    // Loading and searching both end here, which gives the log page its normal cursor back.
    connect(m_logEditor, &LogEditor::loadFinished, this, &FerrowConfigGUI::onResetMouseCursor);
    connect(m_parseList, &ParseList::parseFinished, this, &FerrowConfigGUI::onResetMouseCursor);

    connect(m_openConfigurationButton, &QPushButton::clicked, this,
            &FerrowConfigGUI::onOpenConfigurationFile);
    connect(m_saveConfigurationAsButton, &QPushButton::clicked, this,
            &FerrowConfigGUI::onSaveConfigurationFileAs);
    connect(m_testDateTimeFormatButton, &QPushButton::clicked, this, &FerrowConfigGUI::onTestDateTimeFormat);
    connect(m_customerFieldsButton, &QPushButton::clicked, this, &FerrowConfigGUI::onConfigureCustomerFields);
    connect(m_applySettingsButton, &QPushButton::clicked, this, &FerrowConfigGUI::onSaveConfiguration);
    connect(m_testServerButton, &QPushButton::clicked, this, &FerrowConfigGUI::onTestServerConnection);
    connect(m_testRServerButton, &QPushButton::clicked, this, &FerrowConfigGUI::onTestRServerConnection);
    connect(m_chooseTlsCaFileButton, &QPushButton::clicked, this, &FerrowConfigGUI::onChooseTlsCaFile);
    connect(m_testOAuthButton, &QPushButton::clicked, this, &FerrowConfigGUI::onTestOAuthConnection);
    connect(m_reloadLogButton, &QPushButton::clicked, this, &FerrowConfigGUI::onReloadLogFile);
    connect(m_logSearchButton, &QPushButton::clicked, this, &FerrowConfigGUI::onSearchLogFile);
    connect(m_startServiceButton, &QPushButton::clicked, this, &FerrowConfigGUI::onStartService);
    connect(m_stopServiceButton, &QPushButton::clicked, this, &FerrowConfigGUI::onStopService);
    connect(m_statusServiceButton, &QPushButton::clicked, this, &FerrowConfigGUI::onStatusService);
    connect(m_saveJobButton, &QPushButton::clicked, this, &FerrowConfigGUI::onSaveJob);
    connect(m_deleteJobButton, &QPushButton::clicked, this, &FerrowConfigGUI::onDeleteJob);
    connect(m_copyJobButton, &QPushButton::clicked, this, &FerrowConfigGUI::onCopyJob);
    connect(m_newJobButton, &QPushButton::clicked, this, &FerrowConfigGUI::onCreateJob);
    connect(this, &FerrowConfigGUI::connectionStatusChanged, this,
            &FerrowConfigGUI::onConnectionStatusChanged);
    connect(m_parseList, &QListWidget::itemClicked, this, &FerrowConfigGUI::onLogSearchResultSelected);
    connect(m_jobTabs->tabBar(), &QTabBar::currentChanged, this, &FerrowConfigGUI::onCurrentJobTabChanged);

    // False keeps login values that savedSettings may already hold; the other settings start from
    // their defaults.
    loadSettingsPage(false);
    // The log is first loaded once the event loop runs.
    QMetaObject::invokeMethod(this, &FerrowConfigGUI::loadLogFileIfPresent, Qt::QueuedConnection);
}

// Keys are the object names of the widgets. A key without a widget gives an invalid variant, the
// same as a widget whose type valueOf does not know.
QVariant FerrowConfigGUI::settingWidgetValue(const QString& key) const
{
    // The language by its code: the box sorts by the names shown, so a language's index moves
    // when the language changes.
    if (key == m_language->objectName())
        return currentLanguageCode();
    for (const QWidget* widget : m_settingWidgets)
    {
        if (widget->objectName() == key)
            return valueOf(widget);
    }
    return QVariant();
}

// Works in three steps: put defaults into the widgets, read them back into savedSettings as the
// reference for later edits, then copy that to currentSettings. The order matters, since reading
// back earlier would store the values from before the reset.
void FerrowConfigGUI::loadSettingsPage(bool clearLogin)
{
    // Once inserted, these keys count as present, so the last loop below does not replace them
    // with what the login widgets still show. With clearLogin false, login values already in
    // savedSettings survive for the same reason.
    if (clearLogin)
    {
        // Another file is about to be read: its login replaces the one shown.
        for (const char* key : {"Server", "Port", "OAuthAuthorizationUrl", "OAuthAccessTokenUrl",
                                "OAuthClientId", "OAuthScope", "OAuthClientSecret"})
            savedSettings.insert(QLatin1String(key), QString());
        savedSettings.insert(QStringLiteral("OAuthUseOAuth"), false);
    }

    m_durationFormat->setCurrentIndex(0);
    m_timeZone->setCurrentIndex(0);
    m_utcOffset->setChecked(true);
    // QSpinBox limits setValue to the box's own range. As the reference is read back from the
    // widget and not from this table, the two agree even if a default gets limited.
    const std::pair<QSpinBox*, int> spinDefaults[] = {
        {m_reconnectAttempts, 5},      {m_pollInterval, 5},        {m_maxIdleTime, 60},
        {m_parallelProcessings, 1},    {m_processingListSize, 50}, {m_downloadReadBufferSize, 1},
        {m_downloadReplyTimeout, 180}, {m_connectTimeout, 60},     {m_receiveTimeout, 10},
        {m_sendTimeout, 10},           {m_transferTimeout, 60},    {m_oauthPollInterval, 5},
    };
    for (const auto& [box, value] : spinDefaults)
        box->setValue(value);
    m_enableLogging->setChecked(false);
    m_enableHistoryLogging->setChecked(true);
    m_useReplayServer->setChecked(false);
    m_deleteHistoryLoggingYears->setValue(0);
    m_deleteHistoryLoggingMonths->setValue(1);
    m_deleteHistoryLoggingDays->setValue(0);
    m_maxLogHistorySize->setValue(100);

    // The echo mode changes only what is drawn; text() still returns the real characters, so edits
    // to a secret are compared like any other.
    for (QLineEdit* secret : {m_password, m_proxyPassword, m_oauthClientSecret})
        secret->setEchoMode(QLineEdit::Password);

    m_logSearch->setText(
        guiSettings().value(QStringLiteral("FerrowConfig/LastLogSearch"), QString()).toString());
    m_loglevel->setCurrentIndex(2);

    // The language is stored by code, because its row in the box depends on how the names sort. If
    // no row matches the code, the box keeps its selection and this loop stores no language.
    const QString languageCode =
        guiSettings().value(QStringLiteral("FerrowConfig/LanguageCode"), defaultLanguage).toString();
    for (int row = 0; row < m_languageModel->rowCount(); ++row)
    {
        const QModelIndex source = m_languageModel->index(row, 0);
        // Case is ignored, so a stored "EN" finds the row for "en".
        if (source.data(ItemModel::s_dataRole).toString().compare(languageCode, Qt::CaseInsensitive) != 0)
            continue;
        // The model and the sorted box number their rows differently: a language in model row 0
        // may be shown in row 2, and the box needs the latter.
        const int shown = m_languageProxy->mapFromSource(source).row();
        // QComboBox emits currentIndexChanged only when the index really changes. If the right row
        // is already selected, the slot is called directly; otherwise the signal calls it. Either
        // way the language is applied.
        if (m_language->currentIndex() == shown)
            onLanguageChanged();
        else
            m_language->setCurrentIndex(shown);
        // Read only after the selection above, so the reference holds the code of the language now
        // chosen.
        savedSettings.insert(QStringLiteral("Language"), currentLanguageCode());
    }

    // The reference of every setting reset here, and of every setting no file or setup gave yet, is
    // the value its widget now shows, in the widget's own type: reverting an edit then compares
    // equal again.
    static const char* const resetKeys[] = {"EnableHistoryLogging",
                                            "DeleteHistoryLoggingYears",
                                            "DeleteHistoryLoggingMonths",
                                            "DeleteHistoryLoggingDays",
                                            "MaxLogHistorySize",
                                            "Loglevel",
                                            "Username",
                                            "UseReplayServer",
                                            "ReplayServerIP",
                                            "ReplayServerPort",
                                            "ProxyServer",
                                            "ProxyPort",
                                            "ProxyUsername",
                                            "ReconnectAttempts",
                                            "PollInterval",
                                            "MaxIdleTime",
                                            "ParallelProcessings",
                                            "ProcessingListSize",
                                            "Password",
                                            "ProxyPassword",
                                            "TimeZone",
                                            "DurationFormat",
                                            "UtcOffset",
                                            "ConfigurationFile",
                                            "ConnectTimeout",
                                            "ReceiveTimeout",
                                            "SendTimeout",
                                            "TransferTimeout",
                                            "EnableLogging",
                                            "DownloadReadBufferSize",
                                            "DownloadReplyTimeout",
                                            "OAuthPollInterval"};
    // These keys are overwritten even if a value was saved: a saved PollInterval of 30 becomes 5,
    // the default just set. A key left off this list keeps its saved value.
    for (const char* key : resetKeys)
        savedSettings.insert(QLatin1String(key), settingWidgetValue(QLatin1String(key)));
    // Fills gaps only. A key already present, such as a login value, is kept, and afterwards each
    // setting widget has an entry under its name.
    for (const QWidget* widget : std::as_const(m_settingWidgets))
    {
        if (!savedSettings.contains(widget->objectName()))
            savedSettings.insert(widget->objectName(), settingWidgetValue(widget->objectName()));
    }

    // The setters above may have changed currentSettings through onSettingsChanged while the
    // reference was still incomplete. Copying the finished map makes both equal, so the page
    // starts without pending edits.
    currentSettings = savedSettings;
    onStatusService();
}

// Runs for single widget edits and, queued, for settingsChanged. In the latter case the sender is
// this window, for which valueOf gives nothing, so only the comparison at the end is done.
void FerrowConfigGUI::onSettingsChanged()
{
    const QObject* from = sender();
    // Keys missing from currentSettings are ignored, not added; loadSettingsPage is what puts an
    // entry there for each setting widget.
    if (from && currentSettings.contains(from->objectName()))
    {
        // The code is used here just as in settingWidgetValue. An index compared with the saved
        // code would never be equal, and the page would look edited for good.
        const QVariant value = from == m_language ? QVariant(currentLanguageCode()) : valueOf(from);
        if (value.isValid())
            currentSettings.insert(from->objectName(), value);
    }
    // Until the next reading or save, the login's values count as saved.
    QSettingsMap unchanged = savedSettings;
    // Example: Server is saved as empty and the login supplied "host1", which the field shows. The
    // copy then holds "host1" too, so nothing counts as changed. As soon as savedSettings differs
    // from the state kept at login, the login's values are no longer laid over it. The copy keeps
    // savedSettings itself untouched.
    if (savedSettings == m_savedAtLogin)
        for (auto it = m_loginSettings.cbegin(); it != m_loginSettings.cend(); ++it)
            unchanged.insert(it.key(), it.value());
    // Whole maps are compared, not a flag set on edit: changing PollInterval from 5 to 6 enables
    // the button, and going back to 5 disables it again.
    m_applySettingsButton->setEnabled(unchanged != currentSettings);
}

void FerrowConfigGUI::onTestDateTimeFormat()
{
    // The moment is taken once, so the check and the sample shown to the user refer to the same
    // time.
    const QDateTime current = QDateTime::currentDateTime();
    // An empty result means the format can be used; otherwise it is the text to show, and no
    // sample is formatted.
    const QString problem = DateTimeFormat::problem(m_dateTimeFormat->text(), current);
    if (!problem.isEmpty())
    {
        MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")), problem);
        return;
    }
    // QLocale() is the application's default locale, so month and day names in the sample follow
    // it.
    const QString now = QLocale().toString(current, m_dateTimeFormat->text());
    MessageBox::information(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationCurrentDateFormat")).arg(now));
}

// Passes the text on as typed, without the check made in onTestDateTimeFormat, so receivers also
// get half-typed formats.
void FerrowConfigGUI::onDatetimeFormatChanged()
{
    emit datetimeFormatChanged(m_dateTimeFormat->text());
}

// The counterpart of onSearchLogFile. Both address the log page by its position, 4, so moving that
// tab means changing both.
void FerrowConfigGUI::onResetMouseCursor()
{
    m_mainTabs->widget(4)->setCursor(Qt::ArrowCursor);
}

// The name goes to the tab in front, which presumes that the job being renamed is the one shown.
void FerrowConfigGUI::onJobNameChanged(const QString& name)
{
    m_jobTabs->setTabText(m_jobTabs->currentIndex(), name);
}

// The index is not needed: updateJobButtons takes no argument and is called on every switch of
// tabs.
void FerrowConfigGUI::onCurrentJobTabChanged(int index)
{
    Q_UNUSED(index);
    updateJobButtons();
}

// Only the first entry, the one loadSettingsPage selects, shows the UTC offset box. Hiding it
// leaves its check state as it is, so its value still takes part in comparing the settings.
void FerrowConfigGUI::onTimeZoneChanged(int index)
{
    m_utcOffset->setVisible(index == 0);
}

} // namespace Zor::Vyr
