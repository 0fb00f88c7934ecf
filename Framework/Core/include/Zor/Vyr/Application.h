#pragma once

#include <Zor/LogTypes.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/CoreExport.h>
#include <Zor/Vyr/Parameter.h>
#include <Zor/Vyr/VersionInfo.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

class QSocketNotifier;

namespace Zor::Vyr
{

class PidFile;
class SetupConfigData;
class StdInReader;

// The one application object of a program: its Qt core application, its settings file,
// and the process-wide data that exists without an application object (versions, setup data).
class ZOR_CORE_EXPORT Application : public QObject
{
    Q_OBJECT

public:
    // Becomes the instance; throws MultipleApplicationException when one exists already.
    explicit Application(QSharedPointer<QCoreApplication> coreApplication);
    // Stops being the instance.
    ~Application() override;

    // The instance; null when there is none.
    static Application* instance() { return s_pInstance; }

    // ---- start-up and running ----

    // Reads the machine id and makes it the call-pool id while that is null (a missing id is
    // left for run, which needs it), then starts the base library's object use-count check.
    static void prepare(bool trackObjects);
    // Stops logging, ends the use-count check and empties the logger registry.
    static void finish();
    // The machine id from zor.conf, read once; throws MachineIdException when there is none.
    static Zor::Uuid getMachineId();
    // The call-pool id; the machine id while none was set.
    static Zor::Uuid getCallPoolId();
    // Uses the identifier as machine id and call-pool id; zor.conf is then not read.
    static void setSimulatedMachineId(const Zor::Uuid& id);
    // Writes a new random machine id into zor.conf when it holds none; false (with the reason)
    // when the file cannot be written.
    static bool createMachineIdIfMissing(QString* error);

    // The whole start-up after construction, then run; returns the program's exit code: the
    // event loop's code, 0 after a one-shot action, 2 after a bad parameter, -1 when the pid
    // file is held elsewhere, 1001 when a configured folder cannot be created.
    int main();
    // Service control, signals, pid file, init, event loop and shutdown; the event loop's code,
    // or -1 when the pid file cannot be taken.
    int run(bool serviceMode);
    // Runs the Qt event loop; its exit code.
    int exec();

    // True while run works as a service.
    bool isService() const { return m_service.load(); }
    // True once a quit was asked for.
    bool quitting() const { return m_quitting.load(); }
    // Lets several instances run at once: run then uses no pid file.
    void setAllowMultipleInstances(bool allow) { m_allowMultipleInstances = allow; }
    // Sets quitting and ends the event loop with the code (queued, so from any thread); used
    // where the program ends because something failed.
    void quitWithExitCode(int exitCode);
    // The program's Qt core application.
    QSharedPointer<QCoreApplication> coreApplication() const { return m_coreApplication; }

    // Full path of the program file.
    const QString& moduleFileName() const { return m_moduleFileName; }
    // The program file's name without a trailing ".exe" ("Zor.Ferrow").
    const QString& moduleName() const { return m_moduleName; }
    // The program's folder.
    const QString& modulePath() const { return m_modulePath; }
    // Sets the folder of the log files; set before main, it wins over the setup file's folder.
    void setLoggingPath(const QString& path) { m_loggingPath = path; }
    // The folder of the log files; empty for the current folder.
    QString getLoggingPath() const { return m_loggingPath; }

    // ---- command line ----

    // Adds a parameter; a name that an older parameter had is taken from it.
    void registerParameter(const QString& longName, const QString& shortName, const QString& propertyName,
                           const QString& functionName, Parameter::Type type, const QString& description);
    // The parameters in registration order.
    const QList<QSharedPointer<Parameter>>& parameters() const { return m_parameters; }
    // The command-line words no parameter took, starting with the program path.
    const QStringList& arguments() const { return m_arguments; }

    // ---- versions ----

    // Registers the program's name, version and service texts (replaces the whole registration).
    static void registerAppVersion(const QString& name, uint32_t high, uint32_t low, uint32_t build,
                                   const QString& serviceName, const QString& serviceDescription,
                                   const QString& serviceDependencies);
    // Registers the program's name, version and service texts (replaces the whole registration).
    static void registerAppVersion(const QString& name, const VersionType& version,
                                   const QString& serviceName, const QString& serviceDescription,
                                   const QString& serviceDependencies);
    // Sets the registered version of a library (replacing an entry of that name).
    static void registerDLLVersion(const QString& name, const VersionType& version);
    // Sets the registered version of a library (replacing an entry of that name).
    static void registerDLLVersion(const QString& name, uint32_t high, uint32_t low, uint32_t build);

    // The program's registered version.
    VersionType moduleVersion() const;
    // The program's registered version as text.
    QString moduleVersionString();
    // The registered version of a library; 0.0.0 for an unknown name.
    VersionType dllVersion(const QString& name) const;
    // The registered version of a library as text.
    QString dllVersionString(const QString& name);
    // The name under which the program runs as a service.
    QString serviceName() const;
    // The description of the program's service.
    QString serviceDescription() const;
    // The services the program's service depends on.
    QString serviceDependencies() const;

    // The program's registration; empty and 0.0.0 until registered.
    static VersionInfo s_AppVersion;
    // The libraries' registrations by name (name and version filled).
    static QMap<QString, VersionInfo> s_DLLVersions;
    // The version reported for an unknown library.
    static const VersionType s_ZeroVersion;

    // ---- settings file ----

    // Name of the settings file (relative names are taken in the current folder); empty until main.
    const QString& settingsFileName() const { return m_settingsFileName; }

    // The value of the key; a missing key yields the default, written to the file unless noWrite.
    // Such defaults are written together, once the event loop runs (at once without a core
    // application), with the next change, or when the application goes; until then the
    // reads of this object see them.
    QVariant setting(const QString& key, const QVariant& defaultValue = QVariant(), bool noWrite = false);
    // The identifier stored under the key (text 8-4-4-4-12; other text gives the null identifier);
    // a missing key yields the default, written to the file unless noWrite.
    Zor::Uuid setting(const QString& key, const Zor::Uuid& defaultValue, bool noWrite = false);
    // The whole group: a value under the group's own name goes to "", child groups become nested maps.
    QMap<QString, QVariant> settings(const QString& group);
    // True when the key is present.
    bool containsSetting(const QString& key);
    // True when the group is one of the file's top-level groups (exact comparison).
    bool containsSettingGroup(const QString& group);
    // Writes the value and syncs; false without a file or when the file cannot be written.
    bool changeSetting(const QString& key, const QVariant& value);
    // Writes the identifier's text and syncs; false as changeSetting.
    bool changeSetting(const QString& key, const Zor::Uuid& value);
    // Writes every entry and syncs once; false without a file or when the file cannot be written.
    bool changeSettings(const QMap<QString, QVariant>& values);
    // The same with the keys taken inside the group.
    bool changeSettings(const QString& group, const QMap<QString, QVariant>& values);
    // Removes the key and syncs; false without a file or when the file cannot be written.
    bool removeSetting(const QString& key);
    // Removes the key or the whole group of that name and syncs; false as removeSetting.
    bool removeSettings(const QString& key);
    // Removes each key (or group) and syncs once; false as removeSetting.
    bool removeSettings(const QStringList& keys);
    // Opens the settings file again on the current file name and folder; values stay in the file.
    void resetSettings();
    // The level stored under the name in group "Loglevel" (default "TRACE"); numbers and
    // unknown texts are corrected in the file to the name of the level used.
    Zor::LogSeverity getLogLevel(const QString& name);
    // "TRACE", "DEBUG", "INFO", "ALWAYS" or "DISABLED" (also for every number above 4).
    static QString logLevelName(uint32_t level);
    // Applies the change to the INI file as it is now and replaces the file whole, under the
    // "<file>.writelock" lock that every writer of a settings file takes (also the configuration
    // program, which writes one key of the service's file); false (logged) when it cannot be written.
    static bool writeSettingsFile(const QString& fileName, const std::function<void(QSettings&)>& change);
    // The same without the log line: a failure gives false and its message (the file and the
    // reason) in failure.
    static bool writeSettingsFile(const QString& fileName, const std::function<void(QSettings&)>& change,
                                  QString* failure);

    // Guards the settings file and the creation of the setup data.
    static QRecursiveMutex s_settingsLock;

    // ---- setup data and data folders ----

    // The installation's setup data, read from "setup.xml" on first use (also without an
    // application object, and again after releaseSetupConfig).
    static const SetupConfigData* setupConfig();
    // Deletes the setup data and forgets the parsed setup file (the application's close).
    static void releaseSetupConfig();
    // The updater configuration folder: Common/UpdaterConfigPath of the machine configuration,
    // else "../../Updater/config" from the program folder; found once per process.
    static QString updaterConfigPath();
    // The updater configuration folder when the machine configuration names none.
    static QString defaultUpdaterConfigPath();
    // The absolute path of the file in the updater configuration folder.
    static QString updaterConfigPath(const QString& fileName);
    // Reads the setup data when needed, then decides its data folders (needs the settings file).
    static void initDataPaths();
    // True when name resolution may give IPv4 addresses.
    static bool isIPv4Enabled();
    // True when name resolution may give IPv6 addresses.
    static bool isIPv6Enabled();
    // The setup data's preferred local address; empty while there is no setup data.
    static QString getPrefferedLocalAddress();
    // Makes sure the folder exists, logging what it finds or does; a folder that cannot be made
    // is a fatal message and asks the event loop to exit with 1001. True when the folder exists.
    static bool createConfiguredPath(const QString& path);

    // The setup data; null until setupConfig.
    static SetupConfigData* s_setupConfig;
    // The updater configuration folder once found.
    static QString s_UpdaterConfigPath;

public slots:
    // Sets quitting and ends the event loop through a queued call, so from any thread.
    void quit();
    // Ends the event loop with the code; does not set quitting.
    void exit(int returnCode = 0);
    // The inifile parameter: the settings file name (before the file is first opened).
    virtual Zor::Vyr::Parameter::ProcessState setINIFile(const QVariant& value);

protected:
    // Sets the settings file name (main: module name + ".ini"; the inifile parameter).
    void setSettingsFileName(const QString& fileName) { m_settingsFileName = fileName; }

    // Called once by run after the pid file is taken, before the event loop; an override ends
    // with its base's init.
    virtual void init();
    // Called once when the event loop is about to end; an override does its own closing first,
    // then calls its base's close.
    virtual void close();
    // The folder made current before the command line is read.
    virtual QString defaultWorkingDirectory();
    // The folder against which a relative pid file name is resolved.
    virtual QString defaultPIDFileDirectory();
    // Whether rotated log files are kept as history files.
    virtual bool isHistoryLogging();
    // Reads the command line through the parameter table.
    Parameter::ProcessState assignArguments();
    // Hands one switch with its value words to its parameter.
    Parameter::ProcessState assignParameter(const QString& switchWord, const QStringList& values);
    // Gives the parameter filed under the switch word ("-d", "--directory") a new help text, in
    // place; false when there is no such parameter.
    bool setParameterDescription(const QString& switchWord, const QString& description);
    // One line on what the program is, printed above the help's parameter list; empty for none.
    virtual QString helpSummary() const;
    // The first line of the help: "Usage: <module> [OPTION]...".
    virtual QString helpUsage() const;
    // Lines printed below the parameter list (data folder, environment); empty for none.
    virtual QStringList helpNotes() const;
    // The whole help text: summary, parameters, notes.
    QStringList commandLineHelp() const;
    // True when the command line asks for the help or holds a word no parameter takes, so that
    // the run ends in the help; only looks.
    bool endsInHelp() const;

public:
    // True when the command line only asks something (the help, the version, or a word no
    // parameter takes, which is answered with the help) before any action: such a run creates
    // nothing (no data folder, settings file, log or lock files). Only looks; usable from the
    // constructor of a derived class on.
    bool isQuery() const;
    // True when the command line asks for a service command (-install, -installInteractive,
    // -uninstall, -start, -stop, -status) before any query: such a run talks to the service
    // manager only; it creates nothing in the data folder and takes no lock of a running
    // program. Only looks.
    bool isServiceCommand() const;
    // The first word of the command line that no parameter takes (an unknown switch, a word
    // before the first switch, or a word beyond those its switch takes); empty when there is none.
    // Only looks.
    QString strayWord() const;
    // Why the command line cannot be run, as the lines to print ("Unknown option '-x'" and "Try
    // --help.", an option without its value, a value that is wrong wherever the program runs);
    // empty when nothing is known to be wrong. main ends with 2 on it before anything else; a
    // program adds its own checks. Only looks.
    virtual QString commandLineError() const;

private slots:
    // The help parameter: lists the parameters; Done.
    virtual Zor::Vyr::Parameter::ProcessState printHelp();
    // The version parameter: the program's name and version as one line on standard output; Done.
    virtual Zor::Vyr::Parameter::ProcessState printVersion();
    // The directory parameter: makes the folder current.
    virtual Zor::Vyr::Parameter::ProcessState setWorkingDirectory(const QVariant& value);
    // The pidfile parameter: the pid file name.
    virtual Zor::Vyr::Parameter::ProcessState setPIDFile(const QVariant& value);
    // The crashdump parameter.
    virtual Zor::Vyr::Parameter::ProcessState activateCrashDump();
    // The keyboard parameter: starts the console keyboard reader.
    virtual Zor::Vyr::Parameter::ProcessState activateKeyboard();
    // Installs the service for the account and password of the values.
    virtual Zor::Vyr::Parameter::ProcessState installService(const QVariantList& values,
                                                             bool allowInteraction);
    // The installInteractive parameter.
    virtual Zor::Vyr::Parameter::ProcessState installInteractiveService(const QVariantList& values);
    // The install parameter.
    virtual Zor::Vyr::Parameter::ProcessState installNonInteractiveService(const QVariantList& values);
    // The uninstall parameter.
    virtual Zor::Vyr::Parameter::ProcessState uninstallService();
    // The start parameter.
    virtual Zor::Vyr::Parameter::ProcessState startService();
    // The stop parameter.
    virtual Zor::Vyr::Parameter::ProcessState stopService();
    // The status parameter.
    virtual Zor::Vyr::Parameter::ProcessState statusService();
    // Runs close when the core application is about to quit.
    virtual void doClose();
    // A function key of the keyboard reader (F1 acts as "h").
    virtual void keyboardInput(int fkey);
    // A line of the keyboard reader: the console commands.
    virtual void keyboardInput(const QString& line);
    // Drains the signal pipe and acts on each signal.
    void onSignalPipe();

private:
    // The settings object, opened on first use; null without a file name. Needs s_settingsLock.
    QSettings* openSettings();
    // Replaces the settings object by a new one on the same file. Needs s_settingsLock.
    void reopenSettings();
    // Applies the change to the file as it is now and replaces the file whole, under a lock that
    // other processes writing it honour too; false (logged) when the file cannot be written.
    // Needs s_settingsLock.
    bool writeSettings(const std::function<void(QSettings&)>& change);
    // The group as a map. Needs s_settingsLock and an open settings object.
    QMap<QString, QVariant> readGroup(const QString& group);
    // Writes the defaults not written yet, each only where the file still lacks its key; after a
    // failed write only once its back-off has passed, unless evenBeforeRetry. Needs s_settingsLock.
    void writeDefaults(bool evenBeforeRetry = false);
    // Has the defaults written once the event loop runs; at once without a core application.
    // Needs s_settingsLock.
    void queueDefaultsWrite();
    // After a failed write: the defaults are tried again after a back-off that doubles with each
    // failure. Needs s_settingsLock.
    void delayDefaultsWrite();
    // Sets the timer of the next try in this object's thread. Needs s_settingsLock.
    void armDefaultsRetry();

    // Keeps the exit code of a service command (0 done, 1 failed) and gives its state.
    Parameter::ProcessState serviceCommandDone(bool succeeded);

    // Reads the log levels from the settings file and applies them.
    void applyLogLevels(bool serviceMode);
    // Installs the signal handlers (self-pipe) and the reader of the pipe.
    void setSignaling();
    // Gives the signals their earlier handlers back.
    void resetSignaling();
    // Acts on one signal read from the pipe.
    void handleSignal(int signal);
    // Asks the keyboard reader to end, waits for it and deletes it.
    void stopKeyboardReader();

    static Application* s_pInstance;
    static Zor::Uuid s_MachineId;
    static Zor::Uuid s_CallPoolId;

    QSharedPointer<QCoreApplication> m_coreApplication;
    QSharedPointer<QSettings> m_settings;
    QString m_settingsFileName;
    // The file m_settings stands for, absolute (its object reads another name while the file's
    // name holds no regular file).
    QString m_settingsPath;
    // Defaults of missing keys that setting gave out and that are not in the file yet: a fresh
    // data folder lacks some dozens, and one write for each cost the start a copy of the file.
    QMap<QString, QVariant> m_unwrittenDefaults;
    bool m_defaultsWriteQueued = false;
    // The message of the last failed write of the settings file, logged once; empty after a
    // write that worked.
    QString m_settingsWriteFailure;
    // After a failed write the defaults are not tried again before this (expired: no wait).
    QDeadlineTimer m_defaultsRetryAt;
    int m_defaultsRetryDelayMs = 0;
    bool m_defaultsRetryArmed = false;
    // The first and the longest wait before the defaults are tried again.
    static constexpr int s_nFirstSettingsRetryMs = 1000;
    static constexpr int s_nLastSettingsRetryMs = 300000;

    QMap<QString, QSharedPointer<Parameter>> m_parameterIndex;
    QList<QSharedPointer<Parameter>> m_parameters;
    QStringList m_arguments;
    QString m_moduleFileName;
    QString m_moduleName;
    QString m_modulePath;
    QString m_pidText;
    QString m_pidFileName;
    QString m_loggingPath;
    std::atomic<bool> m_service{false};
    StdInReader* m_keyboardReader = nullptr;
    std::atomic<bool> m_quitting{false};
    bool m_allowMultipleInstances = false;
    // The exit code a one-shot command asked for (-status: 0, 3 or 4); -1 when none did.
    int m_commandExitCode = -1;
    // A configured folder of the start-up could not be made: main stops (its path).
    QString m_fatalFolder;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace Zor::Vyr
