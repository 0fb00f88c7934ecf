#include <Zor/Vyr/Application.h>

#include <Zor/Vyr/SharedFiles.h>
#include <Zor/Vyr/StringConversion.h>

#include "FrameworkLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zor::Vyr
{

QRecursiveMutex Application::s_settingsLock;

namespace
{
const char* const s_LevelNames[] = {"TRACE", "DEBUG", "INFO", "ALWAYS", "DISABLED"};

// Serializes the writers of one settings file across processes (the service and the
// configuration program); it lives in a file of its own beside the settings file, which every
// write replaces.
class SettingsWriteLock
{
public:
    explicit SettingsWriteLock(const QString& settingsFile)
    {
        // Both programs' accounts write the service's settings file: the lock file gets the
        // folder's group rights, whoever makes it.
        const QString lockFile = settingsFile + QStringLiteral(".writelock");
        m_fd = SharedFiles::openLockFile(lockFile);
        if (m_fd < 0)
        {
            m_reason = lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // A writer holds it for one file write: ten seconds is a failure bound, not a wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline)
            {
                m_reason = errno == EWOULDBLOCK ? lockFile + QStringLiteral(" is still held after 10 s")
                                                : lockFile + QStringLiteral(": ") +
                                                      QString::fromLocal8Bit(std::strerror(errno));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(2);
        }
        m_locked = true;
    }
    ~SettingsWriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SettingsWriteLock(const SettingsWriteLock&) = delete;
    SettingsWriteLock& operator=(const SettingsWriteLock&) = delete;
    bool locked() const { return m_locked; }
    // Why the lock was not taken.
    const QString& reason() const { return m_reason; }

private:
    int m_fd = -1;
    QString m_reason;
    bool m_locked = false;
};

bool logNoWriteLock(const QString& file, const QString& reason)
{
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Failed to lock settings file " << file << " for writing: " << reason;
    return false;
}

// Qt reads a settings file again only when its size or modification time (in milliseconds)
// changed, and the file system's clock ticks coarser than quick writes: a new copy of the same
// size gets a time later than the file it replaces.
bool setLaterThan(const QString& copy, const QString& replaced)
{
    struct stat old = {};
    struct stat fresh = {};
    const QByteArray copyPath = QFile::encodeName(copy);
    if (::stat(QFile::encodeName(replaced).constData(), &old) != 0)
        return true; // nothing replaced
    if (::stat(copyPath.constData(), &fresh) != 0)
        return false;
    const auto milliseconds = [](const timespec& time)
    { return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000; };
    if (milliseconds(fresh.st_mtim) > milliseconds(old.st_mtim))
        return true;
    const int64_t later = milliseconds(old.st_mtim) + 1;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(later / 1000), (later % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, copyPath.constData(), times, 0) == 0;
}

// The new copy takes the group rights of the folder it goes to (an old file may lack them).
bool giveGroupAccessOf(const QString& copy, const QString& target)
{
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool given = SharedFiles::giveFolderGroupAccess(fd, target);
    ::close(fd);
    return given;
}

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

bool Application::writeSettingsFile(const QString& fileName, const std::function<void(QSettings&)>& change)
{
    const SettingsWriteLock writeLock(fileName);
    if (!writeLock.locked())
        return logNoWriteLock(fileName, writeLock.reason());
    const QFileInfo target(fileName);
    bool written = false;
    if (!target.exists() || (target.isFile() && target.isWritable()))
    {
        // Qt keeps a parsed copy of each file and reads it again only when its size or time
        // changed, which a quick writer in another process can slip past: the change is applied
        // to a fresh copy of the file under a name Qt has never seen, then renamed over it.
        QTemporaryFile copy(fileName + QStringLiteral(".XXXXXX"));
        copy.setAutoRemove(true);
        if (copy.open())
        {
            QFile current(fileName);
            bool copied = true;
            if (target.exists())
                copied = current.open(QIODevice::ReadOnly) && copy.write(current.readAll()) == current.size();
            copy.close();
            if (copied)
            {
                {
                    QSettings fresh(copy.fileName(), QSettings::IniFormat);
                    change(fresh);
                    fresh.sync();
                    copied = fresh.status() == QSettings::NoError;
                }
                // Group-shared like the file it replaces (the service and the configuration
                // program both write it).
                const QFileDevice::Permissions mode =
                    target.exists() ? target.permissions()
                                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup;
                written = copied && QFile::setPermissions(copy.fileName(), mode) &&
                          giveGroupAccessOf(copy.fileName(), fileName) &&
                          setLaterThan(copy.fileName(), fileName) &&
                          ::rename(QFile::encodeName(copy.fileName()).constData(),
                                   QFile::encodeName(fileName).constData()) == 0;
                if (written)
                    copy.setAutoRemove(false);
            }
        }
        QFile::remove(copy.fileName() + QStringLiteral(".lock"));
    }
    if (!written)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to write settings file " << fileName;
        return false;
    }
    return true;
}

bool Application::writeSettings(const std::function<void(QSettings&)>& change)
{
    // The defaults given out go with it; a key another writer set meanwhile keeps its value.
    const QMap<QString, QVariant> defaults = std::exchange(m_unwrittenDefaults, {});
    const bool written = writeSettingsFile(m_settings->fileName(),
                                           [&](QSettings& file)
                                           {
                                               for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
                                                   if (!file.contains(it.key()))
                                                       file.setValue(it.key(), it.value());
                                               if (change)
                                                   change(file);
                                           });
    if (!written)
        return false;
    // The object the reads use takes in the new file.
    reopenSettings();
    return true;
}

QVariant Application::setting(const QString& key, const QVariant& defaultValue, bool noWrite)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettings();
    if (!settings)
        return defaultValue;
    if (settings->contains(key))
        return settings->value(key);
    // The first default given out for a key stays its value, as if it were in the file.
    const auto unwritten = m_unwrittenDefaults.constFind(key);
    if (unwritten != m_unwrittenDefaults.cend())
        return unwritten.value();
    if (!noWrite)
    {
        m_unwrittenDefaults.insert(key, defaultValue);
        queueDefaultsWrite();
    }
    return defaultValue;
}

void Application::writeDefaults()
{
    if (!m_unwrittenDefaults.isEmpty() && openSettings())
        writeSettings({});
}

void Application::queueDefaultsWrite()
{
    if (m_defaultsWriteQueued)
        return;
    if (!QCoreApplication::instance())
    {
        writeDefaults();
        return;
    }
    m_defaultsWriteQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            QMutexLocker lock(&s_settingsLock);
            m_defaultsWriteQueued = false;
            writeDefaults();
        },
        Qt::QueuedConnection);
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
    writeDefaults();
    if (!openSettings())
        return {};
    return readGroup(group);
}

bool Application::containsSetting(const QString& key)
{
    QMutexLocker lock(&s_settingsLock);
    QSettings* settings = openSettings();
    return settings && (settings->contains(key) || m_unwrittenDefaults.contains(key));
}

bool Application::containsSettingGroup(const QString& group)
{
    QMutexLocker lock(&s_settingsLock);
    writeDefaults();
    QSettings* settings = openSettings();
    return settings && settings->childGroups().contains(group, Qt::CaseSensitive);
}

bool Application::changeSetting(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&s_settingsLock);
    if (!openSettings())
        return false;
    return writeSettings([&](QSettings& file) { file.setValue(key, value); });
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
    if (!openSettings())
        return false;
    return writeSettings(
        [&](QSettings& file)
        {
            file.beginGroup(group);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                file.setValue(it.key(), it.value());
            file.endGroup();
        });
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
    if (!openSettings())
        return false;
    return writeSettings(
        [&](QSettings& file)
        {
            for (const QString& key : keys)
                file.remove(key);
        });
}

void Application::resetSettings()
{
    QMutexLocker lock(&s_settingsLock);
    writeDefaults();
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
