#include "jobs/CsvValueParser.h"

#include <QRegularExpression>

#include <algorithm>

namespace Zor::Vyr
{

QStringList CsvValueParser::parse(const QString& text, const QString& separator)
{
    static const QRegularExpression s_edges(QStringLiteral("^\\s+|\\s+$"));
    QStringList parts = separator.isEmpty() ? QStringList{text} : text.split(separator, Qt::SkipEmptyParts);
    QStringList values;
    values.reserve(parts.size());
    for (QString& part : parts)
    {
        part.replace(s_edges, QString());
        if (!part.isEmpty())
            values.append(std::move(part));
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace Zor::Vyr
