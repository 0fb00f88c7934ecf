#include "SystemdUnit.h"

#include <QDir>
#include <QRegularExpression>

namespace Zor::Vyr
{
namespace
{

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
    const bool needsQuotes = word.isEmpty() || word.contains(QLatin1Char(' ')) ||
                             word.contains(QLatin1Char('"')) || word.contains(QLatin1Char('\'')) ||
                             word.contains(QLatin1Char('\\')) || word.contains(QLatin1Char(';'));
    if (!needsQuotes)
        return word;
    word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    word.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

bool validDirectory(const QString& In_Dir)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    return In_Dir.isEmpty() || (pattern.match(In_Dir).hasMatch() && !In_Dir.split('/').contains(".."));
}

} // namespace

QString SystemdUnit::unitName(const QString& In_ServiceName)
{
    QString name;
    for (QChar c : In_ServiceName)
    {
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
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z_][A-Za-z0-9_.-]{0,31}|[0-9]{1,10})$"));
    return pattern.match(In_User).hasMatch();
}

QByteArray SystemdUnit::text(QString* Out_Error) const
{
    auto fail = [&](const QString& In_Reason)
    {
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
    if (!validDirectory(stateDirectory) || !validDirectory(runtimeDirectory))
        return fail(QStringLiteral("an invalid state or runtime directory"));

    QString unit;
    unit += QLatin1String("[Unit]\n");
    unit += QLatin1String("Description=") + escapeSpecifiers(description) + QLatin1Char('\n');
    for (const QString& dependency : dependencies)
    {
        const QString name = unitName(dependency);
        unit += QLatin1String("Requires=") + name + QLatin1Char('\n');
        unit += QLatin1String("After=") + name + QLatin1Char('\n');
    }
    unit += QLatin1String("\n[Service]\n");
    unit += QLatin1String("Type=notify\n");
    unit += QLatin1String("NotifyAccess=main\n");
    QString command = commandWord(program);
    for (const QString& argument : arguments)
        command += QLatin1Char(' ') + commandWord(argument);
    unit += QLatin1String("ExecStart=") + command + QLatin1Char('\n');
    if (restartOnFailure)
    {
        unit += QLatin1String("Restart=on-failure\n");
        unit += QLatin1String("RestartSec=60s\n");
    }
    if (!user.isEmpty())
        unit += QLatin1String("User=") + user + QLatin1Char('\n');
    if (!stateDirectory.isEmpty())
        unit += QLatin1String("StateDirectory=") + stateDirectory + QLatin1Char('\n');
    if (!runtimeDirectory.isEmpty())
        unit += QLatin1String("RuntimeDirectory=") + runtimeDirectory + QLatin1Char('\n');
    unit += QLatin1String("UMask=0007\n");
    unit += QLatin1String("\n[Install]\n");
    unit += QLatin1String("WantedBy=multi-user.target\n");
    return unit.toUtf8();
}

} // namespace Zor::Vyr
