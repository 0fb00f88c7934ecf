#include "widgets/DateTimeFormat.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QLocale>

namespace Zor::Vyr::DateTimeFormat
{

namespace
{

// Letters that start a field: day, month, year, hours, minutes, seconds, milliseconds, AM/PM
// and the time zone ("ap" and "AP" take the "p"); also the "T" of ISO 8601.
bool isFieldLetter(QChar letter, QChar previous)
{
    static const QString fields = QStringLiteral("dMyhHmszaAt");
    if (fields.contains(letter))
        return true;
    // ISO 8601's separator between date and time, as the service's own default writes it.
    if (letter == QLatin1Char('T'))
        return true;
    return (letter == QLatin1Char('p') || letter == QLatin1Char('P')) &&
           (previous == QLatin1Char('a') || previous == QLatin1Char('A'));
}

// Walks the pattern outside quotes and calls `letter` for each letter with the character before it.
template <class F>
void forEachUnquotedLetter(const QString& format, F letter)
{
    bool quoted = false;
    QChar previous;
    for (const QChar c : format)
    {
        if (c == QLatin1Char('\''))
        {
            quoted = !quoted;
            previous = QChar();
            continue;
        }
        if (!quoted && c.isLetter())
            letter(c, previous);
        previous = quoted ? QChar() : c;
    }
}

} // namespace

QString unknownLetters(const QString& format)
{
    QString unknown;
    forEachUnquotedLetter(format,
                          [&unknown](QChar c, QChar previous)
                          {
                              if (!isFieldLetter(c, previous) && !unknown.contains(c))
                                  unknown += c;
                          });
    return unknown;
}

bool hasField(const QString& format)
{
    bool found = false;
    forEachUnquotedLetter(format, [&found](QChar c, QChar previous)
                          { found = found || (c != QLatin1Char('T') && isFieldLetter(c, previous)); });
    return found;
}

QString problem(const QString& format, const QDateTime& now)
{
    const QString printed = QLocale().toString(now, format);
    const QString unknown = unknownLetters(format);
    if (!unknown.isEmpty())
    {
        QStringList letters;
        for (const QChar c : unknown)
            letters << QStringLiteral("\"%1\"").arg(c);
        return labelText(QStringLiteral("messageFRWConfigurationDateTimeFormatUnknown"))
            .arg(format, letters.join(QStringLiteral(", ")), printed);
    }
    if (!hasField(format))
        return labelText(QStringLiteral("messageFRWConfigurationDateTimeFormatNoField")).arg(format, printed);
    return QString();
}

} // namespace Zor::Vyr::DateTimeFormat
