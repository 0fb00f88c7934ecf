/*
 * Builds the folder and file paths of recordings below the call pool folder and reports the free
 * space there. The pool folder is read from the setup configuration at each call, so nothing is
 * cached. packageFilePath() extends the path from packagePath(), whose subPath may come from a
 * token expanded by pathFromToken().
 */
#include <Zor/Vyr/RecordingPool.h>

#include "FileSystem.h"
#include "FrameworkLog.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/SetupConfigData.h>
#include <Zor/Vyr/StringConversion.h>

#include <QDir>
#include <QFile>

namespace Zor::Vyr
{
namespace
{

QString callPoolFolder()
{
    const SetupConfigData* setup = Application::setupConfig();
    return setup ? setup->callPoolDirPath() : QString();
}

} // namespace

const int RecordingPool::SubDirLevels = 0;
const int RecordingPool::SubDirBytes = 2;

QString RecordingPool::pathFromToken(const QString& token, const QDateTime& dateTime)
{
    QString path;
    if (!dateTime.isValid())
        return path;
    // Upper and lower case letters count the same. For 5 March 2024 the token "ymd" gives
    // "YEAR_2024/MONTH_03/DAY_05/", with a slash at the end.
    for (const QChar character : token.toUpper())
    {
        if (character == QLatin1Char('Y'))
            path += QStringLiteral("YEAR_") + dateTime.toString(QStringLiteral("yyyy"));
        else if (character == QLatin1Char('M'))
            path += QStringLiteral("MONTH_") + dateTime.toString(QStringLiteral("MM"));
        else if (character == QLatin1Char('D'))
            path += QStringLiteral("DAY_") + dateTime.toString(QStringLiteral("dd"));
        else if (character == QLatin1Char('H'))
            path += QStringLiteral("HOUR_") + dateTime.toString(QStringLiteral("hh"));
        if (!path.isEmpty())
            path += QLatin1Char('/');
    }
    return path;
}

QString RecordingPool::packagePath(const Zor::Uuid& tenant, const Zor::Uuid& package, const QString& subPath)
{
    (void)package;
    const QString tenantFolder =
        QDir(callPoolFolder())
            .absoluteFilePath(fromZorString(tenant.toString()).toLower() + QStringLiteral(".ZorTenant"));
    if (subPath.isEmpty())
        return tenantFolder;
    // QDir returns an absolute subPath unchanged, so it must be relative to stay below the tenant
    // folder.
    return QDir(tenantFolder).absoluteFilePath(subPath);
}

QString RecordingPool::packageFilePath(const Zor::Uuid& tenant, const Zor::Uuid& package,
                                       const QString& subPath)
{
    // The package id keeps the case that toString() gives it, while the tenant id is lowered; this
    // matters on case-sensitive file systems.
    return QDir(packagePath(tenant, package, subPath)).absoluteFilePath(fromZorString(package.toString()));
}

quint64 RecordingPool::bytesFree()
{
    const QString folder = callPoolFolder();
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    // An empty folder is caught before the volume is queried. Failure is logged and returns 0,
    // which a caller cannot tell from a full disk.
    if (folder.isEmpty() ||
        !FileSystem::volumeSpace(QFile::encodeName(folder).constData(), freeBytes, totalBytes))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to query available disk space in " << folder;
        return 0;
    }
    return freeBytes;
}

} // namespace Zor::Vyr
