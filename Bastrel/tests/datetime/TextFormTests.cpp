/*
 * Checks how DateTime and Duration values turn into text and back. Tables of cases pin down single
 * patterns for format and sformat, including the default patterns chosen by a null pointer. Random
 * tests then compare format with strftime and send values through toString and fromString. Results
 * of parsing are mostly compared through the millisecond count, so a field that was read but not
 * counted properly shows up as a difference.
 */
#include "DateTimeTestHelpers.h"

#include <Zor/DateTime.h>
#include <Zor/DateTimeNames.h>
#include <Zor/Duration.h>

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

using Zor::DateTime;
using Zor::DateTimeField;
using Zor::Duration;

namespace
{

struct FormatCase
{
    DateTimeTest::Fields value;
    const char* pattern; // null: the default pattern
    const char* expected;
};

} // namespace

TEST(TextFormTest, DateFormats)
{
    // The default pattern leaves out what is zero: midnight drops the time, zero milliseconds drop
    // the comma part, and 1601/01/01 drops the date unless the time is zero too. A precision cuts
    // numbers and names from opposite ends: %.2Y turns 2024 into its last digits, 24, while %.3tM
    // turns March into its first letters, Mar.
    const std::vector<FormatCase> cases = {
        {{9999, 12, 31, 23, 59, 59, 999}, nullptr, "9999/12/31 23:59:59,999"},
        {{1601, 1, 1, 0, 0, 0, 0}, nullptr, "1601/01/01"},
        {{1601, 1, 1, 12, 0, 0, 0}, nullptr, "12:00:00"},
        {{1601, 1, 1, 12, 0, 0, 5}, nullptr, "12:00:00,005"},
        {{2024, 3, 5, 14, 7, 9, 250}, nullptr, "2024/03/05 14:07:09,250"},
        {{2024, 3, 5, 14, 7, 9, 0}, nullptr, "2024/03/05 14:07:09"},
        {{2024, 3, 5, 14, 0, 0, 0}, "%tW, %02D %.3tM %Y", "Tuesday, 05 Mar 2024"},
        {{2024, 3, 5, 14, 0, 0, 0}, "%W", "2"},
        {{2024, 3, 5, 14, 0, 0, 0}, "%tA %A %ta %a", "PM 1 pm 1"},
        {{2024, 3, 5, 11, 0, 0, 0}, "%tA %A", "AM 0"},
        {{2024, 3, 5, 0, 15, 0, 0}, "%H", "12"},
        {{2024, 3, 5, 12, 15, 0, 0}, "%H", "12"},
        {{2024, 3, 5, 13, 15, 0, 0}, "%H", "1"},
        {{2024, 3, 5, 14, 0, 0, 0}, "100%%", "100"},
        {{2024, 3, 5, 14, 0, 0, 0}, "%Q", ""},
        {{2024, 3, 5, 14, 0, 0, 0}, "abc%0", "abc%0"},
        {{2024, 3, 5, 14, 0, 0, 0}, "%.2Y", "24"},
        {{2024, 3, 5, 14, 0, 0, 7}, "%05S", "00007"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%3h|", "  7|"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%003h", "007"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%8.3tM|", "     Mar|"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%0tM", "March"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%tY%tD%th%tH%tm%ts%tS", ""},
        {{2024, 3, 5, 7, 0, 0, 0}, "%.h", "h"},
        {{2024, 3, 5, 7, 0, 0, 0}, "%.2.3h", "3h"},
        {{2024, 3, 5, 7, 0, 0, 0}, "[%M/%D]", "[3/5]"},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.pattern ? c.pattern : "(default)");
        const DateTime value = DateTimeTest::fromCount(c.value);
        EXPECT_STREQ(value.format(c.pattern, Zor::months044, Zor::weekDays044).c_str(), c.expected);
    }
    // An invalid value gives the same fixed text whatever pattern is asked for, so callers get a
    // marker instead of meaningless fields.
    DateTime invalid;
    invalid.setToInvalid();
    EXPECT_EQ(invalid.format("%Y"), "<invalid DateTime>");
    EXPECT_EQ(invalid.toString(), "<invalid DateTime>");
    EXPECT_EQ(DateTime(2024, 3, 5, 14, 7, 9, 250, false).toDebugString(), "DateTime:2024/03/05 14:07:09,250");
}

TEST(TextFormTest, NameTables)
{
    const DateTime value(2024, 3, 5, false);
    // The expected names hold one byte per letter, \xE4 included, so a precision of 3 ends after
    // M, \xE4 and r.
    EXPECT_EQ(value.format("%tW %tM %.3tM", Zor::months049, Zor::weekDays049), "Dienstag M\xE4rz M\xE4r");
    // Numbers never read the tables; names fall back to the English ones.
    EXPECT_EQ(value.format("%M/%W"), "3/2");
    EXPECT_EQ(value.format("%tM %tW"), "March Tuesday");
}

// Fields and names against strftime in the C locale, for random instants since 1970.
TEST(TextFormTest, DateFormatMatchesStrftime)
{
    // A fixed seed makes a failing instant come up again on the next run.
    std::mt19937_64 random(20240305);
    std::uniform_int_distribution<int64_t> seconds(0, 253402300799); // to 9999-12-31 23:59:59
    for (int i = 0; i < 2000; ++i)
    {
        const int64_t t = seconds(random);
        DateTime value;
        value.setToDateTimeUTC(t);
        const time_t time = static_cast<time_t>(t);
        tm fields{};
        ASSERT_TRUE(gmtime_r(&time, &fields));
        char expected[128];
        strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S %w %A %B %a %I %p %j", &fields);
        // The space before %03J stays in the output although the conversion itself writes nothing.
        // It separates AM or PM from the day number appended below, matching the space before %j
        // in the strftime pattern.
        const Zor::String ours = value.format("%Y-%02M-%02D %02h:%02m:%02s %W %tW %tM %.3tW %02H %tA %03J",
                                              Zor::months044, Zor::weekDays044);
        // %J is no letter of ours: append the day of the year separately.
        char dayOfYear[8];
        snprintf(dayOfYear, sizeof dayOfYear, "%03u", value.dayOfYear());
        EXPECT_EQ(std::string(ours.c_str()) + dayOfYear, expected) << t;
    }
}

TEST(TextFormTest, DurationFormats)
{
    // One of each unit: 86400000 + 3600000 + 60000 + 1000 + 1 ms. A unit that is swapped or
    // skipped would still read 1, but the sum in the parsing test would differ.
    const Duration span(uint64_t(90061001));
    EXPECT_EQ(span.daysFromZero(), 1u);
    EXPECT_EQ(span.hours(), 1);
    EXPECT_EQ(span.format("%02h:%02m:%02s.%03S"), "01:01:01.001");
    EXPECT_EQ(span.toString(), "1 01:01:01,001");
    // Letters without a meaning for a duration, and names asked for with t, write nothing, so only
    // the day count and the two bars remain.
    EXPECT_EQ(span.format("%D|%Y%M%H%W%A%a%tD%th|"), "1||");
    EXPECT_EQ(Duration(uint64_t(3723000)).toString(), "01:02:03");
    EXPECT_EQ(Duration(uint64_t(3723004)).toString(), "01:02:03,004");
    EXPECT_EQ(Duration(uint64_t(2 * 86400000ull + 3723000)).toString(), "2 01:02:03");
    EXPECT_EQ(Duration(uint64_t(25 * 3600000ull)).hours(), 1);
    Duration invalid;
    invalid.setToInvalid();
    EXPECT_EQ(invalid.format("%h"), "<invalid Duration>");
    EXPECT_EQ((Duration::s_MaxDuration + Duration(uint64_t(1))).format(nullptr), "<invalid Duration>");
}

namespace
{

struct ParseCase
{
    const char* pattern; // null: the default patterns
    const char* text;
    // Expected return value of sformat. It does not tell whether anything was stored: with the
    // default patterns "12" returns 0 and still sets the hour to 12.
    int fields;
    // Characters used up, matched literals included: "<2024>x" against <%Y> gives 6 and leaves the
    // x.
    uint32_t consumed;
    // Zero means valid. Parsing and checking are separate, so 2024-13-01 reads three fields and
    // only the check reports the month.
    uint32_t check;             // expected checkDateTime
    DateTimeTest::Fields value; // read through the count when the check passes
};

} // namespace

TEST(TextFormTest, DateParsing)
{
    // Fields that the text does not supply come out as 1601-01-01 00:00:00,000. Seconds may carry,
    // so 10:30:75 becomes 10:31:15, but an hour of 24 is reported as an error. For reading, %04Y
    // demands four digits and refuses 123, whereas %.2h takes at most two and leaves the 34 of
    // 1234.
    const std::vector<ParseCase> cases = {
        {nullptr, "2024/03/05", 3, 10, 0, {2024, 3, 5, 0, 0, 0, 0}},
        {nullptr, "2024/03/05 14:07:09,250", 7, 23, 0, {2024, 3, 5, 14, 7, 9, 250}},
        {nullptr, "14:07:09", 3, 8, 0, {1601, 1, 1, 14, 7, 9, 0}},
        {nullptr, "2024-03-05", 0, 4, DateTimeField::Hour, {}},
        {nullptr, "12", 0, 2, 0, {1601, 1, 1, 12, 0, 0, 0}},
        {nullptr, "", 0, 0, 0, {1601, 1, 1, 0, 0, 0, 0}},
        {"%04Y", "123", 0, 0, DateTimeField::Year, {}},
        {"%.2h", "1234", 1, 2, 0, {1601, 1, 1, 12, 0, 0, 0}},
        {"%Y", "abc", 0, 0, DateTimeField::Year, {}},
        {"%Y-%M-%D", "2024-13-01", 3, 10, DateTimeField::Month, {}},
        {"%Y-%M-%D", "2023-02-29", 3, 10, DateTimeField::Day, {}},
        {"%h:%m:%s", "10:30:75", 3, 8, 0, {1601, 1, 1, 10, 31, 15, 0}},
        {"%h:%m:%s", "24:00:00", 3, 8, DateTimeField::Hour, {}},
        {"%H%A%W%t%Y", "2024", 1, 4, 0, {2024, 1, 1, 0, 0, 0, 0}},
        {"<%Y>", "<2024>x", 1, 6, 0, {2024, 1, 1, 0, 0, 0, 0}},
        {"%Y.%M", "2024,03", 1, 4, 0, {2024, 1, 1, 0, 0, 0, 0}},
        {"%02M/%02D/%04Y", "03/05/2024", 3, 10, 0, {2024, 3, 5, 0, 0, 0, 0}},
        {"%Y%..2M", "2024", 1, 4, 0, {2024, 1, 1, 0, 0, 0, 0}},
        // A number beyond 32 bits must not come back cut to a valid year (2^32 + 2001).
        {"%Y", "4294969297", 1, 10, DateTimeField::Year, {}},
        {"%S", "99999999999999999999999", 1, 19, DateTimeField::Millisecond, {}},
    };
    for (const ParseCase& c : cases)
    {
        // The label also stands in for a null pattern because std::string must not be built from a
        // null pointer.
        SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(default)") + " on " + c.text);
        // No field starts at its default, so one that sformat fails to reset would show in the
        // result.
        DateTime value(2000, 6, 6, 6, 6, 6, 6, false);
        // An arbitrary start value proves that sformat writes the count even when it consumes
        // nothing.
        uint32_t consumed = 12345;
        EXPECT_EQ(value.sformat(c.pattern, c.text, &consumed), c.fields);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(uint32_t(value.checkDateTime()), c.check);
        if (c.check == 0)
        {
            EXPECT_FIELDS(DateTime(value.millisecondsFromZero()), c.value.year, c.value.month, c.value.day,
                          c.value.hour, c.value.minute, c.value.second, c.value.millisecond);
        }
    }
}

TEST(TextFormTest, FromStringNeedsTheWholeText)
{
    DateTime value;
    // Success depends on the text being used up and the value being valid, not on the field count,
    // which is 0 for this text.
    EXPECT_TRUE(value.fromString("12"));
    EXPECT_FIELDS(value, 1601, 1, 1, 12, 0, 0, 0);
    EXPECT_FALSE(value.fromString("2024-03-05"));
    EXPECT_FALSE(value.fromString("2024/03/05 x"));
    EXPECT_TRUE(value.fromString("2024/03/05 14:07:09,250"));
    EXPECT_FIELDS(value, 2024, 3, 5, 14, 7, 9, 250);
    // Bytes after a zero byte are never consumed.
    Zor::String withZero("12");
    withZero.resize(4);
    withZero[3u] = '3';
    // If size() stopped at the zero byte, the string would equal the plain "12" accepted above and
    // the case would prove nothing.
    ASSERT_EQ(withZero.size(), 4u);
    EXPECT_FALSE(value.fromString(withZero));
}

TEST(TextFormTest, DurationParsing)
{
    Duration span;
    uint32_t consumed = 0;
    EXPECT_EQ(span.sformat(nullptr, "2 03:04:05,006", &consumed), 5);
    EXPECT_EQ(consumed, 14u);
    EXPECT_EQ(span.millisecondsFromZero(), 2 * 86400000ull + 3 * 3600000 + 4 * 60000 + 5 * 1000 + 6);
    // The same object still holds two days from the previous parse, so this also shows that
    // missing days are cleared.
    EXPECT_EQ(span.sformat(nullptr, "03:04:05", &consumed), 3);
    EXPECT_EQ(span.millisecondsFromZero(), 3 * 3600000ull + 4 * 60000 + 5 * 1000);
    // A colon may also follow the days, and the digits after the comma are a plain count: ,5 means
    // 5 ms, not 500.
    EXPECT_EQ(span.sformat(nullptr, "1:02:03:04,5", &consumed), 5);
    EXPECT_EQ(span.millisecondsFromZero(), 86400000ull + 2 * 3600000 + 3 * 60000 + 4 * 1000 + 5);
    // Y and M have no meaning for a duration and read nothing.
    EXPECT_EQ(span.sformat("%Y%M%D", "7", &consumed), 1);
    EXPECT_EQ(span.daysFromZero(), 7u);
    EXPECT_TRUE(span.fromString("1 01:01:01,001"));
    EXPECT_EQ(span.millisecondsFromZero(), 90061001u);
    EXPECT_FALSE(span.fromString("1 01:01:01.001"));
}

// toString then fromString gives the value back, for random dates and durations.
TEST(TextFormTest, RandomRoundTrip)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> counts(0, Zor::maxMsFromZero);
    std::uniform_int_distribution<int> shape(0, 3);
    for (int i = 0; i < 5000; ++i)
    {
        uint64_t count = counts(random);
        // Also whole days, whole seconds and the first day, where the default text is shorter.
        switch (shape(random))
        {
        case 0:
            // Rounds down to midnight: 90061001 becomes 86400000.
            count -= count % 86400000;
            break;
        case 1:
            count -= count % 1000;
            break;
        case 2:
            // Keeps only the time of day, so 90061001 becomes 3661001. The date text then has no
            // date part and the duration text no days.
            count %= 86400000;
            break;
        default:
            break;
        }
        const DateTime date(count);
        DateTime dateBack;
        ASSERT_TRUE(dateBack.fromString(date.toString())) << date.toString().c_str();
        ASSERT_EQ(dateBack.millisecondsFromZero(), count) << date.toString().c_str();

        const char* pattern = "%tW %04Y-%02M-%02D %02h:%02m:%02s.%03S";
        DateTime patterned;
        // The weekday is cut from both sides: pattern + 4 skips "%tW ", and the length of the
        // formatted "%tW " skips the name, which varies by day ("Tuesday " has 8 characters). The
        // temporary string behind c_str() lives until the full expression ends, so the pointer
        // holds during the call.
        ASSERT_EQ(patterned.sformat(pattern + 4, date.format(pattern).c_str() + date.format("%tW ").size()),
                  7);
        ASSERT_EQ(patterned.millisecondsFromZero(), count);

        const Duration span(count);
        Duration spanBack;
        ASSERT_TRUE(spanBack.fromString(span.toString())) << span.toString().c_str();
        ASSERT_EQ(spanBack.millisecondsFromZero(), count) << span.toString().c_str();
    }
}
