/*
 * Turns the configuration file and its enciphered side files into maps of named values, one global
 * and one per job, and answers the service's lookups from them. readConfiguration builds fresh
 * maps under a shared file lock and swaps them in only once the main file could be read; the
 * setters then change memory alone, until the next reload. Two write-backs go the other way: they
 * read their file again under an exclusive lock, change a few values and write it whole. m_mutex
 * guards the shared state, and since methods that hold it call others that take it, it has to be
 * recursive.
 */
#include "config/JobConfiguration.h"

#include <Zor/LogModule.h>
#include <Zor/Section.h>
#include <Zor/String.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/ConfigurationXml.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/FileFormat.h>
#include <Zor/Vyr/JobStateFiles.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/SideFileCipher.h>
#include <Zor/Vyr/StringConversion.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>

#include <climits>

namespace Zor::Vyr
{
namespace
{

QString defaultConfigurationFile()
{
    // Resolved against the process's current directory at the moment of the call, so a later
    // change of directory changes the answer.
    return QDir::current().absoluteFilePath(QLatin1String(FileFormat::ConfigFileName));
}

QString text(const Zor::Section::Value& value)
{
    // The length is passed along, so the conversion does not stop at a zero byte inside the value.
    const Zor::String& bytes = value.getString();
    return QString::fromUtf8(bytes.c_str(), static_cast<qsizetype>(bytes.size()));
}

// Stores the section's value under the name when the section has it.
void storeValue(SettingMap& map, const QString& name, const Zor::Section& section, const char* key)
{
    // A missing value leaves the name out of the map, and lookups then give the caller's default.
    // A value that is there but empty is stored, and wins over that default.
    if (section.hasValue(key))
        map.insert(name, text(section.getValue(key)));
}

// The side file deciphered and read as a tree with its root as the section.
bool readSideFile(const QString& path, Zor::Section& root)
{
    const QByteArray plain = sideFileText(decryptFromFile(path));
    // An empty text counts as a failed read; callers learn only that there is nothing to use, not
    // why.
    if (plain.isEmpty())
        return false;
    return root.ReadFromString(Zor::String(plain.constData()), true, Zor::Section::s_defaultReadCharset,
                               Zor::String::s_defaultCharset);
}

// The tree as configuration-file text: pretty, elements only, with the XML head.
QByteArray configurationText(const Zor::Section& section)
{
    const Zor::String textOut = section.WriteString(true, true, false, Zor::Section::s_defaultWriteCharset,
                                                    Zor::String::s_defaultCharset);
    return QByteArray(textOut.c_str(), static_cast<qsizetype>(textOut.size()));
}

// Global values: (group in the file, key in the file, name in the map).
struct GlobalValue
{
    const char* group;
    const char* key;
    const char* name;
};
// Lookups, and the warnings about missing keys, use the third name, which is not always group/key:
// LanguageCode moves to the group FerrowConfig, and the three Download values stand under
// Connection in the file but under ExportOptions in the map. The names in loopCounts must match
// this column too, or clampLoopCounts passes over the value.
const GlobalValue s_globalValues[] = {
    {"ExportOptions", "DateTimeFormat", "ExportOptions/DateTimeFormat"},
    {"ExportOptions", "DurationFormat", "ExportOptions/DurationFormat"},
    {"ExportOptions", "TimeZone", "ExportOptions/TimeZone"},
    {"ExportOptions", "UtcOffset", "ExportOptions/UtcOffset"},
    {"ExportOptions", "DeleteHistoryLoggingAfter", "ExportOptions/DeleteHistoryLoggingAfter"},
    {"ExportOptions", "MaxLogHistorySize", "ExportOptions/MaxLogHistorySize"},
    {"ExportOptions", "LanguageCode", "FerrowConfig/LanguageCode"},
    {"Connection", "Server", "Connection/Server"},
    {"Connection", "Port", "Connection/Port"},
    {"Connection", "Username", "Connection/Username"},
    {"Connection", "ProxyServer", "Connection/ProxyServer"},
    {"Connection", "ProxyPort", "Connection/ProxyPort"},
    {"Connection", "ProxyUsername", "Connection/ProxyUsername"},
    {"Connection", "ReconnectAttempts", "Connection/ReconnectAttempts"},
    {"Connection", "MaxIdleTime", "Connection/MaxIdleTime"},
    {"Connection", "PollInterval", "Connection/PollInterval"},
    {"Connection", "ParallelProcessings", "Connection/ParallelProcessings"},
    {"Connection", "ProcessingListSize", "Connection/ProcessingListSize"},
    {"Connection", "OAuthUseOAuth", "Connection/OAuthUseOAuth"},
    {"Connection", "OAuthPollInterval", "Connection/OAuthPollInterval"},
    {"Connection", "UseReplayServer", "Connection/UseReplayServer"},
    {"Connection", "ReplayServerIP", "Connection/ReplayServerIP"},
    {"Connection", "ReplayServerPort", "Connection/ReplayServerPort"},
    {"Connection", "ConnectTimeout", "Connection/ConnectTimeout"},
    {"Connection", "TransferTimeout", "Connection/TransferTimeout"},
    {"Connection", "ReceiveTimeout", "Connection/ReceiveTimeout"},
    {"Connection", "SendTimeout", "Connection/SendTimeout"},
    {"Connection", "EnableLogging", "Connection/EnableLogging"},
    {"Connection", "TlsCaFile", "Connection/TlsCaFile"},
    {"Connection", "AzureBlobEndpoint", "Connection/AzureBlobEndpoint"},
    {"Connection", "SharePort", "Connection/SharePort"},
    {"Connection", "InsecureSkipTlsVerification", "Connection/InsecureSkipTlsVerification"},
    {"Connection", "DownloadReadBufferSize", "ExportOptions/DownloadReadBufferSize"},
    {"Connection", "DownloadReplyTimeout", "ExportOptions/DownloadReplyTimeout"},
    {"Connection", "DownloadIdleTimeout", "ExportOptions/DownloadIdleTimeout"},
};

// Values that only an administrator adds by hand (the configuration program keeps them but never
// writes them) or that a job holds only in some of its states: their absence is no news, so it
// goes unmentioned.
const char* const s_optionalKeys[] = {
    "Connection/TlsCaFile",
    "Connection/InsecureSkipTlsVerification",
    "Connection/AzureBlobEndpoint",
    "Connection/SharePort",
    "ExportOptions/DownloadIdleTimeout",
    "ExportOptions/DeleteRecordingsItem",
    "ExportOptions/AdditionalMetadataInfo",
};

bool isOptionalKey(const QString& name)
{
    // Compared with the full map name, group included and case-sensitive, so an entry without its
    // group would never match.
    for (const char* key : s_optionalKeys)
        if (name == QLatin1String(key))
            return true;
    return false;
}

// Values of a job's ExportOptions section, stored under their own key in group ExportOptions.
const char* const s_jobExportOptions[] = {
    "SubDirectory",
    "CsvFileName",
    "CsvDelimiter",
    "ScheduleOccur",
    "ScheduleEver",
    "ScheduleStart",
    "ExportSMS",
    "ExportChat",
    "ExportTranscriptions",
    "ForceMono",
    "WithAudio",
    "Compression",
    "ExportItem",
    "ExportFormat",
    "MetadataFormat",
    "DeleteRecordings",
    "DeleteRecordingsItem",
    "ResetMode",
    "AdditionalMetadataInfo",
};

// The values of the ".oauth" side file, stored under their own key in group Connection.
const char* const s_oauthValues[] = {
    "OAuthClientSecret",     "OAuthAccessToken", "OAuthRefreshToken", "OAuthAccessTokenUrl",
    "OAuthAuthorizationUrl", "OAuthClientId",    "OAuthScope",        "OAuthExpirationAt",
};

// A share's values as a job's Connection section holds them, and their names in the job's map
// (the names of the proxy settings).
const std::pair<const char*, const char*> s_shareValues[] = {
    {"ShareServer", "Connection/ProxyServer"},
    {"ShareName", "Connection/ProxyPort"},
    {"ShareUsername", "Connection/ProxyUsername"},
};

// The text that a job's DriveType value is compared with, taken from the enum so that it is not
// spelled out a second time here.
QString driveTypeKey(ModelDriveType::DriveType type)
{
    return enumKey<ModelDriveType::DriveType>(type);
}
} // namespace

JobConfiguration::JobConfiguration() = default;

JobConfiguration::~JobConfiguration() = default;

// The provider is asked again at each read and write-back, with m_mutex held; it must not wait for
// another thread that needs this object.
void JobConfiguration::setConfigurationFileProvider(std::function<QString()> provider)
{
    QMutexLocker locker(&m_mutex);
    m_configurationFileProvider = std::move(provider);
}

// Only applySideFileKeySetting asks this provider, so a new one counts from the next
// readConfiguration on; the write-backs go on with the key chosen there.
void JobConfiguration::setSideFileKeyFileProvider(std::function<QString()> provider)
{
    QMutexLocker locker(&m_mutex);
    m_sideFileKeyFileProvider = std::move(provider);
}

// The export paths of Azure jobs are worked out while the jobs are read, so a new folder reaches
// them only with the next readConfiguration.
void JobConfiguration::setWorkingDirectory(const QString& folder)
{
    QMutexLocker locker(&m_mutex);
    m_workingDirectory = folder;
}

// Called at the end of a successful readConfiguration with the ids of all jobs, unchanged ones
// included; a failed read does not call it.
void JobConfiguration::setJobsReloadedHandler(std::function<void(const QStringList&)> handler)
{
    QMutexLocker locker(&m_mutex);
    m_jobsReloadedHandler = std::move(handler);
}

// Called at each successful reload, before the jobs handler, whether or not the language changed.
void JobConfiguration::setLanguageHandler(std::function<void(const QString&)> handler)
{
    QMutexLocker locker(&m_mutex);
    m_languageHandler = std::move(handler);
}

// Serves the shared lock of a reload and the exclusive locks of the write-backs alike. What a
// timeout means differs: a reload goes on without the lock, a write-back gives up and returns
// false.
void JobConfiguration::setLockTimeout(int milliseconds)
{
    QMutexLocker locker(&m_mutex);
    m_nLockTimeoutMs = milliseconds;
}

// The provider comes first, then the application's setting, then the default in the current
// directory, which also replaces an empty answer from either. A relative path is made absolute:
// "conf/a.xml" with the current directory /srv gives /srv/conf/a.xml. Takes no lock itself; the
// methods here that call it already hold m_mutex.
QString JobConfiguration::configurationFilePath() const
{
    QString path;
    if (m_configurationFileProvider)
        path = m_configurationFileProvider();
    else if (Application* application = Application::instance())
        path = application->setting(QLatin1String(s_configurationFileKey), defaultConfigurationFile(), true)
                   .toString();
    if (path.isEmpty())
        path = defaultConfigurationFile();
    return QFileInfo(path).absoluteFilePath();
}

QString JobConfiguration::workingDirectory() const
{
    // Without a folder set, the process's current directory is looked up at each call rather than
    // remembered.
    return m_workingDirectory.isEmpty() ? QDir::currentPath() : m_workingDirectory;
}

Zor::LogObject* JobConfiguration::logObject() const
{
    // Fetched at first use and kept, so building a JobConfiguration does not touch the log system
    // yet.
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("Ferrow")));
    return m_logger.ptr();
}

LogMessage JobConfiguration::log(Zor::LogSeverity severity, Zor::LogEntryType type) const
{
    return LogMessage(logObject(), emptyHeader(), severity, type);
}

// ---------------------------------------------------------------------------------------------
// Reload

bool JobConfiguration::readConfiguration()
{
    QMutexLocker locker(&m_mutex);
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Initializing configuration";
    const QString path = configurationFilePath();
    // Has to come before the side files are read below, since they are deciphered with the key
    // chosen here.
    applySideFileKeySetting();

    // Everything is collected here first; m_maps keeps the old values until the main file has been
    // read, which is what lets the early return leave the jobs untouched.
    Maps maps;
    Zor::Section document;
    QString exportOptionsLogLevel;
    bool hasLogLevel = false;
    {
        // The GUI replaces the file and its side files under the same lock: read them as one.
        ConfigFileLock fileLock(path);
        QString lockError;
        if (!fileLock.lock(ConfigFileLock::Shared, m_nLockTimeoutMs, &lockError))
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << lockError << "; reading without the lock";

        QString reason;
        if (!ConfigurationXml::readFile(path, false, &document, &reason))
        {
            // The old maps stay: a missing or half-written file must not leave every job on
            // its defaults (and reset).
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Failed to read configuration file " << path << ": " << reason
                << (m_maps.jobs.isEmpty() && m_maps.global.isEmpty()
                        ? "; no job runs until it can be read"
                        : "; the jobs read before stay as they were");
            return false;
        }
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Found configuration at " << path;

        const Zor::Section& constDocument = document;
        const Zor::Section& configuration = constDocument["Configuration"];
        readJobs(configuration, maps);
        readGlobals(configuration, maps);
        const Zor::Section& exportOptions = configuration["ExportOptions"];
        // The log level is kept apart from the maps: it is applied once below and cannot be asked
        // for with getSetting.
        hasLogLevel = exportOptions.hasValue("Loglevel");
        if (hasLogLevel)
            exportOptionsLogLevel = text(exportOptions.getValue("Loglevel"));

        // Asked of the new maps, because m_maps still holds the previous configuration. A missing
        // value counts as false, and the OAuth file is then not opened.
        if (isTrue(lookup(maps.global, QStringLiteral("Connection/OAuthUseOAuth"), QVariant())))
            readOAuthSideFile(path + QLatin1String(FileFormat::OAuthSuffix), maps);
        // Has to follow readJobs: share passwords and account keys are added only to jobs that are
        // already in the maps.
        readPasswordSideFile(path + QLatin1String(FileFormat::PasswordSuffix), maps);
    }

    // Replaces the maps as a whole. Values that setSetting, setJobSetting or putJobSetting changed
    // in memory are lost here unless they were also written to the files.
    m_maps = std::move(maps);
    // A new configuration may lack other keys, or the same ones again: say so once more.
    m_warnedMissing.clear();

    // Language.
    const QString language = getSetting(QStringLiteral("FerrowConfig/LanguageCode"), QVariant()).toString();
    QLocale::setDefault(QLocale(language));
    // Both handlers run after the swap and outside the file lock's block, but still under m_mutex.
    // They may read settings on this thread, yet would deadlock if they waited for another thread
    // that does. The language is empty when none is configured.
    if (m_languageHandler)
        m_languageHandler(language);

    // Log level.
    const QString levelText = hasLogLevel ? exportOptionsLogLevel : QStringLiteral("TRACE");
    // Without a Loglevel the level is TRACE, but a name that is not known gives LOG_DISABLED:
    // "verbose" turns the level off rather than falling back to TRACE.
    const Zor::LogSeverity severity = logSeverityFromName(levelText);
    Zor::LogModule::SetGlobalInfoSeverity(severity);
    Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_FILE, severity);
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
        << "Changed log file severity to " << levelText << " due to SetLogFileLevel message";

    if (m_jobsReloadedHandler)
        m_jobsReloadedHandler(m_maps.jobs.keys());
    return true;
}

void JobConfiguration::applySideFileKeySetting()
{
    QString keyFile;
    if (m_sideFileKeyFileProvider)
        keyFile = m_sideFileKeyFileProvider();
    else if (Application* application = Application::instance())
        keyFile = application->setting(QLatin1String(SideFileKey::s_settingName), QString(), true).toString();
    QString error;
    // A failure is only logged and the reload continues: jobs and global values still load,
    // without what the side files would add.
    if (!SideFileKey::use(keyFile, &error))
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error << "; the side files are neither read nor written";
}

void JobConfiguration::readJobs(const Zor::Section& configuration, Maps& maps) const
{
    const Zor::Section& jobs = configuration["Jobs"];
    const QString azure = driveTypeKey(ModelDriveType::Azure);
    const QString share = driveTypeKey(ModelDriveType::Share);
    const unsigned int count = jobs.getSectionCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        const Zor::Section& job = jobs.getSection(i);
        // An entry without an id cannot be addressed by any lookup, so it is passed over without a
        // message; an id in the wrong form is reported below.
        if (job.isNull() || !job.isValid() || !job.hasValue("JobID"))
            continue;
        const QString jobId = text(job.getValue("JobID"));
        // For an Azure job the id becomes a folder name further down, so nothing but a canonical
        // id may get past this check.
        if (!isCanonicalJobId(jobId))
        {
            // The rejected text can have any length; at most 64 characters of it go into the log.
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                << "Skipping job with invalid id \"" << jobId.left(64) << "\"; a job id must be a UUID";
            continue;
        }
        const QString driveType = job.hasValue("DriveType") ? text(job.getValue("DriveType")) : QString();
        // A second entry with the same id writes into the same map: its values replace the earlier
        // ones, and those it lacks stay from the first entry.
        SettingMap& settings = maps.jobs[jobId];

        storeValue(settings, QStringLiteral("ExportOptions/JobID"), job, "JobID");
        storeValue(settings, QStringLiteral("ExportOptions/JobName"), job, "JobName");
        storeValue(settings, QStringLiteral("ExportOptions/Status"), job, "Status");
        storeValue(settings, QStringLiteral("ExportOptions/DriveType"), job, "DriveType");

        const Zor::Section& exportOptions = job["ExportOptions"];
        // An Azure job gets a local folder of its own, named by its id: working directory /data
        // and id X give /data/X. An ExportPath in the file is ignored for it.
        if (driveType == azure)
            settings.insert(QStringLiteral("ExportOptions/ExportPath"),
                            QDir(workingDirectory()).absoluteFilePath(jobId));
        else
            storeValue(settings, QStringLiteral("ExportOptions/ExportPath"), exportOptions, "ExportPath");
        for (const char* key : s_jobExportOptions)
            storeValue(settings, QStringLiteral("ExportOptions/") + QLatin1String(key), exportOptions, key);
        storeValue(settings, QStringLiteral("ExportOptions/Metadata"), job["Metadata"], "Values");
        storeValue(settings, QStringLiteral("ExportOptions/Filename"), job["Filename"], "Values");

        const Zor::Section& connection = job["Connection"];
        // A share's values serve a Share destination and a CSV file on a share of any job.
        for (const auto& [key, name] : s_shareValues)
            if (connection.hasValue(key) && (driveType == share || !text(connection.getValue(key)).isEmpty()))
                settings.insert(QLatin1String(name), text(connection.getValue(key)));
        if (driveType == azure)
        {
            storeValue(settings, QStringLiteral("Connection/AzureAccountName"), connection,
                       "AzureAccountName");
            storeValue(settings, QStringLiteral("Connection/AzureContainer"), connection, "AzureContainer");
        }

        // State of a running export, not read from the file, so a reload resets it. The two keys
        // must exist from the start because setJobSetting changes only keys that are already
        // there.
        settings.insert(QStringLiteral("ExportOptions/CsvFileActive"), QString());
        settings.insert(QStringLiteral("ExportOptions/CsvActive"), false);

        if (job.hasSection("SearchItems"))
        {
            SearchItemMap items;
            const Zor::Section& searchItems = job["SearchItems"];
            const unsigned int itemCount = searchItems.getSectionCount();
            for (unsigned int n = 0; n < itemCount; ++n)
            {
                const Zor::Section& entry = searchItems.getSection(n);
                SearchItem item;
                // Empty parts are dropped: "a,,b," gives a and b, while "," gives an empty list,
                // and the item is then left out below.
                item.values = text(entry.getValue("Values")).split(QLatin1Char(','), Qt::SkipEmptyParts);
                item.operatorName = text(entry.getValue("OperatorName"));
                // Text that is not a number gives index 0.
                item.operatorIndex = text(entry.getValue("OperatorIndex")).toInt();
                item.field = text(entry.getValue("Field"));
                if (!item.field.isEmpty() && !item.values.isEmpty())
                    items.insert(item.field, item);
            }
            // Stored even when no entry was usable: hasSearchItems then says true while
            // searchItems returns an empty map, which differs from a job without a SearchItems
            // section.
            maps.searchItems.insert(jobId, items);
        }
    }
}

void JobConfiguration::readGlobals(const Zor::Section& configuration, Maps& maps) const
{
    for (const GlobalValue& value : s_globalValues)
        storeValue(maps.global, QLatin1String(value.name), configuration[value.group], value.key);
    // Runs on the new maps before they are swapped in, so no reader sees an unchecked count from
    // the file.
    clampLoopCounts(maps);
}

void JobConfiguration::clampLoopCounts(Maps& maps) const
{
    // These counts drive loops (poll timer, worker count, page size): below 1 they would spin or
    // stall the service. Each bad value is named with its fault.
    for (const LoopCount& count : loopCounts())
    {
        auto it = maps.global.find(QLatin1String(count.name));
        // An absent count stays absent; no default is put in here, and the caller's own default
        // applies at lookup.
        if (it == maps.global.end())
            continue;
        const QString text = it->toString().trimmed();
        // The pattern tells text that is no number from a number too long for 64 bits, as
        // toLongLong reports failure for both. It also turns down an empty value.
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        bool fits = false;
        const qlonglong value = text.toLongLong(&fits);
        QString fault;
        int used = 0;
        // The order of the tests decides the repair. For PollInterval, "abc" gives the default 5,
        // "0" and "-3" give 1, and "700000" gives the maximum 604800. A number too long for 64
        // bits gives 1 with a minus sign and the maximum without.
        if (!wholeNumber.match(text).hasMatch())
        {
            fault = QStringLiteral("is not a whole number");
            used = count.defaultValue;
        }
        // Also a negative number too long for 64 bits.
        else if (text.startsWith(QLatin1Char('-')) || (fits && value < 1))
        {
            fault = QStringLiteral("is below 1");
            used = 1;
        }
        else if (!fits || value > count.maximum)
        {
            fault = QStringLiteral("is too large");
            used = count.maximum;
        }
        else
            continue;
        // Logged before the map is changed, so that the message can still show the configured
        // text, cut to 32 characters.
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Setting " << count.name << " value \"" << it->toString().left(32) << "\" " << fault
            << "; using " << used;
        *it = QString::number(used);
    }
}

// Name in the map, default for text that is no number, and maximum, in that order. The maxima stay
// within int because the repaired value is held in one.
const std::vector<JobConfiguration::LoopCount>& JobConfiguration::loopCounts()
{
    // A poll interval of a week is as long as the search monitor waits.
    static const std::vector<LoopCount> counts = {{"Connection/PollInterval", 5, 7 * 24 * 3600},
                                                  {"Connection/ParallelProcessings", 1, INT_MAX},
                                                  {"Connection/ProcessingListSize", 50, INT_MAX}};
    return counts;
}

void JobConfiguration::readOAuthSideFile(const QString& path, Maps& maps) const
{
    Zor::Section root;
    if (!readSideFile(path, root))
    {
        // The reload goes on without the tokens: their keys are missing from the new maps, even if
        // the previous maps had them.
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Failed to read oauth configuration file " << path;
        return;
    }
    const Zor::Section& constRoot = root;
    const Zor::Section& oauth = constRoot["OAuth"];
    for (const char* key : s_oauthValues)
        storeValue(maps.global, QStringLiteral("Connection/") + QLatin1String(key), oauth, key);
}

void JobConfiguration::readPasswordSideFile(const QString& path, Maps& maps) const
{
    Zor::Section root;
    // Unlike the OAuth file, this one is passed over without a message of its own; the passwords
    // are then simply absent from the maps.
    if (!readSideFile(path, root))
        return;
    const Zor::Section& constRoot = root;
    if (!constRoot.hasSection("Connection"))
        return;
    const Zor::Section& connection = constRoot["Connection"];
    const QString azure = driveTypeKey(ModelDriveType::Azure);
    if (connection.hasSection("Jobs"))
    {
        const Zor::Section& jobs = connection["Jobs"];
        const unsigned int count = jobs.getSectionCount();
        for (unsigned int i = 0; i < count; ++i)
        {
            const Zor::Section& entry = jobs.getSection(i);
            if (!entry.hasValue("JobID"))
                continue;
            const QString jobId = text(entry.getValue("JobID"));
            // Entries for unknown jobs are skipped, since operator[] below would otherwise create
            // a job that holds nothing but a password. This also keeps out ids that readJobs
            // turned down.
            if (!maps.jobs.contains(jobId))
                continue;
            // Taken from the new maps; a job without a DriveType gets a warning here and is
            // treated as not Azure.
            const QString driveType =
                lookupJob(maps, jobId, QStringLiteral("ExportOptions/DriveType"), QVariant()).toString();
            SettingMap& settings = maps.jobs[jobId];
            // A share password serves a Share destination and a CSV file on a share alike.
            storeValue(settings, QStringLiteral("Connection/ProxyPassword"), entry, "SharePassword");
            if (driveType == azure)
                storeValue(settings, QStringLiteral("Connection/AzureAccountKey"), entry, "AzureAccountKey");
        }
    }
    // Connection/ProxyPassword exists in both maps with different meanings: here it belongs to the
    // proxy, in a job's map to its share. Lookups never fall back from a job to the global map, so
    // the two do not mix.
    storeValue(maps.global, QStringLiteral("Connection/Password"), connection, "Password");
    storeValue(maps.global, QStringLiteral("Connection/ProxyPassword"), connection, "ProxyPassword");
}

// ---------------------------------------------------------------------------------------------
// Write-backs

bool JobConfiguration::setConfigurationResetMode(ModelResetMode::ResetModes mode, const QString& jobId)
{
    // Only the file is changed here. getResetMode keeps giving the old mode until the job's
    // setting is changed in memory or the configuration is read again.
    const QString modeKey = enumKey<ModelResetMode::ResetModes>(mode);
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Setting configuration reset mode with " << modeKey << " for job " << jobId;
    QMutexLocker locker(&m_mutex);
    const QString path = configurationFilePath();
    // A reset that stays unrecorded is made again at every start (and a requested one exports
    // every conversation again): each failure names the file and its cause.
    const auto fail = [&](const QString& cause)
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to record the reset mode " << modeKey
                                                  << " of job " << jobId << " in " << path << ": " << cause;
        return false;
    };
    ConfigFileLock fileLock(path);
    QString error;
    if (!fileLock.lock(ConfigFileLock::Exclusive, m_nLockTimeoutMs, &error))
        return fail(error);
    // Read again under the lock, so a save of the configuration program in between is kept.
    Zor::Section document;
    if (!ConfigurationXml::readFile(path, false, &document, &error))
        return fail(error);
    // Checked before the sections are taken as modifiable references, so a file without jobs is
    // reported and left as it is.
    if (!document.hasSection("Configuration") || !document["Configuration"].hasSection("Jobs"))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Not recording the reset mode " << modeKey << " of job " << jobId << " in " << path
            << ": the file holds no jobs";
        return false;
    }
    Zor::Section& jobs = document["Configuration"]["Jobs"];
    const Zor::String wantedId = toZorString(jobId);
    const Zor::String modeText = toZorString(modeKey);
    bool changed = false;
    const unsigned int count = jobs.getSectionCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        Zor::Section& job = jobs.getSection(i);
        // The loop does not stop at the first match. When an id occurs twice, readJobs lets the
        // later entry win, so the mode has to be set in each of them to take effect.
        if (!job.hasValue("JobID") || !(job.getValue("JobID").getString() == wantedId.c_str()))
            continue;
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Found configuration at " << path;
        job["ExportOptions"].getValue("ResetMode").setString(modeText);
        changed = true;
    }
    if (!changed)
    {
        // The job was removed meanwhile: nothing to record.
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Not recording the reset mode " << modeKey << " of job " << jobId << " in " << path
            << ": the file no longer holds the job";
        return false;
    }
    // The whole document is written back, not just the changed value, which is why it had to be
    // read under this same lock.
    if (!writeWholeFile(path, configurationText(document), &error))
        return fail(QStringLiteral("Failed to write configuration file: ") + error);
    return true;
}

// Writes the three token values from the global map to the OAuth side file. The caller must have
// stored the new ones with setSetting first; a value missing from the map is written as empty
// text.
bool JobConfiguration::onSetNewTokens()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Setting new token values";
    QMutexLocker locker(&m_mutex);
    const QString path = configurationFilePath() + QLatin1String(FileFormat::OAuthSuffix);
    // The lock is named by the main configuration file, not the side file, so that it also holds
    // off a reload, which reads both under that one lock.
    ConfigFileLock fileLock(configurationFilePath());
    QString error;
    if (!fileLock.lock(ConfigFileLock::Exclusive, m_nLockTimeoutMs, &error))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to set new token configuration at " << path << ": " << error;
        return false;
    }
    Zor::Section root;
    // The file must be readable first: it also holds values that are not set here, such as the
    // client secret, and a tree started from nothing would lose them.
    if (!readSideFile(path, root))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Failed to set new token configuration at " << path;
        return false;
    }
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Set new token configuration at " << path;
    Zor::Section& oauth = root["OAuth"];
    for (const char* key : {"OAuthAccessToken", "OAuthRefreshToken", "OAuthExpirationAt"})
        oauth.getValue(key).setString(toZorString(
            getSetting(QStringLiteral("Connection/") + QLatin1String(key), QVariant()).toString()));
    if (!encryptToFile(path, configurationText(root), &error))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to write " << path << ": " << error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Getters

void JobConfiguration::warnMissing(const QString& what) const
{
    QMutexLocker locker(&m_mutex);
    // The whole message is the key, so a name missing from two jobs is reported once for each job,
    // then not again until a reload clears the set.
    if (m_warnedMissing.contains(what))
        return;
    m_warnedMissing.insert(what);
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << what;
}

// Works on the map it is given, so readConfiguration can ask maps that are not yet in use. The
// default is returned but not stored, and a stored empty value counts as found.
QVariant JobConfiguration::lookup(const SettingMap& map, const QString& name,
                                  const QVariant& defaultValue) const
{
    const auto it = map.constFind(name);
    if (it != map.constEnd())
        return *it;
    if (!isOptionalKey(name))
        warnMissing(QStringLiteral("Map doesn't contain key ") + name);
    return defaultValue;
}

// An optional key goes unmentioned only when the job exists; an unknown job id is always worth a
// warning, whatever the key. There is no fallback to the global value of the same name.
QVariant JobConfiguration::lookupJob(const Maps& maps, const QString& jobId, const QString& name,
                                     const QVariant& defaultValue) const
{
    const auto job = maps.jobs.constFind(jobId);
    if (job != maps.jobs.constEnd())
    {
        const auto it = job->constFind(name);
        if (it != job->constEnd())
            return *it;
        if (isOptionalKey(name))
            return defaultValue;
    }
    warnMissing(QStringLiteral("Job with id %1 doesn't contain key %2").arg(jobId, name));
    return defaultValue;
}

std::function<QString(const QString& name, const QString& defaultValue)>
JobConfiguration::settingLookup() const
{
    // Captures this, so the function must not outlive the object. It looks the value up at each
    // call and therefore sees later reloads.
    return [this](const QString& name, const QString& defaultValue)
    { return getSetting(name, defaultValue).toString(); };
}

QVariant JobConfiguration::getSetting(const QString& name, const QVariant& defaultValue) const
{
    QMutexLocker locker(&m_mutex);
    return lookup(m_maps.global, name, defaultValue);
}

// Adds or replaces in memory only. Of the global values, just the three tokens have a way to disk,
// through onSetNewTokens.
void JobConfiguration::setSetting(const QString& name, const QVariant& value)
{
    QMutexLocker locker(&m_mutex);
    m_maps.global.insert(name, value);
}

QVariant JobConfiguration::getJobSetting(const QString& jobId, const QString& name,
                                         const QVariant& defaultValue) const
{
    QMutexLocker locker(&m_mutex);
    return lookupJob(m_maps, jobId, name, defaultValue);
}

// Changes a value that the job already has; an unknown job or key is ignored without a message.
// Use putJobSetting for a key that may be new.
void JobConfiguration::setJobSetting(const QString& jobId, const QString& name, const QVariant& value)
{
    QMutexLocker locker(&m_mutex);
    const auto job = m_maps.jobs.find(jobId);
    if (job == m_maps.jobs.end())
        return;
    const auto it = job->find(name);
    if (it != job->end())
        *it = value;
}

// Adds the key if needed but never the job, so a thread still busy with a job that a reload
// removed cannot bring it back.
void JobConfiguration::putJobSetting(const QString& jobId, const QString& name, const QVariant& value)
{
    QMutexLocker locker(&m_mutex);
    const auto job = m_maps.jobs.find(jobId);
    if (job != m_maps.jobs.end())
        job->insert(name, value);
}

// The map holds the enum's key as text, so the default goes in as a key and is converted back with
// the rest. getJobSetting takes m_mutex a second time here. A job without the value gives
// Undefined.
int JobConfiguration::getScheduleOccur(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return enumFromKey<ModelOccurMode::OccurModes>(
        getJobSetting(jobId, QStringLiteral("ExportOptions/ScheduleOccur"),
                      enumKey<ModelOccurMode::OccurModes>(ModelOccurMode::Undefined))
            .toString());
}

// Same path as getScheduleOccur, with Flat for a job that has no format.
int JobConfiguration::getMetadataFormat(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return enumFromKey<ModelMetaFormat::MetaFormat>(
        getJobSetting(jobId, QStringLiteral("ExportOptions/MetadataFormat"),
                      enumKey<ModelMetaFormat::MetaFormat>(ModelMetaFormat::Flat))
            .toString());
}

// A job without the value gives None. This is the mode in memory, which setConfigurationResetMode
// does not touch.
int JobConfiguration::getResetMode(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return enumFromKey<ModelResetMode::ResetModes>(
        getJobSetting(jobId, QStringLiteral("ExportOptions/ResetMode"),
                      enumKey<ModelResetMode::ResetModes>(ModelResetMode::None))
            .toString());
}

// Returns a copy, empty for an unknown job as well as for one without usable items; hasSearchItems
// tells whether the section was there.
SearchItemMap JobConfiguration::searchItems(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.searchItems.value(jobId);
}

bool JobConfiguration::hasSearchItems(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.searchItems.contains(jobId);
}

// A snapshot: a reload may remove a job before the caller gets to it, and lookups for that id then
// give their defaults.
QStringList JobConfiguration::jobIds() const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.jobs.keys();
}

bool JobConfiguration::hasJob(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.jobs.contains(jobId);
}

// The copy also holds the passwords and tokens from the side files, so it must not be logged as a
// whole.
SettingMap JobConfiguration::globalSettings() const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.global;
}

// An empty map for an unknown job, without the warning that getJobSetting would log.
SettingMap JobConfiguration::jobSettings(const QString& jobId) const
{
    QMutexLocker locker(&m_mutex);
    return m_maps.jobs.value(jobId);
}

// ---------------------------------------------------------------------------------------------
// Helpers

Zor::LogSeverity JobConfiguration::logSeverityFromName(const QString& name, bool* ok)
{
    // The position is cast to the severity, so the order must follow the values of
    // Zor::LogSeverity, and the loop's bound of 5 must follow the length.
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "ALWAYS", "DISABLED"};
    const QString upper = name.toUpper();
    for (int i = 0; i < 5; ++i)
        if (upper == QLatin1String(names[i]))
        {
            if (ok)
                *ok = true;
            return static_cast<Zor::LogSeverity>(i);
        }
    if (ok)
        *ok = false;
    // LOG_DISABLED is also the answer to the valid name "DISABLED"; only ok tells the two apart.
    return Zor::LOG_DISABLED;
}

bool JobConfiguration::isCanonicalJobId(const QString& text)
{
    // The full qualification is needed: the bare name would find this member again and recurse
    // without end.
    return Zor::Vyr::isCanonicalJobId(text);
}

bool JobConfiguration::isTrue(const QVariant& value)
{
    const QString textValue = value.toString();
    // Only empty text, "0" and "false" in any case count as false, so "no" and "off" are true. A
    // bool false, as stored for CsvActive, turns into the text "false" and is handled too.
    return !textValue.isEmpty() && textValue != QLatin1String("0") &&
           textValue.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

} // namespace Zor::Vyr
