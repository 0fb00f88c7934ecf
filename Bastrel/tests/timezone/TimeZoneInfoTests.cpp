#include <Zor/Section.h>
#include <Zor/TimeZoneInfo.h>

#include "ScopedTimeZone.h"
#include "TzZone.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

const char* const ZoneDirectory = "/usr/share/zoneinfo";

using ScopedTZ = ScopedTimeZone;

// An empty folder of its own, removed at the end.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/zortzXXXXXX";
        m_Path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
    const std::string& path() const { return m_Path; }

private:
    std::string m_Path;
};

std::string describe(const tm& In_Fields)
{
    char text[160];
    snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d off %ld %s",
             In_Fields.tm_year + 1900, In_Fields.tm_mon + 1, In_Fields.tm_mday, In_Fields.tm_hour,
             In_Fields.tm_min, In_Fields.tm_sec, In_Fields.tm_wday, In_Fields.tm_yday, In_Fields.tm_isdst,
             In_Fields.tm_gmtoff, In_Fields.tm_zone ? In_Fields.tm_zone : "(null)");
    return text;
}

// Instants worth comparing: a random spread from 1890 to 2110, every hour of a few recent years,
// and the seconds around every change of offset or daylight flag that glibc reports.
std::vector<int64_t> sweepInstants()
{
    std::vector<int64_t> instants;
    std::mt19937_64 random(1);
    const int64_t from = -2524521600; // 1890
    const int64_t to = 4417977600;    // 2110
    for (int i = 0; i < 20000; ++i)
        instants.push_back(from + static_cast<int64_t>(random() % static_cast<uint64_t>(to - from)));
    for (int64_t t = 1577836800; t < 1577836800 + 6 * 366 * 86400LL; t += 3600)
        instants.push_back(t);
    return instants;
}

void addTransitions(std::vector<int64_t>& InOut_Instants)
{
    tm previous{};
    time_t t = -2524521600;
    localtime_r(&t, &previous);
    for (; t < 4417977600; t += 6 * 3600)
    {
        tm now{};
        localtime_r(&t, &now);
        if (now.tm_gmtoff != previous.tm_gmtoff || now.tm_isdst != previous.tm_isdst)
        {
            // The exact second of the change, found by halving.
            time_t low = t - 6 * 3600, high = t;
            while (high - low > 1)
            {
                const time_t middle = low + (high - low) / 2;
                tm probe{};
                localtime_r(&middle, &probe);
                (probe.tm_gmtoff == now.tm_gmtoff && probe.tm_isdst == now.tm_isdst ? high : low) = middle;
            }
            for (int64_t d = -2; d <= 2; ++d)
                InOut_Instants.push_back(high + d);
            InOut_Instants.push_back(high - 3600);
            InOut_Instants.push_back(high + 3600);
        }
        previous = now;
    }
}

class TimeZoneTest : public LeakCheckedTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TimeZoneInfo::setPath(String(ZoneDirectory)));
        LeakCheckedTest::SetUp();
    }
};

// Our conversions agree with glibc's localtime_r, field by field, for named zones and POSIX
// strings; where glibc's own mktime is unambiguous, the way back agrees too.
TEST_F(TimeZoneTest, ConversionsAgreeWithGlibc)
{
    const char* zones[] = {"Europe/Berlin",
                           "America/New_York",
                           "Australia/Sydney",
                           "Asia/Kolkata",
                           "right/Europe/Berlin",
                           "CET-1CEST,M3.5.0,M10.5.0/3",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3",
                           "<+0330>-3:30",
                           "EST5EDT4,J60/1:30,300/-1",
                           "IST-2IDT,M3.4.4/26,M10.5.0"};
    const std::vector<int64_t> base = sweepInstants();
    for (const char* name : zones)
    {
        TimeZoneInfo zone{String(name)};
        ASSERT_TRUE(zone.isValid()) << name;
        EXPECT_EQ(zone.getCurrentTimeZone(), String(name));
        ScopedTZ tz(name);
        std::vector<int64_t> instants = base;
        addTransitions(instants);
        int mismatches = 0;
        // glibc applies the rules of a POSIX string wrongly before 1970; there the same instant
        // 400 years later (one whole Gregorian cycle, same weekdays) stands in for it.
        const bool posixString = strchr(name, '/') == nullptr || strchr(name, ',') != nullptr;
        const int64_t Cycle = 146097 * INT64_C(86400);
        for (int64_t t : instants)
        {
            const bool shifted = posixString && t < 0;
            const time_t glibcTime = static_cast<time_t>(shifted ? t + Cycle : t);
            tm expected{};
            ASSERT_NE(localtime_r(&glibcTime, &expected), nullptr);
            if (shifted)
                expected.tm_year -= 400;
            tm ours{};
            ASSERT_TRUE(zone.localFromUTC(&ours, &t)) << name << " at " << t;
            if (describe(ours) != describe(expected) && ++mismatches <= 5)
                ADD_FAILURE() << name << " at " << t << ":\n ours  " << describe(ours) << "\n glibc "
                              << describe(expected);

            // Back again with the daylight flag the breakdown gave.
            tm fields = expected;
            fields.tm_wday = fields.tm_yday = -1;
            int64_t back = 0;
            ASSERT_TRUE(zone.utcFromLocal(&fields, &back)) << name << " " << describe(expected);
            // A local time that occurs twice with the same daylight flag gives its first occurrence.
            tm first{};
            const bool earlierTwin = back < t && zone.localFromUTC(&first, &back) &&
                                     describe(first).substr(0, 19) == describe(expected).substr(0, 19) &&
                                     first.tm_isdst == expected.tm_isdst;
            if (back != t && !earlierTwin && ++mismatches <= 5)
                ADD_FAILURE() << name << " back from " << describe(expected) << ": " << back << " != " << t;
            if (!earlierTwin)
            {
                EXPECT_EQ(describe(fields), describe(expected));
            }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST_F(TimeZoneTest, LocalFieldsToInstant)
{
    TimeZoneInfo berlin{String("Europe/Berlin")};
    ScopedTZ tz("Europe/Berlin");
    struct Case
    {
        int year, month, day, hour, minute, isdst;
    };
    // Ordinary times with and without a flag, a flag that contradicts the season (shifted by the
    // difference, as glibc does), fields out of range, and the second occurrence of an hour.
    const Case cases[] = {{2024, 1, 15, 12, 0, -1},   {2024, 7, 15, 12, 0, -1}, {2024, 7, 15, 12, 0, 1},
                          {2024, 1, 15, 12, 0, 0},    {2024, 1, 15, 12, 0, 1},  {2024, 7, 15, 12, 0, 0},
                          {2024, 13, 40, 25, 61, -1}, {2024, 0, 0, -1, -1, -1}, {2024, 10, 27, 2, 30, 0},
                          {2024, 10, 27, 2, 30, 1},   {1950, 6, 1, 0, 0, -1},   {2090, 6, 30, 23, 59, -1}};
    for (const Case& c : cases)
    {
        tm ours{};
        ours.tm_year = c.year - 1900;
        ours.tm_mon = c.month - 1;
        ours.tm_mday = c.day;
        ours.tm_hour = c.hour;
        ours.tm_min = c.minute;
        ours.tm_isdst = c.isdst;
        tm expected = ours;
        const time_t glibc = mktime(&expected);
        int64_t t = 0;
        ASSERT_TRUE(berlin.utcFromLocal(&ours, &t)) << describe(expected);
        EXPECT_EQ(t, glibc) << describe(expected);
        EXPECT_EQ(describe(ours), describe(expected));
    }

    // An hour skipped by the spring transition has no instant when the flag leaves it open;
    // the repeated autumn hour gives its first occurrence.
    tm gap{};
    gap.tm_year = 124;
    gap.tm_mon = 2;
    gap.tm_mday = 31;
    gap.tm_hour = 2;
    gap.tm_min = 30;
    gap.tm_isdst = -1;
    const tm untouched = gap;
    int64_t t = 0;
    EXPECT_FALSE(berlin.utcFromLocal(&gap, &t));
    EXPECT_EQ(describe(gap), describe(untouched)) << "fields stay as they were";
    tm repeated{};
    repeated.tm_year = 124;
    repeated.tm_mon = 9;
    repeated.tm_mday = 27;
    repeated.tm_hour = 2;
    repeated.tm_min = 30;
    repeated.tm_isdst = -1;
    ASSERT_TRUE(berlin.utcFromLocal(&repeated, &t));
    EXPECT_EQ(t, 1729989000); // 2024-10-27 00:30:00 UTC, still summer time
    EXPECT_EQ(repeated.tm_isdst, 1);

    // The instant one second before 1970 is a valid answer, not an error.
    TimeZoneInfo utc{String("UTC")};
    tm last{};
    last.tm_year = 69;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 59;
    ASSERT_TRUE(utc.utcFromLocal(&last, &t));
    EXPECT_EQ(t, -1);
}

TEST_F(TimeZoneTest, NullZoneAndUnknownZones)
{
    TimeZoneInfo none;
    EXPECT_TRUE(none.isValid());
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.getCurrentTimeZone().isEmpty());
    EXPECT_EQ(none.toDebugString(), String("TimeZoneInfo:"));
    tm fields{};
    int64_t t = 0;
    EXPECT_FALSE(none.utcFromLocal(&fields, &t));
    EXPECT_FALSE(none.localFromUTC(&fields, &t));

    LogCapture log;
    TimeZoneInfo mars{String("Mars/Olympus")};
    EXPECT_FALSE(mars.isValid());
    EXPECT_FALSE(mars.isNull());
    EXPECT_FALSE(mars.localFromUTC(&fields, &t));
    EXPECT_FALSE(mars.utcFromLocal(&fields, &t));
    EXPECT_EQ(log.count("Invalid timezone identifier : Mars/Olympus (No such file or directory)"), 1)
        << log.text();

    // A later good identifier makes it valid; a null one returns it to no zone.
    EXPECT_TRUE(mars.setCurrentTimeZone(String("Europe/Berlin")));
    EXPECT_TRUE(mars.isValid());
    EXPECT_TRUE(mars.localFromUTC(&fields, &t));
    EXPECT_FALSE(mars.setCurrentTimeZone(String("Nowhere/Else")));
    EXPECT_FALSE(mars.isValid());
    EXPECT_TRUE(mars.getCurrentTimeZone().isEmpty());
    EXPECT_TRUE(mars.setCurrentTimeZone(String()));
    EXPECT_TRUE(mars.isValid());
    EXPECT_FALSE(mars.localFromUTC(&fields, &t));
    EXPECT_FALSE(mars.localFromUTC(nullptr, &t));
}

TEST_F(TimeZoneTest, CopiesLoadTheirOwnRules)
{
    TimeZoneInfo berlin{String("Europe/Berlin")};
    TimeZoneInfo copy(berlin);
    EXPECT_EQ(copy.getUseCount(), 2);
    EXPECT_TRUE(copy == berlin);
    EXPECT_TRUE(copy.setCurrentTimeZone(String("America/New_York")));
    EXPECT_EQ(berlin.getCurrentTimeZone(), String("Europe/Berlin"));
    EXPECT_EQ(copy.getCurrentTimeZone(), String("America/New_York"));
    EXPECT_TRUE(copy < berlin) << "ordered by identifier";
    const int64_t t = 1719835200; // 2024-07-01 12:00:00 UTC
    tm a{}, b{};
    ASSERT_TRUE(berlin.localFromUTC(&a, &t));
    ASSERT_TRUE(copy.localFromUTC(&b, &t));
    EXPECT_EQ(a.tm_hour, 14);
    EXPECT_EQ(b.tm_hour, 8);
}

TEST_F(TimeZoneTest, DirectoryAndRefusedIdentifiers)
{
    // A database of one zone, in a sub-folder, with a valid zone file one level up.
    TempDir root;
    const std::string database = root.path() + "/db";
    ASSERT_EQ(
        system(("mkdir -p '" + database + "/Test' && cp /usr/share/zoneinfo/Europe/Berlin '" + database +
                "/Test/Zone' && cp /usr/share/zoneinfo/Asia/Tokyo '" + root.path() + "/Outside'")
                   .c_str()),
        0);
    ASSERT_TRUE(TimeZoneInfo::setPath(String(database.c_str()))) << "no trailing separator: '/' is added";
    TimeZoneInfo zone{String("Test/Zone")};
    EXPECT_TRUE(zone.isValid());
    TimeZoneInfo colon{String(":Test/Zone")};
    EXPECT_TRUE(colon.isValid());

    for (const char* refused : {"../Outside", "Test/../../Outside", ":../Outside", "/etc/localtime",
                                ":/etc/localtime", "Test\\Zone"})
    {
        LogCapture log;
        TimeZoneInfo bad{String(refused)};
        EXPECT_FALSE(bad.isValid()) << refused;
        EXPECT_EQ(log.count("Invalid timezone identifier : "), 1) << log.text();
        EXPECT_EQ(log.count("(Invalid argument)"), 1) << log.text();
    }

    // A name starting with ':' is never read as a POSIX string.
    {
        LogCapture log;
        EXPECT_FALSE(TimeZoneInfo(String(":EST5EDT")).isValid());
    }

    // Directories that cannot be used keep the previous one.
    {
        LogCapture log;
        EXPECT_FALSE(TimeZoneInfo::setPath(String((root.path() + "/missing").c_str())));
        EXPECT_EQ(log.count(root.path() + "/missing' was not found"), 1) << log.text();
    }
    {
        LogCapture log;
        EXPECT_FALSE(TimeZoneInfo::setPath(String(("/" + std::string(260, 'x')).c_str())));
        EXPECT_EQ(log.count("\n"), 1);
    }
    EXPECT_TRUE(TimeZoneInfo(String("Test/Zone")).isValid());
}

TEST_F(TimeZoneTest, PosixStringWithoutDatabase)
{
    TempDir empty;
    ASSERT_TRUE(TimeZoneInfo::setPath(String(empty.path().c_str())));
    TimeZoneInfo eastern{String("EST5EDT")};
    ASSERT_TRUE(eastern.isValid());
    const int64_t t = 1719835200; // 2024-07-01 12:00:00 UTC
    tm fields{};
    ASSERT_TRUE(eastern.localFromUTC(&fields, &t));
    EXPECT_EQ(fields.tm_hour, 8);
    EXPECT_EQ(fields.tm_min, 0);
    EXPECT_EQ(fields.tm_isdst, 1);
    EXPECT_STREQ(fields.tm_zone, "EDT");
    const int64_t winter = 1704110400; // 2024-01-01 12:00:00 UTC
    ASSERT_TRUE(eastern.localFromUTC(&fields, &winter));
    EXPECT_EQ(fields.tm_hour, 7);
    EXPECT_EQ(fields.tm_isdst, 0);

    LogCapture log;
    for (const char* bad : {"EST", "EST5EDT,M3.2.0", "EST5EDT,M13.1.0,M11.1.0", "E5",
                            "EST5EDT,M3.2.0,M11.1.0x", "<AB>5", "EST5EDT,J0,J365"})
        EXPECT_FALSE(TimeZoneInfo(String(bad)).isValid()) << bad;
}

// Damaged zone files are refused or read without harm, never read past their end.
TEST_F(TimeZoneTest, DamagedZoneFilesAreHandled)
{
    std::ifstream file("/usr/share/zoneinfo/America/New_York", std::ios::binary);
    const std::vector<unsigned char> original((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 100u);
    ASSERT_NE(TzZone::fromTzif(original.data(), original.size()), nullptr);
    std::mt19937 random(2);
    auto exercise = [](const std::vector<unsigned char>& In_Bytes)
    {
        // An exact-size copy, so that the sanitizers see any read past the end.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[In_Bytes.size() + 1]);
        if (!In_Bytes.empty())
            memcpy(copy.get(), In_Bytes.data(), In_Bytes.size());
        auto zone = TzZone::fromTzif(copy.get(), In_Bytes.size());
        if (!zone)
            return;
        tm fields{};
        for (int64_t t : {INT64_C(-5000000000), INT64_C(0), INT64_C(1719835200), INT64_C(9000000000)})
            if (zone->localTime(t, fields))
            {
                int64_t back;
                zone->makeTime(fields, back);
            }
    };
    for (size_t length = 0; length < original.size(); length += 1 + length / 16)
        exercise(std::vector<unsigned char>(original.begin(), original.begin() + length));
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<unsigned char> damaged = original;
        for (int flips = 0; flips < 4; ++flips)
            damaged[random() % damaged.size()] = static_cast<unsigned char>(random());
        exercise(damaged);
    }
    // Not a zone file at all.
    TempDir dir;
    ASSERT_EQ(system(("echo hello > '" + dir.path() + "/Text'").c_str()), 0);
    ASSERT_TRUE(TimeZoneInfo::setPath(String(dir.path().c_str())));
    LogCapture log;
    EXPECT_FALSE(TimeZoneInfo(String("Text")).isValid());
}

// A leap-second table may start with the sum of earlier corrections only in version 4 data, which
// may be cut at its start; older data with such a jump would map two instants to one local time.
// Every leap second ends a UTC minute: one elsewhere gives local times that do not convert back.
TEST_F(TimeZoneTest, LeapSecondsEndAMinuteAndOnlyVersionFourDataMayStartWithASum)
{
    auto zoneFile = [](char In_cVersion, int32_t In_nFirstCorrection, uint32_t In_nOccurrence)
    {
        std::vector<unsigned char> data;
        auto u32 = [&data](uint32_t In_nValue)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                data.push_back(static_cast<unsigned char>(In_nValue >> shift));
        };
        // Version 2 and later repeat the block with 64-bit times and end with a TZ string.
        const bool twoBlocks = In_cVersion >= '2';
        for (int block = 0; block < (twoBlocks ? 2 : 1); ++block)
        {
            for (char c : {'T', 'Z', 'i', 'f', In_cVersion})
                data.push_back(static_cast<unsigned char>(c));
            data.resize(data.size() + 15, 0);
            // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
            for (uint32_t count : {0u, 0u, 1u, 0u, 1u, 4u})
                u32(count);
            u32(0); // UTC offset
            data.push_back(0);
            data.push_back(0);
            for (char c : {'U', 'T', 'C', '\0'})
                data.push_back(static_cast<unsigned char>(c));
            if (block == 1)
                u32(0);
            u32(In_nOccurrence);
            u32(static_cast<uint32_t>(In_nFirstCorrection));
        }
        if (twoBlocks)
            for (char c : {'\n', 'U', 'T', 'C', '0', '\n'})
                data.push_back(static_cast<unsigned char>(c));
        return data;
    };
    // 1972-06-30 23:59:59 UTC; an inserted second follows it, a removed one is it.
    constexpr uint32_t LastSecond = 78796799;
    struct Case
    {
        char version;
        int32_t correction;
        uint32_t occurrence;
        bool accepted;
    } cases[] = {{'\0', 1, LastSecond + 1, true},   {'\0', 47, LastSecond + 47, false},
                 {'\0', -2, LastSecond - 2, false}, {'\xce', 47, LastSecond + 47, false},
                 {'4', 27, LastSecond + 27, true},  {'4', 101, LastSecond + 101, false},
                 {'\0', -1, LastSecond, true},      {'\0', 1, LastSecond + 2, false},
                 {'\0', -1, LastSecond + 1, false}, {'\0', 1, 0xffffffffu, false},
                 {'4', 27, LastSecond + 1, false}};
    for (const Case& c : cases)
    {
        const std::vector<unsigned char> data = zoneFile(c.version, c.correction, c.occurrence);
        EXPECT_EQ(TzZone::fromTzif(data.data(), data.size()) != nullptr, c.accepted)
            << "version " << int(static_cast<unsigned char>(c.version)) << ", correction " << c.correction
            << ", at " << c.occurrence;
    }
}

// Beside a leap second, the instant an offset gives for a local time can read as another second
// (a removed leap second), or miss the leap second that reads as it (an inserted one where the
// offset is no whole number of minutes). Local times convert to an instant that reads as them;
// second 60 and the next minute's start convert to the instant after the leap second, as in the
// tz code.
TEST_F(TimeZoneTest, LocalTimesBesideLeapSecondsConvertBack)
{
    struct Zone
    {
        std::vector<int32_t> transitions; // each to the next offset
        std::vector<int32_t> offsets;     // the first one applies before the first transition
        int32_t leapAt, correction;
    };
    auto zoneFile = [](const Zone& In_Zone)
    {
        std::vector<unsigned char> data;
        auto u32 = [&data](uint32_t In_nValue)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                data.push_back(static_cast<unsigned char>(In_nValue >> shift));
        };
        for (char c : {'T', 'Z', 'i', 'f', '\0'})
            data.push_back(static_cast<unsigned char>(c));
        data.resize(data.size() + 15, 0);
        // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
        for (size_t count :
             {size_t(0), size_t(0), size_t(1), In_Zone.transitions.size(), In_Zone.offsets.size(), size_t(4)})
            u32(static_cast<uint32_t>(count));
        for (int32_t transition : In_Zone.transitions)
            u32(static_cast<uint32_t>(transition));
        for (size_t i = 1; i <= In_Zone.transitions.size(); ++i)
            data.push_back(static_cast<unsigned char>(i));
        for (int32_t offset : In_Zone.offsets)
        {
            u32(static_cast<uint32_t>(offset));
            data.push_back(0);
            data.push_back(0);
        }
        for (char c : {'L', 'M', 'T', '\0'})
            data.push_back(static_cast<unsigned char>(c));
        u32(static_cast<uint32_t>(In_Zone.leapAt));
        u32(static_cast<uint32_t>(In_Zone.correction));
        return data;
    };
    struct Case
    {
        const char* what;
        Zone zone;
        int hour, minute, second; // on 1970-01-01
        int64_t expected;
    } cases[] = {
        // The second before 1970 is removed; two seconds east until 1970. 00:00:01 is the instant
        // 0 only: at two seconds east it would be the instant -1, which reads as 00:00:02.
        {"beside a removed second", {{-65024, 0}, {2, 2, 0}, -1, -1}, 0, 0, 1, 0},
        // The instant 60 is an inserted leap second; 30 seconds west until just after it. It reads
        // as 00:00:30, which the offset's instant (61, already at UTC) does not.
        {"an inserted second off the minute", {{61}, {-30, 0}, 60, 1}, 0, 0, 30, 60},
        // At UTC the same leap second reads as 00:00:60; it is no answer for 00:01:00.
        {"second 60", {{}, {0}, 60, 1}, 0, 0, 60, 61},
        {"the minute after second 60", {{}, {0}, 60, 1}, 0, 1, 0, 61},
        {"the second before second 60", {{}, {0}, 60, 1}, 0, 0, 59, 59},
    };
    for (const Case& c : cases)
    {
        const std::vector<unsigned char> data = zoneFile(c.zone);
        auto zone = TzZone::fromTzif(data.data(), data.size());
        ASSERT_NE(zone, nullptr) << c.what;
        tm fields{};
        fields.tm_year = 70;
        fields.tm_mday = 1;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        int64_t back = 0;
        ASSERT_TRUE(zone->makeTime(fields, back)) << c.what;
        EXPECT_EQ(back, c.expected) << c.what;
    }
}

// The zone data logs through its own logger, named after the class. The logger registry keeps the
// logger for good, so this test keeps out of the use-count check.
TEST(TimeZoneInfoDataTest, LogsThroughItsLogger)
{
    auto* data = new TimeZoneInfoData();
    LogObject* logger = data->getLogObject();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->getName(), String("TimeZoneInfo"));
    EXPECT_EQ(static_cast<LogObject*>(*data), logger);
    {
        LogCapture log;
        data->Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "zone %s", "check");
        EXPECT_EQ(log.count("TimeZoneInfo"), 1) << log.text();
        EXPECT_EQ(log.count("zone check"), 1) << log.text();
    }
    {
        Section root("zone");
        root["rules"];
        LogCapture log;
        data->Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, root, true);
        // One entry a line: <zone>, <rules/>, </zone>.
        EXPECT_EQ(log.count("TimeZoneInfo"), 3) << log.text();
        EXPECT_EQ(log.count("<rules/>"), 1) << log.text();
    }
    data->release();
}

} // namespace
} // namespace Zor::Testing
