// The CSV import's value parser on arbitrary file contents: the first byte picks the separator,
// the rest is the file. Whatever the input, the values must be sorted, unique, trimmed and never
// empty, and every one must occur in the text.

#include "jobs/CsvValueParser.h"

#include <cstdint>
#include <cstdlib>

namespace
{

bool isTrimmedSpace(QChar c)
{
    return c == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString s_separators[] = {
        QStringLiteral(";"),  QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral(","),
        QStringLiteral(";;"), QStringLiteral("a"),  QStringLiteral(" "),  QString()};
    const QString& separator = s_separators[data[0] % (sizeof s_separators / sizeof s_separators[0])];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const QStringList values = Zor::Vyr::CsvValueParser::parse(text, separator);
    for (qsizetype i = 0; i < values.size(); ++i)
    {
        const QString& value = values[i];
        if (value.isEmpty() || isTrimmedSpace(value.front()) || isTrimmedSpace(value.back()))
            std::abort();
        if (i > 0 && !(values[i - 1] < value))
            std::abort();
        if (!text.contains(value))
            std::abort();
        if (!separator.isEmpty() && value.contains(separator))
            std::abort();
    }
    return 0;
}
