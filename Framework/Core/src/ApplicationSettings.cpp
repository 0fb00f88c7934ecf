#include <Zor/Vyr/Application.h>

#include <Zor/ScopedFd.h>
#include <Zor/SharedFolder.h>
#include <Zor/Vyr/ScopeGuard.h>
#include <Zor/Vyr/SharedFiles.h>
#include <Zor/Vyr/StringConversion.h>
#include <Zor/Vyr/WriteAll.h>

#include "FrameworkLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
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
            const int error = errno;
            m_reason = SharedFiles::refusal(lockFile, error);
            if (m_reason.isEmpty())
                m_reason = lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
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

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool readWhole(int fd, QByteArray& bytes)
{
    char chunk[16384];
    for (;;)
    {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk, got);
    }
}

// Qt reads a settings file again only when its size or modification time (in milliseconds)
// changed, and the file system's clock ticks coarser than quick writes: the new file gets a time
// later than the file it replaces.
bool setLaterThan(int fd, const struct stat* replaced)
{
    struct stat fresh = {};
    if (!replaced)
        return true; // nothing replaced
    if (::fstat(fd, &fresh) != 0)
        return false;
    const auto milliseconds = [](const timespec& time)
    { return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000; };
    if (milliseconds(fresh.st_mtim) > milliseconds(replaced->st_mtim))
        return true;
    const int64_t later = milliseconds(replaced->st_mtim) + 1;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(later / 1000), (later % 1000) * 1000000}};
    return ::futimens(fd, times) == 0;
}

// The settings object of the file. QSettings reads by name with a blocking open: a FIFO (or a
// socket or a device) that a member of the data folder's group put in the file's place would hold
// the program for ever. Then the defaults are used: the object reads a name that never exists
// (nothing is written through it; writes go to the file by writeSettingsFile, which refuses the
// name in words too).
QSettings* settingsOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << SharedFiles::refusal(path, SharedFolder::NotAFile)
            << "; its settings are not read, the defaults are used";
        return new QSettings(QStringLiteral("/proc/self/zor-no-settings-file.ini"), QSettings::IniFormat);
    }
    return new QSettings(path, QSettings::IniFormat);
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
    {
        m_settingsPath = QFileInfo(QDir::current(), m_settingsFileName).absoluteFilePath();
        m_settings.reset(settingsOf(m_settingsPath));
    }
    return m_settings.get();
}

void Application::reopenSettings()
{
    m_settings.reset(settingsOf(m_settingsPath));
}

bool Application::writeSettingsFile(const QString& fileName, const std::function<void(QSettings&)>& change)
{
    QString failure;
    if (writeSettingsFile(fileName, change, &failure))
        return true;
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << failure;
    return false;
}

bool Application::writeSettingsFile(const QString& fileName, const std::function<void(QSettings&)>& change,
                                    QString* failure)
{
    const auto fail = [&](const QString& reason)
    {
        if (failure)
            *failure = QStringLiteral("Failed to write settings file %1: %2").arg(fileName, reason);
        return false;
    };
    const SettingsWriteLock writeLock(fileName);
    if (!writeLock.locked())
    {
        if (failure)
            *failure = QStringLiteral("Failed to lock settings file %1 for writing: %2")
                           .arg(fileName, writeLock.reason());
        return false;
    }
    const QByteArray target = QFile::encodeName(fileName);
    // The file as it is at its name: never read through a link (a member of the group may have
    // put one to a file only the service's account may read) and never waited on as a FIFO.
    int openError = 0;
    Zor::ScopedFd current(SharedFolder::openFile(target.toStdString(), O_RDONLY, 0, openError));
    const bool exists = current.get() >= 0;
    if (!exists && openError != ENOENT)
    {
        const QString refused = SharedFiles::refusal(fileName, openError);
        return fail(refused.isEmpty() ? systemReason(openError) : refused);
    }
    struct stat targetInfo = {};
    QByteArray bytes;
    if (exists)
    {
        if (::fstat(current.get(), &targetInfo) != 0 || !readWhole(current.get(), bytes))
            return fail(systemReason(errno));
        current.reset();
        // A file made read-only stays as it is (the rename below would not ask).
        if (::access(target.constData(), W_OK) != 0)
            return fail(systemReason(errno));
        // Editors may start the file with a UTF-8 byte-order mark. Qt reads past it but reports
        // every sync of such a file as failed: the file is written back without it.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
    }

    // Qt keeps a parsed copy of each file and reads it again only when its size or time changed,
    // which a quick writer in another process can slip past: the change is applied to a fresh
    // copy under a name Qt has never seen. That copy lies in a private folder of this process:
    // QSettings reads and writes by name, which no name in a folder a group shares may be trusted
    // with.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zor-settings-XXXXXX"));
    if (!work.isValid())
        return fail(
            QStringLiteral("cannot create a folder in %1: %2").arg(QDir::tempPath(), work.errorString()));
    const QString workFile = work.filePath(QStringLiteral("settings.ini"));
    {
        QFile copy(workFile);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush())
            return fail(QStringLiteral("%1: %2").arg(workFile, copy.errorString()));
    }
    {
        QSettings fresh(workFile, QSettings::IniFormat);
        change(fresh);
        fresh.sync();
        if (fresh.status() == QSettings::AccessError)
            return fail(QStringLiteral("%1 could not be written").arg(workFile));
        if (fresh.status() == QSettings::FormatError)
            return fail(QStringLiteral("its content is not in the INI format"));
    }
    QFile changed(workFile);
    if (!changed.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(workFile, changed.errorString()));
    bytes = changed.readAll();
    if (changed.error() != QFileDevice::NoError)
        return fail(QStringLiteral("%1: %2").arg(workFile, changed.errorString()));

    // Written whole beside the file, then renamed over its name (a link there is replaced, never
    // written through).
    QString copyName;
    Zor::ScopedFd copy;
    for (int attempt = 0; attempt < 100 && copy.get() < 0; ++attempt)
    {
        copyName =
            fileName + QStringLiteral(".") +
            QString::number(QRandomGenerator::global()->generate(), 36).rightJustified(7, QLatin1Char('0'));
        int error = 0;
        copy.reset(SharedFolder::openFile(QFile::encodeName(copyName).toStdString(),
                                          O_WRONLY | O_CREAT | O_EXCL, 0600, error));
        if (copy.get() < 0 && error != EEXIST)
            return fail(QStringLiteral("cannot create a file in %1: %2")
                            .arg(QFileInfo(fileName).absolutePath(), systemReason(error)));
    }
    if (copy.get() < 0)
        return fail(QStringLiteral("cannot create a file in %1: %2")
                        .arg(QFileInfo(fileName).absolutePath(), systemReason(EEXIST)));
    const QByteArray copyPath = QFile::encodeName(copyName);
    ScopeGuard removeCopy([&copyPath] { ::unlink(copyPath.constData()); });
    if (!writeAll(copy.get(), bytes.constData(), static_cast<size_t>(bytes.size())))
        return fail(QStringLiteral("%1: %2").arg(copyName, systemReason(errno)));
    // Group-shared like the file it replaces (the service and the configuration program both
    // write it); the folder's group and its rights where the folder is shared.
    const mode_t mode = exists ? (targetInfo.st_mode & 07777) : mode_t(0660);
    if (::fchmod(copy.get(), mode) != 0)
        return fail(QStringLiteral("%1: %2").arg(copyName, systemReason(errno)));
    if (!SharedFiles::giveFolderGroupAccess(copy.get(), copyName))
        return fail(QStringLiteral("group access of %1: %2").arg(copyName, systemReason(errno)));
    if (!setLaterThan(copy.get(), exists ? &targetInfo : nullptr))
        return fail(QStringLiteral("modification time of %1: %2").arg(copyName, systemReason(errno)));
    if (::fsync(copy.get()) != 0 || !copy.reset())
        return fail(QStringLiteral("%1: %2").arg(copyName, systemReason(errno)));
    if (::rename(copyPath.constData(), target.constData()) != 0)
        return fail(QStringLiteral("renaming %1 over it: %2").arg(copyName, systemReason(errno)));
    removeCopy.finished();
    return true;
}

bool Application::writeSettings(const std::function<void(QSettings&)>& change)
{
    // The defaults given out go with it; a key another writer set meanwhile keeps its value.
    const QMap<QString, QVariant> defaults = std::exchange(m_unwrittenDefaults, {});
    QString failure;
    const bool written = writeSettingsFile(
        m_settingsPath,
        [&](QSettings& file)
        {
            for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
                if (!file.contains(it.key()))
                    file.setValue(it.key(), it.value());
            if (change)
                change(file);
        },
        &failure);
    if (!written)
    {
        // The defaults stay given out, and are written with the next change or try.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (!m_unwrittenDefaults.contains(it.key()))
                m_unwrittenDefaults.insert(it.key(), it.value());
        // Said once: a failure that lasts is not repeated at every try.
        if (failure != m_settingsWriteFailure)
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << failure;
        m_settingsWriteFailure = failure;
        // The pause grows with the tries of its own, not with the changes asked for meanwhile.
        if (!m_unwrittenDefaults.isEmpty() && m_defaultsRetryAt.hasExpired())
            delayDefaultsWrite();
        return false;
    }
    if (!m_settingsWriteFailure.isEmpty())
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Settings file " << m_settingsPath << " is written again";
    m_settingsWriteFailure.clear();
    m_defaultsRetryDelayMs = 0;
    m_defaultsRetryAt = QDeadlineTimer();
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

void Application::writeDefaults(bool evenBeforeRetry)
{
    if (m_unwrittenDefaults.isEmpty() || !openSettings())
        return;
    // After a failed write the file is tried again only once its back-off has passed.
    if (!evenBeforeRetry && !m_defaultsRetryAt.hasExpired())
        return;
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

void Application::delayDefaultsWrite()
{
    m_defaultsRetryDelayMs = m_defaultsRetryDelayMs == 0
                                 ? s_nFirstSettingsRetryMs
                                 : std::min(2 * m_defaultsRetryDelayMs, s_nLastSettingsRetryMs);
    m_defaultsRetryAt.setRemainingTime(m_defaultsRetryDelayMs);
    armDefaultsRetry();
}

void Application::armDefaultsRetry()
{
    if (m_defaultsRetryArmed || !QCoreApplication::instance())
        return;
    m_defaultsRetryArmed = true;
    // The timer belongs to this object's thread; the failed write may have run in any other.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            QMutexLocker lock(&s_settingsLock);
            QTimer::singleShot(std::max<qint64>(m_defaultsRetryAt.remainingTime(), 0), this,
                               [this]
                               {
                                   QMutexLocker retryLock(&s_settingsLock);
                                   m_defaultsRetryArmed = false;
                                   // A later failure has put the next try further off.
                                   if (!m_defaultsRetryAt.hasExpired())
                                       armDefaultsRetry();
                                   else
                                       writeDefaults();
                               });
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
    {
        m_settingsPath = QFileInfo(QDir::current(), m_settingsFileName).absoluteFilePath();
        m_settings.reset(settingsOf(m_settingsPath));
    }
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
