/*
 * Keeps text, names and nesting within what XML 1.0 and a recursive tree can take. Values are
 * scanned unit by unit and copied only if something must be replaced, with the replacements
 * counted in the guard. Names are checked by whole code points, and depth is measured by streaming
 * through the document without building a tree.
 */
#include "output/XmlText.h"

#include <QList>
#include <QXmlStreamReader>

namespace Zor::Vyr
{

namespace
{

// Surrogates fail here; isForbiddenAt judges them by their neighbour before it gets this far.
bool allowedUnit(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

// Takes code points, not UTF-16 units. The colon is left out, so a prefixed name is refused.
bool nameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool nameChar(char32_t c)
{
    return nameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

bool XmlTextGuard::isForbiddenAt(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // D83D followed by DE00 passes at both positions, while either one alone is forbidden.
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode());
    if (QChar::isLowSurrogate(c))
        return i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode());
    return !allowedUnit(c);
}

QString XmlTextGuard::clean(const QString& text)
{
    // Most values are clean: look first, copy only when needed.
    qsizetype first = -1;
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char16_t c = units[i].unicode();
        // Shortcut for common units; surrogates and everything from U+E000 up take the full check.
        if ((c >= 0x20 && c < 0xD800) || c == 0x9 || c == 0xA || c == 0xD)
            continue;
        if (isForbiddenAt(text, i))
        {
            first = i;
            break;
        }
    }
    if (first < 0)
        return text;
    // The copy shares its data until the first write. One unit replaces one unit, so positions in
    // `text` and `result` stay equal: "a", U+0001, "b" keeps its length of 3 and counts 1.
    QString result = text;
    for (qsizetype i = first; i < result.size(); ++i)
    {
        if (isForbiddenAt(text, i))
        {
            result[i] = QChar(QChar::ReplacementCharacter);
            ++m_replaced;
        }
    }
    return result;
}

bool isXmlName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Joins surrogate pairs, so a letter above U+FFFF is tested as one character.
    const QList<uint> points = name.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i)
    {
        const char32_t c = points.at(i);
        // "a1" is a name, "1a" is not.
        if (i == 0 ? !nameStart(c) : !nameChar(c))
            return false;
    }
    return true;
}

bool xmlDepthWithin(const QByteArray& xml, int maxDepth)
{
    // The same reader that the DOM is built with, so entity text counts as it will there.
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::StartElement:
            // With `maxDepth` 2, the third nested start tag returns false, while siblings do not
            // add up because each end tag takes one off.
            if (++depth > maxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace Zor::Vyr
