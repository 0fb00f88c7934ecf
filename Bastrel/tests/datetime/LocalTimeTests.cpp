#include "DateTimeTestHelpers.h"
#include "SystemPython.h"

#include <Zor/DateTime.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using DateTimeTest::ScopedTimeZone;
using Zor::DateTime;

namespace
{

// Instants around the daylight-saving switches of 2024 in both zones, and a few others.
const std::vector<int64_t> Instants = {
    0,          86399,      961070400,  // 1970, 2000-06-15 12:00
    1711846799, 1711846800, 1711846801, // Europe/Berlin springs forward at 01:00 UTC
    1729990799, 1729990800, 1729990801, // and falls back at 01:00 UTC
    1729994400,                         // 02:00 UTC: the repeated hour is over
    1710053999, 1710054000, 1710054001, // EST5EDT springs forward at 07:00 UTC
    1730613599, 1730613600, 1730613601, // and falls back at 06:00 UTC
    1719835200,                         // 2024-07-01 12:00 UTC
    2147483648, 4102444800,             // past 32-bit time, 2100-01-01
};

struct LocalFields
{
    std::string zone;
    int64_t time;
    int year, month, day, hour, minute, second, isDst;
};

// The local fields of every instant in every zone as Python's zoneinfo gives them.
std::vector<LocalFields> pythonLocalTimes(const std::vector<std::string>& In_Zones)
{
    std::string script = "import datetime, zoneinfo\n"
                         "for zone in [";
    for (const std::string& zone : In_Zones)
        script += "'" + zone + "',";
    script += "]:\n  for t in [";
    for (int64_t t : Instants)
        script += std::to_string(t) + ",";
    script += "]:\n"
              "    d = datetime.datetime.fromtimestamp(t, zoneinfo.ZoneInfo(zone))\n"
              "    print(zone, t, d.year, d.month, d.day, d.hour, d.minute, d.second, 1 if d.dst() else 0)\n";
    std::vector<LocalFields> rows;
    FILE* pipe = popen((ZorTest::systemPython() + " -c \"" + script + "\"").c_str(), "r");
    if (!pipe)
        return rows;
    char zone[64];
    long long time = 0;
    LocalFields row;
    while (fscanf(pipe, "%63s %lld %d %d %d %d %d %d %d", zone, &time, &row.year, &row.month, &row.day,
                  &row.hour, &row.minute, &row.second, &row.isDst) == 9)
    {
        row.zone = zone;
        row.time = time;
        rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}

} // namespace

// UTC to local and back under TZ, against Python's zoneinfo reading the same zone files.
TEST(LocalTimeTest, ConversionsMatchZoneinfo)
{
    const std::vector<LocalFields> rows = pythonLocalTimes({"Europe/Berlin", "EST5EDT"});
    ASSERT_EQ(rows.size(), 2 * Instants.size()) << "python3 did not deliver the local times";
    for (const LocalFields& row : rows)
    {
        SCOPED_TRACE(row.zone + " " + std::to_string(row.time));
        ScopedTimeZone zone(row.zone.c_str());

        DateTime value;
        value.setToDateTimeUTC(row.time);
        ASSERT_TRUE(value.isValidDateTime());
        EXPECT_EQ(value.getFromDateTimeUTC(), row.time);
        int isDst = -5;
        value.convertToLocalTime(&isDst);
        EXPECT_FIELDS(value, uint32_t(row.year), uint32_t(row.month), uint32_t(row.day), uint32_t(row.hour),
                      uint32_t(row.minute), uint32_t(row.second), 0);
        EXPECT_EQ(isDst, row.isDst);

        // A local time before 1970 has no Unix time: the way back ends invalid.
        if (row.year < 1970)
        {
            DateTime back = value;
            back.convertToUTCTime(isDst);
            EXPECT_FALSE(back.isValidDateTime());
            continue;
        }
        // Back with the flag that applied: exactly the instant, also in the repeated hour.
        DateTime back = value;
        back.convertToUTCTime(isDst);
        EXPECT_EQ(back.getFromDateTimeUTC(), row.time);

        // Back with the flag left to the zone's rules: the same, outside the repeated hour.
        const bool repeatedHour = (row.time >= 1729987200 && row.time < 1729994400) ||
                                  (row.time >= 1730610000 && row.time < 1730617200);
        if (!repeatedHour)
        {
            DateTime guessed = value;
            int applied = -5;
            guessed.convertToUTCTime(-1, &applied);
            EXPECT_EQ(guessed.getFromDateTimeUTC(), row.time);
            EXPECT_EQ(applied, row.isDst);
        }
    }
}

TEST(LocalTimeTest, SpecificZoneFacts)
{
    {
        ScopedTimeZone zone("EST5EDT");
        DateTime value(2024, 7, 1, 12, 0, 0, 0, false);
        int isDst = 0;
        value.convertToLocalTime(&isDst);
        EXPECT_FIELDS(value, 2024, 7, 1, 8, 0, 0, 0);
        EXPECT_EQ(isDst, 1);
        EXPECT_EQ(Zor::UTCOffset(), (18000 - 3600) * 1000);
    }
    {
        ScopedTimeZone zone("Europe/Berlin");
        EXPECT_EQ(Zor::UTCOffset(), -7200 * 1000);
        // The spring gap: 02:30 does not exist; glibc's mktime is the peer.
        DateTime gap(2024, 3, 31, 2, 30, 0, 0, false);
        int64_t local = 0;
        gap.getFromDateTime(local, true, -1);
        tm fields{};
        fields.tm_year = 124;
        fields.tm_mon = 2;
        fields.tm_mday = 31;
        fields.tm_hour = 2;
        fields.tm_min = 30;
        fields.tm_isdst = -1;
        EXPECT_EQ(local, int64_t(mktime(&fields)));
        // Local 1970-01-01 00:30 lies before Unix time starts.
        EXPECT_EQ(DateTime(1970, 1, 1, 0, 30, 0, 0, false).getFromDateTimeLocalTime(-1), -1);
    }
    {
        ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(Zor::UTCOffset(), -32400 * 1000);
    }
    {
        ScopedTimeZone zone("UTC0");
        EXPECT_EQ(Zor::UTCOffset(), 0);
    }
}

TEST(LocalTimeTest, UnixTimeBoundaries)
{
    ScopedTimeZone zone("Europe/Berlin");
    int64_t time = 0;
    DateTime(1969, 12, 31, 23, 59, 59, 0, false).getFromDateTime(time, false, -1);
    EXPECT_EQ(time, DateTime::NoUnixTime);
    DateTime(1969, 12, 31, 23, 59, 59, 0, false).getFromDateTime(time, true, -1);
    EXPECT_EQ(time, DateTime::NoUnixTime);
    DateTime(1970, 1, 1, 0, 0, 1, 999, false).getFromDateTime(time, false, -1);
    EXPECT_EQ(time, 1);

    // Before 1970 a conversion to local time comes out invalid.
    DateTime early(1969, 6, 1, false);
    early.convertToLocalTime();
    EXPECT_FALSE(early.isValidDateTime());

    // The marker makes the value invalid and keeps it so until a count is stored.
    DateTime value;
    value.setToDateTimeUTC(DateTime::NoUnixTime);
    EXPECT_FALSE(value.isValidDateTime());
    value.setToDateTimeUTC(86400);
    EXPECT_FALSE(value.isValidDateTime());
    value.setToUTCTime();
    EXPECT_TRUE(value.isValidDateTime());
    value.setToDateTimeUTC(-1);
    EXPECT_FALSE(value.isValidDateTime());
}

TEST(LocalTimeTest, CurrentTime)
{
    ScopedTimeZone zone("EST5EDT");
    DateTime utc;
    utc.setToUTCTime();
    const int64_t now = int64_t(time(nullptr));
    EXPECT_NEAR(double(utc.getFromDateTimeUTC()), double(now), 2.0);
    EXPECT_NEAR(double(Zor::Time64Precise() / 10000), double(Zor::Time64()), 1000.0);

    DateTime local;
    int isDst = -5;
    local.setToLocalTime(&isDst);
    EXPECT_EQ(local.milliseconds(), 0);
    tm fields{};
    const time_t t = time_t(now);
    localtime_r(&t, &fields);
    EXPECT_EQ(isDst, fields.tm_isdst);
    EXPECT_NEAR(double(local.getFromDateTimeLocalTime(isDst)), double(now), 2.0);
}
