#pragma once

#include "config/SearchItem.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace Zor
{
class Section;
} // namespace Zor

namespace Zor::Vyr
{

class LogMessage;

// The service setting that names the job configuration file.
inline constexpr const char* s_configurationFileKey = "ExportOptions/ConfigurationFile";

// Setting name ("Group/Key") to the file's text.
using SettingMap = QMap<QString, QVariant>;

// The job configuration as the export service holds it: the global settings, the settings and
// search criteria of each job, read from the job configuration file and its enciphered side files
// at every reload, and the service's two write-backs (a job's reset mode, new OAuth tokens).
// The application object owns one and forwards its getters to it; every thread reads through
// the getters, under one recursive mutex (the application's configuration mutex).
//
// A reload parses into new maps and swaps them in only when the file could be read, so a
// half-written file never leaves the service without its jobs.
class JobConfiguration
{
public:
    // Reads its surroundings from the framework's application object (INI file, working
    // directory) until the setters below say otherwise.
    JobConfiguration();
    ~JobConfiguration();
    JobConfiguration(const JobConfiguration&) = delete;
    JobConfiguration& operator=(const JobConfiguration&) = delete;

    // ---- surroundings ----

    // Gives the path of the job configuration file in use. Default: the service INI key
    // ExportOptions/ConfigurationFile (not written), else "Config.xml" in the working directory.
    void setConfigurationFileProvider(std::function<QString()> provider);
    // Gives the side-file key file (empty: the built-in key). Default: the service INI key
    // Security/SideFileKeyFile, not written.
    void setSideFileKeyFileProvider(std::function<QString()> provider);
    // The folder in which Azure jobs stage their files (a folder named after the job id); the
    // current directory at each reload while this is empty.
    void setWorkingDirectory(const QString& folder);
    // That folder (the current directory while none is set); share jobs stage their files below
    // it as well.
    QString workingDirectory() const;
    // Called at the end of every successful reload, under the mutex, with the job ids in key
    // order: the application object makes its search monitors match them.
    void setJobsReloadedHandler(std::function<void(const QStringList& jobIds)> handler);
    // Called at every successful reload with the configured language code (the process's default
    // locale is set from it already).
    void setLanguageHandler(std::function<void(const QString& languageCode)> handler);

    // How long the reload and the write-backs wait for the configuration-file lock.
    void setLockTimeout(int milliseconds);

    // The job configuration file now in use (absolute).
    QString configurationFilePath() const;

    // ---- reload and write-backs ----

    // Reads the file and its side files into new maps and swaps them in, applies the language
    // and the log level, and reports the jobs. False (old maps, language, level and jobs kept)
    // when the file cannot be read.
    bool readConfiguration();
    // Writes the job's reset mode into the configuration file (every section of that job id),
    // reading the file again first, under the configuration-file lock, as a whole new file. The
    // maps are not touched. True when the file was written.
    bool setConfigurationResetMode(ModelResetMode::ResetModes mode, const QString& jobId);
    // Writes the current tokens (Connection/OAuthAccessToken, OAuthRefreshToken,
    // OAuthExpirationAt of the global map) into the existing ".oauth" side file, keeping its
    // other values; under the lock, as a whole new file. Never creates the file. True when written.
    bool onSetNewTokens();

    // ---- getters ----

    // The global value, else the default after a warning line.
    QVariant getSetting(const QString& name, const QVariant& defaultValue = QVariant()) const;
    // Sets a global value (the OAuth token monitor stores new tokens this way).
    void setSetting(const QString& name, const QVariant& value);
    // The global settings as text, for readers that take them through a function (the SOAP
    // session's settings and its OAuth source): each call reads the map as it is then, so a
    // session sees the token the monitor stored last. The configuration must outlive it.
    std::function<QString(const QString& name, const QString& defaultValue)> settingLookup() const;
    // The job's value, else the default after a warning line (also for an unknown job).
    QVariant getJobSetting(const QString& jobId, const QString& name,
                           const QVariant& defaultValue = QVariant()) const;
    // Replaces a value that the job's map holds already; anything else changes nothing.
    void setJobSetting(const QString& jobId, const QString& name, const QVariant& value);
    // Sets a value of a configured job, also one the file does not hold (the run state the search
    // monitor keeps for the workers); an unknown job changes nothing. A reload drops it again.
    void putJobSetting(const QString& jobId, const QString& name, const QVariant& value);
    // ExportOptions/ScheduleOccur as a ModelOccurMode value (default Undefined; -1: no key).
    int getScheduleOccur(const QString& jobId) const;
    // ExportOptions/MetadataFormat as a ModelMetaFormat value (default Flat; -1: no key).
    int getMetadataFormat(const QString& jobId) const;
    // ExportOptions/ResetMode as a ModelResetMode value (default None; -1: no key).
    int getResetMode(const QString& jobId) const;
    // A copy of the job's criteria; empty for a job without any.
    SearchItemMap searchItems(const QString& jobId) const;
    // True when the job's section had a SearchItems section (even an empty one).
    bool hasSearchItems(const QString& jobId) const;
    // The job ids in key order.
    QStringList jobIds() const;
    // True when the job is configured.
    bool hasJob(const QString& jobId) const;
    // A copy of the global map.
    SettingMap globalSettings() const;
    // A copy of the job's map (empty for an unknown job).
    SettingMap jobSettings(const QString& jobId) const;

    // The configuration mutex: guards the maps; the application object holds it for its search
    // monitor registry too.
    QRecursiveMutex& mutex() const { return m_mutex; }
    // The "Ferrow" logger.
    Zor::LogObject* logObject() const;

    // ---- helpers ----

    // "TRACE", "DEBUG", "INFO", "ALWAYS", "DISABLED" in any case give 0 to 4 (ok true); any other
    // text gives DISABLED (ok false).
    static Zor::LogSeverity logSeverityFromName(const QString& name, bool* ok = nullptr);
    // True for the text form of a UUID: 8-4-4-4-12 lower-case hexadecimal digits. Job ids reach
    // file names and deletions, so nothing else is taken as one.
    static bool isCanonicalJobId(const QString& text);
    // A boolean of the configuration: any text but empty, "0" and "false" (any case) is true.
    static bool isTrue(const QVariant& value);
    // A setting that drives a loop: a whole number from 1 to its maximum.
    struct LoopCount
    {
        const char* name;
        // What a text that is no whole number reads as (the value a missing key gets).
        int defaultValue;
        // What a larger number reads as.
        int maximum;
    };
    static const std::vector<LoopCount>& loopCounts();

private:
    struct Maps
    {
        SettingMap global;
        QMap<QString, SettingMap> jobs;
        QMap<QString, SearchItemMap> searchItems;
    };

    LogMessage log(Zor::LogSeverity severity, Zor::LogEntryType type) const;
    void applySideFileKeySetting();
    void readJobs(const Zor::Section& configuration, Maps& maps) const;
    void readGlobals(const Zor::Section& configuration, Maps& maps) const;
    void clampLoopCounts(Maps& maps) const;
    void readOAuthSideFile(const QString& path, Maps& maps) const;
    void readPasswordSideFile(const QString& path, Maps& maps) const;
    QVariant lookup(const SettingMap& map, const QString& name, const QVariant& defaultValue) const;
    QVariant lookupJob(const Maps& maps, const QString& jobId, const QString& name,
                       const QVariant& defaultValue) const;

    // Says once per loaded configuration that a key is missing (the getters are asked at every
    // request). Takes m_mutex.
    void warnMissing(const QString& what) const;

    mutable QRecursiveMutex m_mutex;
    mutable Zor::IRefObject<Zor::LogObject> m_logger;
    Maps m_maps;
    mutable QSet<QString> m_warnedMissing;
    std::function<QString()> m_configurationFileProvider;
    std::function<QString()> m_sideFileKeyFileProvider;
    std::function<void(const QStringList&)> m_jobsReloadedHandler;
    std::function<void(const QString&)> m_languageHandler;
    QString m_workingDirectory;
    int m_nLockTimeoutMs = ConfigFileLock::s_nDefaultTimeoutMs;
};

} // namespace Zor::Vyr
