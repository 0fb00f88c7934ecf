/*
 * Turns times, thread ids and message text into the bytes of a log line, directly in the caller's
 * buffer and without a terminator. Escaping runs in three steps: skip the clean start, measure how
 * much fits once escaped, then rewrite from the back. escapedSize and putBackwards must agree on
 * the length of each escape, or the rewritten text would not end up where the clean start stops.
 */
#include "logging/LogLineText.h"

#include <Zor/DateTime.h>

#include <cstring>

namespace Zor
{

namespace
{
inline void two(char* In_pOut, unsigned In_nValue)
{
    // Keeps the last two digits only: 7 gives "07" and 105 gives "05".
    In_pOut[0] = static_cast<char>('0' + In_nValue / 10 % 10);
    In_pOut[1] = static_cast<char>('0' + In_nValue % 10);
}

inline bool isControl(unsigned char In_c)
{
    return (In_c < 0x20 && In_c != '\t') || In_c == 0x7F;
}

inline int escapedSize(unsigned char In_c)
{
    if (!isControl(In_c))
        return 1;
    return (In_c == '\n' || In_c == '\r') ? 2 : 4;
}

// Writes the escaped form of c ending just before In_pEnd; returns its start.
inline char* putBackwards(char* In_pEnd, unsigned char In_c)
{
    static const char s_Hex[] = "0123456789ABCDEF";
    if (!isControl(In_c))
    {
        *--In_pEnd = static_cast<char>(In_c);
        return In_pEnd;
    }
    if (In_c == '\n' || In_c == '\r')
    {
        *--In_pEnd = In_c == '\n' ? 'n' : 'r';
        *--In_pEnd = '\\';
        return In_pEnd;
    }
    *--In_pEnd = s_Hex[In_c & 0xF];
    *--In_pEnd = s_Hex[In_c >> 4];
    *--In_pEnd = 'x';
    *--In_pEnd = '\\';
    return In_pEnd;
}
} // namespace

uint64_t LogLineText::nowMs1601()
{
    // 10000 ticks of 100 ns make one millisecond.
    return Time64Precise() / 10000u;
}

void LogLineText::formatTime(char* In_pOut, uint64_t In_nMs1601, DateTimeStruct& In_Scratch)
{
    In_Scratch.millisecondsFromZero(In_nMs1601);
    two(In_pOut, In_Scratch.years() % 100u);
    In_pOut[2] = '-';
    two(In_pOut + 3, In_Scratch.months());
    In_pOut[5] = '-';
    two(In_pOut + 6, In_Scratch.days());
    In_pOut[8] = ' ';
    two(In_pOut + 9, In_Scratch.hours());
    In_pOut[11] = ':';
    two(In_pOut + 12, In_Scratch.minutes());
    In_pOut[14] = ':';
    two(In_pOut + 15, In_Scratch.seconds());
    In_pOut[17] = ',';
    const unsigned ms = In_Scratch.milliseconds();
    In_pOut[18] = static_cast<char>('0' + ms / 100);
    two(In_pOut + 19, ms % 100);
}

int LogLineText::formatThreadId(char* In_pOut, uint32_t In_nId)
{
    char digits[10];
    int count = 0;
    // Runs at least once, so id 0 still yields a digit. Digits come out lowest first and are
    // copied back in reverse; a ten-digit id widens the column to 12 characters.
    do
    {
        digits[count++] = static_cast<char>('0' + In_nId % 10);
        In_nId /= 10;
    } while (In_nId);
    int pos = 0;
    In_pOut[pos++] = ' ';
    for (int pad = count; pad < 8; ++pad)
        In_pOut[pos++] = ' ';
    while (count)
        In_pOut[pos++] = digits[--count];
    In_pOut[pos++] = ' ';
    return pos;
}

int LogLineText::escapeControls(char* In_pText, int In_nLength, int In_nMaxLength, bool& In_bOverflow)
{
    int first = 0;
    // Eight bytes at a time: a word without a byte below 0x20 and without 0x7F is clean.
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    while (first + 8 <= In_nLength)
    {
        uint64_t word;
        memcpy(&word, In_pText + first, sizeof word);
        // The subtraction sets the high bit of a byte below 0x20, and ~word drops bytes from 0x80
        // up, so UTF-8 text passes. A tab also counts as a hit; it merely ends the fast loop, and
        // the byte loop below steps over it.
        const uint64_t below = (word - 0x20 * ones) & ~word & highs;
        const uint64_t del = ((word ^ (0x7F * ones)) - ones) & ~(word ^ (0x7F * ones)) & highs;
        if (below | del)
            break;
        first += 8;
    }
    while (first < In_nLength && !isControl(static_cast<unsigned char>(In_pText[first])))
        ++first;
    if (first == In_nLength)
        return In_nLength;

    // How much of the text fits once escaped.
    int end = first;
    long grown = first;
    while (end < In_nLength)
    {
        const int size = escapedSize(static_cast<unsigned char>(In_pText[end]));
        // Cuts between whole escapes: with a limit of 10, eight letters and two line feeds keep
        // the first line feed (8 + 2) and drop the second.
        if (grown + size > In_nMaxLength)
        {
            In_bOverflow = true;
            break;
        }
        grown += size;
        ++end;
    }
    // Grow in place from the back, so no byte is overwritten before it is read.
    char* out = In_pText + grown;
    for (int i = end - 1; i >= first; --i)
        out = putBackwards(out, static_cast<unsigned char>(In_pText[i]));
    return static_cast<int>(grown);
}

} // namespace Zor
