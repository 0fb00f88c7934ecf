/*
 * Converts between QString and Zor::String, with UTF-8 as the encoding on the Zor side.
 */
#include <Zor/Vyr/StringConversion.h>

#include <QByteArray>

namespace Zor::Vyr
{

Zor::String toZorString(const QString& text)
{
    QString clean;
    const QString* source = &text;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        // A surrogate without its partner has no valid UTF-8 form and becomes a question mark: a
        // lone high surrogate between "a" and "b" gives "a?b".
        const bool paired = c.isHighSurrogate()  ? i + 1 < text.size() && text[i + 1].isLowSurrogate()
                            : c.isLowSurrogate() ? i > 0 && text[i - 1].isHighSurrogate()
                                                 : true;
        if (paired)
            continue;
        // The text is copied only at the first such character; well-formed text is encoded
        // directly.
        if (source == &text)
        {
            clean = text;
            source = &clean;
        }
        clean[i] = QLatin1Char('?');
    }
    const QByteArray bytes = source->toUtf8();
    return Zor::String(bytes.constData(), static_cast<uint32_t>(bytes.size()));
}

QString fromZorString(const Zor::String& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
}

} // namespace Zor::Vyr
