#pragma once

#include <Zor/LogTypes.h>
#include <Zor/Vyr/CoreExport.h>
#include <Zor/Vyr/VersionInfo.h>

#include <QCoreApplication>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Zor::Vyr
{

class SetupConfigData;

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
    QVariant setting(const QString& key, const QVariant& defaultValue = QVariant(), bool noWrite = false);
    // The whole group: a value under the group's own name goes to "", child groups become nested maps.
    QMap<QString, QVariant> settings(const QString& group);
    // True when the key is present.
    bool containsSetting(const QString& key);
    // True when the group is one of the file's top-level groups (exact comparison).
    bool containsSettingGroup(const QString& group);
    // Writes the value and syncs; false without a file or when the file cannot be written.
    bool changeSetting(const QString& key, const QVariant& value);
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

    // Guards the settings file and the creation of the setup data.
    static QRecursiveMutex s_settingsLock;

protected:
    // Sets the settings file name (main: module name + ".ini"; the inifile parameter).
    void setSettingsFileName(const QString& fileName) { m_settingsFileName = fileName; }

private:
    // The settings object, opened on first use; null without a file name. Needs s_settingsLock.
    QSettings* openSettings();
    // Syncs and answers whether the file now holds the changes. Needs s_settingsLock.
    bool syncSettings();
    // The group as a map. Needs s_settingsLock and an open settings object.
    QMap<QString, QVariant> readGroup(const QString& group);

    static Application* s_pInstance;

    QSharedPointer<QCoreApplication> m_coreApplication;
    QSharedPointer<QSettings> m_settings;
    QString m_settingsFileName;
};

} // namespace Zor::Vyr
