#include "common/BoundedText.h"

#include <algorithm>

namespace Zor::Vyr
{

namespace
{

// Share of the kept characters taken from the end of a cut text.
constexpr qsizetype kTailShare = 4;
// Room for the note (its number has at most 19 digits).
constexpr qsizetype kNoteRoom = 64;

QString note(qsizetype leftOut, const char* unit)
{
    return QStringLiteral(" [... %1 %2 left out ...] ").arg(leftOut).arg(QLatin1String(unit));
}

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QString boundedText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    const qsizetype kept = std::max<qsizetype>(limit - kNoteRoom, 2);
    const qsizetype tail = kept / kTailShare;
    qsizetype headEnd = kept - tail;
    qsizetype tailStart = text.size() - tail;
    // Never half a surrogate pair on either side of the cut.
    if (headEnd > 0 && text.at(headEnd - 1).isHighSurrogate())
        --headEnd;
    if (tailStart < text.size() && text.at(tailStart).isLowSurrogate())
        ++tailStart;
    return text.left(headEnd) + note(tailStart - headEnd, "characters") + text.mid(tailStart);
}

QString boundedText(std::string_view utf8, qsizetype limit)
{
    const size_t size = utf8.size();
    if (size <= static_cast<size_t>(limit))
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(size));
    const size_t kept = static_cast<size_t>(std::max<qsizetype>(limit - kNoteRoom, 2));
    const size_t tail = kept / kTailShare;
    size_t headEnd = kept - tail;
    size_t tailStart = size - tail;
    // Cut between characters: never before a continuation byte.
    while (headEnd > 0 && isUtf8Continuation(utf8[headEnd]))
        --headEnd;
    while (tailStart < size && isUtf8Continuation(utf8[tailStart]))
        ++tailStart;
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(headEnd)) +
           note(static_cast<qsizetype>(tailStart - headEnd), "bytes") +
           QString::fromUtf8(utf8.data() + tailStart, static_cast<qsizetype>(size - tailStart));
}

} // namespace Zor::Vyr
