#pragma once

#include "config/FieldFiles.h"
#include "config/SettingsMap.h"
#include "jobs/DisplayValue.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

#include <Zor/Section.h>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QSplitter;

namespace Zor::Vyr
{

class ComboBox;
class ExpandableWidget;
class ItemModel;
class LogEditor;
class ParseList;
class ServicePanel;
class JobTabWidget;
class JobWidget;
class TabWidget;
class OAuth;
class ReplayClient;
class WebServiceCall;
class ConnectionWait;
struct WebServiceRequest;
struct LoginOptions;
struct WebServiceOptions;

// The program's one window: the global settings pages, the jobs, the service and its log. Its
// constructor does the whole start-up. A setting's key is the object name of its widget.
class FerrowConfigGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit FerrowConfigGUI(QWidget* parent = nullptr);
    ~FerrowConfigGUI() override;

    // Sets the application's style sheet from "Zor.Ferrow.css" of the data folder, when present.
    void applyStyleSheet();
    // Sets every text of the window from its label key in the current language.
    void translateTexts();
    // Reads "Languages.xml" of the data folder into the language table and picks the language.
    void readLanguageFile();
    // The language code of the language box's current entry.
    QString currentLanguageCode() const;
    // Sets the date-time format field to the configuration file's own format, or to the language's
    // pattern when the file has none.
    void refreshDateTimeFormat();
    // Resets the settings pages to their defaults and takes them as the saved values; with
    // clearLogin the saved login and OAuth values are emptied (another file is about to be read).
    void loadSettingsPage(bool clearLogin);

    // The value the widget of a global setting now shows, typed as the widget gives it (QString,
    // int or bool; the language as its code); invalid when no such widget exists.
    QVariant settingWidgetValue(const QString& key) const;
    // The global settings as last read or saved, and as now edited.
    const QSettingsMap& savedSettingsMap() const { return savedSettings; }
    const QSettingsMap& currentSettingsMap() const { return currentSettings; }

    // Files shared with the service.
    // With an empty section: saves the global settings, every job as the file holds it. With a job's
    // section: merges that job into the file as it stands under the lock and changes nothing else
    // (the global settings go in only when the file is new). False when nothing was saved.
    bool saveConfiguration(bool showResult, const Zor::Section& job);
    // The job sections of the last reading (secrets put back), in file order.
    const QList<Zor::Section>& loadedJobSections() const { return m_loadedJobSections; }
    // Tokens of an OAuth grant: the next save writes them into the ".oauth" side file.
    void setGrantedTokens(const QString& accessToken, const QString& refreshToken,
                          const QString& expirationAt);
    // The field lists of "Global.xml".
    const FieldDefinitionMap& searchFieldMap() const { return m_fieldLists.searchFields; }
    const FieldDefinitionMap& metadataFieldMap() const { return m_fieldLists.metadataFields; }
    const FieldDefinitionMap& filenameFieldMap() const { return m_fieldLists.filenameFields; }
    // Sets a customer field's visibility in every list (written to "Global.xml" by the next save).
    void setCustomerFieldVisible(const QString& field, bool visible);
    // The customer fields (type 6 of the search fields) as the customer-fields dialog edits them.
    DisplayValues customerFieldValues() const;
    // Writes the fields' names as the current language's texts into "Languages.xml" (whole).
    void writeCustomerLabels(const DisplayValues& values);

    // Jobs.
    // Shows a job in a new tab and makes it the current one.
    void addJobTab(Zor::Section& job);

    // Connection tests. The login test with the connection page's values; false with the reason.
    bool testWebServiceConnection(QString& error);
    // The user's licence id from the web service; left as it was when it cannot be fetched.
    void requestUserConfiguration(QString& licenseId);
    // True once the start-up login has ended with a successful test.
    bool isLoggedIn() const { return loginDone; }
    // The client of the last replay-server test, and of the last OAuth test.
    ReplayClient* replayTestClient() const { return m_replayClient.data(); }
    OAuth* oauthTestClient() const { return m_oauthClient; }
    // True while a connection test waits for its server.
    bool isTestWaiting() const;

signals:
    void languageChanged();
    void datetimeFormatChanged(const QString& format);
    void connectionStatusChanged(bool connectionStatus);
    void customCPFilesChanged(const Zor::Vyr::DisplayValues& displayValues);
    void settingsChanged();

public slots:
    // Stores a job tab's colour.
    void onTabColorChanged(int index, const QString& color);

private slots:
    void onOpenConfigurationFile();
    void onSaveConfigurationFileAs();
    void onSaveConfiguration();
    void onTestServerConnection();
    void onTestRServerConnection();
    void onTestOAuthConnection();
    void onTestDateTimeFormat();
    void onLanguageChanged();
    void onDatetimeFormatChanged();
    void onConfigureCustomerFields();
    void onStartService();
    void onStopService();
    void onStatusService();
    void onReloadLogFile();
    void onSearchLogFile();
    void onLogSearchResultSelected(QListWidgetItem* item);
    void onResetMouseCursor();
    void onOAuthGranted();
    void onConnectionStatusChanged(bool connectionStatus);
    void onSaveJob();
    void onDeleteJob();
    void onCopyJob();
    void onCreateJob();
    void onJobNameChanged(const QString& name);
    void onJobStatusChanged();
    void onJobSettingsChanged();
    void onSettingsChanged();
    void onCurrentJobTabChanged(int index);
    void onTimeZoneChanged(int index);
    void onSaveJobSettings(bool userSave);
    void onRSLoggedIn(bool loggedIn);
    void onChooseTlsCaFile();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The first load of the log: a service that has not run yet has no log, which is no error.
    void loadLogFileIfPresent();
    // What the log view says until the log is there, in the current language.
    void translateLogView();
    // Construction, page by page.
    void buildJobsPage(QWidget* page);
    void buildSettingsPage(QWidget* page);
    void buildConnectionPage(QWidget* page);
    void buildServicePage(QWidget* page);
    void buildLogfilePage(QWidget* page);
    void connectWidgets();

    // A label, button, check box or group box whose text is the label key's, renewed with the
    // language.
    void addTranslated(QWidget* widget, const QString& labelKey);
    QLabel* newLabel(const QString& labelKey, const QString& objectName);
    QPushButton* newButton(const QString& labelKey, const QString& objectName);
    // The widgets of the global settings, named by their keys.
    QLineEdit* newSettingField(const QString& key);
    QSpinBox* newSettingSpinBox(const QString& key, int minimum, int maximum);
    QCheckBox* newSettingCheckBox(const QString& key, const QString& labelKey);

    // Files shared with the service and the start-up login; reached as those parts are built.
    void readSetupFile();
    void readGlobalFile();
    void loadConfiguration(bool createJobIfMissing);
    void serviceConfigurationFile();
    void startUpLogin();
    // How the connection tests reach their servers: TLS settings of the job configuration, the
    // page's time-outs and the program's own limits.
    WebServiceOptions webServiceOptions() const;
    LoginOptions loginOptions() const;
    // A call of the web service with the connection page's values.
    WebServiceRequest webServiceRequest() const;
    // What is wrong with the page's address fields; empty when a test may start.
    QString connectionInputError() const;
    // Shows that a test waits, with Cancel (which runs `cancelled`); ended by endWaiting.
    void startWaiting(const QString& what, std::function<void()> cancelled);
    void endWaiting();
    // Puts the tokens of a granted OAuth client into savedSettings for the next save.
    void storeGrantedTokens(const OAuth* client);
    // Saves the configuration as the apply settings button does; false when nothing was saved.
    bool saveConfiguration(bool showResult);
    // Writes every job of the window into the file (a save under another name); false when a job
    // could not be saved.
    bool saveJobSettings(bool userSave);
    // One job's save: its section merged into the file as it stands, the other jobs kept as the
    // file holds them.
    enum class JobSave
    {
        Saved,
        Refused, // incomplete: refused with its message, nothing written
        Failed,  // the file could not be written (m_saveFailureReason)
    };
    JobSave saveJob(JobWidget* job, bool rearm, bool showResult);
    // Writes the configuration with the job's section (an empty one: without it). The job counts
    // as saved only once it is in the file; with rearm a finished run-once job is re-armed before
    // the write (the service may run it as soon as the file changes) and set back when it fails.
    bool writeJobSection(JobWidget* job, const Zor::Section& section, bool rearm, bool showResult);
    // Stores a job just made or copied, and only that one.
    void storeNewJob(JobWidget* job);
    // Whether a job has edits not yet saved; saves each of them (the close's question).
    bool hasUnsavedJobs() const;
    bool saveChangedJobs();
    // "job: reason" of a save that failed (m_saveFailureReason).
    QString failedSave(JobWidget* job) const;
    // Lists the saves that failed after the one that reported itself, and updates the save button.
    void endJobSaves(const QStringList& failed);
    // Stores the status a job's own poll gave it (a finished single run) and nothing else.
    void storeJobStatus(JobWidget* job);
    // Warns when the service's account cannot write the job's local export folders.
    void warnUnwritableExportFolders(JobWidget* job);
    // Deletes every job widget (another configuration is being read).
    void removeJobTabs();
    // Enables the delete button for a current job that is not active, the copy button for any
    // current job.
    void updateJobButtons();
    // Stores the program's settings and the customer fields' visibility; after a save.
    void saveGuiSettings();
    // The global values of the pages as the file holds them, in the file's order.
    QList<QPair<QString, QString>> exportOptionValues();
    QList<QPair<QString, QString>> connectionValues() const;
    // Puts the values of a reading into the pages and savedSettings.
    void applyGlobalValues(const QMap<QString, QString>& exportOptions,
                           const QMap<QString, QString>& connection, bool hasConnection);
    // A warning box of the label key with its %1 and an optional detail line.
    void showFileWarning(const QString& labelKey, const QString& argument, const QString& detail);

    FieldLists m_fieldLists;
    QList<Zor::Section> m_loadedJobSections;
    // The global values of the configuration last read, for a save under another path.
    QMap<QString, QString> m_loadedExportOptions;
    QMap<QString, QString> m_loadedConnection;
    bool m_tokensGranted = false;
    // Why the last save failed, for a report made after several.
    QString m_saveFailureReason;
    // While the close saves: a save that worked shows no box, so that nothing holds the close.
    bool m_savingForClose = false;

    // The language when the GUI settings name none; the setup file may replace it.
    QString defaultLanguage = QStringLiteral("en_US");
    QSettingsMap savedSettings;
    QSettingsMap currentSettings;
    // The values the start-up login put into the pages, and the saved values then: a login is no
    // edit until the next reading or save.
    QSettingsMap m_loginSettings;
    QSettingsMap m_savedAtLogin;
    bool connectionStatus = false;
    bool loginDone = false;
    bool configurationMissing = false;
    // Connection/InsecureSkipTlsVerification of the job configuration (Connection/TlsCaFile is a
    // field of the connection page).
    bool m_insecureSkipTlsVerification = false;
    // The web-service call of the test in work, and the sign that it waits.
    QPointer<WebServiceCall> m_webServiceCall;
    QPointer<ConnectionWait> m_connectionWait;
    QSharedPointer<ReplayClient> m_replayClient;
    OAuth* m_oauthClient = nullptr;

    QList<QPair<QPointer<QWidget>, QString>> m_translatedWidgets;
    QList<QWidget*> m_settingWidgets;

    TabWidget* m_mainTabs = nullptr;
    JobTabWidget* m_jobTabs = nullptr;
    QPushButton* m_newJobButton = nullptr;
    QPushButton* m_saveJobButton = nullptr;
    QPushButton* m_deleteJobButton = nullptr;
    QPushButton* m_copyJobButton = nullptr;

    QComboBox* m_language = nullptr;
    ItemModel* m_languageModel = nullptr;
    QSortFilterProxyModel* m_languageProxy = nullptr;
    QLineEdit* m_configurationFile = nullptr;
    QPushButton* m_openConfigurationButton = nullptr;
    QPushButton* m_saveConfigurationAsButton = nullptr;
    QLineEdit* m_dateTimeFormat = nullptr;
    QPushButton* m_testDateTimeFormatButton = nullptr;
    ComboBox* m_timeZone = nullptr;
    QCheckBox* m_utcOffset = nullptr;
    ComboBox* m_durationFormat = nullptr;
    QPushButton* m_customerFieldsButton = nullptr;

    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_tlsCaFileField = nullptr;
    QPushButton* m_chooseTlsCaFileButton = nullptr;
    QPushButton* m_testServerButton = nullptr;
    QCheckBox* m_enableLogging = nullptr;
    QCheckBox* m_useReplayServer = nullptr;
    QLineEdit* m_replayServerIP = nullptr;
    QLineEdit* m_replayServerPort = nullptr;
    QPushButton* m_testRServerButton = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QSpinBox* m_reconnectAttempts = nullptr;
    QSpinBox* m_pollInterval = nullptr;
    QSpinBox* m_maxIdleTime = nullptr;
    QSpinBox* m_parallelProcessings = nullptr;
    QSpinBox* m_processingListSize = nullptr;
    QSpinBox* m_downloadReadBufferSize = nullptr;
    ExpandableWidget* m_timeoutSection = nullptr;
    QSpinBox* m_transferTimeout = nullptr;
    QSpinBox* m_receiveTimeout = nullptr;
    QSpinBox* m_sendTimeout = nullptr;
    QSpinBox* m_connectTimeout = nullptr;
    QSpinBox* m_downloadReplyTimeout = nullptr;
    ExpandableWidget* m_proxySection = nullptr;
    QLineEdit* m_proxyServer = nullptr;
    QLineEdit* m_proxyPort = nullptr;
    QLineEdit* m_proxyUsername = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
    ExpandableWidget* m_oauthSection = nullptr;
    QCheckBox* m_oauthUseOAuth = nullptr;
    QLineEdit* m_oauthAuthorizationUrl = nullptr;
    QPushButton* m_testOAuthButton = nullptr;
    QLineEdit* m_oauthAccessTokenUrl = nullptr;
    QLineEdit* m_oauthClientId = nullptr;
    QLineEdit* m_oauthClientSecret = nullptr;
    QLineEdit* m_oauthScope = nullptr;
    QSpinBox* m_oauthPollInterval = nullptr;

    QPushButton* m_startServiceButton = nullptr;
    QPushButton* m_stopServiceButton = nullptr;
    QPushButton* m_statusServiceButton = nullptr;
    QLabel* m_serviceStatusLabel = nullptr;
    QLineEdit* m_connectionStatus = nullptr;
    QLineEdit* m_serviceConfigurationFile = nullptr;

    QPushButton* m_reloadLogButton = nullptr;
    QLineEdit* m_logSearch = nullptr;
    QPushButton* m_logSearchButton = nullptr;
    ComboBox* m_loglevel = nullptr;
    QCheckBox* m_enableHistoryLogging = nullptr;
    QSpinBox* m_deleteHistoryLoggingYears = nullptr;
    QSpinBox* m_deleteHistoryLoggingMonths = nullptr;
    QSpinBox* m_deleteHistoryLoggingDays = nullptr;
    QSpinBox* m_maxLogHistorySize = nullptr;
    QSplitter* m_logSplitter = nullptr;
    // The log viewer's page view and search results; the log viewer's own classes take their place.
    LogEditor* m_logEditor = nullptr;
    ParseList* m_parseList = nullptr;
    // The service page's state label, start, stop and elevated requests.
    ServicePanel* m_servicePanel = nullptr;

    QPushButton* m_applySettingsButton = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
};

} // namespace Zor::Vyr
