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

} // namespace Zor::Vyr
