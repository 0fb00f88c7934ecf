/*
 * Formats the command-line help as text lines, with option names in a fixed-width left column and
 * descriptions word-wrapped beside them. helpLines() passes each description line to wrapped()
 * behind a margin of blanks, then overwrites the first margin with the names. Neither method keeps
 * state.
 */
#include <Zor/Vyr/HelpLayout.h>

namespace Zor::Vyr
{

QStringList HelpLayout::wrapped(const QString& text, int indent)
{
    const QString margin(indent, QLatin1Char(' '));
    QStringList lines;
    QString line;
    qsizetype start = 0;
    // Leading blanks of the first line stay (they are its margin).
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    line = text.left(start);
    bool lineHasWord = false;
    for (const QString& word : text.mid(start).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        // The 1 counts the blank before the word. A word too long for s_nWidth is not cut: it gets
        // a line even if it overflows.
        if (lineHasWord && line.size() + 1 + word.size() > s_nWidth)
        {
            lines << line;
            line = margin;
            lineHasWord = false;
        }
        line += (lineHasWord ? QStringLiteral(" ") : QString()) + word;
        lineHasWord = true;
    }
    lines << line;
    return lines;
}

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
        // "-h, --help" has 10 characters and is padded to 20. Names over 20 characters take a line
        // of their own, and the description starts below them.
        if (column.size() <= s_nColumn)
            column = column.leftJustified(s_nColumn, QLatin1Char(' '));
        else
        {
            lines << column;
            column = blank;
        }
        for (const QString& part : parameter->getDescription().split(QLatin1Char('\n')))
        {
            // Even an empty part yields one line, so first() is valid. The column is exactly
            // s_nColumn long here, so replacing the margin does not shift the text.
            QStringList partLines = wrapped(blank + part, s_nColumn);
            partLines.first().replace(0, s_nColumn, column);
            lines << partLines;
            column = blank;
        }
    }
    return lines;
}

} // namespace Zor::Vyr
