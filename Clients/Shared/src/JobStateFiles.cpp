/*
 * Deletes what a job leaves in the working folder: the folder named after its id, its SQLite
 * database with the companions, and the rows ledger. deleteJobState removes the folder first, then
 * walks the names from jobStateFileNames. A failed removal is logged and remembered in the result
 * while the walk goes on, so a later call finds only what is left.
 */
#include <Zor/Vyr/JobStateFiles.h>

#include <Zor/LogTypes.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/JobDatabaseFiles.h>
#include <Zor/Vyr/LogMessage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Zor::Vyr
{
namespace
{

LogMessage log(Zor::LogObject* logger, Zor::LogEntryType type)
{
    return LogMessage(logger, emptyHeader(), Zor::LOG_ALWAYS, type);
}

} // namespace

bool isCanonicalJobId(const QString& text)
{
    // The anchored pattern must cover the whole text, so a path separator, "..", surrounding
    // braces or upper-case hex digits make the id invalid.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    return pattern.match(text).hasMatch();
}

QStringList jobStateFileNames(const QString& jobId)
{
    const QString database = jobId + QLatin1String(".sqlite");
    QStringList names{database};
    for (const char* suffix : JobDatabaseCompanions)
        names.append(database + QLatin1String(suffix));
    // "<id>.csvrows": the rows ledger of a single-CSV run cut off by the job's removal.
    names.append(jobId + QLatin1String(".csvrows"));
    return names;
}

bool deleteJobState(const QString& workingFolder, const QString& jobId, Zor::LogObject* logger)
{
    // The id becomes a path: anything but a job id could name another file or folder.
    if (!isCanonicalJobId(jobId))
        return false;
    const QDir folder(workingFolder);
    bool complete = true;

    const QFileInfo staging(folder.absoluteFilePath(jobId));
    // exists() follows links, so a dangling link would look absent; isSymLink() catches it. An
    // item skipped here does not make the result false.
    if (staging.isSymLink() || (staging.exists() && !staging.isDir()))
    {
        log(logger, Zor::LOG_TYPE_WARNING)
            << "Not deleting " << staging.absoluteFilePath() << ": not a folder of the working directory";
    }
    else if (staging.isDir())
    {
        // Both sides are resolved, so a working folder that is itself reached through a link still
        // matches: with /data linking to /mnt/d, /data/<id> resolves to /mnt/d/<id>, whose parent
        // equals the resolved /data.
        const bool inside = QFileInfo(staging.canonicalFilePath()).dir().canonicalPath() ==
                            QFileInfo(folder.absolutePath()).canonicalFilePath();
        if (!inside)
            log(logger, Zor::LOG_TYPE_WARNING)
                << "Not deleting " << staging.absoluteFilePath() << ": not a folder of the working directory";
        else
        {
            log(logger, Zor::LOG_TYPE_INFO) << "Deleting file " << jobId;
            if (!QDir(staging.absoluteFilePath()).removeRecursively())
            {
                log(logger, Zor::LOG_TYPE_ERROR) << "Failed to delete file " << jobId;
                complete = false;
            }
        }
    }

    for (const QString& name : jobStateFileNames(jobId))
    {
        const QFileInfo file(folder.absoluteFilePath(name));
        // A dangling link counts as present here; the removal below takes away the link itself,
        // not its target.
        if (!file.exists() && !file.isSymLink())
            continue;
        log(logger, Zor::LOG_TYPE_INFO) << "Deleting file " << name;
        if (!QFile::remove(file.absoluteFilePath()))
        {
            log(logger, Zor::LOG_TYPE_ERROR) << "Failed to delete file " << name;
            complete = false;
        }
    }
    return complete;
}

} // namespace Zor::Vyr
