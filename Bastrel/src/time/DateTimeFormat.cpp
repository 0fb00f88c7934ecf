// The text form of DateTimeData: the %-pattern formatter, its parser and the default patterns.
#include <Zor/DateTimeData.h>

#include <Zor/DateTimeNames.h>
#include <Zor/String.h>

#include "text/AsciiDigits.h"

#include <cstring>
#include <string>

namespace Zor
{

namespace
{

const char* const InvalidDateTimeText = "<invalid DateTime>";
const char* const InvalidDurationText = "<invalid Duration>";

// Output of one format run: a stack buffer that spills to the heap only for long texts.
class TextBuffer
{
public:
    void append(const char* In_pText, size_t In_nLength)
    {
        // Text lives in m_aInline until one append would overrun it; from then on all of it is in
        // m_Spill and m_nSize stands still. The test covers the whole piece, so a piece is not
        // split between the two.
        if (!m_bSpilled && m_nSize + In_nLength <= sizeof m_aInline)
        {
            memcpy(m_aInline + m_nSize, In_pText, In_nLength);
            m_nSize += In_nLength;
            return;
        }
        spill();
        m_Spill.append(In_pText, In_nLength);
    }
    void fill(char In_c, size_t In_nCount)
    {
        if (!m_bSpilled && m_nSize + In_nCount <= sizeof m_aInline)
        {
            memset(m_aInline + m_nSize, In_c, In_nCount);
            m_nSize += In_nCount;
            return;
        }
        spill();
        m_Spill.append(In_nCount, In_c);
    }
    void push(char In_c) { append(&In_c, 1); }
    String toString() const
    {
        if (m_bSpilled)
            return String(m_Spill.data(), static_cast<uint32_t>(m_Spill.size()));
        return String(m_aInline, static_cast<uint32_t>(m_nSize));
    }

private:
    void spill()
    {
        // A second call must do nothing: assigning again would replace everything gathered in
        // m_Spill with the old inline text.
        if (m_bSpilled)
            return;
        m_Spill.assign(m_aInline, m_nSize);
        m_bSpilled = true;
    }

    char m_aInline[128];
    size_t m_nSize = 0;
    bool m_bSpilled = false;
    std::string m_Spill;
};

// Adds a decimal digit to a width or precision, stopping at the largest 32-bit value.
uint32_t addDigit(uint32_t In_nValue, char In_c)
{
    // Worked in 64 bits so the overflow shows: 429496729 followed by '6' gives 4294967296 and is
    // held at 4294967295. Further digits keep it there.
    const uint64_t next = uint64_t(In_nValue) * 10 + uint32_t(In_c - '0');
    return next > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
}

// How one %-directive shapes its piece.
struct PieceStyle
{
    char fill = ' ';
    uint32_t width = 0;
    // Tells a precision of 0, which empties the piece, from no precision at all.
    bool hasPrecision = false;
    uint32_t precision = 0;
};

// Cuts to the precision first and then pads on the left to the width, so the width counts the
// shortened text: March with width 5 and precision 3 becomes two blanks and Mar.
void putPiece(TextBuffer& Out, const char* In_pText, size_t In_nLength, bool In_bKeepFirst,
              const PieceStyle& In_Style)
{
    const char* text = In_pText;
    size_t length = In_nLength;
    if (In_Style.hasPrecision && length > In_Style.precision)
    {
        // Numbers keep their last characters (2024 -> 24), names their first (March -> Mar).
        if (!In_bKeepFirst)
            text += length - In_Style.precision;
        length = In_Style.precision;
    }
    if (In_Style.width > length)
        Out.fill(In_Style.fill, In_Style.width - length);
    Out.append(text, length);
}

// "00" to "99".
constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of In_nValue so that they end at Out_pEnd; answers where they begin.
char* decimalDigits(uint32_t In_nValue, char* Out_pEnd)
{
    char* p = Out_pEnd;
    uint32_t value = In_nValue;
    // Takes two digits per turn from the low end: 2024 writes 24, then the rest, 20, is written
    // after the loop. A 0 skips the loop and still gives one digit.
    while (value >= 100)
    {
        const uint32_t pair = (value % 100) * 2;
        value /= 100;
        *--p = DigitPairs[pair + 1];
        *--p = DigitPairs[pair];
    }
    if (value >= 10)
    {
        *--p = DigitPairs[value * 2 + 1];
        *--p = DigitPairs[value * 2];
    }
    else
        *--p = static_cast<char>('0' + value);
    return p;
}

void putNumber(TextBuffer& Out, uint32_t In_nValue, const PieceStyle& In_Style)
{
    char digits[10];
    char* end = digits + sizeof digits;
    const char* begin = decimalDigits(In_nValue, end);
    putPiece(Out, begin, static_cast<size_t>(end - begin), false, In_Style);
}

// Writes In_nValue as exactly two digits (below 100).
char* putTwo(char* Out_p, uint32_t In_nValue)
{
    Out_p[0] = DigitPairs[In_nValue * 2];
    Out_p[1] = DigitPairs[In_nValue * 2 + 1];
    return Out_p + 2;
}

// The default date texts ("%Y/%02M/%02D", "%02h:%02m:%02s", each with ",%03S" when the
// millisecond is not 0) written at fixed positions; false when a field is wider than its
// place (a stored second or millisecond beyond its range), which the pattern path handles.
// Out_pText has room for 24 characters.
bool formatDefaultDate(DateTimeStruct& In_Value, char* Out_pText, uint32_t& Out_nLength)
{
    const uint32_t second = In_Value.seconds();
    const uint32_t millisecond = In_Value.milliseconds();
    if (second >= 100 || millisecond >= 1000)
        return false;
    char* p = Out_pText;
    // Day 0 with a time prints the time alone, while day 0 at midnight prints 1601/01/01, so the
    // text is not empty. defaultFormatPattern() makes the same choice and must stay in step,
    // because a value refused above is formatted through it.
    const bool withDate = In_Value.millisecondsFromDay() == 0 || In_Value.daysFromZero() != 0;
    const bool withTime = In_Value.millisecondsFromDay() != 0;
    if (withDate)
    {
        const uint32_t year = In_Value.years(); // 1601..9999 in a valid value
        p = putTwo(p, year / 100);
        p = putTwo(p, year % 100);
        *p++ = '/';
        p = putTwo(p, In_Value.months());
        *p++ = '/';
        p = putTwo(p, In_Value.days());
        if (withTime)
            *p++ = ' ';
    }
    if (withTime)
    {
        p = putTwo(p, In_Value.hours());
        *p++ = ':';
        p = putTwo(p, In_Value.minutes());
        *p++ = ':';
        p = putTwo(p, second);
        // One digit plus a pair gives three places: 42 ms becomes ,042.
        if (millisecond != 0)
        {
            *p++ = ',';
            *p++ = static_cast<char>('0' + millisecond / 100);
            p = putTwo(p, millisecond % 100);
        }
    }
    Out_nLength = static_cast<uint32_t>(p - Out_pText);
    return true;
}

void putName(TextBuffer& Out, const char* In_pName, const PieceStyle& In_Style)
{
    // A null entry in a caller's table counts as an empty name, which is still padded to the
    // width.
    const char* name = In_pName ? In_pName : "";
    putPiece(Out, name, strlen(name), true, In_Style);
}

// The given name table, or the English one when none was given.
const char* const* nameTable(const char* const* In_pGiven, const char* const* In_pEnglish)
{
    return In_pGiven ? In_pGiven : In_pEnglish;
}

// Writes the piece of one letter; false when the letter ends no directive (abandoned).
bool putField(TextBuffer& Out, char In_cLetter, bool In_bText, const PieceStyle& In_Style,
              DateTimeStruct& In_Value, bool In_bDuration, const char* const* In_pMonthNames,
              const char* const* In_pWeekdayNames)
{
    // A known letter that has no meaning for a duration, or no text form after t, answers true and
    // writes nothing, not even padding.
    switch (In_cLetter)
    {
    case 'Y':
        if (!In_bDuration && !In_bText)
            putNumber(Out, In_Value.years(), In_Style);
        return true;
    case 'M':
        if (In_bDuration)
            return true;
        if (In_bText)
            putName(Out, nameTable(In_pMonthNames, months044)[(In_Value.months() - 1) % 12], In_Style);
        else
            putNumber(Out, In_Value.months(), In_Style);
        return true;
    case 'D':
        // For a duration this is the whole day count, which can exceed 31; for a date it is the
        // day of the month.
        if (!In_bText)
            putNumber(Out, In_bDuration ? In_Value.daysFromZero() : In_Value.days(), In_Style);
        return true;
    case 'h':
        if (!In_bText)
            putNumber(Out, In_Value.hours(), In_Style);
        return true;
    case 'H':
        if (!In_bDuration && !In_bText)
        {
            // On the 12-hour clock 0 and 12 both show 12, and 15 shows 3.
            const uint32_t hour = In_Value.hours();
            putNumber(Out, hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour), In_Style);
        }
        return true;
    case 'm':
        if (!In_bText)
            putNumber(Out, In_Value.minutes(), In_Style);
        return true;
    case 's':
        if (!In_bText)
            putNumber(Out, In_Value.seconds(), In_Style);
        return true;
    case 'S':
        if (!In_bText)
            putNumber(Out, In_Value.milliseconds(), In_Style);
        return true;
    case 'W':
        if (In_bDuration)
            return true;
        if (In_bText)
            putName(Out, nameTable(In_pWeekdayNames, weekDays044)[In_Value.dayOfWeek() % 7], In_Style);
        else
            putNumber(Out, In_Value.dayOfWeek(), In_Style);
        return true;
    case 'A':
    case 'a':
        if (In_bDuration)
            return true;
        {
            const bool afternoon = In_Value.hours() >= 12;
            if (!In_bText)
                putNumber(Out, afternoon ? 1 : 0, In_Style);
            else if (In_cLetter == 'A')
                putName(Out, afternoon ? "PM" : "AM", In_Style);
            else
                putName(Out, afternoon ? "pm" : "am", In_Style);
        }
        return true;
    default:
        return false;
    }
}

// Copies literal text in runs and hands each finished directive to putField(). After the % come
// digits, a precision and t, until another character ends the directive. %02M for March takes 0 as
// fill and 2 as width, and M then writes 03.
void formatPattern(TextBuffer& Out, DateTimeStruct& In_Value, bool In_bDuration, const char* In_pPattern,
                   const char* const* In_pMonthNames, const char* const* In_pWeekdayNames)
{
    const char* p = In_pPattern;
    while (*p)
    {
        if (*p != '%')
        {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            Out.append(run, static_cast<size_t>(p - run));
            continue;
        }
        const char* start = p++;
        PieceStyle style;
        bool text = false;
        bool widthStarted = false;
        bool inPrecision = false;
        for (;;)
        {
            const char c = *p;
            if (c == '\0')
            {
                // Still open at the end: copied as written.
                Out.append(start, static_cast<size_t>(p - start));
                return;
            }
            ++p;
            if (isAsciiDigit(c))
            {
                // Before the width starts, a 0 picks the fill; after that it is a digit, so %10D
                // has width 10. After t or a precision a leading 0 changes nothing.
                if (inPrecision)
                    style.precision = addDigit(style.precision, c);
                else if (!widthStarted && c == '0')
                {
                    if (!style.hasPrecision && !text)
                        style.fill = '0';
                }
                else
                {
                    widthStarted = true;
                    style.width = addDigit(style.width, c);
                }
                continue;
            }
            inPrecision = false;
            if (c == '.')
            {
                // A second precision, or a dot with no digit behind it, drops the directive; what
                // follows is literal again, so %.Y prints Y.
                if (style.hasPrecision || !isAsciiDigit(*p))
                    break;
                style.hasPrecision = true;
                inPrecision = true;
                continue;
            }
            if (c == 't')
            {
                text = true;
                continue;
            }
            // The answer is not used: a letter putField() does not know prints nothing, and the
            // directive ends either way. The same holds for a second %, so %% writes nothing.
            putField(Out, c, text, style, In_Value, In_bDuration, In_pMonthNames, In_pWeekdayNames);
            break;
        }
    }
}

// Picks a pattern that leaves out what is zero: the milliseconds, the days of a duration, the time
// or the date. For a date the time is tested before the day count, so the zero value still prints
// as a date.
const char* defaultFormatPattern(DateTimeStruct& In_Value, bool In_bDuration)
{
    const bool millis = In_Value.milliseconds() != 0;
    if (In_bDuration)
    {
        if (In_Value.daysFromZero() == 0)
            return millis ? "%02h:%02m:%02s,%03S" : "%02h:%02m:%02s";
        return millis ? "%D %02h:%02m:%02s,%03S" : "%D %02h:%02m:%02s";
    }
    if (In_Value.millisecondsFromDay() == 0)
        return "%Y/%02M/%02D";
    if (In_Value.daysFromZero() == 0)
        return millis ? "%02h:%02m:%02s,%03S" : "%02h:%02m:%02s";
    return millis ? "%Y/%02M/%02D %02h:%02m:%02s,%03S" : "%Y/%02M/%02D %02h:%02m:%02s";
}

// ---- parsing ----

// Fields a parse stored, in the order they are applied.
enum ParsedField
{
    // A field's value is both its index into ParsedFields::value and the number of its bit in
    // stored.
    PYear,
    PMonth,
    PDay,
    PHour,
    PMinute,
    PSecond,
    PMillisecond,
    PFieldCount
};

struct ParsedFields
{
    uint32_t value[PFieldCount] = {};
    // One bit for each field met, which tells a stored 0 from a field the walk did not reach.
    uint32_t stored = 0;
};

// Reads unsigned decimal digits (at most In_nMaxChars), stopping before a digit that would
// overflow 64 bits; no sign, no blanks, no dependence on the locale.
uint64_t readDecimal(const char* In_pText, uint32_t In_nMaxChars, uint32_t& Out_nUsed)
{
    // Nineteen digits always fit 64 bits; only longer numbers need the overflow test.
    constexpr uint32_t SafeDigits = 19;
    const uint32_t safe = In_nMaxChars < SafeDigits ? In_nMaxChars : SafeDigits;
    uint64_t value = 0;
    uint32_t used = 0;
    while (used < safe && isAsciiDigit(In_pText[used]))
    {
        value = value * 10 + uint64_t(In_pText[used] - '0');
        ++used;
    }
    if (used == SafeDigits)
    {
        constexpr uint64_t Tenth = UINT64_MAX / 10; // 1844674407370955161, last digit 5
        while (used < In_nMaxChars && isAsciiDigit(In_pText[used]))
        {
            const uint64_t digit = uint64_t(In_pText[used] - '0');
            // 18446744073709551615 is still taken whole; with a last digit of 6 the loop stops
            // before it, with 19 digits used.
            if (value > Tenth || (value == Tenth && digit > UINT64_MAX % 10))
                break;
            value = value * 10 + digit;
            ++used;
        }
    }
    Out_nUsed = used;
    return value;
}

// Answers -1 for letters that can be written but not read back, such as W, H and A, and for the
// year and month of a duration.
int fieldOfLetter(char In_cLetter, bool In_bDuration)
{
    switch (In_cLetter)
    {
    case 'Y':
        return In_bDuration ? -1 : PYear;
    case 'M':
        return In_bDuration ? -1 : PMonth;
    case 'D':
        return PDay;
    case 'h':
        return PHour;
    case 'm':
        return PMinute;
    case 's':
        return PSecond;
    case 'S':
        return PMillisecond;
    default:
        return -1;
    }
}

// Walks the pattern over the text; answers the number of fields read in full.
int walkPattern(const char* In_pPattern, const char* In_pText, bool In_bDuration, ParsedFields& Out_Fields,
                uint32_t& Out_nConsumed)
{
    const char* p = In_pPattern;
    const char* t = In_pText;
    int count = 0;
    while (*p)
    {
        if (*p != '%')
        {
            // Literals must match exactly, blanks and slashes included. On a mismatch t stays
            // where it is, so the consumed length points at the first character that did not fit.
            if (*t == '\0' || *t != *p)
                break;
            ++p;
            ++t;
            continue;
        }
        ++p;
        // The common form: a letter right after the %.
        if (*p != '\0' && *p != '.' && !isAsciiDigit(*p))
        {
            const int field = fieldOfLetter(*p++, In_bDuration);
            if (field < 0)
                continue;
            uint32_t used = 0;
            const uint64_t number = readDecimal(t, 0xFFFFFFFFu, used);
            // Stored even when no digit was found, so the field then counts as 0 and is applied as
            // such; the walk ends just below without counting it.
            Out_Fields.value[field] = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
            Out_Fields.stored |= 1u << field;
            if (used == 0)
                break;
            ++count;
            t += used;
            continue;
        }
        // Here the width is the least number of digits wanted and the precision the most that are
        // taken. With %4.4Y%2.2M%2.2D the text 20240315 splits into 2024, 3 and 15.
        uint32_t width = 0;
        uint32_t precision = 0xFFFFFFFFu;
        bool hasPrecision = false;
        bool inPrecision = false;
        bool stop = false;
        for (;;)
        {
            const char c = *p;
            if (c == '\0')
                break;
            ++p;
            if (isAsciiDigit(c))
            {
                if (inPrecision)
                    precision = addDigit(precision, c);
                else
                    width = addDigit(width, c);
                continue;
            }
            inPrecision = false;
            if (c == '.')
            {
                if (hasPrecision || !isAsciiDigit(*p))
                    break;
                hasPrecision = true;
                inPrecision = true;
                // Must drop from the no-limit default before the first digit is added, or
                // addDigit() would hold it at the largest value.
                precision = 0;
                continue;
            }
            const int field = fieldOfLetter(c, In_bDuration);
            if (field < 0)
                break;
            uint32_t used = 0;
            const uint64_t number = readDecimal(t, precision, used);
            // A number beyond 32 bits is kept as the largest one, so it fails the range test
            // instead of coming back cut to a plausible value.
            Out_Fields.value[field] = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
            Out_Fields.stored |= 1u << field;
            // Too few digits end the whole walk: %4Y on 24 stores 24 but neither counts it nor
            // consumes it.
            if (used == 0 || used < width)
            {
                stop = true;
                break;
            }
            ++count;
            t += used;
            break;
        }
        if (stop)
            break;
    }
    Out_nConsumed = static_cast<uint32_t>(t - In_pText);
    return count;
}

bool storedField(const ParsedFields& In_Fields, ParsedField In_nField)
{
    return (In_Fields.stored & (1u << In_nField)) != 0;
}

// The zero value with every form derived: the same value as a zero count, but the setters
// that follow find what they must keep without deriving it again.
const DateTimeStruct& derivedZero()
{
    // Built once, on first use. The getters are called for the fields they fill in, not for their
    // answers.
    static const DateTimeStruct zero = []
    {
        DateTimeStruct value;
        value.years();
        value.months();
        value.dayOfYear();
        value.hours();
        return value;
    }();
    return zero;
}

// One parse attempt from the zero value; answers the number of fields read.
int parseAttempt(DateTimeStruct& Out_Value, bool In_bDuration, const char* In_pPattern, const char* In_pText,
                 uint32_t& Out_nConsumed)
{
    ParsedFields fields;
    // The walk only collects; the value is then rebuilt from zero, so nothing of the old value or
    // of an earlier attempt remains. Fields not stored keep the zero value's 1601/01/01 00:00:00:
    // reading 2024 with %Y gives 2024/01/01.
    const int count = walkPattern(In_pPattern, In_pText, In_bDuration, fields, Out_nConsumed);
    Out_Value = derivedZero();
    if (In_bDuration)
    {
        if (storedField(fields, PDay))
            Out_Value.daysFromZero(fields.value[PDay]);
    }
    else
    {
        // Store mode keeps an impossible date as it was read, so checkDateTime() can refuse it;
        // carry mode would turn month 13 into the next January.
        if (storedField(fields, PYear))
            Out_Value.years(fields.value[PYear], false);
        if (storedField(fields, PMonth))
            Out_Value.months(fields.value[PMonth], false);
        if (storedField(fields, PDay))
            Out_Value.days(fields.value[PDay], false);
    }
    if (storedField(fields, PHour))
        Out_Value.hours(fields.value[PHour], false);
    if (storedField(fields, PMinute))
        Out_Value.minutes(fields.value[PMinute], false);
    if (storedField(fields, PSecond))
        Out_Value.seconds(fields.value[PSecond], false);
    if (storedField(fields, PMillisecond))
        Out_Value.milliseconds(fields.value[PMillisecond], false);
    return count;
}

} // namespace

String DateTimeData::format(const char* In_pPattern, const char* const* In_pMonthNames,
                            const char* const* In_pWeekdayNames) const
{
    // Checked before any getter runs: a stored February 30 fails here, but once a day count was
    // derived from it, checkDate() would look at that count instead.
    if (m_Value.checkDateTime() != DateTimeField::Valid)
        return String(m_bDuration ? InvalidDurationText : InvalidDateTimeText);
    // Fields are derived in a copy: the shared data is never written by a const operation.
    DateTimeStruct value = m_Value;
    char text[32];
    uint32_t length = 0;
    // The fixed layout serves dates without a pattern; a refusal falls through to the pattern
    // path, which writes fields of any width.
    if (!In_pPattern && !m_bDuration && formatDefaultDate(value, text, length))
        return String(text, length);
    const char* pattern = In_pPattern ? In_pPattern : defaultFormatPattern(value, m_bDuration);
    TextBuffer out;
    if (m_bDuration)
        formatPattern(out, value, true, pattern, nullptr, nullptr);
    else
        formatPattern(out, value, false, pattern, In_pMonthNames, In_pWeekdayNames);
    return out.toString();
}

int DateTimeData::sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed)
{
    const char* text = In_pText ? In_pText : "";
    uint32_t consumed = 0;
    int count = 0;
    if (In_pPattern)
        count = parseAttempt(m_Value, m_bDuration, In_pPattern, text, consumed);
    else if (m_bDuration)
    {
        // Four fields are asked for because days, hours, minutes and seconds must all be there.
        // 04:05:06 yields one field here, then three with the colon form, and only the last
        // pattern reads it as hours, minutes and seconds.
        count = parseAttempt(m_Value, true, "%D %h:%m:%s,%S", text, consumed);
        if (count < 4)
            count = parseAttempt(m_Value, true, "%D:%h:%m:%s,%S", text, consumed);
        if (count < 4)
        {
            count = parseAttempt(m_Value, true, "%h:%m:%s,%S", text, consumed);
            // A lone number is not taken as a time. Only the count becomes 0; m_Value and the
            // consumed length stay as the last attempt left them.
            if (count < 2)
                count = 0;
        }
    }
    else
    {
        count = parseAttempt(m_Value, false, "%Y/%M/%D %h:%m:%s,%S", text, consumed);
        // 14:30 reads 14 as a year and stops at the colon with one field, so it is tried again as
        // a time, where it gives two fields on day 0.
        if (count < 3)
        {
            count = parseAttempt(m_Value, false, "%h:%m:%s,%S", text, consumed);
            if (count < 2)
                count = 0;
        }
    }
    if (Out_pConsumed)
        *Out_pConsumed = consumed;
    return count;
}

String DateTimeData::toString() const
{
    return format(nullptr, months044, weekDays044);
}

void DateTimeData::toDebugString(String& Out_sText) const
{
    Out_sText += toString();
}

// Answers only whether the whole text was used, not whether the value is in range: 2024/13/01
// answers true and leaves a value that fails checkDateTime(). m_Value changes even when the answer
// is false. An empty text gives the zero value and true.
bool DateTimeData::fromString(const String& In_sText)
{
    uint32_t consumed = 0;
    sformat(nullptr, In_sText.c_str(), &consumed);
    return consumed == In_sText.size();
}

} // namespace Zor
