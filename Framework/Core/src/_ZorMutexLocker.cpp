/*
 * Locks a QMutex or QRecursiveMutex for the life of an object and, when settings ask for it, logs
 * this and records holders and waiting threads in an ini file. The constructor records the wait,
 * takes the lock and then records the holder; the destructor clears the holder entry before it
 * unlocks. Names come from a registry keyed by mutex address. The registry and the diagnostics
 * data are shared by all lockers, each under its own mutex.
 */
#include <Zor/Vyr/_ZorMutexLocker.h>

#include "FrameworkLog.h"
#include "PlatformThread.h"

#include <Zor/Vyr/Application.h>

#include <QDateTime>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <memory>

namespace Zor::Vyr
{
namespace
{

const QString s_timeFormat = QStringLiteral("yy-MM-dd hh:mm:ss,zzz");

QMutex g_registryMutex;
// Keys are bare addresses: a mutex must be unregistered before its memory is reused, or the next
// mutex there inherits its name.
QHash<const void*, QString> g_registry;

// The diagnostics file and the wait counts; never held together with the registry's mutex.
QMutex g_configMutex;
std::unique_ptr<QSettings> g_configFile;
// Outer key is the mutex address, inner key the thread id; the number counts waits begun and not
// yet ended.
QHash<const void*, QHash<quint32, int>> g_waitCounts;

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(s_timeFormat);
}

QString groupName(const QString& name)
{
    return QStringLiteral("MutexConfiguration_") + name;
}

} // namespace

// The flag records the pointer's real type, which lock() and unlock() need for their casts.
_ZorMutexLocker::_ZorMutexLocker(QMutex* mutex) : _ZorMutexLocker(MutexPWrapper{mutex, false}) {}

_ZorMutexLocker::_ZorMutexLocker(QRecursiveMutex* mutex) : _ZorMutexLocker(MutexPWrapper{mutex, true}) {}

_ZorMutexLocker::_ZorMutexLocker(MutexPWrapper mutex)
{
    // Without an application there are no settings: plain locking then.
    if (Application* application = Application::instance())
    {
        // Both switches are kept in members, so the destructor clears what the constructor
        // recorded even if a setting changes in between.
        m_logMutex = application->setting(QStringLiteral("Loglevel/LogMutex"), false).toBool();
        m_logMutexConfig = application->setting(QStringLiteral("Loglevel/LogMutexConfig"), false).toBool();
    }
    m_mutex = mutex;
    // A null mutex gives a locker that does nothing; the destructor returns early on the same
    // test.
    if (!m_mutex.mutex)
        return;
    if (m_logMutex || m_logMutexConfig)
    {
        m_threadName = QThread::currentThread()->objectName();
        m_threadId = PlatformThread::currentId();
        m_name = mutexName(m_mutex);
        if (m_name.isEmpty())
            m_name = QString::number(static_cast<qintptr>(reinterpret_cast<quintptr>(m_mutex.mutex)));
    }
    QMap<QString, QVariant> values;
    if (m_logMutexConfig)
    {
        values.insert(QStringLiteral("ThreadName"), m_threadName);
        values.insert(QStringLiteral("ThreadId"), m_threadId);
        values.insert(QStringLiteral("LockDate"), now());
        // Written before lock(), which may block: a thread stuck there is then visible in the file
        // as waiting.
        setLockedMutexConfigValues(m_name, values, false);
    }
    lock();
    if (m_logMutexConfig)
    {
        // Replaces the time the wait began with the time the lock was gained.
        values.insert(QStringLiteral("LockDate"), now());
        setLockedMutexConfigValues(m_name, values, true);
    }
    if (m_logMutex)
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Locked mutex " << m_name << " from thread " << m_threadName << "(" << m_threadId << ")";
}

_ZorMutexLocker::~_ZorMutexLocker()
{
    if (!m_mutex.mutex)
        return;
    if (m_logMutex)
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Unlocking mutex " << m_name << " from thread " << m_threadName << "(" << m_threadId << ")";
    // Must come before unlock(): afterwards another thread could record itself as holder, and this
    // call would erase its entry.
    if (m_logMutexConfig)
        removeLockedMutexConfigValues(m_name);
    unlock();
}

void _ZorMutexLocker::lock()
{
    if (m_mutex.recursive)
        static_cast<QRecursiveMutex*>(m_mutex.mutex)->lock();
    else
        static_cast<QMutex*>(m_mutex.mutex)->lock();
}

void _ZorMutexLocker::unlock()
{
    if (m_mutex.recursive)
        static_cast<QRecursiveMutex*>(m_mutex.mutex)->unlock();
    else
        static_cast<QMutex*>(m_mutex.mutex)->unlock();
}

void _ZorMutexLocker::registerMutex(QMutex* mutex, const QString& name)
{
    registerMutex(MutexPWrapper{mutex, false}, name);
}

void _ZorMutexLocker::registerMutex(QRecursiveMutex* mutex, const QString& name)
{
    registerMutex(MutexPWrapper{mutex, true}, name);
}

void _ZorMutexLocker::unregisterMutex(QMutex* mutex)
{
    unregisterMutex(MutexPWrapper{mutex, false});
}

void _ZorMutexLocker::unregisterMutex(QRecursiveMutex* mutex)
{
    unregisterMutex(MutexPWrapper{mutex, true});
}

void _ZorMutexLocker::registerMutex(MutexPWrapper mutex, const QString& name)
{
    QMutexLocker lock(&g_registryMutex);
    // Registering a mutex again replaces its name.
    g_registry.insert(mutex.mutex, name);
}

void _ZorMutexLocker::unregisterMutex(MutexPWrapper mutex)
{
    QMutexLocker lock(&g_registryMutex);
    g_registry.remove(mutex.mutex);
}

QString _ZorMutexLocker::mutexName(MutexPWrapper mutex)
{
    // A slash in a QSettings key opens a subgroup, so names are reduced to plain characters: "a/b"
    // becomes "a_b".
    static const QRegularExpression unwanted(QStringLiteral("[^a-zA-Z0-9-]"));
    QMutexLocker lock(&g_registryMutex);
    const auto found = g_registry.constFind(mutex.mutex);
    if (found == g_registry.constEnd())
        return QString();
    QString name = found.value();
    return name.replace(unwanted, QStringLiteral("_"));
}

void _ZorMutexLocker::setLockedMutexConfigValues(const QString& name, QMap<QString, QVariant> values,
                                                 bool locked)
{
    QMutexLocker lock(&g_configMutex);
    if (!g_configFile)
    {
        g_configFile =
            std::make_unique<QSettings>(QStringLiteral("LockedMutexConfiguration.ini"), QSettings::IniFormat);
        // Entries of an earlier run never remain.
        g_configFile->clear();
    }
    QSettings& file = *g_configFile;
    const quint32 threadId = static_cast<quint32>(m_threadId);
    const QString queryKey = QStringLiteral("Query_") + QString::number(threadId);
    QHash<quint32, int>& counts = g_waitCounts[m_mutex.mutex];
    file.beginGroup(groupName(name));
    if (!locked)
    {
        ++counts[threadId];
        file.setValue(queryKey, m_threadName + QStringLiteral("; ") +
                                    values.value(QStringLiteral("LockDate")).toString() +
                                    QStringLiteral("; "));
    }
    else
    {
        // The wait is over. A count of 1 drops to 0 and the query entry goes; a count of 2 drops
        // to 1 and the entry stays.
        if (--counts[threadId] <= 0)
        {
            counts.remove(threadId);
            file.remove(queryKey);
        }
        for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry)
            file.setValue(entry.key(), entry.value());
    }
    // Drops the mutex's table once nobody waits; counts refers into it and must not be used after
    // this.
    if (counts.isEmpty())
        g_waitCounts.remove(m_mutex.mutex);
    file.endGroup();
    // Writes the file at once, so it is up to date even if the program hangs next.
    file.sync();
}

void _ZorMutexLocker::removeLockedMutexConfigValues(const QString& name)
{
    QMutexLocker lock(&g_configMutex);
    if (!g_configFile)
        return;
    QSettings& file = *g_configFile;
    const QString group = groupName(name);
    file.beginGroup(group);
    file.remove(QStringLiteral("ThreadName"));
    file.remove(QStringLiteral("ThreadId"));
    file.remove(QStringLiteral("LockDate"));
    // A waiting thread's query entry is a child key, so the group stays as long as some thread
    // waits.
    const bool empty = file.childKeys().isEmpty() && file.childGroups().isEmpty();
    file.endGroup();
    if (empty)
        file.remove(group);
    file.sync();
}

} // namespace Zor::Vyr
