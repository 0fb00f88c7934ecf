#include "output/ExportFileNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <cerrno>
#include <sys/stat.h>

namespace Zor::Vyr
{

namespace
{

// The characters of a value that an export file name may not carry, in the order they are
// replaced.
const char16_t s_fileNameInvalid[] = u":*?\"<>|%'\\/";
// The same for CSV file names: the blank and the dot too, the backslash kept.
const char16_t s_csvNameInvalid[] = u" .:*?\"<>|%'/";

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString replaced(QString text, const char16_t* characters, const QString& replacement)
{
    for (const char16_t* p = characters; *p; ++p)
        text.replace(QChar(*p), replacement);
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (isControl(text.at(i)))
        {
            text.replace(i, 1, replacement);
            i += replacement.size() - 1;
        }
    }
    return text;
}

QString replacementSetting(const OutputSettingLookup& lookup, const char* name, const QString& fallback,
                           const OutputLog& log)
{
    if (!lookup)
        return fallback;
    const QString value = lookup(QString::fromLatin1(name), fallback);
    if (!ExportFileNames::isRefusedReplacement(value))
        return value;
    log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
        << "The setting " << name << " holds a path separator or NUL and is not used; '" << fallback
        << "' replaces instead";
    return fallback;
}

// Removes `count` UTF-16 units from the end, and the high half of a pair that the cut would split.
QString chopped(const QString& name, qsizetype count)
{
    QString result = name.left(name.size() - count);
    if (!result.isEmpty() && result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

} // namespace

FileNameRules FileNameRules::read(const OutputSettingLookup& ini, const OutputLog& log)
{
    FileNameRules rules;
    rules.invalidCharReplacement =
        replacementSetting(ini, "FileExport/InvalidCharReplacement", rules.invalidCharReplacement, log);
    rules.emptyReplacement =
        replacementSetting(ini, "FileExport/EmptyReplacement", rules.emptyReplacement, log);
    if (ini)
    {
        bool ok = false;
        const int limit =
            ini(QStringLiteral("ExportOptions/MaxFileSize"), QString::number(rules.maxFileSize)).toInt(&ok);
        if (ok)
            rules.maxFileSize = limit;
    }
    return rules;
}

bool makeSharedFolders(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return true;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts)
    {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0770) == 0)
            ::chmod(native.constData(), 02770); // the umask may have taken group bits away
        else if (errno != EEXIST)
            return false;
    }
    return QFileInfo(path).isDir();
}

ExportFileNames::ExportFileNames(ExportLocation location, OutputLog log, FolderMaker makeFolder)
    : m_location(std::move(location)), m_log(std::move(log)), m_makeFolder(std::move(makeFolder))
{
    if (!m_makeFolder)
        m_makeFolder = makeSharedFolders;
}

bool ExportFileNames::isRefusedReplacement(const QString& replacement)
{
    return replacement.contains(QLatin1Char('/')) || replacement.contains(QLatin1Char('\\')) ||
           replacement.contains(QChar(0));
}

QString ExportFileNames::exportFolder(const zor__conversation& conversation) const
{
    const QString& letters = m_location.subDirectory;
    QString folder = m_location.exportPath;
    if (conversation.startTime && *conversation.startTime > 0 && !letters.isEmpty())
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*conversation.startTime));
        const QDateTime time = letters.contains(QLatin1Char('L')) ? start.toLocalTime() : start.toUTC();
        const bool prefixed = letters.contains(QLatin1Char('I'));
        struct Level
        {
            char letter;
            const char* pattern;
            const char* prefix;
        };
        static const Level levels[] = {
            {'Y', "yyyy", "YEAR_"}, {'M', "MM", "MONTH_"}, {'D', "dd", "DAY_"}, {'H', "hh", "HOUR_"}};
        for (const Level& level : levels)
        {
            if (!letters.contains(QLatin1Char(level.letter)))
                continue;
            const QString name = (prefixed ? QString::fromLatin1(level.prefix) : QString()) +
                                 time.toString(QString::fromLatin1(level.pattern));
            folder = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        }
    }
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // A share's folders are only known to the share's own layer.
    const bool onShare = isSharePath(folder);
    const bool exists = !onShare && QFileInfo(folder).isDir();
    if (!exists && !m_makeFolder(folder))
        folder = m_location.exportPath.isEmpty() ? QDir::currentPath() : m_location.exportPath;
    return isSharePath(folder) ? folder : QFileInfo(folder).absoluteFilePath();
}

bool ExportFileNames::isSharePath(const QString& path)
{
    return path.startsWith(QLatin1Char('\\'));
}

QString ExportFileNames::joinPath(const QString& folder, const QString& name) const
{
    QString path = QDir(folder).filePath(name);
    // Decided by the folder itself: a job whose single CSV file lies on a share may export its
    // media into a local folder, whose paths keep their slashes.
    if (isSharePath(folder))
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

QString ExportFileNames::exportSubDirectory(const zor__conversation& conversation, const QString& name) const
{
    return joinPath(exportFolder(conversation), name);
}

QString ExportFileNames::exportFileName(const FieldValues& values, const QString& currentId,
                                        const FileNameRules& rules) const
{
    QStringList fields = m_location.fileNameParts.split(QLatin1Char(','));
    if (!fields.contains(QLatin1String("ConversationID")))
        fields.append(QStringLiteral("ConversationID"));

    QString name;
    for (const QString& field : fields)
    {
        QString value = values.fieldValueText(field);
        if (value.isEmpty())
            continue;
        value.replace(QLatin1Char(' '), rules.emptyReplacement);
        name += replaced(value, s_fileNameInvalid, rules.invalidCharReplacement) + QLatin1Char('_');
    }
    name.chop(1);
    if (name.isEmpty())
        name = currentId;

    const QString original = name;
    // One name component, with room for the extension and a temporary file's suffix.
    name = truncatedToBytes(name, MaxNameComponentBytes - ReservedNameBytes);

    // The folder is computed (and created) once; the name loses what the path has too much.
    const QString folder = exportFolder(values.conversation());
    const qsizetype pathLength = joinPath(folder, name).size();
    if (pathLength > rules.maxFileSize)
    {
        const qsizetype excess = pathLength - rules.maxFileSize;
        if (excess < name.size())
            name = chopped(name, excess);
        else
            m_log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "The export folder '" << folder << "' leaves no room for a file name within "
                << QString::number(rules.maxFileSize) << " characters; the name '" << name << "' is kept";
    }
    if (name != original)
        m_log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Original file name '" << joinPath(folder, original) << "' is too long and was shortened to '"
            << name << "'";
    return name;
}

QString ExportFileNames::truncatedToBytes(const QString& name, int maxBytes)
{
    if (name.size() * 3 <= maxBytes || name.toUtf8().size() <= maxBytes)
        return name;
    int bytes = 0;
    qsizetype i = 0;
    while (i < name.size())
    {
        const char16_t c = name.at(i).unicode();
        int width = 1;
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
        {
            width = 4;
            units = 2;
        }
        else if (c >= 0x800)
            width = 3;
        else if (c >= 0x80)
            width = 2;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
    }
    return name.left(i);
}

QString ExportFileNames::invalidCharReplacement(const QString& name, const QString& replacement)
{
    return replaced(name, s_csvNameInvalid, replacement);
}

QString ExportFileNames::csvInvalidCharReplacement(const OutputSettingLookup& global, const OutputLog& log)
{
    return replacementSetting(global, "ExportOptions/InvalidCharReplacement", QStringLiteral("_"), log);
}

QString ExportFileNames::packageSuffix(const QUrl& url)
{
    const QString source = url.hasQuery()
                               ? QUrlQuery(url).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded)
                               : url.fileName(QUrl::FullyDecoded);
    const QString suffix = QFileInfo(source).suffix();
    QString result;
    for (const QChar c : suffix)
    {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            result += c;
        if (result.size() == MaxPackageSuffixLength)
            break;
    }
    return result;
}

} // namespace Zor::Vyr
