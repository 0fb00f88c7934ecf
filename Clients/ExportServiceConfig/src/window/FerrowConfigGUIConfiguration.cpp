// The main window's files shared with the service: setup and field files, the job configuration
// with its side files, and saving it.

#include "window/FerrowConfigGUI.h"

#include "config/ConfigurationFile.h"
#include "config/ConfigurationStore.h"
#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "widgets/ComboBox.h"
#include "widgets/DateTimeFormat.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"
#include "window/JobTabWidget.h"

#include <QUuid>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/FileFormat.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogHistoryLimits.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/StringConversion.h>
#include <Zor/Vyr/WholeFile.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

namespace Zor::Vyr
{

namespace
{
const char* const s_globalFile = "Global.xml";
const char* const s_serviceIniFile = "Zor.Ferrow.ini";

// The enum key of a combo box's current entry (its item data is the enum value).
template <typename E>
QString comboKey(const QComboBox* box)
{
    // An entry without item data falls back to its row, so such a box must list its entries in
    // enum order.
    const QVariant data = box->currentData(Qt::UserRole);
    return enumKey<E>(data.isValid() ? data.toInt() : box->currentIndex());
}

// The connection values in the order the file holds them.
const char* const s_connectionKeys[] = {
    "Server",
    "Port",
    "EnableLogging",
    "UseReplayServer",
    "ReplayServerIP",
    "ReplayServerPort",
    "Username",
    "ProxyServer",
    "ProxyPort",
    "ProxyUsername",
    "ReconnectAttempts",
    "PollInterval",
    "MaxIdleTime",
    "ParallelProcessings",
    "ProcessingListSize",
    "DownloadReadBufferSize",
    "DownloadReplyTimeout",
    "OAuthUseOAuth",
    "ConnectTimeout",
    "ReceiveTimeout",
    "SendTimeout",
    "TransferTimeout",
    "OAuthPollInterval",
};

// Each key is also the object name of a line edit: saveConfiguration reads every field through
// findChild, so a key added here needs a QLineEdit of that name.
const char* const s_oauthClientKeys[] = {"OAuthAuthorizationUrl", "OAuthAccessTokenUrl", "OAuthClientId",
                                         "OAuthScope", "OAuthClientSecret"};
} // namespace

// Builds the text from up to two parts, the label with its argument and the detail. A caller
// without a label key passes only the detail, which then stands alone.
void FerrowConfigGUI::showFileWarning(const QString& labelKey, const QString& argument, const QString& detail)
{
    QString text = labelKey.isEmpty() ? QString() : withArgument(labelText(labelKey), argument);
    // Without the language file there are no texts yet: the file's path at least says what failed.
    if (text.isEmpty())
        text = argument;
    // The line break goes in only between two parts: an empty text with the detail "x" shows "x",
    // without a blank first line.
    if (!detail.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + detail;
    MessageBox::warning(this, applicationTitle(), text);
}

// ---------------------------------------------------------------------------------------------
// Setup and field files

void FerrowConfigGUI::readSetupFile()
{
    // The keys are entered empty first, so they exist in savedSettings even when the setup file is
    // absent or cannot be parsed and the function returns early.
    for (const char* key : {"Server", "Port", "OAuthAuthorizationUrl", "OAuthAccessTokenUrl", "OAuthClientId",
                            "OAuthScope", "OAuthClientSecret"})
        savedSettings.insert(QLatin1String(key), QString());
    // Typed as its check box gives it, so that the page compares it with the saved value.
    savedSettings.insert(QStringLiteral("OAuthUseOAuth"), false);
    QFile file(setupFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    SetupValues values;
    if (!parseSetupFile(file.readAll(), &values))
        return;
    // Has to happen before readLanguageFile, which takes defaultLanguage when the GUI settings
    // name no language; the constructor calls the two in that order.
    if (values.hasLanguage)
        defaultLanguage = values.language;
    for (auto it = values.settings.cbegin(); it != values.settings.cend(); ++it)
    {
        // The setup file gives text. QVariant turns an empty text, "0" and "false" into false and
        // other text into true, so the entry keeps the bool type set above.
        if (it.key() == QLatin1String("OAuthUseOAuth"))
            savedSettings.insert(it.key(), QVariant(it.value()).toBool());
        else
            savedSettings.insert(it.key(), it.value());
    }
}

// On a failure m_fieldLists stays as it was, which at start-up means empty. The constructor calls
// this before readLanguageFile, so it is one of the cases that need showFileWarning's fallback to
// the bare path.
void FerrowConfigGUI::readGlobalFile()
{
    const QString path = QDir(dataFolderPath()).absoluteFilePath(QLatin1String(s_globalFile));
    Zor::Section root;
    if (!root.ReadFile(QFile::encodeName(path).constData(), true, Zor::Section::s_defaultReadCharset,
                       Zor::String::s_defaultCharset))
    {
        showFileWarning(QStringLiteral("messageFRWConfigurationFileReadFailed"), path, QString());
        return;
    }
    m_fieldLists = readFieldLists(root);
}

// Changes the lists in memory only; saveGuiSettings carries them into the file. The walk does not
// stop at the first hit, since a field can stand in several maps and under several keys of one
// map. The type test leaves a field of the same name but another type alone.
void FerrowConfigGUI::setCustomerFieldVisible(const QString& field, bool visible)
{
    for (FieldDefinitionMap* map :
         {&m_fieldLists.searchFields, &m_fieldLists.metadataFields, &m_fieldLists.filenameFields})
        for (QList<FieldDefinition>& fields : *map)
            for (FieldDefinition& definition : fields)
                if (definition.field == field && definition.type == s_nCustomerFieldType)
                    definition.visible = visible;
}

// Writes two files independently: a failure with the GUI settings is reported and the field file
// is still tried. Nothing is returned, so a failure here does not turn the configuration's save,
// already done by then, into a failed one.
void FerrowConfigGUI::saveGuiSettings()
{
    QSettings& settings = guiSettings();
    settings.setValue(QStringLiteral("FerrowConfig/LanguageCode"), currentLanguageCode());
    settings.setValue(QStringLiteral("ExportOptions/ConfigurationFile"), m_configurationFile->text());
    settings.setValue(QStringLiteral("ExportOptions/ServiceConfigurationFile"),
                      m_serviceConfigurationFile->text());
    // The window's object name is "FerrowConfig", which makes this the key "FerrowConfig/Geometry"
    // that the constructor restores from. Renaming the window would separate the two.
    settings.setValue(objectName() + QStringLiteral("/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("FerrowConfig/LastLogSearch"), m_logSearch->text());
    QString problem;
    if (!writeGuiSettingsFile(&problem))
        showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"),
                        guiSettingsFilePath(), problem);

    // The whole document, so that its root element is written back as it was.
    const QString path = QDir(dataFolderPath()).absoluteFilePath(QLatin1String(s_globalFile));
    QFile file(path);
    Zor::Section document;
    // A file that cannot be read or parsed is left as it is: the return below keeps an empty or
    // partial document from being written over it.
    if (!file.open(QIODevice::ReadOnly) || !ConfigurationFile::parseTree(file.readAll(), false, &document))
    {
        showFileWarning(QStringLiteral("messageFRWConfigurationFileReadFailed"), path, QString());
        return;
    }
    // Closed before the same path is written below.
    file.close();
    for (unsigned int i = 0; i < document.getSectionCount(); ++i)
    {
        // The root is the first section that is an element; other nodes ahead of it, such as a
        // comment, are passed over but stay in the document and are written back.
        if (document.getSection(i).getSectionType() == Zor::Section::Element)
        {
            applyCustomerVisibility(m_fieldLists, document.getSection(i));
            break;
        }
    }
    QString error;
    if (!writeWholeFile(path, ConfigurationFile::treeText(document), &error))
        showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"), path, error);
}

// ---------------------------------------------------------------------------------------------
// Reading

void FerrowConfigGUI::applyGlobalValues(const QMap<QString, QString>& exportOptions,
                                        const QMap<QString, QString>& connection, bool hasConnection)
{
    // The saved value is taken from the widget after it was set, not from the file's text. It so
    // has the widget's type and range: "5" for a spin box is saved as the int 5, and a number
    // above its maximum as that maximum. Each call must therefore follow the setter of its widget.
    const auto keep = [this](const QString& key) { savedSettings.insert(key, settingWidgetValue(key)); };
    // A key the file lacks is skipped, which leaves both its widget and its saved value as they
    // were before the reading.
    const auto has = [&exportOptions](const char* key) { return exportOptions.contains(QLatin1String(key)); };
    const auto value = [&exportOptions](const char* key) { return exportOptions.value(QLatin1String(key)); };

    if (has("EnableHistoryLogging"))
    {
        m_enableHistoryLogging->setChecked(QVariant(value("EnableHistoryLogging")).toBool());
        keep(QStringLiteral("EnableHistoryLogging"));
    }
    if (has("DeleteHistoryLoggingAfter"))
    {
        // As the service reads it: anything but three whole numbers is its default.
        const LogHistoryAge age = logHistoryAgeLimit(value("DeleteHistoryLoggingAfter"));
        // One value of the file fills three spin boxes, and each of them has its own saved key.
        // exportOptionValues joins them again: 1 year, 6 months and 0 days are stored as "1;6;0".
        m_deleteHistoryLoggingYears->setValue(age.years);
        m_deleteHistoryLoggingMonths->setValue(age.months);
        m_deleteHistoryLoggingDays->setValue(age.days);
        for (const char* key :
             {"DeleteHistoryLoggingYears", "DeleteHistoryLoggingMonths", "DeleteHistoryLoggingDays"})
            keep(QLatin1String(key));
    }
    if (has("MaxLogHistorySize"))
    {
        // The limit is applied in 64 bits, before the cast: with a maximum of 1000, a value of
        // 5000000000 becomes 1000, while casting first would cut it to an unrelated int.
        const qint64 megabytes = logHistoryMegabytes(value("MaxLogHistorySize"));
        m_maxLogHistorySize->setValue(
            static_cast<int>(std::min<qint64>(megabytes, m_maxLogHistorySize->maximum())));
        keep(QStringLiteral("MaxLogHistorySize"));
    }
    const std::pair<const char*, QComboBox*> combos[] = {
        {"Loglevel", m_loglevel}, {"DurationFormat", m_durationFormat}, {"TimeZone", m_timeZone}};
    for (const auto& [key, box] : combos)
    {
        if (!has(key))
            continue;
        const QString text = value(key);
        int index = -1;
        if (box == m_loglevel)
            index = enumFromKey<ModelLogFilter::LogFilters>(text);
        else if (box == m_durationFormat)
            index = enumFromKey<ModelDurationFormat::DurationFormats>(text);
        else
            index = enumFromKey<ModelTimeZone::TimeZones>(text);
        // The enum value serves as the row here, while comboKey reads the item data when saving.
        // Row and enum value of these boxes must agree, or a save would store another key than the
        // one read.
        box->setCurrentIndex(index);
        keep(QLatin1String(key));
    }
    if (has("UtcOffset"))
    {
        m_utcOffset->setChecked(QVariant(value("UtcOffset")).toBool());
        keep(QStringLiteral("UtcOffset"));
    }

    // Without connection values in the reading, the connection widgets and their saved values stay
    // untouched.
    if (!hasConnection)
        return;
    for (const char* key : s_connectionKeys)
    {
        const QString name = QLatin1String(key);
        if (!connection.contains(name))
            continue;
        const QString text = connection.value(name);
        // The key is the widget's object name, and the widget's class decides how the text is
        // converted. For a spin box a text that is no number becomes 0, which setValue then moves
        // into the box's range; keep records that result.
        QWidget* widget = findChild<QWidget*>(name);
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            field->setText(text);
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(QVariant(text).toBool());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(text.trimmed().toInt());
        keep(name);
    }
}

// Fills the pages and savedSettings from the configuration and its side files, then makes the job
// tabs. No branch returns early: after a missing file or a failed reading too, both settings maps
// are made equal and settingsChanged is emitted. The start-up passes false, so a missing file only
// sets configurationMissing; onOpenConfigurationFile passes true and gets a new job instead.
void FerrowConfigGUI::loadConfiguration(bool createJobIfMissing)
{
    // A reading replaces the jobs on screen.
    removeJobTabs();
    m_loadedJobSections.clear();
    if (m_configurationFile->text().isEmpty())
    {
        const QString defaultPath =
            QDir(dataFolderPath()).absoluteFilePath(QLatin1String(FileFormat::ConfigFileName));
        QString stored =
            guiSettings().value(QStringLiteral("ExportOptions/ConfigurationFile"), defaultPath).toString();
        // The default given to value() serves only a key that is absent; a path stored as empty
        // needs this second test.
        m_configurationFile->setText(stored.isEmpty() ? defaultPath : stored);
        savedSettings.insert(QStringLiteral("ConfigurationFile"), m_configurationFile->text());
    }

    bool converted = false;
    // When the field's text gives no paths, none of the branches below applies: nothing is read
    // and no message appears.
    const std::optional<ConfigurationFile::Paths> paths =
        ConfigurationFile::pathsFor(m_configurationFile->text());
    QString keyError;
    // Comes before the reading: when the key cannot be used, the files are not opened and the
    // pages keep what they show.
    if (!ConfigurationStore::useConfiguredKey(&keyError))
    {
        showFileWarning(QString(), QString(), keyError);
    }
    else if (paths && !QFileInfo::exists(paths->configuration))
    {
        if (createJobIfMissing)
            onCreateJob();
        else
            configurationMissing = true;
    }
    else if (paths)
    {
        ConfigurationStore::Files files;
        ConfigurationStore::Failure failure;
        if (!ConfigurationStore::readFiles(*paths, &files, &failure))
        {
            showFileWarning(failure.messageKey, failure.argument, failure.detail);
        }
        else
        {
            const ConfigurationFile::Content content = ConfigurationFile::readContent(
                files.document, files.passwordRoot, files.oauthRoot,
                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
            // An absent password leaves the field alone, whereas one present but empty clears it.
            if (content.password)
            {
                m_password->setText(*content.password);
                savedSettings.insert(QStringLiteral("Password"), *content.password);
            }
            if (content.proxyPassword)
            {
                m_proxyPassword->setText(*content.proxyPassword);
                savedSettings.insert(QStringLiteral("ProxyPassword"), *content.proxyPassword);
            }
            // Set here because s_connectionKeys does not list it, so applyGlobalValues passes it
            // over. Unlike the passwords it is set in every case: a file without the key empties
            // the field.
            m_tlsCaFileField->setText(content.connection.value(QStringLiteral("TlsCaFile")));
            savedSettings.insert(QStringLiteral("TlsCaFile"), m_tlsCaFileField->text());
            // An absent key gives an empty text and so false, which means that the setting of a
            // file read earlier does not carry over.
            m_insecureSkipTlsVerification =
                QVariant(content.connection.value(QStringLiteral("InsecureSkipTlsVerification"))).toBool();
            // The job tabs are made from these sections.
            m_loadedJobSections.append(content.jobs);
            // Kept as read, apart from the widgets: saveConfiguration hands both maps to the
            // store, and connectionValues asks the second whether the file held a "TlsCaFile" that
            // must now be cleared.
            m_loadedExportOptions = content.exportOptions;
            m_loadedConnection = content.connection;
            converted = content.converted;
            applyGlobalValues(content.exportOptions, content.connection, content.hasConnection);
            // Has to follow applyGlobalValues, which sets this check box from the file. With OAuth
            // off, the client values of the side file are not taken into the page.
            if (content.hasConnection && m_oauthUseOAuth->isChecked())
            {
                for (const char* key : s_oauthClientKeys)
                {
                    const QString name = QLatin1String(key);
                    if (!content.oauth.contains(name))
                        continue;
                    if (auto* field = findChild<QLineEdit*>(name))
                        field->setText(content.oauth.value(name));
                    savedSettings.insert(name, content.oauth.value(name));
                }
            }
            refreshDateTimeFormat();
            // refreshDateTimeFormat stores a format only when the file has one. This line also
            // records the language's pattern it falls back to, so that the untouched default does
            // not look like an edit.
            savedSettings.insert(QStringLiteral("DateTimeFormat"), m_dateTimeFormat->text());
            // Each new tab becomes the current one; with updates on, every switch walks all the
            // pages made so far.
            m_jobTabs->setUpdatesEnabled(false);
            // The loop works on copies because addJobTab takes a reference it may change, while
            // m_loadedJobSections is to stay as it was read.
            for (Zor::Section job : m_loadedJobSections)
                addJobTab(job);
            m_jobTabs->setUpdatesEnabled(true);
        }
    }

    // Needed before the save below: once the global values are written, saveConfiguration copies
    // currentSettings over savedSettings, and an older currentSettings would replace the values
    // just read.
    currentSettings = savedSettings;
    // Rewritten at once in the job-list form, with the converted job as its tab shows it.
    if (converted && m_jobTabs->count() > 0)
        saveJobSettings(false);
    // Made equal again after the possible save, so that receivers of settingsChanged find no
    // difference between saved and edited values.
    currentSettings = savedSettings;
    emit settingsChanged();
}

// A path stored in the GUI settings wins over the configuration file's. The fallback reads the
// configuration field, so that must be filled first: the constructor calls this after
// loadConfiguration.
void FerrowConfigGUI::serviceConfigurationFile()
{
    const QString serviceFile =
        guiSettings().value(QStringLiteral("ExportOptions/ServiceConfigurationFile"), QString()).toString();
    m_serviceConfigurationFile->setText(serviceFile.isEmpty() ? m_configurationFile->text() : serviceFile);
}

void FerrowConfigGUI::onOpenConfigurationFile()
{
    const QString path =
        FileDialog::getOpenFileName(this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSaveFile")),
                                    QDir::currentPath(), QStringLiteral("*.xml"));
    if (path.isEmpty())
        return;
    Zor::Section document;
    QFile file(path);
    // This parse only tests the file; loadConfiguration reads it again with its side files. isFile
    // turns away a directory before open is tried.
    const bool read = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
                      ConfigurationFile::parseTree(file.readAll(), false, &document);
    const Zor::Section& constDocument = document;
    // Decided before the window changes, so that a file which is no configuration leaves the
    // present one, with its jobs and edits, on screen.
    if (!read || !constDocument.getSection("Configuration").hasSection("ExportOptions"))
    {
        MessageBox::warning(
            this, applicationTitle(),
            withArgument(labelText(QStringLiteral("messageFRWConfigurationNoConfigurationFile")), path));
        return;
    }
    // Set before loadConfiguration, which takes its path from this field.
    m_configurationFile->setText(path);
    // The job tabs go with the job sections they were made from.
    removeJobTabs();
    m_loadedJobSections.clear();
    // The reading sets only what the new file holds. Without this reset, values and login data of
    // the former file would remain wherever the new one is silent.
    loadSettingsPage(true);
    loadConfiguration(true);
}

// ---------------------------------------------------------------------------------------------
// Saving

QList<QPair<QString, QString>> FerrowConfigGUI::exportOptionValues()
{
    // An empty format is replaced in the field as well as in the result, so page and file agree;
    // this is why the method is not const.
    if (m_dateTimeFormat->text().isEmpty())
        m_dateTimeFormat->setText(labelText(QStringLiteral("datetimepattern")));
    return {
        {QStringLiteral("Loglevel"), comboKey<ModelLogFilter::LogFilters>(m_loglevel)},
        {QStringLiteral("LanguageCode"), currentLanguageCode()},
        {QStringLiteral("DateTimeFormat"), m_dateTimeFormat->text()},
        {QStringLiteral("DurationFormat"), comboKey<ModelDurationFormat::DurationFormats>(m_durationFormat)},
        {QStringLiteral("TimeZone"), comboKey<ModelTimeZone::TimeZones>(m_timeZone)},
        {QStringLiteral("UtcOffset"), boolText(m_utcOffset->isChecked())},
        {QStringLiteral("EnableHistoryLogging"), boolText(m_enableHistoryLogging->isChecked())},
        {QStringLiteral("MaxLogHistorySize"), QString::number(m_maxLogHistorySize->value())},
        {QStringLiteral("DeleteHistoryLoggingAfter"), QStringLiteral("%1;%2;%3")
                                                          .arg(m_deleteHistoryLoggingYears->value())
                                                          .arg(m_deleteHistoryLoggingMonths->value())
                                                          .arg(m_deleteHistoryLoggingDays->value())},
    };
}

// Gives one entry for each connection key, in the order of the table. The two passwords are not
// among them: saveConfiguration passes those to the store separately.
QList<QPair<QString, QString>> FerrowConfigGUI::connectionValues() const
{
    QList<QPair<QString, QString>> values;
    for (const char* key : s_connectionKeys)
    {
        const QString name = QLatin1String(key);
        const QWidget* widget = findChild<QWidget*>(name);
        QString text;
        // These spin boxes must show neither prefix nor suffix: text() would include it, and
        // applyGlobalValues reads the value back with toInt, which gives 0 for a text such as "30
        // s".
        if (auto* field = qobject_cast<const QLineEdit*>(widget))
            text = field->text();
        else if (auto* box = qobject_cast<const QCheckBox*>(widget))
            text = boolText(box->isChecked());
        else if (auto* spin = qobject_cast<const QSpinBox*>(widget))
            text = spin->text();
        // Appended even when the text is empty, so an emptied field is handed to the store as
        // empty and not left out.
        values.append({name, text});
    }
    // Written when set, and to clear a value the file held.
    if (!m_tlsCaFileField->text().isEmpty() || m_loadedConnection.contains(QStringLiteral("TlsCaFile")))
        values.append({QStringLiteral("TlsCaFile"), m_tlsCaFileField->text()});
    return values;
}

// The tokens go into both maps because saveConfiguration reads them from savedSettings and, after
// writing the global values, copies currentSettings over it; in one map alone they would be lost
// or look like an edit.
void FerrowConfigGUI::setGrantedTokens(const QString& accessToken, const QString& refreshToken,
                                       const QString& expirationAt)
{
    savedSettings.insert(QStringLiteral("OAuthAccessToken"), accessToken);
    savedSettings.insert(QStringLiteral("OAuthRefreshToken"), refreshToken);
    savedSettings.insert(QStringLiteral("OAuthExpirationAt"), expirationAt);
    currentSettings.insert(QStringLiteral("OAuthAccessToken"), accessToken);
    currentSettings.insert(QStringLiteral("OAuthRefreshToken"), refreshToken);
    currentSettings.insert(QStringLiteral("OAuthExpirationAt"), expirationAt);
    // Makes the next saves hand the tokens to the store, until one of them has written the global
    // values.
    m_tokensGranted = true;
}

// Saves the global settings without a job. The date-time format is checked here; the overload that
// takes a job section does not repeat the check.
bool FerrowConfigGUI::saveConfiguration(bool showResult)
{
    // A format that would print stray letters in every file name and metadata date is refused,
    // saying what it would print; the edits stay.
    const QString formatProblem =
        DateTimeFormat::problem(m_dateTimeFormat->text(), QDateTime::currentDateTime());
    // The reason is shown even when showResult is false, and kept for a caller that reports
    // several saves together.
    if (!formatProblem.isEmpty())
    {
        m_saveFailureReason = formatProblem;
        MessageBox::warning(this, applicationTitle(), formatProblem);
        return false;
    }
    return saveConfiguration(showResult, Zor::Section());
}

// Checks path and key, gathers a request from the widgets, lets the store write it, and then
// brings the window's own files and state up to date. False is returned only up to the store's
// write. What fails after that, such as the service's ini file, is a warning, and the result is
// still true.
bool FerrowConfigGUI::saveConfiguration(bool showResult, const Zor::Section& job)
{
    // Checked before anything is written.
    const std::optional<ConfigurationFile::Paths> paths =
        ConfigurationFile::pathsFor(m_configurationFile->text());
    if (!paths)
    {
        m_saveFailureReason = labelText(QStringLiteral("messageFRWConfigurationSelectConfigurationFile"));
        MessageBox::warning(this, applicationTitle(),
                            labelText(QStringLiteral("messageFRWConfigurationSelectConfigurationFile")));
        return false;
    }
    QString keyError;
    // As in loadConfiguration, the key comes first: without it the store is not called, so no file
    // is touched.
    if (!ConfigurationStore::useConfiguredKey(&keyError))
    {
        m_saveFailureReason = keyError;
        showFileWarning(QString(), QString(), keyError);
        return false;
    }

    ConfigurationStore::SaveRequest request;
    request.exportOptions = exportOptionValues();
    request.connection = connectionValues();
    request.password = m_password->text();
    request.proxyPassword = m_proxyPassword->text();
    // An empty section has no "JobID"; that is what makes jobOnly false below and the request one
    // for the global settings.
    request.job = job;
    request.readExportOptions = m_loadedExportOptions;
    request.readConnection = m_loadedConnection;
    request.useOAuth = m_oauthUseOAuth->isChecked();
    // A job's save stores that job alone: the settings pages are stored by their own save.
    request.jobOnly = job.hasValue("JobID");
    // The client fields are passed on even with OAuth off; useOAuth tells the store which case it
    // has.
    for (const char* key : s_oauthClientKeys)
        request.oauthClient.insert(QLatin1String(key), findChild<QLineEdit*>(QLatin1String(key))->text());
    // Without a new grant grantedTokens is not assigned, so the request carries no tokens from
    // savedSettings.
    if (m_tokensGranted)
    {
        QMap<QString, QString> tokens;
        for (const QString& token : ConfigurationStore::oauthTokenNames())
            tokens.insert(token, savedSettings.value(token).toString());
        request.grantedTokens = tokens;
    }

    ConfigurationStore::Failure failure;
    QStringList warnings;
    bool globalsWritten = false;
    if (!ConfigurationStore::save(*paths, request, &failure, &warnings, &globalsWritten))
    {
        // Recorded whether or not a box is shown, since a caller with showResult false needs it
        // for its own report. The detail, when there is one, takes the place of the general
        // message.
        m_saveFailureReason = failure.detail.isEmpty()
                                  ? withArgument(labelText(failure.messageKey), failure.argument)
                                  : failure.detail;
        if (showResult)
            showFileWarning(failure.messageKey, failure.argument, failure.detail);
        return false;
    }
    // A job's save that left the global values alone keeps the flag, so the tokens wait for a save
    // that does write them.
    if (globalsWritten)
        m_tokensGranted = false;

    saveGuiSettings();
    // Follows saveGuiSettings because it reads back the path stored there.
    serviceConfigurationFile();
    const QString serviceIni = QDir(dataFolderPath()).absoluteFilePath(QLatin1String(s_serviceIniFile));
    const bool historyLogging = m_enableHistoryLogging->isChecked();
    // The history switch goes into the service's ini file only together with the global values.
    // After a job's own save the check box may hold an edit not yet saved, which must not reach
    // the service this way.
    if (globalsWritten &&
        !Application::writeSettingsFile(
            serviceIni, [historyLogging](QSettings& file)
            { file.setValue(QStringLiteral("Loglevel/EnableHistoryLogging"), boolText(historyLogging)); }))
        warnings.append(serviceIni);
    // All failures of the lesser files share one box, a line for each. It appears even when
    // showResult is false, because the return value does not tell of them.
    if (!warnings.isEmpty())
        showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"),
                        warnings.join(QLatin1Char('\n')), QString());
    if (showResult && !m_savingForClose)
        MessageBox::information(
            this, applicationTitle(),
            withArgument(labelText(QStringLiteral("messageFRWConfigurationConfigurationSaveSucceeded")),
                         paths->configuration));
    // When only a job was stored, the edits on the settings pages are still unsaved. Taking
    // currentSettings as saved would then make them look stored.
    if (globalsWritten)
    {
        savedSettings = currentSettings;
        // The file now holds what the pages show: the login's values no longer count as saved,
        // also where the save stored the same values as the file held at the login.
        m_loginSettings.clear();
    }
    emit settingsChanged();
    return true;
}

void FerrowConfigGUI::onSaveConfigurationFileAs()
{
    const QString path = FileDialog::getSaveFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSaveFileAs")), QDir::currentPath(),
        QStringLiteral("*.xml"));
    if (path.isEmpty())
        return;
    // Comes first because both saves below take their target from this field.
    m_configurationFile->setText(path);
    // The jobs are written before the global settings, whose save then shows the result box.
    onSaveJobSettings(false);
    saveConfiguration(true, Zor::Section());
}

void FerrowConfigGUI::onSaveConfiguration()
{
    // The result can be dropped: with showResult true, saveConfiguration has already shown why a
    // save failed.
    saveConfiguration(true);
}

} // namespace Zor::Vyr
