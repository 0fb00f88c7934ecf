#pragma once

// Reads a table of exit codes out of the operations reference (docs/operations.md), so that a
// program's help is checked against what the reference lists.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ZorTest
{

// The codes of the first table after the line that holds the heading, in their order: the first
// cell of each row that is a number. Empty when the heading is not there or no such table follows.
inline QStringList exitCodesOfTable(const QString& operationsText, const QString& heading)
{
    const qsizetype table = operationsText.indexOf(heading);
    if (table < 0)
        return {};
    static const QRegularExpression s_Row(QStringLiteral("^\\s*\\| (\\d+) \\|"));
    QStringList codes;
    for (const QString& line : operationsText.mid(table).split(QLatin1Char('\n')).mid(1))
    {
        const QRegularExpressionMatch row = s_Row.match(line);
        if (row.hasMatch())
            codes << row.captured(1);
        else if (!codes.isEmpty() && !line.trimmed().isEmpty())
            break;
    }
    return codes;
}

} // namespace ZorTest
