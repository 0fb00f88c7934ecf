/*
 * Copies shipped text files into a data folder that lacks them and reports the result for each
 * file. provide leaves an existing file alone; otherwise it takes the first source folder holding
 * a regular file of that name and writes the content through createWholeFile, which does not
 * overwrite a file that appears meanwhile. sourceFolders works out such a list of sources from a
 * program folder, for which realProgramFolder gives the running program's own.
 */
#include <Zor/Vyr/ShippedTexts.h>

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/GroupAccess.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Zor::Vyr::ShippedTexts
{

namespace
{

// The installation's folder of shipped data, relative to the folder of the programs.
const char* const s_installedFolder = "../share/zor/ferrow";

#if defined(ZOR_SHIPPED_TEXTS_SOURCE_DIR) && defined(ZOR_BUILD_TREE_DIR)
// True when the folder lies inside the other one (both made canonical).
bool liesIn(const QString& folder, const QString& tree)
{
    const QString canonicalTree = QFileInfo(tree).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. Without the empty checks, a
    // missing tree would leave just "/" as the prefix and every absolute folder would seem to lie
    // in it.
    return !canonicalTree.isEmpty() && !canonicalFolder.isEmpty() &&
           (canonicalFolder == canonicalTree || canonicalFolder.startsWith(canonicalTree + QLatin1Char('/')));
}
#endif

} // namespace

QString Outcome::message() const
{
    switch (kind)
    {
    case Kind::Present:
        return QString();
    case Kind::Copied:
        // All values go into one arg call, so a "%1" inside a path is not taken for a placeholder.
        return QStringLiteral("Copied the shipped %1 into the data folder: %2 from %3")
            .arg(QFileInfo(file).fileName(), file, source);
    case Kind::Missing:
        return QStringLiteral("The data folder has no %1 (%2) and no shipped copy was found in %3")
            .arg(QFileInfo(file).fileName(), file, lookedIn.join(QStringLiteral(", ")));
    case Kind::Failed:
        return QStringLiteral("Cannot copy the shipped %1 from %2 to %3: %4")
            .arg(QFileInfo(file).fileName(), source, file, error);
    }
    return QString();
}

QStringList fileNames()
{
    return {QStringLiteral("Languages.xml"), QStringLiteral("Global.xml")};
}

QString realProgramFolder()
{
    // /proc/self/exe is Linux's link to the running program. Resolving it gives the folder of the
    // real file even when the program was started through a symbolic link elsewhere.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QStringList sourceFolders(const QString& programFolder)
{
    // A program in /usr/bin gives /usr/share/zor/ferrow.
    QStringList folders{
        QDir::cleanPath(QDir(programFolder).absoluteFilePath(QLatin1String(s_installedFolder)))};
#if defined(ZOR_SHIPPED_TEXTS_SOURCE_DIR) && defined(ZOR_BUILD_TREE_DIR)
    // A program run from where it was built has no installation around it.
    if (liesIn(programFolder, QStringLiteral(ZOR_BUILD_TREE_DIR)))
        folders << QStringLiteral(ZOR_SHIPPED_TEXTS_SOURCE_DIR);
#endif
    return folders;
}

QList<Outcome> provide(const QString& dataFolder, const QStringList& sources)
{
    QList<Outcome> outcomes;
    for (const QString& name : fileNames())
    {
        Outcome outcome;
        outcome.file = QDir(dataFolder).absoluteFilePath(name);
        // An existing file counts whatever it contains, even nothing. A link whose target is gone
        // counts as absent here, but createWholeFile then refuses it and the outcome is Failed.
        if (QFileInfo::exists(outcome.file))
        {
            outcomes << outcome;
            continue;
        }
        // Stands only while no source has the file; the loop changes it as soon as a candidate is
        // found.
        outcome.kind = Outcome::Kind::Missing;
        for (const QString& folder : sources)
        {
            const QString candidate = QDir(folder).absoluteFilePath(name);
            if (!QFileInfo(candidate).isFile())
                continue;
            outcome.source = candidate;
            QFile in(candidate);
            if (!in.open(QIODevice::ReadOnly))
            {
                outcome.kind = Outcome::Kind::Failed;
                outcome.error = in.errorString();
                break;
            }
            const QByteArray content = in.readAll();
            bool existed = false;
            QString error;
            if (createWholeFile(outcome.file, content, &error, &existed))
            {
                outcome.kind = Outcome::Kind::Copied;
                // The other program's account reads it too, and the configuration program writes it.
                if (const int accessError =
                        SharedFolder::giveFolderGroupRights(QFile::encodeName(outcome.file).toStdString()))
                {
                    // The copy stays in place; Failed here concerns only its rights.
                    outcome.kind = Outcome::Kind::Failed;
                    outcome.error = QStringLiteral("copied, but its group access cannot be set: %1")
                                        .arg(dataFolderRefusal(name, accessError));
                }
            }
            else if (existed)
                // Made meanwhile by the other program: theirs stands.
                outcome.kind = Outcome::Kind::Present;
            else
            {
                outcome.kind = Outcome::Kind::Failed;
                outcome.error = error;
            }
            // The first candidate decides: when it cannot be read or written, later sources are
            // not tried.
            break;
        }
        if (outcome.kind == Outcome::Kind::Missing)
            outcome.lookedIn = sources;
        outcomes << outcome;
    }
    return outcomes;
}

} // namespace Zor::Vyr::ShippedTexts
