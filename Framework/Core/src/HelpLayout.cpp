#include "HelpLayout.h"

namespace Zor::Vyr
{

QStringList HelpLayout::helpLines(const QList<QSharedPointer<Parameter>>& parameters)
{
    QStringList lines{QStringLiteral("Help:")};
    const QString blank(s_nColumn, QLatin1Char(' '));
    for (const QSharedPointer<Parameter>& parameter : parameters)
    {
        if (parameter->getDescription().isEmpty())
            continue;
        const QString& shortName = parameter->getShortName();
        const QString& longName = parameter->getLongName();
        QString column;
        if (!shortName.isEmpty() && !longName.isEmpty())
            column = QLatin1Char('-') + shortName + QLatin1String(", --") + longName;
        else if (!shortName.isEmpty())
            column = QLatin1Char('-') + shortName;
        else if (!longName.isEmpty())
            column = QLatin1String("--") + longName;
        if (column.size() <= s_nColumn)
            column = column.leftJustified(s_nColumn, QLatin1Char(' '));
        else
        {
            lines << column;
            column = blank;
        }
        for (const QString& part : parameter->getDescription().split(QLatin1Char('\n')))
        {
            lines << column + part;
            column = blank;
        }
    }
    return lines;
}

QStringList HelpLayout::versionLines(const QPair<QString, QString>& program,
                                     const QList<QPair<QString, QString>>& libraries)
{
    qsizetype width = program.first.size();
    for (const auto& library : libraries)
        width = qMax(width, library.first.size());
    const QString rule(width + 9, QLatin1Char('-'));
    auto line = [width](const QPair<QString, QString>& entry)
    { return entry.first.leftJustified(width, QLatin1Char(' ')) + QLatin1Char(' ') + entry.second; };
    QStringList lines{rule, line(program), rule};
    for (const auto& library : libraries)
        lines << line(library);
    lines << rule;
    return lines;
}

} // namespace Zor::Vyr
