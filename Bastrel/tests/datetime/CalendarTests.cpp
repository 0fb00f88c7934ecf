/*
 * Checks the calendar arithmetic of DateTime and the structure beneath it, from single fields up
 * to shared data read by several threads. A value can be known by its millisecond count from
 * 1601-01-01, by its fields, or by both, and many tests store one form and read the other to force
 * the conversion. Setters come in two modes: store keeps what it is given and leaves judgement to
 * checkDateTime, carry moves the value on to a real date. The full range of days is compared with
 * Python's datetime through one CRC per year, which keeps the exchanged output small. The
 * remaining tests pin limits, invalid values, byte forms and file times.
 */
#include "DateTimeTestHelpers.h"
#include "SystemPython.h"

#include <Zor/DateTime.h>
#include <Zor/DateTimeData.h>
#include <Zor/DateTimeStruct.h>
#include <Zor/Duration.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using DateTimeTest::DataPeek;
using DateTimeTest::fromCount;
using Zor::DateTime;
using Zor::DateTimeField;
using Zor::DateTimeStruct;
using Zor::Duration;

namespace
{

constexpr uint64_t MsPerDay = 86400000;

// Inverting on entry and on exit lets calls be chained: passing the last result back in gives the
// CRC of all the bytes so far, as if they had come in one call. A new sequence starts with 0.
uint32_t crc32(uint32_t In_nCrc, const uint8_t* In_pBytes, size_t In_nLength)
{
    uint32_t crc = ~In_nCrc;
    for (size_t i = 0; i < In_nLength; ++i)
    {
        crc ^= In_pBytes[i];
        // 0 minus the low bit is either all ones or 0, so the polynomial is applied exactly when
        // the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Per-year CRCs of the calendar as Python's datetime sees it.
std::map<uint32_t, uint32_t> pythonCalendar()
{
    std::map<uint32_t, uint32_t> years;
    const std::string command =
        ZorTest::systemPython() + " " + ZOR_SOURCE_DIR + "/Bastrel/tests/datetime/calendar_sweep.py";
    FILE* pipe = popen(command.c_str(), "r");
    // An empty map is the failure signal; the caller's size check turns it into a failed test.
    if (!pipe)
        return years;
    unsigned year = 0;
    unsigned crc = 0;
    // Expects a decimal year and a hexadecimal CRC per line and stops at the first line that does
    // not fit, so broken output shows as too few years.
    while (fscanf(pipe, "%u %x", &year, &crc) == 2)
        years[year] = crc;
    pclose(pipe);
    return years;
}

} // namespace

// Every day from 1601-01-01 to 9999-12-31: fields from the count, the count from the fields,
// weekday, day of the year and week of the year, against Python's datetime.
TEST(CalendarTest, EveryDayMatchesPythonDatetime)
{
    const std::map<uint32_t, uint32_t> expected = pythonCalendar();
    // 8399 years are expected. The test has to stop here, since the comparison below walks over
    // this map and would find no difference in an empty one.
    ASSERT_EQ(expected.size(), 9999u - 1601u + 1u) << "python3 did not deliver the calendar";

    std::map<uint32_t, uint32_t> actual;
    std::vector<std::string> backErrors;
    uint32_t year = 1601;
    uint32_t crc = 0;
    for (uint32_t day = 0; day <= DateTimeStruct::MaxDaysFromZero; ++day)
    {
        // A time of day that changes from day to day must never disturb the date.
        DateTimeStruct value;
        // The added time is 7919 ms more each day and wraps within the day: day 1 gets
        // 00:00:07.919, and day 10911 gets 86404209 - 86400000 = 4209 ms.
        value.millisecondsFromZero(day * MsPerDay + (uint64_t(day) * 7919u) % MsPerDay);
        const uint16_t y = value.years();
        // Days come in order, so a new year number means the previous year is complete and its CRC
        // can be filed.
        if (y != year)
        {
            actual[year] = crc;
            crc = 0;
            year = y;
        }
        const uint16_t dayOfYear = value.dayOfYear();
        // Two-byte fields go low byte first: 2024 is 0x07E8 and becomes E8 07. Order and width of
        // the fields must agree with calendar_sweep.py, or all the CRCs differ.
        const uint8_t record[8] = {
            uint8_t(y),        uint8_t(y >> 8),    value.months(),          value.days(),
            value.dayOfWeek(), uint8_t(dayOfYear), uint8_t(dayOfYear >> 8), value.weekOfYear()};
        crc = crc32(crc, record, sizeof record);

        DateTimeStruct back;
        // The way back: the fields just read are stored in a fresh value and must lead to the same
        // day count. Five messages at most are kept, as one fault could hit millions of days.
        back.setDate(y, value.months(), value.days(), false);
        if ((back.daysFromZero() != day || !back.isValidDate()) && backErrors.size() < 5)
            backErrors.push_back("day " + std::to_string(day) + " gives back " +
                                 std::to_string(back.daysFromZero()));
    }
    // No later year follows to file the last one, so it is done here.
    actual[year] = crc;

    std::vector<uint32_t> wrongYears;
    for (const auto& [y, expectedCrc] : expected)
    {
        // A year the loop did not reach is created with 0 by the index operator and so counts as
        // different unless its expected CRC is 0.
        if (actual[y] != expectedCrc)
            wrongYears.push_back(y);
    }
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(wrongYears.empty()) << wrongYears.size() << " years differ, first " << wrongYears.front();
    EXPECT_TRUE(backErrors.empty()) << backErrors.front();
}

TEST(CalendarTest, LimitsAndConstants)
{
    // The last millisecond of 9999: 3067671 days of 86400000 ms make 265046774400000, and one less
    // is the greatest valid count.
    const DateTime last(uint64_t(265046774399999));
    EXPECT_EQ(last.checkDateTime(), DateTimeField::Valid);
    EXPECT_FIELDS(last, 9999, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(DateTime(uint64_t(265046774400000)).checkDateTime(), DateTimeField::MillisecondsFromZero);
    EXPECT_EQ(Zor::maxMsFromZero, 265046774399999u);
    EXPECT_EQ(DateTime::s_MaxDateTime.millisecondsFromZero(), Zor::maxMsFromZero);
    EXPECT_EQ(DateTime::s_MinDateTime.millisecondsFromZero(), 0u);

    const DateTime zero;
    EXPECT_TRUE(zero.isValidDateTime());
    EXPECT_FIELDS(zero, 1601, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(zero.dayOfWeek(), 1); // a Monday

    EXPECT_EQ(DateTime::s_SysMinDateTime.millisecondsFromZero(), 11644473600000u);
    // 134774 days lie between 1601 and 1970; times 86400000 they give the count checked above.
    EXPECT_EQ(DateTime::s_SysMinDateTime.daysFromZero(), 134774u);
    EXPECT_FIELDS(DateTime::s_SysMinDateTime, 1970, 1, 1, 0, 0, 0, 0);

    // Day count and the last day's test.
    DateTime days;
    days.daysFromZero(3067670);
    EXPECT_TRUE(days.isValidDateTime());
    days.daysFromZero(5000000); // stored as one past the limit
    EXPECT_EQ(days.checkDateTime(), DateTimeField::DaysFromZero);
    EXPECT_EQ(days.daysFromZero(), 3067671u);

    // A count whose day count does not fit 32 bits cannot be derived at all.
    const DateTime huge(~uint64_t(0));
    EXPECT_EQ(huge.checkDateTime(), DateTimeField::MillisecondsFromZero);
    // The count divided by 86400000 is about 213 billion days, far more than 32 bits hold. The
    // getters then give fixed values: year 0, month 1, day of the year 1.
    EXPECT_EQ(huge.years(), 0);
    EXPECT_EQ(huge.months(), 1);
    EXPECT_EQ(huge.dayOfYear(), 1);
}

namespace
{

// One row of the setter table: a start value, one change, and what must come out. When check is
// not 0, end stays empty and is not looked at.
struct SetterCase
{
    const char* name;
    DateTimeTest::Fields start;
    std::function<void(DateTime&)> change;
    uint32_t check;           // expected checkDateTime
    DateTimeTest::Fields end; // fields read back (from the count) when the check passes
};

} // namespace

// Store mode keeps fields as given and leaves the test to later; carry mode moves the value.
TEST(CalendarTest, StoreAndCarrySetters)
{
    // Setters take the new value, not a step. Month 2 carried on 31 January 2024 means 31
    // February, two days past the 29th, hence 2 March; in 2023 it is three days past the 28th,
    // hence 3 March. A carried year keeps the day of the year: 1 March 2024 is day 61, and day 61
    // of 2023 is 2 March. Day 0 is the last day of the month before.
    const std::vector<SetterCase> cases = {
        {"29 Feb 2023 stored",
         {1601, 1, 1, 0, 0, 0, 0},
         [](DateTime& v) { v.setDate(2023, 2, 29, false); },
         DateTimeField::Day,
         {}},
        {"29 Feb 2023 carried",
         {1601, 1, 1, 0, 0, 0, 0},
         [](DateTime& v) { v.setDate(2023, 2, 29, true); },
         0,
         {2023, 3, 1, 0, 0, 0, 0}},
        {"29 Feb 2024 stored",
         {2000, 5, 6, 7, 8, 9, 10},
         [](DateTime& v) { v.setDate(2024, 2, 29, false); },
         0,
         {2024, 2, 29, 7, 8, 9, 10}},
        {"31 Jan 2024 + month",
         {2024, 1, 31, 10, 0, 0, 0},
         [](DateTime& v) { v.months(2, true); },
         0,
         {2024, 3, 2, 10, 0, 0, 0}},
        {"31 Jan 2023 + month",
         {2023, 1, 31, 10, 0, 0, 0},
         [](DateTime& v) { v.months(2, true); },
         0,
         {2023, 3, 3, 10, 0, 0, 0}},
        {"month 0 carried",
         {2024, 5, 10, 0, 0, 0, 0},
         [](DateTime& v) { v.months(0, true); },
         0,
         {2023, 12, 10, 0, 0, 0, 0}},
        {"month 13 carried",
         {2024, 5, 10, 0, 0, 0, 0},
         [](DateTime& v) { v.months(13, true); },
         0,
         {2025, 1, 10, 0, 0, 0, 0}},
        {"month 13 stored",
         {2024, 5, 10, 0, 0, 0, 0},
         [](DateTime& v) { v.months(13, false); },
         DateTimeField::Month,
         {}},
        {"day 0 carried",
         {2024, 3, 15, 1, 2, 3, 4},
         [](DateTime& v) { v.days(0, true); },
         0,
         {2024, 2, 29, 1, 2, 3, 4}},
        {"day 32 of January carried",
         {2024, 1, 5, 0, 0, 0, 0},
         [](DateTime& v) { v.days(32, true); },
         0,
         {2024, 2, 1, 0, 0, 0, 0}},
        {"day 0 stored",
         {2024, 1, 5, 0, 0, 0, 0},
         [](DateTime& v) { v.days(0, false); },
         DateTimeField::Day,
         {}},
        {"year carried keeps the day number",
         {2024, 3, 1, 0, 0, 0, 0},
         [](DateTime& v) { v.years(2023, true); },
         0,
         {2023, 3, 2, 0, 0, 0, 0}},
        {"year 1600 carried",
         {2024, 3, 1, 0, 0, 0, 0},
         [](DateTime& v) { v.years(1600, true); },
         DateTimeField::MillisecondsFromZero,
         {}},
        {"year 10001 stored",
         {2024, 3, 1, 0, 0, 0, 0},
         [](DateTime& v) { v.years(10001, false); },
         DateTimeField::Year,
         {}},
        {"day before 1601 carried",
         {1601, 1, 1, 5, 0, 0, 0},
         [](DateTime& v) { v.days(0, true); },
         DateTimeField::MillisecondsFromZero,
         {}},
        {"hour 24 carried",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.hours(24, true); },
         0,
         {2024, 3, 6, 0, 30, 0, 0}},
        {"hour 24 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.hours(24, false); },
         DateTimeField::Hour,
         {}},
        {"minute 90 carried",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.minutes(90, true); },
         0,
         {2024, 3, 5, 11, 30, 0, 0}},
        {"second 75 stored runs over",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.seconds(75, false); },
         0,
         {2024, 3, 5, 10, 31, 15, 0}},
        {"millisecond 1500 stored runs over",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.milliseconds(1500, false); },
         0,
         {2024, 3, 5, 10, 30, 1, 500}},
        {"millisecond of the day carried back",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.millisecondsFromDay(1000, true); },
         0,
         {2024, 3, 5, 0, 0, 1, 0}},
        {"millisecond of the day 86 400 000 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.millisecondsFromDay(86400000, false); },
         0,
         {2024, 3, 6, 0, 0, 0, 0}},
        {"millisecond of the day beyond the day stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.millisecondsFromDay(86400001, false); },
         DateTimeField::MillisecondsFromDay,
         {}},
        {"time carried past midnight",
         {2024, 12, 31, 0, 0, 0, 0},
         [](DateTime& v) { v.setTime(25, 61, 61, 1001, true); },
         0,
         {2025, 1, 1, 2, 2, 2, 1}},
        // Values too wide for their field must not come back cut to a plausible one.
        {"hour 261 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.hours(261, false); },
         DateTimeField::Hour,
         {}},
        {"second 300 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.seconds(300, false); },
         DateTimeField::Second,
         {}},
        {"month 257 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.months(257, false); },
         DateTimeField::Month,
         {}},
        {"millisecond 70000 stored",
         {2024, 3, 5, 10, 30, 0, 0},
         [](DateTime& v) { v.milliseconds(70000, false); },
         DateTimeField::Millisecond,
         {}},
    };
    // The carried time 25:61:61.1001 shows the chain from the smallest unit up: 1001 ms leave 1
    // ms, 62 seconds leave 2, 62 minutes leave 2, and 26 hours leave 2 on the next day, which is 1
    // January 2025.
    for (const SetterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DateTime value = fromCount(c.start);
        // The wide values in the table are chosen so that cutting them would look harmless: 261 in
        // eight bits is 5, 300 is 44, 257 is 1, and 70000 in sixteen bits is 4464.
        c.change(value);
        // Store mode is not strict about small overruns: 75 seconds or 1500 ms pass and run over
        // into the next unit, while hour 24 or month 13 is reported.
        EXPECT_EQ(uint32_t(value.checkDateTime()), c.check);
        if (c.check == 0)
        {
            // Read through the count, so fields stored by hand must have run over correctly.
            EXPECT_FIELDS(DateTime(value.millisecondsFromZero()), c.end.year, c.end.month, c.end.day,
                          c.end.hour, c.end.minute, c.end.second, c.end.millisecond);
        }
    }
}

TEST(CalendarTest, StoreModeKeepsTheOtherForm)
{
    // A date setter on a count-only value keeps the time of day, a time setter keeps the date.
    DateTime value = fromCount({2024, 3, 5, 14, 7, 9, 250});
    // The start value has only a count, so month, day and time must be worked out before the new
    // year replaces the old one.
    value.years(2020, false);
    EXPECT_FIELDS(value, 2020, 3, 5, 14, 7, 9, 250);
    value = fromCount({2024, 3, 5, 14, 7, 9, 250});
    value.minutes(59, false);
    // Building a second value from the count shows that the count was renewed from the stored
    // minute and is not the old one.
    EXPECT_FIELDS(DateTime(value.millisecondsFromZero()), 2024, 3, 5, 14, 59, 9, 250);
    value = fromCount({2024, 3, 5, 14, 7, 9, 250});
    // Day 0 is 1601-01-01; the time of day stays.
    value.daysFromZero(0);
    EXPECT_FIELDS(DateTime(value.millisecondsFromZero()), 1601, 1, 1, 14, 7, 9, 250);
}

TEST(CalendarTest, InvalidValueRefusesSettersUntilACountIsStored)
{
    DateTime value = fromCount({2024, 3, 5, 14, 7, 9, 250});
    value.setToInvalid();
    EXPECT_NE(value.checkDateTime(), DateTimeField::Valid);
    // The setters return the value itself, so the chain runs to its end on an invalid value
    // without any of them taking effect.
    value.setDate(2024, 1, 1, false).setTime(1, 2, 3, 4, true).days(3, true).daysFromZero(10);
    value.setDateTime(2024, 1, 1, 0, 0, 0, 0, true);
    EXPECT_NE(value.checkDateTime(), DateTimeField::Valid);
    EXPECT_EQ(value.years(), 0);
    // Storing a full count is what makes the value usable again, as it needs nothing from the old
    // state.
    value.millisecondsFromZero(DateTime::s_SysMinDateTime.millisecondsFromZero());
    EXPECT_TRUE(value.isValidDateTime());
    EXPECT_FIELDS(value, 1970, 1, 1, 0, 0, 0, 0);

    DateTimeStruct raw;
    raw.setToInvalid();
    // The structure reports a refused setter by returning false, whereas DateTime gives no such
    // sign and has to be checked.
    EXPECT_FALSE(raw.hours(3, false));
    EXPECT_FALSE(raw.daysFromZero(3));
    // On an invalid structure, assertValid resets it to the zero value, count 0, rather than
    // leaving the refusal in place.
    raw.assertValid();
    EXPECT_TRUE(raw.isValidDateTime());
    EXPECT_EQ(raw.millisecondsFromZero(), 0u);
}

TEST(CalendarTest, ChecksSplitDateAndTime)
{
    DateTime value(2024, 3, 5, 10, 30, 0, 0, false);
    // Hour 24 spoils only the time half; the date half is still judged valid.
    value.hours(24, false);
    EXPECT_TRUE(value.isValidDate());
    EXPECT_FALSE(value.isValidTime());
    EXPECT_EQ(value.checkTime(), DateTimeField::Hour);
    // Day 31 is stored while the month is still March and becomes wrong when April follows. Store
    // mode accepts both, and the check sees the final combination.
    value.hours(10, false).days(31, false).months(4, false);
    EXPECT_EQ(value.checkDate(), DateTimeField::Day);
    EXPECT_TRUE(value.isValidTime());
}

TEST(CalendarTest, WeekAndDayFacts)
{
    // Weeks begin on Monday, and the days before the year's first Monday are week 0. 1 January
    // 2021 is a Friday, so week 1 starts on the 4th.
    EXPECT_EQ(DateTime(2021, 1, 1, false).weekOfYear(), 0);
    EXPECT_EQ(DateTime(2021, 1, 1, false).dayOfWeek(), 5);
    EXPECT_EQ(DateTime(2021, 1, 4, false).weekOfYear(), 1);
    const DateTime leapDay(2024, 2, 29, false);
    EXPECT_TRUE(leapDay.isLeapYear());
    EXPECT_EQ(leapDay.daysInMonth(), 29);
    EXPECT_EQ(leapDay.daysInYear(), 366);
    // 31 days of January plus 29 make 60.
    EXPECT_EQ(leapDay.dayOfYear(), 60);
    // 1900 divides by 100 but not by 400 and is no leap year; 2000 divides by 400 and is one.
    const DateTime century(1900, 2, 1, false);
    EXPECT_FALSE(century.leap());
    EXPECT_EQ(century.daysInMonth(), 28);
    EXPECT_TRUE(DateTime(2000, 2, 1, false).leap());
}

TEST(CalendarTest, Arithmetic)
{
    const DateTime first(2024, 1, 1, false);
    const DateTime second(2024, 1, 2, false);
    // A difference has no sign: either order of the operands gives one day.
    EXPECT_EQ((first - second).millisecondsFromZero(), 86400000u);
    EXPECT_EQ((second - first).millisecondsFromZero(), 86400000u);

    // 86400000 + 3600000 + 60000 + 1000 + 1: one day, one hour, one minute, one second and one
    // millisecond, so a carry error in any unit shows.
    const Duration span(uint64_t(90061001));
    EXPECT_FIELDS(first + span, 2024, 1, 2, 1, 1, 1, 1);
    EXPECT_FIELDS(second - span, 2023, 12, 31, 22, 58, 58, 999);
    // The copy may share its data with first. Changing it must leave first alone, which is checked
    // after the two steps.
    DateTime moving = first;
    moving += span;
    moving -= span;
    EXPECT_EQ(moving, first);
    EXPECT_FIELDS(first, 2024, 1, 1, 0, 0, 0, 0);

    // Before 1601 the count wraps and fails the test.
    EXPECT_EQ((DateTime() - Duration(uint64_t(1))).checkDateTime(), DateTimeField::MillisecondsFromZero);
    // An operand without a count gives no result that looks valid.
    DateTime invalid;
    invalid.setToInvalid();
    EXPECT_FALSE((invalid + span).isValidDateTime());
    EXPECT_FALSE((first - invalid).isValidDuration());

    EXPECT_LT(first, second);
    EXPECT_GT(second, first);
    // A value made from fields equals one made from the count alone.
    EXPECT_EQ(first, DateTime(first.millisecondsFromZero()));
}

TEST(CalendarTest, ByteForm)
{
    uint8_t bytes[8];
    DateTime invalid;
    invalid.setToInvalid();
    DataPeek(invalid).data()->toBytes(bytes, false);
    // An invalid value is written as eight 0xFF bytes, and reading such bytes back at the end of
    // the test gives an invalid value again.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0xFF));

    DataPeek(DateTime()).data()->toBytes(bytes, false);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0x00));

    const DateTime value = fromCount({2024, 3, 5, 14, 7, 9, 259});
    DataPeek(value).data()->toBytes(bytes, false);
    uint64_t count = 0;
    // The full form is the count with its low byte first, so it is put together from byte 7
    // downwards.
    for (int i = 7; i >= 0; --i)
        count = (count << 8) | bytes[i];
    EXPECT_EQ(count, value.millisecondsFromZero());

    // The compact form has 20 ms steps.
    DataPeek(value).data()->toBytes(bytes, true);
    // The compact form holds fields instead of the count: the year in two bytes, low byte first,
    // then the month, with the milliseconds last. 259 / 20 is stored as 12 and comes back as 240,
    // so up to 19 ms are lost.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 2024);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[7], 259 / 20);
    DateTime back;
    back.millisecondsFromZero(0); // private data to read into
    // fromBytes writes straight into the data behind the handle, so any other handle on the same
    // data would change with it.
    const_cast<Zor::DateTimeData*>(DataPeek(back).data())->fromBytes(bytes, true);
    EXPECT_FIELDS(back, 2024, 3, 5, 14, 7, 9, 240);

    const uint8_t allOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const_cast<Zor::DateTimeData*>(DataPeek(back).data())->fromBytes(allOnes, false);
    EXPECT_FALSE(back.isValidDateTime());
}

TEST(CalendarTest, FileTime)
{
    // 2024-03-05 14:07:09.250 UTC as a file time.
    const uint64_t fileTime =
        (DateTime(2024, 3, 5, 14, 7, 9, 250, false).millisecondsFromZero()) * 10000 + 1234;
    DateTime value;
    // A file time counts 100 ns steps from 1601, the same zero as here, so it is divided by 10000.
    // The extra 1234 steps are less than a millisecond and must drop out. The low 32 bits come
    // first.
    value.setToDateTime(Zor::FILETIME{uint32_t(fileTime), uint32_t(fileTime >> 32)});
    EXPECT_TRUE(value.isValidDateTime());
    EXPECT_FIELDS(value, 2024, 3, 5, 14, 7, 9, 250);
    // The top bit alone is 2^63 steps, or about 922 billion seconds, far beyond the year 9999.
    value.setToDateTime(Zor::FILETIME{0, 0x80000000u});
    EXPECT_FALSE(value.isValidDateTime());
}

// Const operations read shared data through a copy: the data's bytes never change, so
// handles on other threads may read it at the same time.
TEST(CalendarTest, ConstOperationsLeaveSharedDataUntouched)
{
    const DateTime value(uint64_t(13349970429250)); // only the count is known
    const DateTime copy = value;
    const Zor::DateTimeData* data = DataPeek(value).data();
    // Both handles must point to one data object, or the comparisons below would prove nothing
    // about sharing.
    ASSERT_EQ(data, DataPeek(copy).data());
    Zor::DateTimeStruct before = data->value();
    // None of these fields is known yet, so each getter has to work it out from the count, which
    // is where a result could be written back into the shared data.
    EXPECT_TRUE(copy.years() > 0 && copy.months() > 0 && copy.weekOfYear() <= 53 && copy.dayOfYear() > 0);
    EXPECT_FALSE(copy.toString().isEmpty());
    EXPECT_NE(copy.getFromDateTimeUTC(), DateTime::NoUnixTime);
    EXPECT_EQ(memcmp(&before, &data->value(), sizeof before), 0);

    std::vector<std::thread> readers;
    // One element per thread. In an array of bool these are separate objects, so the threads can
    // write them without a lock.
    std::array<bool, 4> ok{};
    for (size_t i = 0; i < ok.size(); ++i)
    {
        // The index is captured by value because the loop variable moves on while the thread runs;
        // the rest is captured by reference and outlives the threads, which are joined below.
        readers.emplace_back(
            [&, i]
            {
                bool good = true;
                for (int n = 0; n < 2000; ++n)
                {
                    // Copying in each round makes the threads take and drop handles on the same
                    // data while others read it.
                    const DateTime mine = value;
                    good = good && mine.years() == 2024 && mine.months() == 1 && mine.days() == 17 &&
                           mine.format("%Y/%02M/%02D") == "2024/01/17";
                }
                ok[i] = good;
            });
    }
    // The results may be read only after all threads are joined.
    for (std::thread& reader : readers)
        reader.join();
    for (bool good : ok)
        EXPECT_TRUE(good);
    EXPECT_EQ(memcmp(&before, &data->value(), sizeof before), 0);
}
