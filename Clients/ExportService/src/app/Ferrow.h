#pragma once

#include "app/LogHistoryCleanup.h"
#include "config/JobConfiguration.h"
#include "config/SearchItem.h"
#include "monitor/JobMonitor.h"
#include "monitor/SearchMonitor.h"
#include "monitor/SearchMonitorRegistry.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/Vyr/ConsoleApplication.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QFileSystemWatcher>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace Zor::Vyr
{

class LogMessage;
class OwnerThread;
class ThreadContext;

// The export service's application object: works in its data folder, loads the translation table
// and the job configuration, watches them and reloads on change, keeps one monitor per job on a
// thread of its own and an OAuth thread, and keeps the log history within its limits.
class Ferrow : public ConsoleApplication
{
    Q_OBJECT

public:
    // "-f <file>" names the job configuration file to use.
    Ferrow(int argc, char* argv[]);
    ~Ferrow() override;

    // The instance; null when the process has no Ferrow.
    static Ferrow* instance();

    // The data folder of the service (the common application-data folder's "ferrow").
    static QString dataFolder();
    // The folder the service works in (the data folder named after the program), absolute;
    // only named here: the entry routine makes it, defaultWorkingDirectory enters it.
    QString workingFolder() const;
    // The framework's checks, then a job configuration file of "-f" that cannot be read.
    QString commandLineError() const override;

    // ---- configuration (forwarded to the job configuration, under configurationMutex) ----

    // The global value of the name, else the default after a warning line.
    QVariant getSetting(const QString& name, const QVariant& defaultValue = QVariant()) const;
    // Sets a global value (new OAuth tokens).
    void setSetting(const QString& name, const QVariant& value);
    // The job's value of the name, else the default after a warning line.
    QVariant getJobSetting(const QString& jobId, const QString& name,
                           const QVariant& defaultValue = QVariant()) const;
    // Replaces a value the job's map holds already.
    void setJobSetting(const QString& jobId, const QString& name, const QVariant& value);
    // ExportOptions/ScheduleOccur as a ModelOccurMode value (-1: no key).
    int getScheduleOccur(const QString& jobId) const;
    // ExportOptions/MetadataFormat as a ModelMetaFormat value (-1: no key).
    int getMetadataFormat(const QString& jobId) const;
    // ExportOptions/ResetMode as a ModelResetMode value (-1: no key).
    int getResetMode(const QString& jobId) const;
    // A copy of the job's search criteria.
    SearchItemMap searchItems(const QString& jobId) const;
    // The recursive mutex guarding the settings, the criteria, the monitor registry and the
    // translation-table load.
    QRecursiveMutex& configurationMutex() const { return m_configuration.mutex(); }
    // The job configuration itself.
    JobConfiguration& jobConfiguration() { return m_configuration; }

    // Reads the job configuration file and its side files, then makes the monitors match the
    // jobs. The monitors of removed jobs are stopped after the configuration mutex is released.
    void readConfiguration();
    // Loads "Languages.xml" into the translation table (up to four tries 500 ms apart); false
    // when it cannot be read, the old table then stays.
    bool loadLanguages();

    // The "Ferrow" logger.
    virtual Zor::LogObject* logObject();

    // The factory of the job monitors: each job's search monitor.
    static JobMonitorFactory defaultJobMonitorFactory();
    // What a search monitor of this application works with: the job configuration, export
    // workers, the reset-mode write-back (queued into this object's thread) and the INI file's
    // pacing values.
    SearchMonitorEnvironment searchMonitorEnvironment();

    // Gives the shared group full access to the file or folder; true on success.
    bool grantFullAccess(const QString& path);
    // "TRACE", "DEBUG", "INFO", "ALWAYS", "DISABLED" in any case give 0 to 4 (ok true); else 4.
    static Zor::LogSeverity logSeverityFromName(const QString& name, bool* ok);

    // True when the configured job configuration file exists and is not watched.
    bool isConfigurationFileUnwatched();
    // The reaction to a changed INI file: re-reads it and follows a newly named configuration file.
    void watchFiles();
    // Logs, deletes the file (relative to the working folder) and logs the result.
    bool deleteFile(const QString& fileName, const QString& reason);

signals:
    // Runs a history clean-up.
    void deleteHistoryLogging();

public slots:
    // Writes the current OAuth tokens into the ".oauth" side file.
    void onSetNewTokens();
    // A watched file or the working folder changed.
    void onSystemFileChanged(QString fileName);
    // Writes the job's reset mode into the job configuration file.
    void setConfigurationResetMode(ModelResetMode::ResetModes mode, QString jobId);
    // One history clean-up, then the next one is scheduled.
    void onDeleteHistoryLogging();

public:
    // The search-monitor registry's removal under the name the configuration reader knows.
    void removeSearchMonitor(QString jobId);

protected:
    void init() override;
    void close() override;
    QString defaultWorkingDirectory() override;
    QString defaultPIDFileDirectory() override;
    bool isHistoryLogging() override;
    QString helpSummary() const override;
    QStringList helpNotes() const override;

private:
    LogMessage log(Zor::LogSeverity severity, Zor::LogEntryType type);
    // Puts files that dropped out of the watch list (replaced by a rename) back; the paths re-added.
    QStringList rewatchReplacedFiles();
    // The files watched besides the working folder: the INI file, "Global.xml", "Languages.xml"
    // and the job configuration file.
    QStringList watchedFiles() const;
    QString workingFile(const char* name) const;
    // Stops the OAuth thread within the limit (never terminates it).
    void stopOAuthThread();

    Zor::IRefObject<Zor::LogObject> m_logger;
    JobConfiguration m_configuration;
    SearchMonitorRegistry m_searchMonitors;
    QStringList m_reloadedJobIds;
    QString m_parameterFile;
    // Why the file of "-f" cannot be used; empty when it can (or none was given).
    QString m_parameterFileProblem;
    QString m_configurationFilePath;
    bool m_languagesLoading = false;
    QFileSystemWatcher* m_fileWatcher;
    ThreadContext* m_oauthContext = nullptr;
    // Held by pointer: a thread that does not stop in time is left to the end of the process
    // instead of being destroyed while it runs.
    std::unique_ptr<OwnerThread> m_oauthThread;
    QTimer* m_historyTimer;
    std::unique_ptr<LogHistoryCleanup> m_historyCleanup;
};

} // namespace Zor::Vyr
