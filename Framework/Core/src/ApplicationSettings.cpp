#include <Zor/Vyr/Application.h>

#include <Zor/Vyr/StringConversion.h>

#include "FrameworkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace Zor::Vyr
{

QRecursiveMutex Application::s_settingsLock;

namespace
{
const char* const s_LevelNames[] = {"TRACE", "DEBUG", "INFO", "ALWAYS", "DISABLED"};

void logNoFile()
{
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_WARNING) << "No settings file configured";
}
} // namespace

QString Application::logLevelName(uint32_t level)
{
    return QString::fromLatin1(s_LevelNames[level < 4 ? level : 4]);
}

QSettings* Application::openSettings()
{
    if (m_settingsFileName.isEmpty())
    {
        logNoFile();
        return nullptr;
    }
    if (!m_settings)
        m_settings.reset(new QSettings(QFileInfo(QDir::current(), m_settingsFileName).absoluteFilePath(),
                                       QSettings::IniFormat));
    return m_settings.get();
}

void Application::reopenSettings()
{
    m_settings.reset(new QSettings(m_settings->fileName(), QSettings::IniFormat));
}

QSettings* Application::openSettingsForWriting()
{
    QSettings* settings = openSettings();
    // QSettings keeps the first error it met for good: start each change on an object whose
    // status tells about this change alone.
    if (settings && settings->status() != QSettings::NoError)
    {
        reopenSettings();
        settings = m_settings.get();
    }
    return settings;
}

bool Application::syncSettings()
{
    m_settings->sync();
    // A file that cannot be written (read-only, a folder in its place, a full disk) is an error
    // for the caller, not a silent loss of the change.
    if (m_settings->status() == QSettings::NoError)
        return true;
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Failed to write settings file " << m_settings->fileName();
    // Forget the change that did not reach the file.
    reopenSettings();
    return false;
}

QVariant Application::setting(const QString& key, const QVariant& defaultValue, bool noWrite)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettings();
    if (!settings)
        return defaultValue;
    if (settings->contains(key))
        return settings->value(key);
    if (!noWrite)
    {
        settings = openSettingsForWriting();
        settings->setValue(key, defaultValue);
        syncSettings();
    }
    return defaultValue;
}

Zor::Uuid Application::setting(const QString& key, const Zor::Uuid& defaultValue, bool noWrite)
{
    const QVariant value = setting(key, QVariant(fromZorString(defaultValue.toString())), noWrite);
    return Zor::Uuid(toZorString(value.toString()));
}

QMap<QString, QVariant> Application::readGroup(const QString& group)
{
    QMap<QString, QVariant> result;
    if (m_settings->contains(group))
        result.insert(QString(), m_settings->value(group));
    m_settings->beginGroup(group);
    const QStringList keys = m_settings->childKeys();
    const QStringList groups = m_settings->childGroups();
    m_settings->endGroup();
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    for (const QString& key : keys)
        result.insert(key, m_settings->value(prefix + key));
    for (const QString& child : groups)
        result.insert(child, QVariant(readGroup(prefix + child)));
    return result;
}

QMap<QString, QVariant> Application::settings(const QString& group)
{
    QMutexLocker lock(&s_settingsLock);
    if (!openSettings())
        return {};
    return readGroup(group);
}

bool Application::containsSetting(const QString& key)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettings();
    return settings && settings->contains(key);
}

bool Application::containsSettingGroup(const QString& group)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettings();
    return settings && settings->childGroups().contains(group, Qt::CaseSensitive);
}

bool Application::changeSetting(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettingsForWriting();
    if (!settings)
        return false;
    settings->setValue(key, value);
    return syncSettings();
}

bool Application::changeSetting(const QString& key, const Zor::Uuid& value)
{
    return changeSetting(key, QVariant(fromZorString(value.toString())));
}

bool Application::changeSettings(const QMap<QString, QVariant>& values)
{
    return changeSettings(QString(), values);
}

bool Application::changeSettings(const QString& group, const QMap<QString, QVariant>& values)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettingsForWriting();
    if (!settings)
        return false;
    settings->beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->endGroup();
    return syncSettings();
}

bool Application::removeSetting(const QString& key)
{
    return removeSettings(QStringList{key});
}

bool Application::removeSettings(const QString& key)
{
    return removeSettings(QStringList{key});
}

bool Application::removeSettings(const QStringList& keys)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettingsForWriting();
    if (!settings)
        return false;
    for (const QString& key : keys)
        settings->remove(key);
    return syncSettings();
}

void Application::resetSettings()
{
    QMutexLocker lock(&s_settingsLock);
    m_settings.reset();
    if (!m_settingsFileName.isEmpty())
        m_settings.reset(new QSettings(QFileInfo(QDir::current(), m_settingsFileName).absoluteFilePath(),
                                       QSettings::IniFormat));
}

Zor::LogSeverity Application::getLogLevel(const QString& name)
{
    const QString key = QStringLiteral("Loglevel/") + name;
    const QVariant value = setting(key, QStringLiteral("TRACE"), false);
    const QString upper = value.toString().toUpper();
    for (uint32_t level = 0; level < 5; ++level)
    {
        if (upper == QLatin1String(s_LevelNames[level]))
            return static_cast<Zor::LogSeverity>(level);
    }
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    const uint32_t level = isNumber && number >= 0 && number <= 4 ? static_cast<uint32_t>(number) : 0;
    changeSetting(key, logLevelName(level));
    return static_cast<Zor::LogSeverity>(level);
}

} // namespace Zor::Vyr
