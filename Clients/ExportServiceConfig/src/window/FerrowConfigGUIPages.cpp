// The main window's pages: their widgets, names and layouts.

#include "window/FerrowConfigGUI.h"

#include "logview/LogEditor.h"
#include "logview/MonospaceFont.h"
#include "logview/ParseList.h"
#include "service/ServicePanel.h"
#include "widgets/ComboBox.h"
#include "widgets/ExpandableWidget.h"
#include "widgets/ItemModel.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace Zor::Vyr
{

namespace
{

// Gives a field's label an object name of its own, since the field itself already uses the bare
// key: the field "Port" gets the label "PortLabel". Labels can share a text key, so this name is
// what tells two of them apart.
QString labelName(const QString& key)
{
    return key + QStringLiteral("Label");
}

// A spin box in a row of its own, followed by a stretch, so that it keeps its natural width.
QHBoxLayout* keptNarrow(QWidget* widget)
{
    // The row has no parent yet; the caller's addLayout() takes it over, and the widget is then
    // reparented to the widget which that layout manages.
    auto* row = new QHBoxLayout();
    row->addWidget(widget);
    // The widget is added with stretch 0, so this stretch takes the spare width and the widget
    // stays at its size hint.
    row->addStretch(100);
    return row;
}

} // namespace

// Makes a line edit whose object name is its setting key and adds it to m_settingWidgets, the list
// that the settings of the different pages share. A setting built without the newSetting methods
// has to be named and appended by hand, as the combo boxes are. The window is only a first parent:
// once the field sits in a page's layout, Qt moves it to the widget of that layout.
QLineEdit* FerrowConfigGUI::newSettingField(const QString& key)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(key);
    m_settingWidgets.append(field);
    return field;
}

// Works like newSettingField(), with a range. Qt keeps the value inside the range, so a box that
// starts at 0 jumps to its minimum here: a range of 20 to 1000 makes it start at 20. A value set
// later from outside the range is clamped in the same way, without an error.
QSpinBox* FerrowConfigGUI::newSettingSpinBox(const QString& key, int minimum, int maximum)
{
    auto* box = new QSpinBox(this);
    box->setObjectName(key);
    box->setRange(minimum, maximum);
    m_settingWidgets.append(box);
    return box;
}

// Takes two keys because a check box shows its own text and needs no separate label: key names the
// setting, while labelKey is the text that addTranslated() is given. The two need not resemble
// each other, as "UtcOffset" and "labelFRWConfigurationUTCOffset" show.
QCheckBox* FerrowConfigGUI::newSettingCheckBox(const QString& key, const QString& labelKey)
{
    auto* box = new QCheckBox(this);
    box->setObjectName(key);
    addTranslated(box, labelKey);
    m_settingWidgets.append(box);
    return box;
}

// Creates m_jobTabs and the job buttons, which addJobTab(), updateJobButtons() and
// onJobSettingsChanged() use without a null check, so this must run before any of them. The first
// addJobTab() also reads m_dateTimeFormat, which buildSettingsPage() creates.
void FerrowConfigGUI::buildJobsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    m_jobTabs = new JobTabWidget(page);
    m_jobTabs->setObjectName(QStringLiteral("JobTabs"));
    // The jobs take the page's height: their pages scroll within it (a stretch below them left
    // the overview's error list two rows).
    layout->addWidget(m_jobTabs, 100);

    // Stays enabled, unlike the other three: creating a job needs no job to be shown.
    m_newJobButton = newButton(QStringLiteral("buttonFRWConfigurationNewJob"), QStringLiteral("NewJob"));
    m_saveJobButton = newButton(QStringLiteral("buttonFRWConfigurationSaveJob"), QStringLiteral("SaveJob"));
    m_deleteJobButton =
        newButton(QStringLiteral("buttonFRWConfigurationDeleteJob"), QStringLiteral("DeleteJob"));
    m_copyJobButton = newButton(QStringLiteral("buttonFRWConfigurationCopyJob"), QStringLiteral("CopyJob"));
    // With no job shown there is nothing to save. From here on onJobSettingsChanged() sets the
    // state: enabled while the job shown has changes.
    m_saveJobButton->setEnabled(false);
    // Until a job's tab shows: a configuration without jobs has nothing to delete or copy.
    m_deleteJobButton->setEnabled(false);
    // updateJobButtons() takes over both buttons as soon as a tab is added. Copying needs any job,
    // deleting one that is not active.
    m_copyJobButton->setEnabled(false);
    auto* buttons = new QHBoxLayout();
    for (QPushButton* button : {m_newJobButton, m_saveJobButton, m_deleteJobButton, m_copyJobButton})
        buttons->addWidget(button);
    // Takes the spare width, so the buttons keep their size at the left edge.
    buttons->addStretch(100);
    layout->addLayout(buttons);
}

// Lays out the general settings in a grid: labels in column 0, fields in column 1, and what
// belongs to a field, such as its test button, in the columns after it. The fields for the
// configuration file and the date format are read by the job code, so this page has to be built
// before the first job tab is added.
void FerrowConfigGUI::buildSettingsPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);

    // One entry per language of the table, listed by its name in the current language.
    LabelItems languages;
    const auto codes = languageTable().keys();
    // The code fills both members of the entry, where the other boxes pair a label key with a
    // number.
    for (const QString& code : codes)
        languages.append({code, code});
    m_languageModel = new ItemModel(languages, this);
    m_languageModel->setObjectName(QStringLiteral("LanguageModel"));
    // The proxy sorts what the box shows, so a row of the box is not a row of m_languageModel. If
    // "de" and "en" are model rows 0 and 1 and read "German" and "English", the box shows English
    // in row 0. As the names depend on the current language, a row number does not identify a
    // language; map it through the proxy or use the entry's data.
    m_languageProxy = new QSortFilterProxyModel(this);
    m_languageProxy->setObjectName(QStringLiteral("LanguageProxy"));
    m_languageProxy->setSourceModel(m_languageModel);
    m_languageProxy->sort(0, Qt::AscendingOrder);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("Language"));
    // A combo box does not take ownership of a model set this way; the proxy and its source belong
    // to the window and so outlive a rebuilt box.
    m_language->setModel(m_languageProxy);
    // Appended by hand, because the newSetting methods make line edits, spin boxes and check boxes
    // but no combo boxes.
    m_settingWidgets.append(m_language);
    grid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationLanguage"), labelName(QStringLiteral("Language"))), 0,
        0);
    grid->addWidget(m_language, 0, 1);

    // The job code reads this field's text at the moment it needs the path: storeJobStatus()
    // derives the paths it writes to from it, and each job widget queries it through the function
    // that addJobTab() sets. Changing the text therefore changes the file those calls work on.
    m_configurationFile = newSettingField(QStringLiteral("ConfigurationFile"));
    m_openConfigurationButton = newButton(QStringLiteral("buttonFRWConfigurationOpenConfiguration"),
                                          QStringLiteral("OpenConfiguration"));
    m_saveConfigurationAsButton = newButton(QStringLiteral("buttonFRWConfigurationSaveConfigurationAs"),
                                            QStringLiteral("SaveConfigurationAs"));
    grid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationConfigurationFile"),
                             labelName(QStringLiteral("ConfigurationFile"))),
                    1, 0);
    grid->addWidget(m_configurationFile, 1, 1);
    grid->addWidget(m_openConfigurationButton, 1, 2);
    grid->addWidget(m_saveConfigurationAsButton, 1, 3);

    // addJobTab() sends this text to the job widgets through datetimeFormatChanged, so that a new
    // tab starts with the current format.
    m_dateTimeFormat = newSettingField(QStringLiteral("DateTimeFormat"));
    m_testDateTimeFormatButton = newButton(QStringLiteral("buttonFRWConfigurationTestDateTimeFormat"),
                                           QStringLiteral("TestDateTimeFormat"));
    grid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationDateTimeFormat"),
                             labelName(QStringLiteral("DateTimeFormat"))),
                    2, 0);
    grid->addWidget(m_dateTimeFormat, 2, 1);
    grid->addWidget(m_testDateTimeFormatButton, 2, 2);

    // Each entry pairs a label key with a number. The numbers equal the positions in the list, so
    // index and number agree only as long as new entries go at the end.
    m_timeZone = new ComboBox({{QStringLiteral("labelFRWConfigurationTimeZoneUTC"), 0},
                               {QStringLiteral("labelFRWConfigurationTimeZoneLocalTime"), 1}},
                              this);
    m_timeZone->setObjectName(QStringLiteral("TimeZone"));
    m_settingWidgets.append(m_timeZone);
    // Shares row 3 with the time zone and has no label in column 0, as its text stands on the box
    // itself.
    m_utcOffset =
        newSettingCheckBox(QStringLiteral("UtcOffset"), QStringLiteral("labelFRWConfigurationUTCOffset"));
    grid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationTimeZone"), labelName(QStringLiteral("TimeZone"))), 3,
        0);
    grid->addWidget(m_timeZone, 3, 1);
    grid->addWidget(m_utcOffset, 3, 2);

    m_durationFormat = new ComboBox({{QStringLiteral("labelFRWConfigurationDurationFormatTime"), 0},
                                     {QStringLiteral("labelFRWConfigurationDurationFormatIso"), 1}},
                                    this);
    m_durationFormat->setObjectName(QStringLiteral("DurationFormat"));
    m_settingWidgets.append(m_durationFormat);
    grid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationDurationFormat"),
                             labelName(QStringLiteral("DurationFormat"))),
                    4, 0);
    grid->addWidget(m_durationFormat, 4, 1);

    m_customerFieldsButton = newButton(QStringLiteral("buttonFRWConfigurationConfigureCustomerFields"),
                                       QStringLiteral("ConfigureCustomerFields"));
    grid->addWidget(m_customerFieldsButton, 5, 0);
    // Row 6 holds no widget. It takes the spare height, which keeps rows 0 to 5 together at the
    // top; a new row of settings has to move this stretch down.
    grid->setRowStretch(6, 100);
}

// Builds the page as a scroll area around one content widget, which stacks the server group, the
// proxy section and the OAuth section. Rows of the same kind come from local tables whose entries
// hold the address of a member pointer: the loop creates the widget, stores it through that
// address and places it with its label. A member filled this way is not usable before its loop has
// run. buildServicePage() needs m_server from here.
void FerrowConfigGUI::buildConnectionPage(QWidget* page)
{
    // The page scrolls: opening its sections must not make the window taller than the screen.
    auto* outer = new QVBoxLayout(page);
    // The layout of the content widget brings its own margins; without this the page would be
    // indented twice.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("ConnectionScroll"));
    // Lets the content follow the width of the viewport and grow when a section opens. The content
    // gets its layout only after setWidget(), so without this it would keep the size it had while
    // empty.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent on purpose: setWidget() makes the scroll area its owner.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("ConnectionContent"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* pageLayout = new QVBoxLayout(content);
    auto* serverGroup = new QGroupBox(this);
    serverGroup->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationServerSettings"));
    // The object name doubles as the key of the caption, here and for the other group boxes. It
    // has to be set first, and renaming the object changes which text is looked up.
    addTranslated(serverGroup, serverGroup->objectName());
    auto* serverLayout = new QVBoxLayout(serverGroup);

    // The web service (left) and the replay server (right).
    auto* webGroup = new QGroupBox(this);
    webGroup->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationWebServerSettings"));
    addTranslated(webGroup, webGroup->objectName());
    auto* webGrid = new QGridLayout(webGroup);
    m_server = newSettingField(QStringLiteral("Server"));
    // Three test buttons share this text key: for the web service, the replay server and OAuth.
    // Only their object names differ.
    m_testServerButton = newButton(QStringLiteral("buttonFRWConfigurationTestConnection"),
                                   QStringLiteral("TestServerConnection"));
    // A line edit without a validator, so the text can be empty or something other than a number;
    // whoever reads it has to convert and check it.
    m_port = newSettingField(QStringLiteral("Port"));
    m_enableLogging = newSettingCheckBox(QStringLiteral("EnableLogging"),
                                         QStringLiteral("labelFRWConfigurationEnableLogging"));
    webGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationServer"), labelName(QStringLiteral("Server"))), 0, 0);
    webGrid->addWidget(m_server, 0, 1);
    webGrid->addWidget(m_testServerButton, 0, 2);
    webGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationPort"), labelName(QStringLiteral("Port"))), 1, 0);
    webGrid->addWidget(m_port, 1, 1);
    // Further certificate authorities that the recording system's certificate may chain to.
    m_tlsCaFileField = newSettingField(QStringLiteral("TlsCaFile"));
    m_chooseTlsCaFileButton =
        newButton(QStringLiteral("buttonFRWConfigurationChooseTlsCaFile"), QStringLiteral("ChooseTlsCaFile"));
    webGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationTlsCaFile"), labelName(QStringLiteral("TlsCaFile"))), 2,
        0);
    webGrid->addWidget(m_tlsCaFileField, 2, 1);
    webGrid->addWidget(m_chooseTlsCaFileButton, 2, 2);
    webGrid->addWidget(m_enableLogging, 3, 0);
    // Column 3 is empty and takes the spare width, so the fields and buttons stay together on the
    // left.
    webGrid->setColumnStretch(3, 100);

    auto* replayGroup = new QGroupBox(this);
    replayGroup->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationReplayServerSettings"));
    addTranslated(replayGroup, replayGroup->objectName());
    auto* replayGrid = new QGridLayout(replayGroup);
    m_useReplayServer = newSettingCheckBox(QStringLiteral("UseReplayServer"),
                                           QStringLiteral("labelFRWConfigurationUseReplayServer"));
    m_replayServerIP = newSettingField(QStringLiteral("ReplayServerIP"));
    m_testRServerButton = newButton(QStringLiteral("buttonFRWConfigurationTestConnection"),
                                    QStringLiteral("TestRServerConnection"));
    m_replayServerPort = newSettingField(QStringLiteral("ReplayServerPort"));
    replayGrid->addWidget(m_useReplayServer, 0, 0);
    replayGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationServer"), labelName(QStringLiteral("ReplayServerIP"))),
        1, 0);
    replayGrid->addWidget(m_replayServerIP, 1, 1);
    replayGrid->addWidget(m_testRServerButton, 1, 2);
    replayGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationPort"), labelName(QStringLiteral("ReplayServerPort"))),
        2, 0);
    replayGrid->addWidget(m_replayServerPort, 2, 1);
    replayGrid->setColumnStretch(3, 100);

    auto* servers = new QHBoxLayout();
    servers->addWidget(webGroup);
    servers->addWidget(replayGroup);
    serverLayout->addLayout(servers);

    // Login and processing limits.
    auto* loginGrid = new QGridLayout();
    // The rows of this grid start at 3. Qt gives empty grid rows no height, so the unused rows 0
    // to 2 leave no gap.
    m_username = newSettingField(QStringLiteral("Username"));
    m_password = newSettingField(QStringLiteral("Password"));
    // Masks the display only: text() still returns the password in plain form.
    m_password->setEchoMode(QLineEdit::Password);
    loginGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationUsername"), labelName(QStringLiteral("Username"))), 3,
        0);
    loginGrid->addWidget(m_username, 3, 1);
    loginGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationPassword"), labelName(QStringLiteral("Password"))), 4,
        0);
    loginGrid->addWidget(m_password, 4, 1);
    // One entry per spin box, in display order. Adding a limit takes a member and a line here; the
    // loop derives object name, label name and row from it. The two members after the label are
    // the inclusive range, so ParallelProcessings, for example, cannot be set to 0.
    const struct
    {
        QSpinBox** box;
        const char* key;
        const char* label;
        int minimum;
        int maximum;
    } limits[] = {
        {&m_reconnectAttempts, "ReconnectAttempts", "labelFRWConfigurationReconnectAttempts", 0, 99},
        {&m_pollInterval, "PollInterval", "labelFRWConfigurationPollInterval", 0, 99},
        {&m_maxIdleTime, "MaxIdleTime", "labelFRWConfigurationMaxIdleTime", 0, 99},
        {&m_parallelProcessings, "ParallelProcessings", "labelFRWConfigurationParallelProcessings", 1, 20},
        {&m_processingListSize, "ProcessingListSize", "labelFRWConfigurationProcessingListSize", 20, 1000},
        {&m_downloadReadBufferSize, "DownloadReadBufferSize", "labelFRWConfigurationDownloadReadBufferSize",
         1, 100},
    };
    // Follows the user name in row 3 and the password in row 4. The six limits then take rows 5 to
    // 10.
    int row = 5;
    for (const auto& limit : limits)
    {
        const QString key = QLatin1String(limit.key);
        *limit.box = newSettingSpinBox(key, limit.minimum, limit.maximum);
        loginGrid->addWidget(newLabel(QLatin1String(limit.label), labelName(key)), row, 0);
        // Column 1 also holds the user name and password fields, which widen it; placed directly,
        // the spin boxes would be stretched to the same width. The call reads the pointer stored
        // just above, so it cannot move before that line.
        loginGrid->addLayout(keptNarrow(*limit.box), row, 1);
        ++row;
    }
    serverLayout->addLayout(loginGrid);

    // Timeouts.
    m_timeoutSection =
        new ExpandableWidget(QStringLiteral("dialogHeadlineFRWConfigurationTimeoutSettings"), this);
    m_timeoutSection->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationTimeoutSettings"));
    // Created without a parent and handed to the section once it is filled, as the proxy and OAuth
    // grids are.
    auto* timeoutGrid = new QGridLayout();
    // The same scheme as for the limits. DownloadReplyTimeout has a range of its own, 1 to 10000,
    // against 0 to 99 for the other four.
    const struct
    {
        QSpinBox** box;
        const char* key;
        const char* label;
        int minimum;
        int maximum;
    } timeouts[] = {
        {&m_transferTimeout, "TransferTimeout", "labelFRWConfigurationTransferTimeout", 0, 99},
        {&m_receiveTimeout, "ReceiveTimeout", "labelFRWConfigurationReceiveTimeout", 0, 99},
        {&m_sendTimeout, "SendTimeout", "labelFRWConfigurationSendTimeout", 0, 99},
        {&m_connectTimeout, "ConnectTimeout", "labelFRWConfigurationConnectTimeout", 0, 99},
        {&m_downloadReplyTimeout, "DownloadReplyTimeout", "labelFRWConfigurationDownloadReplyTimeout", 1,
         10000},
    };
    // The counter is reused and starts again, because the rows now belong to another grid.
    row = 0;
    for (const auto& timeout : timeouts)
    {
        const QString key = QLatin1String(timeout.key);
        *timeout.box = newSettingSpinBox(key, timeout.minimum, timeout.maximum);
        timeoutGrid->addWidget(newLabel(QLatin1String(timeout.label), labelName(key)), row, 0);
        timeoutGrid->addWidget(*timeout.box, row, 1);
        ++row;
    }
    // Column 1 holds nothing but spin boxes here, so an empty column that takes the spare width is
    // enough to keep them narrow, without a row layout for each.
    timeoutGrid->setColumnStretch(2, 100);
    m_timeoutSection->setContentLayout(timeoutGrid);
    // The timeouts are part of the server group, whereas the proxy and OAuth sections stand beside
    // that group on the page.
    serverLayout->addWidget(m_timeoutSection);
    pageLayout->addWidget(serverGroup);

    // Proxy.
    m_proxySection =
        new ExpandableWidget(QStringLiteral("dialogHeadlineFRWConfigurationProxySettings"), this);
    m_proxySection->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationProxySettings"));
    auto* proxyGrid = new QGridLayout();
    // Line edits need no range, so an entry is just the member, its key and its label.
    const struct
    {
        QLineEdit** field;
        const char* key;
        const char* label;
    } proxyFields[] = {
        {&m_proxyServer, "ProxyServer", "labelFRWConfigurationProxyServer"},
        {&m_proxyPort, "ProxyPort", "labelFRWConfigurationProxyPort"},
        {&m_proxyUsername, "ProxyUsername", "labelFRWConfigurationProxyUsername"},
        {&m_proxyPassword, "ProxyPassword", "labelFRWConfigurationProxyPassword"},
    };
    row = 0;
    for (const auto& field : proxyFields)
    {
        const QString key = QLatin1String(field.key);
        *field.field = newSettingField(key);
        proxyGrid->addWidget(newLabel(QLatin1String(field.label), labelName(key)), row, 0);
        proxyGrid->addWidget(*field.field, row, 1);
        ++row;
    }
    // Has to follow the loop, which is what creates the field. The same holds for the client
    // secret in the OAuth section.
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    proxyGrid->setColumnStretch(2, 100);
    m_proxySection->setContentLayout(proxyGrid);
    pageLayout->addWidget(m_proxySection);

    // OAuth.
    m_oauthSection =
        new ExpandableWidget(QStringLiteral("dialogHeadlineFRWConfigurationOAuthSettings"), this);
    m_oauthSection->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationOAuthSettings"));
    auto* oauthGrid = new QGridLayout();
    m_oauthUseOAuth =
        newSettingCheckBox(QStringLiteral("OAuthUseOAuth"), QStringLiteral("labelFRWConfigurationUseOAuth"));
    oauthGrid->addWidget(m_oauthUseOAuth, 0, 0);
    const struct
    {
        QLineEdit** field;
        const char* key;
        const char* label;
    } oauthFields[] = {
        {&m_oauthAuthorizationUrl, "OAuthAuthorizationUrl", "labelFRWConfigurationOAuthAuthorizationUrl"},
        {&m_oauthAccessTokenUrl, "OAuthAccessTokenUrl", "labelFRWConfigurationOAuthAccessTokenUrl"},
        {&m_oauthClientId, "OAuthClientId", "labelFRWConfigurationOAuthClientId"},
        {&m_oauthClientSecret, "OAuthClientSecret", "labelFRWConfigurationOAuthClientSecret"},
        {&m_oauthScope, "OAuthScope", "labelFRWConfigurationOAuthScope"},
    };
    // Row 0 holds the check box. The five fields take rows 1 to 5, which leaves row at 6 for the
    // poll interval below; a further table entry moves the poll interval down by itself.
    row = 1;
    for (const auto& field : oauthFields)
    {
        const QString key = QLatin1String(field.key);
        *field.field = newSettingField(key);
        oauthGrid->addWidget(newLabel(QLatin1String(field.label), labelName(key)), row, 0);
        oauthGrid->addWidget(*field.field, row, 1);
        ++row;
    }
    m_oauthClientSecret->setEchoMode(QLineEdit::Password);
    m_testOAuthButton = newButton(QStringLiteral("buttonFRWConfigurationTestConnection"),
                                  QStringLiteral("TestOAuthConnection"));
    // Row 1 is that of the first table entry, the authorization URL, so the button stands beside
    // it.
    oauthGrid->addWidget(m_testOAuthButton, 1, 2);
    m_oauthPollInterval = newSettingSpinBox(QStringLiteral("OAuthPollInterval"), 0, 99);
    oauthGrid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationOAuthPollInterval"),
                                  labelName(QStringLiteral("OAuthPollInterval"))),
                         row, 0);
    oauthGrid->addWidget(m_oauthPollInterval, row, 1);
    oauthGrid->setColumnStretch(3, 100);
    // The fields get twice the share of the empty column 3, which gives long URLs room: of 600
    // pixels left over by columns 0 and 2, about 400 go to column 1 and 200 to column 3.
    oauthGrid->setColumnStretch(1, 200);
    m_oauthSection->setContentLayout(oauthGrid);
    pageLayout->addWidget(m_oauthSection);
    // Keeps the sections at the top while they are closed and the page is taller than its content.
    pageLayout->addStretch(100);
}

// Builds the service buttons and the read-only status display. buildConnectionPage() must have run
// before: the status follows m_server, which is created there.
void FerrowConfigGUI::buildServicePage(QWidget* page)
{
    auto* pageLayout = new QVBoxLayout(page);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationServiceManagment"));
    addTranslated(group, group->objectName());
    auto* groupLayout = new QVBoxLayout(group);

    m_startServiceButton =
        newButton(QStringLiteral("buttonFRWConfigurationStartService"), QStringLiteral("StartService"));
    m_stopServiceButton =
        newButton(QStringLiteral("buttonFRWConfigurationStopService"), QStringLiteral("StopService"));
    m_statusServiceButton =
        newButton(QStringLiteral("buttonFRWConfigurationStatusService"), QStringLiteral("StatusService"));
    m_serviceStatusLabel = new QLabel(this);
    m_serviceStatusLabel->setObjectName(QStringLiteral("ServiceStatus"));
    // A failure's message can be long (systemctl's own): it wraps in the room the row leaves
    // instead of widening the window.
    m_serviceStatusLabel->setWordWrap(true);
    // By default a label guesses whether its text is rich text; a message containing something
    // like markup would then lose those characters instead of showing them.
    m_serviceStatusLabel->setTextFormat(Qt::PlainText);
    // With the width hint ignored, a long message cannot demand space. The label's width comes
    // from its stretch in the row instead, and the text wraps within it.
    m_serviceStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Takes the status label, which therefore has to exist by now.
    m_servicePanel = new ServicePanel(m_serviceStatusLabel, this);
    auto* buttons = new QHBoxLayout();
    for (QWidget* widget : {m_startServiceButton, m_stopServiceButton, m_statusServiceButton})
        buttons->addWidget(widget);
    buttons->addWidget(m_serviceStatusLabel, 100);
    groupLayout->addLayout(buttons);

    auto* grid = new QGridLayout();
    // Made directly rather than by newSettingField(), which keeps it out of m_settingWidgets: it
    // displays a state and is not a setting. The same goes for the service's configuration file
    // below.
    m_connectionStatus = new QLineEdit(this);
    m_connectionStatus->setObjectName(QStringLiteral("ConnectionStatus"));
    // Disabled, so the user cannot type in it; the program can still set its text. The connection
    // below uses textChanged, which fires for text set by the program as well as for typing, and
    // passes on the status last held.
    m_connectionStatus->setEnabled(false);
    // The status names the server: it follows the field (filled by the login after the start).
    connect(m_server, &QLineEdit::textChanged, this,
            [this]() { onConnectionStatusChanged(connectionStatus); });
    m_serviceConfigurationFile = new QLineEdit(this);
    m_serviceConfigurationFile->setObjectName(QStringLiteral("ServiceConfigurationFile"));
    m_serviceConfigurationFile->setEnabled(false);
    grid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationServerStatusConnection"),
                             labelName(QStringLiteral("ConnectionStatus"))),
                    0, 0);
    grid->addWidget(m_connectionStatus, 0, 1);
    // Uses the same text as the label on the settings page; the object name
    // "ServiceConfigurationFileLabel" keeps the two apart.
    grid->addWidget(newLabel(QStringLiteral("labelFRWConfigurationConfigurationFile"),
                             labelName(QStringLiteral("ServiceConfigurationFile"))),
                    1, 0);
    grid->addWidget(m_serviceConfigurationFile, 1, 1);
    groupLayout->addLayout(grid);

    pageLayout->addWidget(group);
    pageLayout->addStretch(100);
}

// Puts the log controls in a column on the left and the log itself, with the parse list below it,
// in a splitter on the right. Search text and settings share the left column, but the search field
// is not added to m_settingWidgets.
void FerrowConfigGUI::buildLogfilePage(QWidget* page)
{
    auto* pageGrid = new QGridLayout(page);
    auto* left = new QVBoxLayout();
    m_reloadLogButton =
        newButton(QStringLiteral("buttonFRWConfigurationReloadLogFile"), QStringLiteral("ReloadLogFile"));
    left->addWidget(m_reloadLogButton);

    auto* logGrid = new QGridLayout();
    m_logSearch = new QLineEdit(this);
    m_logSearch->setObjectName(QStringLiteral("LogSearch"));
    m_logSearchButton =
        newButton(QStringLiteral("buttonFRWConfigurationLogSearch"), QStringLiteral("LogSearchButton"));
    // As with the time zone, the numbers equal the positions in the list, so the order of the
    // entries matters.
    m_loglevel = new ComboBox({{QStringLiteral("labelFRWConfigurationFilterLevelInfo"), 0},
                               {QStringLiteral("labelFRWConfigurationFilterLevelDebug"), 1},
                               {QStringLiteral("labelFRWConfigurationFilterLevelAll"), 2}},
                              this);
    m_loglevel->setObjectName(QStringLiteral("Loglevel"));
    m_settingWidgets.append(m_loglevel);
    logGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationLogSearch"), labelName(QStringLiteral("LogSearch"))), 0,
        0);
    logGrid->addWidget(m_logSearch, 0, 1);
    logGrid->addWidget(m_logSearchButton, 0, 2);
    logGrid->addWidget(
        newLabel(QStringLiteral("labelFRWConfigurationSetLogLevel"), labelName(QStringLiteral("Loglevel"))),
        1, 0);
    logGrid->addWidget(m_loglevel, 1, 1);
    left->addLayout(logGrid);

    // Log history: whether it is kept, for how long and how much of it.
    m_enableHistoryLogging = newSettingCheckBox(QStringLiteral("EnableHistoryLogging"),
                                                QStringLiteral("labelFRWConfigurationEnableLogHistory"));
    left->addWidget(m_enableHistoryLogging);
    // The label heads the three rows below rather than one field, so its object name is written
    // out instead of being derived from a setting key.
    left->addWidget(newLabel(QStringLiteral("labelFRWConfigurationDeleteLogHistoryAfter"),
                             QStringLiteral("DeleteHistoryLoggingAfterLabel")));
    // No range is listed, since the loop gives all three boxes 0 to 99. The boxes are independent
    // settings and nothing carries over between them: 18 months stays 18 months and does not
    // become 1 year and 6 months.
    const struct
    {
        QSpinBox** box;
        const char* key;
        const char* unit;
    } history[] = {
        {&m_deleteHistoryLoggingYears, "DeleteHistoryLoggingYears", "labelFRWConfigurationYears"},
        {&m_deleteHistoryLoggingMonths, "DeleteHistoryLoggingMonths", "labelFRWConfigurationMonths"},
        {&m_deleteHistoryLoggingDays, "DeleteHistoryLoggingDays", "labelFRWConfigurationDays"},
    };
    for (const auto& part : history)
    {
        const QString key = QLatin1String(part.key);
        *part.box = newSettingSpinBox(key, 0, 99);
        auto* row = new QHBoxLayout();
        row->addWidget(*part.box);
        // Here the label follows the box, because it names the unit: the row reads as a number and
        // then "years", in the current language.
        row->addWidget(newLabel(QLatin1String(part.unit), labelName(key)));
        row->addStretch(100);
        left->addLayout(row);
    }
    m_maxLogHistorySize = newSettingSpinBox(QStringLiteral("MaxLogHistorySize"), 0, 999);
    auto* sizeRow = new QHBoxLayout();
    sizeRow->addWidget(newLabel(QStringLiteral("labelFRWConfigurationMaxHistorySize"),
                                labelName(QStringLiteral("MaxLogHistorySize"))));
    sizeRow->addWidget(m_maxLogHistorySize);
    sizeRow->addStretch(100);
    left->addLayout(sizeRow);
    left->addStretch(100);
    pageGrid->addLayout(left, 0, 0);

    m_logSplitter = new QSplitter(Qt::Vertical, this);
    m_logSplitter->setObjectName(QStringLiteral("LogSplitter"));
    m_logEditor = new LogEditor(m_logSplitter);
    m_logEditor->setObjectName(QStringLiteral("LogEditor"));
    m_logEditor->setFont(monospaceFont());
    m_parseList = new ParseList(m_logSplitter);
    m_parseList->setObjectName(QStringLiteral("ParseList"));
    // Both widgets are already children of the splitter. Adding them again fixes their order: the
    // editor at index 0 on top, the parse list at index 1 below it.
    m_logSplitter->addWidget(m_logEditor);
    m_logSplitter->addWidget(m_parseList);
    pageGrid->addWidget(m_logSplitter, 0, 1);
    // The spare width goes to the log, while the controls on the left keep their natural width.
    pageGrid->setColumnStretch(1, 100);
}

} // namespace Zor::Vyr
