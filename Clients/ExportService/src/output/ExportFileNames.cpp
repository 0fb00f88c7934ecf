#include "output/ExportFileNames.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/SharedPlace.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

// The longest start of the text within both limits, never cut inside a character.
QString cutToFit(const QString& text, qsizetype maxUnits, int maxBytes)
{
    QString result = ExportFileNames::truncatedToBytes(text, maxBytes);
    if (result.size() > maxUnits)
        result = chopped(result, result.size() - maxUnits);
    return result;
}

int utf8Size(const QString& text)
{
    return static_cast<int>(text.toUtf8().size());
}

// A name starting with "." is hidden in every listing: its leading dots are replaced like the
// other characters a name may not carry (by "-" when the replacement itself starts with one).
QString withoutLeadingDots(QString text, const QString& replacement)
{
    const QString with = replacement.startsWith(QLatin1Char('.')) ? QStringLiteral("-") : replacement;
    while (text.startsWith(QLatin1Char('.')))
        text.replace(0, 1, with);
    return text;
}

// An export file name as the fields before the conversation id, the id, and the fields after it.
struct NameParts
{
    QString head;
    QString unique;
    QString tail;

    static QString join(const QString& head, const QString& unique, const QString& tail)
    {
        QString name = head;
        for (const QString* part : {&unique, &tail})
        {
            if (part->isEmpty())
                continue;
            if (!name.isEmpty())
                name += QLatin1Char('_');
            name += *part;
        }
        return name;
    }
    QString joined() const { return join(head, unique, tail); }

    // The name within both limits: the fields after the id lose their end first, then those
    // before it; the id stays whole (cut only when it alone exceeds the component's bytes).
    QString fitted(qsizetype maxUnits, int maxBytes) const
    {
        const QString whole = joined();
        if (whole.size() <= maxUnits && utf8Size(whole) <= maxBytes)
            return whole;
        if (unique.isEmpty())
            return cutToFit(whole, maxUnits, maxBytes);
        if (utf8Size(unique) > maxBytes || unique.size() > maxUnits)
            return cutToFit(unique, maxUnits, maxBytes);
        // What is left for the fields, each kept part with its "_".
        const qsizetype units = maxUnits - unique.size();
        const int bytes = maxBytes - utf8Size(unique);
        const QString before = head.isEmpty() ? QString() : head + QLatin1Char('_');
        if (!tail.isEmpty() && units - before.size() > 1 && bytes - utf8Size(before) > 1)
        {
            const QString after =
                cutToFit(QLatin1Char('_') + tail, units - before.size(), bytes - utf8Size(before));
            return before + unique + (after.size() > 1 ? after : QString());
        }
        if (head.isEmpty() || units <= 1 || bytes <= 1)
            return unique;
        const QString kept = cutToFit(head, units - 1, bytes - 1);
        return kept.isEmpty() ? unique : kept + QLatin1Char('_') + unique;
    }
};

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
    // The folder as configured: the steps above it are the administrator's, links among them too.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts)
    {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0770) == 0)
        {
            // The umask may have taken group bits away; the rights go to what was made here.
            const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
            {
                (void)::fchmod(fd, 02770);
                ::close(fd);
            }
        }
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

QStringList ExportFileNames::dateFolders(const zor__conversation& conversation) const
{
    const QString& letters = m_location.subDirectory;
    QStringList steps;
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
            if (letters.contains(QLatin1Char(level.letter)))
                steps.append((prefixed ? QString::fromLatin1(level.prefix) : QString()) +
                             time.toString(QString::fromLatin1(level.pattern)));
        }
    }
    return steps;
}

QString ExportFileNames::exportFolderPath(const zor__conversation& conversation) const
{
    const QString base = m_location.exportPath.isEmpty() ? QDir::currentPath() : m_location.exportPath;
    const QStringList steps = dateFolders(conversation);
    const QString folder = steps.isEmpty() ? base : base + QLatin1Char('/') + steps.join(QLatin1Char('/'));
    return isSharePath(folder) ? folder : QFileInfo(folder).absoluteFilePath();
}

QString ExportFileNames::exportFolder(const zor__conversation& conversation) const
{
    const QString base = m_location.exportPath.isEmpty() ? QDir::currentPath() : m_location.exportPath;
    const QString folder = exportFolderPath(conversation);
    // A share's folders are only known to the share's own layer.
    if (isSharePath(folder))
        return m_makeFolder(folder) ? folder : base;
    const QString absoluteBase = QFileInfo(base).absoluteFilePath();
    // The export folder as configured, its date folders step by step below it: a link or a file
    // where one should be is refused by whatever is written there, with the cause; a folder that
    // cannot be made leaves the files in the export folder itself.
    if (!QFileInfo(base).isDir() && !m_makeFolder(base))
        return absoluteBase;
    if (folder == absoluteBase)
        return folder;
    int code = 0;
    const int fd = SharedPlace::exportFolder(base).openFolder(folder, true, nullptr, &code);
    if (fd >= 0)
        ::close(fd);
    else if (!SharedFolder::isRefusal(code))
        return absoluteBase;
    return folder;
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
    const QLatin1String idField("ConversationID");
    QStringList fields = m_location.fileNameParts.split(QLatin1Char(','));
    if (!fields.contains(idField))
        fields.append(idField);

    // The name's pieces; the conversation id's piece is what tells two conversations' files
    // apart, so a cut never takes it.
    QStringList pieces;
    qsizetype idPiece = -1;
    for (const QString& field : fields)
    {
        const bool isId = field == idField;
        QString value = values.fieldValueText(field);
        // A record without its id would give every such conversation the same name.
        if (isId && value.isEmpty())
            value = currentId;
        if (value.isEmpty())
            continue;
        value.replace(QLatin1Char(' '), rules.emptyReplacement);
        if (isId && idPiece < 0)
            idPiece = pieces.size();
        pieces.append(replaced(value, s_fileNameInvalid, rules.invalidCharReplacement));
    }
    // The id's piece may begin the name after a cut.
    for (qsizetype i : {qsizetype(0), idPiece})
        if (i >= 0 && i < pieces.size())
            pieces[i] = withoutLeadingDots(pieces.at(i), rules.invalidCharReplacement);
    NameParts parts;
    if (idPiece >= 0)
    {
        parts.head = pieces.mid(0, idPiece).join(QLatin1Char('_'));
        parts.unique = pieces.at(idPiece);
        parts.tail = pieces.mid(idPiece + 1).join(QLatin1Char('_'));
    }
    else
        parts.head = pieces.join(QLatin1Char('_'));
    QString name = parts.joined();
    if (name.isEmpty())
        name = parts.unique = currentId;

    const QString original = name;
    // The folder is computed (and created) once; the name loses what the path has too much.
    const QString folder = exportFolder(values.conversation());
    const qsizetype folderLength = joinPath(folder, name).size() - name.size();
    qsizetype maxUnits = rules.maxFileSize - folderLength;
    if (maxUnits < parts.unique.size() || maxUnits <= 0)
    {
        m_log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The export folder '" << folder << "' leaves no room for a file name within "
            << QString::number(rules.maxFileSize) << " characters; the name '" << name << "' is kept";
        maxUnits = std::numeric_limits<qsizetype>::max();
    }
    // One name component, with room for the extension and a temporary file's suffix.
    name = parts.fitted(maxUnits, MaxNameComponentBytes - ReservedNameBytes);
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
    // The name's last part that is no step through folders ("a.wav/.." names a.wav): a suffix is
    // never taken from beyond a "/".
    QString last;
    for (const QString& part : source.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            last = part;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : last.mid(dot + 1);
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
