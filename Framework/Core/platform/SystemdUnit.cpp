/*
 * Builds a unit file from the fields of one object by checking them, escaping them and filling a
 * template line by line. Free text, meaning the description, program and arguments, is refused
 * when it holds control characters and is then escaped for the place where it lands. Account names
 * and folders are held to narrow patterns instead and go in as they are. A failure at any step
 * gives an empty array, not a partial unit.
 */
#include "SystemdUnit.h"

#include "SystemdUnitTemplate.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

namespace Zor::Vyr
{
namespace
{

// A line break in a value would end its setting and let the rest be read as another line of the
// unit.
bool hasControl(const QString& In_Text)
{
    for (QChar c : In_Text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// "%" starts a specifier anywhere in a unit; "$" an environment substitution in command lines.
QString escapeSpecifiers(QString In_Text)
{
    return In_Text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// One word of ExecStart=: quoted when it holds blanks or quotes, with C-style escapes inside.
QString commandWord(const QString& In_Word)
{
    QString word = escapeSpecifiers(In_Word);
    word.replace(QLatin1Char('$'), QLatin1String("$$"));
    // An empty word needs quotes or the argument would vanish from the command line. A bare ";"
    // would separate two commands.
    const bool needsQuotes = word.isEmpty() || word.contains(QLatin1Char(' ')) ||
                             word.contains(QLatin1Char('"')) || word.contains(QLatin1Char('\'')) ||
                             word.contains(QLatin1Char('\\')) || word.contains(QLatin1Char(';'));
    if (!needsQuotes)
        return word;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too. The word a "b" becomes "a \"b\"".
    word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    word.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

bool validDirectory(const QString& In_Dir)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    // The pattern alone would let ".." through, as dots are allowed, so the parts are compared as
    // well. "zor/data" passes; "/zor" and "zor//data" fail, since each part needs a character.
    return In_Dir.isEmpty() || (pattern.match(In_Dir).hasMatch() && !In_Dir.split('/').contains(".."));
}

} // namespace

QString SystemdUnit::unitName(const QString& In_ServiceName)
{
    QString name;
    for (QChar c : In_ServiceName)
    {
        // Only ASCII letters count as plain, so an accented letter also becomes "-". Different
        // names can meet: "A b" and "A-b" both give "A-b.service".
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(':') ||
                           c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-');
        name += plain ? c : QLatin1Char('-');
    }
    return name + QLatin1String(".service");
}

bool SystemdUnit::isValidUser(const QString& In_User)
{
    // Either a letter or underscore with up to 31 more characters, or one to ten digits for a
    // numeric id. text holds group names to the same pattern.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z_][A-Za-z0-9_.-]{0,31}|[0-9]{1,10})$"));
    return pattern.match(In_User).hasMatch();
}

QByteArray SystemdUnit::text(QString* Out_Error) const
{
    auto fail = [&](const QString& In_Reason)
    {
        // Out_Error is written only on failure; on success it keeps what the caller had in it.
        if (Out_Error != nullptr)
            *Out_Error = In_Reason;
        return QByteArray();
    };
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return fail(QStringLiteral("the program path is not absolute"));
    if (hasControl(program) || hasControl(description))
        return fail(QStringLiteral("a line break or control character in the program path or description"));
    for (const QString& argument : arguments)
        if (hasControl(argument))
            return fail(QStringLiteral("a control character in an argument"));
    if (!user.isEmpty() && !isValidUser(user))
        return fail(QStringLiteral("'%1' is no valid account name").arg(user));
    if (!group.isEmpty() && !isValidUser(group))
        return fail(QStringLiteral("'%1' is no valid group name").arg(group));
    if (!validDirectory(stateDirectory) || !validDirectory(runtimeDirectory))
        return fail(QStringLiteral("an invalid state or runtime directory"));

    QStringList required;
    // Dependencies go through the same mapping as the service's own name, so they match the unit
    // file that unitName gives for that service.
    for (const QString& dependency : dependencies)
        required << unitName(dependency);
    QString command = commandWord(program);
    for (const QString& argument : arguments)
        command += QLatin1Char(' ') + commandWord(argument);
    // Only the description still needs its percent signs doubled here: the command words are
    // already escaped, and the patterns for names and folders admit no "%". Without
    // restartOnFailure both restart values are empty, so the lines that use them drop out
    // together.
    const QHash<QString, QString> values = {
        {QStringLiteral("ZOR_UNIT_DESCRIPTION"), escapeSpecifiers(description)},
        {QStringLiteral("ZOR_UNIT_REQUIRES"), required.join(QLatin1Char(' '))},
        {QStringLiteral("ZOR_UNIT_EXEC_START"), command},
        {QStringLiteral("ZOR_UNIT_RESTART"), restartOnFailure ? QStringLiteral("on-failure") : QString()},
        {QStringLiteral("ZOR_UNIT_RESTART_SEC"), restartOnFailure ? QStringLiteral("60") : QString()},
        {QStringLiteral("ZOR_UNIT_USER"), user},
        {QStringLiteral("ZOR_UNIT_GROUP"), group},
        {QStringLiteral("ZOR_UNIT_STATE_DIRECTORY"), stateDirectory},
        {QStringLiteral("ZOR_UNIT_RUNTIME_DIRECTORY"), runtimeDirectory},
    };

    static const QRegularExpression placeholder(QStringLiteral("@(ZOR_UNIT_[A-Z_]+)@"));
    QString unit;
    const QStringList lines = QString::fromUtf8(g_SystemdUnitTemplate).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
    {
        // The template ends with a line break: no line after it.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        // Values are not searched again: a description may hold anything that looks like a name.
        QString line;
        qsizetype copied = 0;
        // One empty value drops the whole line, even when other values on it are filled. A line
        // without placeholders stays.
        bool keep = true;
        QRegularExpressionMatchIterator matches = placeholder.globalMatch(lines[i]);
        while (matches.hasNext())
        {
            const QRegularExpressionMatch match = matches.next();
            const auto value = values.constFind(match.captured(1));
            // A template name missing from the table stops the build, so no raw placeholder
            // reaches the unit.
            if (value == values.constEnd())
                return fail(
                    QStringLiteral("the unit template names an unknown value %1").arg(match.captured(1)));
            keep = keep && !value->isEmpty();
            // Copies the text between the last match and this one, then the value. For
            // "User=@ZOR_UNIT_USER@" and user "zor", it takes "User=" (0 to 5), adds "zor" and
            // moves copied to 20.
            line += lines[i].mid(copied, match.capturedStart() - copied) + *value;
            copied = match.capturedEnd();
        }
        line += lines[i].mid(copied);
        if (keep)
            unit += line + QLatin1Char('\n');
    }
    return unit.toUtf8();
}

} // namespace Zor::Vyr
