#pragma once

#include <Zor/Vyr/CoreExport.h>
#include <Zor/Vyr/_ZorMutexLockerHelper.h>

#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

namespace Zor::Vyr
{

// A scope lock for a QMutex or QRecursiveMutex. With the setting Loglevel/LogMutex it logs
// every lock and unlock; with Loglevel/LogMutexConfig it keeps "LockedMutexConfiguration.ini"
// (current folder) up to date with who holds and who waits for each mutex.
class ZOR_CORE_EXPORT _ZorMutexLocker
{
public:
    // The locked mutex and its kind.
    struct MutexPWrapper
    {
        // Address of the mutex; null when nothing is locked.
        void* mutex = nullptr;
        // True for a QRecursiveMutex, false for a QMutex.
        bool recursive = false;
    };

    // Locks the mutex (a null pointer locks nothing).
    explicit _ZorMutexLocker(QMutex* mutex);
    // Locks the recursive mutex (a null pointer locks nothing).
    explicit _ZorMutexLocker(QRecursiveMutex* mutex);
    // Unlocks.
    ~_ZorMutexLocker();

    _ZorMutexLocker(const _ZorMutexLocker&) = delete;
    _ZorMutexLocker& operator=(const _ZorMutexLocker&) = delete;

    // Gives the mutex a name for the diagnostics (replacing an earlier one).
    static void registerMutex(QMutex* mutex, const QString& name);
    // Gives the recursive mutex a name for the diagnostics (replacing an earlier one).
    static void registerMutex(QRecursiveMutex* mutex, const QString& name);
    // Forgets the mutex's name.
    static void unregisterMutex(QMutex* mutex);
    // Forgets the recursive mutex's name.
    static void unregisterMutex(QRecursiveMutex* mutex);

private:
    explicit _ZorMutexLocker(MutexPWrapper mutex);

    static void registerMutex(MutexPWrapper mutex, const QString& name);
    static void unregisterMutex(MutexPWrapper mutex);
    static QString mutexName(MutexPWrapper mutex);

    void setLockedMutexConfigValues(const QString& name, QMap<QString, QVariant> values, bool locked);
    void removeLockedMutexConfigValues(const QString& name);

    void lock();
    void unlock();

    QString m_name;
    QString m_threadName;
    qint64 m_threadId = 0;
    bool m_logMutex = false;
    bool m_logMutexConfig = false;
    MutexPWrapper m_mutex;
    _ZorMutexLockerHelper m_lockSite;
};

} // namespace Zor::Vyr
