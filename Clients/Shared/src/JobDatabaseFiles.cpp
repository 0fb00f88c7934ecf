#include <Zor/Vyr/JobDatabaseFiles.h>

#include <Zor/SharedFolder.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <sys/stat.h>

namespace Zor::Vyr
{

namespace
{

// The system's own file layer, under the one registered here.
sqlite3_vfs* s_pPlainFileLayer = nullptr;

// SQLite turns the name into its full path with every link in it resolved, then opens that path
// (its companions are named after it and opened with O_NOFOLLOW). SQLITE_OPEN_NOFOLLOW refuses a
// name that led through a link; this layer does the same for every connection that names it.
int fullPathWithoutLinks(sqlite3_vfs*, const char* In_pName, int In_nSize, char* Out_pPath)
{
    struct stat named;
    if (::lstat(In_pName, &named) == 0 && S_ISLNK(named.st_mode))
        return SQLITE_CANTOPEN_SYMLINK;
    const int rc = s_pPlainFileLayer->xFullPathname(s_pPlainFileLayer, In_pName, In_nSize, Out_pPath);
    return rc == SQLITE_OK_SYMLINK ? SQLITE_CANTOPEN_SYMLINK : rc;
}

// The name of the file layer that never follows a link; registered at the first call. Opens fail
// ("no such vfs") when it could not be registered.
const char* noFollowLayer()
{
    static const bool registered = []
    {
        static sqlite3_vfs layer;
        sqlite3_vfs* plain = sqlite3_vfs_find("unix");
        if (!plain)
            return false;
        s_pPlainFileLayer = plain;
        // Everything else is the system layer's own, its private data included: the files it
        // opens share their locks with every other connection of the process.
        layer = *plain;
        layer.pNext = nullptr;
        layer.zName = "zor-nofollow";
        layer.xFullPathname = &fullPathWithoutLinks;
        return sqlite3_vfs_register(&layer, 0) == SQLITE_OK;
    }();
    (void)registered;
    return "zor-nofollow";
}

} // namespace

int checkJobDatabaseFiles(const QString& databasePath, QString* Out_refusedName)
{
    const QString name = QFileInfo(databasePath).fileName();
    QStringList suffixes{QString()};
    for (const char* suffix : JobDatabaseCompanions)
        suffixes.append(QLatin1String(suffix));
    for (const QString& suffix : std::as_const(suffixes))
    {
        struct stat item;
        int error = 0;
        if (::lstat(QFile::encodeName(databasePath + suffix).constData(), &item) != 0)
            error = errno == ENOENT ? 0 : errno;
        else if (S_ISLNK(item.st_mode))
            error = ELOOP;
        else if (S_ISDIR(item.st_mode))
            error = EISDIR;
        else if (!S_ISREG(item.st_mode))
            error = Zor::SharedFolder::NotAFile;
        else if (item.st_nlink > 1)
            // SQLite writes its journal and log from their start: a second name would let it
            // write a file that lies anywhere else on the file system.
            error = EMLINK;
        if (error != 0)
        {
            if (Out_refusedName)
                *Out_refusedName = name + suffix;
            return error;
        }
    }
    return 0;
}

QString jobDatabaseRealPath(const QString& databasePath)
{
    const QFileInfo file(databasePath);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
}

QString jobDatabaseUri(const QString& databasePath, const QString& parameters)
{
    QString uri = QUrl::fromLocalFile(jobDatabaseRealPath(databasePath)).toString(QUrl::FullyEncoded) +
                  QStringLiteral("?vfs=") + QLatin1String(noFollowLayer());
    if (!parameters.isEmpty())
        uri += QLatin1Char('&') + parameters;
    return uri;
}

} // namespace Zor::Vyr
