#include <Zor/DateTime.h>
#include <Zor/TimeZoneInfo.h>

#include "ScopedTimeZone.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace Zor::Testing
{
namespace
{

using ScopedTZ = ScopedTimeZone;

std::string text(const DateTime& In_Value)
{
    char buffer[48];
    snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u%s", In_Value.years(), In_Value.months(),
             In_Value.days(), In_Value.hours(), In_Value.minutes(), In_Value.seconds(),
             In_Value.isValidDateTime() ? "" : " invalid");
    return buffer;
}

std::string text(const tm& In_Fields)
{
    char buffer[48];
    snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", In_Fields.tm_year + 1900,
             In_Fields.tm_mon + 1, In_Fields.tm_mday, In_Fields.tm_hour, In_Fields.tm_min, In_Fields.tm_sec);
    return buffer;
}

class DateTimeZoneTest : public LeakCheckedTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TimeZoneInfo::setPath(String("/usr/share/zoneinfo")));
        LeakCheckedTest::SetUp();
    }
};

// A UTC instant in a zone: around the daylight-saving switches both ways, and plain days.
struct Case
{
    const char* zone;
    unsigned year, month, day, hour, minute, second;
};

const Case Cases[] = {
    {"Europe/Berlin", 2024, 1, 15, 12, 0, 0},     {"Europe/Berlin", 2024, 7, 1, 12, 0, 0},
    {"Europe/Berlin", 2024, 3, 31, 0, 59, 59},    {"Europe/Berlin", 2024, 3, 31, 1, 0, 0},
    {"Europe/Berlin", 2024, 10, 27, 0, 30, 0},    {"Europe/Berlin", 2024, 10, 27, 1, 30, 0},
    {"America/New_York", 2024, 3, 10, 6, 59, 59}, {"America/New_York", 2024, 3, 10, 7, 0, 0},
    {"America/New_York", 2024, 11, 3, 5, 30, 0},  {"America/New_York", 2024, 11, 3, 6, 30, 0},
    {"Europe/Berlin", 1970, 1, 1, 0, 0, 0},
};

// A named zone converts as glibc does with TZ set to it; the null zone gives what the overloads
// without a zone give.
TEST_F(DateTimeZoneTest, ZonesAgreeWithTheCRuntime)
{
    for (const Case& c : Cases)
    {
        const DateTime utc(c.year, c.month, c.day, c.hour, c.minute, c.second, 0, false);
        const int64_t time = utc.getFromDateTimeUTC();
        const TimeZoneInfo zone{String(c.zone)};
        ASSERT_TRUE(zone.isValid()) << c.zone;
        ScopedTZ tz(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + text(utc));

        tm expected{};
        const time_t t = time;
        ASSERT_TRUE(localtime_r(&t, &expected));

        DateTime local(utc);
        int isDst = -7;
        local.convertToLocalTime(zone, &isDst);
        EXPECT_EQ(text(local), text(expected));
        EXPECT_EQ(isDst, expected.tm_isdst);

        DateTime set;
        int setDst = -7;
        set.setToDateTimeLocalTime(time, zone, &setDst);
        EXPECT_EQ(text(set), text(expected));
        EXPECT_EQ(setDst, expected.tm_isdst);

        // Back with the flag that applied: the same instant, also in an hour that repeats.
        EXPECT_EQ(local.getFromDateTimeLocalTime(zone, isDst), time);
        DateTime back(local);
        back.convertToUTCTime(zone, isDst);
        EXPECT_EQ(text(back), text(utc));

        // The null zone is the C runtime's.
        const TimeZoneInfo none;
        DateTime nullLocal(utc), plainLocal(utc);
        int nullDst = -7, plainDst = -7;
        nullLocal.convertToLocalTime(none, &nullDst);
        plainLocal.convertToLocalTime(&plainDst);
        EXPECT_EQ(text(nullLocal), text(plainLocal));
        EXPECT_EQ(nullDst, plainDst);
        EXPECT_EQ(text(nullLocal), text(local));
        for (int flag : {-1, 0, 1})
            EXPECT_EQ(local.getFromDateTimeLocalTime(none, flag), local.getFromDateTimeLocalTime(flag))
                << flag;
        DateTime nullBack(local), plainBack(local);
        nullBack.convertToUTCTime(none, isDst);
        plainBack.convertToUTCTime(isDst);
        EXPECT_EQ(text(nullBack), text(plainBack));
    }
}

// A local time that the switch to daylight time skips has no instant when the flag is left to
// the rules; before 1970 nothing converts.
TEST_F(DateTimeZoneTest, TimesWithoutAnInstant)
{
    const TimeZoneInfo berlin{String("Europe/Berlin")};
    DateTime skipped(2024, 3, 31, 2, 30, 0, 0, false);
    EXPECT_EQ(skipped.getFromDateTimeLocalTime(berlin, -1), DateTime::NoUnixTime);
    skipped.convertToUTCTime(berlin, -1);
    EXPECT_FALSE(skipped.isValidDateTime());

    DateTime early(1969, 12, 31, 23, 0, 0, 0, false);
    EXPECT_EQ(early.getFromDateTimeLocalTime(berlin, -1), DateTime::NoUnixTime);
    early.convertToLocalTime(berlin);
    EXPECT_FALSE(early.isValidDateTime());
}

// A zone that failed to load makes every conversion through it fail.
TEST_F(DateTimeZoneTest, AnInvalidZoneConvertsNothing)
{
    LogCapture log;
    const TimeZoneInfo mars{String("Mars/Olympus")};
    ASSERT_FALSE(mars.isValid());
    DateTime value(2024, 7, 1, 12, 0, 0, 0, false);
    EXPECT_EQ(value.getFromDateTimeLocalTime(mars, 0), DateTime::NoUnixTime);
    DateTime local(value);
    local.convertToLocalTime(mars);
    EXPECT_FALSE(local.isValidDateTime());
    value.setToLocalTime(mars);
    EXPECT_FALSE(value.isValidDateTime());
}

// The current local time of a zone is the current instant.
TEST_F(DateTimeZoneTest, CurrentLocalTime)
{
    const TimeZoneInfo zone{String("America/New_York")};
    const int64_t before = ::time(nullptr);
    DateTime now;
    int isDst = -7;
    now.setToLocalTime(zone, &isDst);
    const int64_t after = ::time(nullptr);
    EXPECT_TRUE(isDst == 0 || isDst == 1);
    EXPECT_EQ(now.milliseconds(), 0u);
    const int64_t back = now.getFromDateTimeLocalTime(zone, isDst);
    EXPECT_GE(back, before);
    EXPECT_LE(back, after);
}

} // namespace
} // namespace Zor::Testing
