#include "jobs/CsvValueParser.h"

#include <algorithm>

namespace Zor::Vyr
{

namespace
{

// The white space that is trimmed: ASCII only, as a regular expression's \s without Unicode
// properties would take it. Trimmed by hand: a pattern like "\s+$" takes quadratic time on a long
// run of spaces inside a part, and a file may hold 16 MiB of them.
bool isTrimmedSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

} // namespace

QStringList CsvValueParser::parse(const QString& text, const QString& separator)
{
    const QStringList parts =
        separator.isEmpty() ? QStringList{text} : text.split(separator, Qt::SkipEmptyParts);
    QStringList values;
    values.reserve(parts.size());
    for (const QString& part : parts)
    {
        qsizetype begin = 0;
        qsizetype end = part.size();
        while (begin < end && isTrimmedSpace(part[begin]))
            ++begin;
        while (end > begin && isTrimmedSpace(part[end - 1]))
            --end;
        if (begin < end)
            values.append(part.mid(begin, end - begin));
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace Zor::Vyr
