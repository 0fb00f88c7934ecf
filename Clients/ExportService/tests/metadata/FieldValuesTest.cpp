/*
 * Checks the texts that FieldValues makes from a conversation record: field values, times,
 * durations and clock times. The first two tests build a sample record in an arena, wrap it in
 * FieldValues with settings, pattern and label function, and ask for fields by name or number. The
 * others run tables of cases, through the static functions or, for the delete time, through a
 * record. Local times depend on the machine's time zone as well as on the settings, so a test that
 * formats them sets a ScopedTimeZone first and keeps it alive while the text is made.
 */
#include "output/FieldValues.h"
#include "OutputFixtures.h"
#include "TestSupport.h"

#include <Zor/Vyr/ModelEnums.h>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using FerrowTest::RecordArena;

namespace
{

// T is no format letter in Qt's date patterns, so it comes out as it stands and needs no quotes.
const QString Pattern = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Goes through TimeSettings::read instead of setting members, so option texts are parsed too,
// including ones that are no valid key, such as "Mars" or "Minutes". By default the UTC offset is
// off and durations use "Time".
TimeSettings settings(const char* timeZone, bool utcOffset = false, const char* durationFormat = "Time")
{
    // The lambda borrows the parameters by reference, so it is good only until this function
    // returns.
    const OutputSettingLookup lookup = [&](const QString& name, const QString& fallback)
    {
        if (name == QLatin1String("ExportOptions/TimeZone"))
            return QString::fromLatin1(timeZone);
        // Settings travel as text, so the flag is spelled out instead of being passed as a bool.
        if (name == QLatin1String("ExportOptions/UtcOffset"))
            return utcOffset ? QStringLiteral("true") : QStringLiteral("false");
        if (name == QLatin1String("ExportOptions/DurationFormat"))
            return QString::fromLatin1(durationFormat);
        // An option that the tests don't steer keeps the default that the reader passes in.
        return fallback;
    };
    return TimeSettings::read(lookup);
}

} // namespace

// testLabel wraps the label key in T(...), so the table pins which label is chosen without needing
// a translation. Names are split at the first comma: "Schmidt, Jan, Peter" gives the last name
// "Schmidt" and the first name "Jan, Peter", while "Operator" has no comma and becomes a last name
// with an empty first name.
TEST(FieldValues, EveryFieldOfTheSampleConversation)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    RecordArena arena;
    const zor__conversation& c = *FerrowTest::sampleConversation(arena);
    const FieldValues values(c, settings("UTC"), Pattern, FerrowTest::testLabel);
    // QString() and an empty string compare equal in Qt, so an expected QString() asks for an
    // empty text, not for a null one.
    const QList<QPair<const char*, QString>> expected = {
        {"ConversationID", QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6")},
        {"ParticipantViewID", QString()},
        {"ConversationDirection", QStringLiteral("T(labelFRWConfigurationConversationDirectionInbound)")},
        {"ConversationType", QStringLiteral("T(labelFRWConfigurationConversationTypeCall)")},
        {"Participants", QStringLiteral("3")},
        {"StartTime", QStringLiteral("2024-05-31T16:00:00")},
        {"EndTime", QStringLiteral("2024-05-31T17:01:01")},
        {"Created", QStringLiteral("2024-05-31T15:59:00")},
        {"LastUpdated", QStringLiteral("2024-05-31T18:00:00")},
        {"DataStart", QStringLiteral("2024-05-31T16:00:01")},
        {"DeleteTime", QStringLiteral("2025-01-15T08:00:00")},
        {"Duration", QStringLiteral("01:01:01.001")},
        {"DTMFSequence", QStringLiteral("12#")},
        {"Archived", QStringLiteral("T(labelFRWConfigurationSearchArchived)")},
        // Empty comments are dropped: one comma between the two others.
        {"Comment", QStringLiteral("first note,second; \"quoted\"")},
        {"TransactionID", QStringLiteral("tx-77")},
        {"CustomerID", QStringLiteral("cust-42")},
        {"Litigation", QStringLiteral("hold")},
        {"RingingCount", QStringLiteral("2")},
        {"RingingDuration", QStringLiteral("00:00:05.300")},
        {"HoldCount", QStringLiteral("1")},
        // A day and more keeps its days in the hours.
        {"HoldDuration", QStringLiteral("25:00:00.000")},
        {"ConnectedCount", QStringLiteral("3")},
        {"ConnectedDuration", QStringLiteral("01:02:03.500")},
        {"ConnectedConsultationCount", QStringLiteral("0")},
        {"ConsultationRequestConversationID", QStringLiteral("consult-1")},
        {"SilenceDuration", QStringLiteral("00:00:00.000")},
        // The Viewer is the called participant.
        {"ViewerPBXAgentID", QStringLiteral("agent-p2")},
        {"ViewerPhone", QStringLiteral("+4930222")},
        {"ViewerFirstName", QStringLiteral("Jan, Peter")},
        {"ViewerLastName", QStringLiteral("Schmidt")},
        {"ViewerPNumber", QString()},
        {"ViewerPBXID", QStringLiteral("pbx-p2")},
        {"ViewerPBXName", QStringLiteral("Main PBX")},
        {"CalledFirstName", QStringLiteral("Jan, Peter")},
        {"CalledPBXID", QStringLiteral("pbx-p2")},
        {"CallerFirstName", QStringLiteral("Anna")},
        {"CallerLastName", QStringLiteral("Miller")},
        {"CallerPhone", QStringLiteral("+4930111")},
        {"CallerPNumber", QString()},
        {"CalledPNumber", QString()},
        {"FirstLastName", QStringLiteral("Operator")},
        {"FirstFirstName", QString()},
        {"FirstPhone", QStringLiteral("+4930333")},
        {"FirstPBXID", QString()}, // no pbxInfo
        {"FirstPNumber", QString()},
        // Custom parameters by name without regard to case.
        {"CustomCP07", QStringLiteral("seven")},
        {"CustomCP01", QStringLiteral("one")},
        {"CustomCP02", QString()},
        {"NoSuchField", QString()},
    };
    // These lookups go by name; the ones with ModelFieldName below use the overload for numbers.
    // The key is added to the message because one loop checks the whole table.
    for (const auto& [key, text] : expected)
        EXPECT_EQ(values.fieldValueText(QString::fromLatin1(key)), text) << key;
    // Every field has a rule; numbers outside the enumeration give nothing.
    for (int field = 0; field <= ModelFieldName::CustomCP30; ++field)
        EXPECT_FALSE(enumKey<ModelFieldName::FieldNames>(field).isEmpty()) << field;
    // The two numbers just outside the range that the loop walked: one past the last field and one
    // below zero.
    EXPECT_EQ(values.fieldValueText(ModelFieldName::CustomCP30 + 1), QString());
    EXPECT_EQ(values.fieldValueText(-1), QString());
}

// Takes parts away from the sample record and separates two outcomes. Participants, statistics and
// most times turn into empty texts, while direction, type and delete time have a default to fall
// back on.
TEST(FieldValues, MissingPartsGiveEmptyTextsOrTheirDefaults)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    RecordArena arena;
    zor__conversation& c = *FerrowTest::sampleConversation(arena);
    // Without statistics even the counts are empty, not "0": a zero in the output means that the
    // record really says zero.
    c.conversationStatistics = nullptr;
    // The viewer is found through the called participant, so this also empties ViewerPhone.
    c.calledId = nullptr;
    // An id that matches no participant has to act like a missing id and must not fall back to
    // another participant.
    c.initiatorId = arena.text("nobody");
    c.conversationDirection = nullptr;
    c.conversationType = arena.make(zor__conversationType::CT_USCORECHAT);
    // Zero and negative seconds count as no time. Otherwise StartTime would read 1970-01-01 and
    // EndTime a moment in 1969.
    c.startTime = arena.time(0);
    c.endTime = arena.time(-10);
    c.creationDate = nullptr;
    // Zero means no time here too, but a missing delete time reads as the end of the year 9999
    // instead of an empty text.
    c.deleteTime = arena.time(0);
    c.archived = false;
    const FieldValues values(c, settings("UTC"), Pattern, FerrowTest::testLabel);
    for (const char* key :
         {"RingingCount", "HoldDuration", "ConsultationRequestConversationID", "ViewerPhone",
          "CalledLastName", "CallerPhone", "CallerFirstName", "StartTime", "EndTime", "Created"})
        EXPECT_EQ(values.fieldValueText(QString::fromLatin1(key)), QString()) << key;
    EXPECT_EQ(values.fieldValueText(QStringLiteral("ConversationDirection")),
              QStringLiteral("T(labelFRWConfigurationConversationDirectionUnknown)"));
    EXPECT_EQ(values.fieldValueText(QStringLiteral("ConversationType")),
              QStringLiteral("T(labelFRWConfigurationConversationTypeChat)"));
    EXPECT_EQ(values.fieldValueText(QStringLiteral("Archived")),
              QStringLiteral("T(labelFRWConfigurationNotArchived)"));
    EXPECT_EQ(values.fieldValueText(QStringLiteral("DeleteTime")), QStringLiteral("9999-12-31T00:00:00"));
    // The record is changed after FieldValues was built, and the next lookup sees it: the text
    // goes from Chat to the default Call. So FieldValues reads the record when asked, and the
    // record has to outlive it.
    c.conversationType = nullptr;
    EXPECT_EQ(values.fieldValueText(QStringLiteral("ConversationType")),
              QStringLiteral("T(labelFRWConfigurationConversationTypeCall)"));
}

// Crosses the machine's zone with the time zone setting, the offset flag and the format, because
// the text depends on all four.
TEST(FieldValues, TimesFollowTheTimeZoneSettingsInBothMachineZones)
{
    struct Case
    {
        const char* machineZone;
        const char* timeZone;
        bool utcOffset;
        const char* format;
        time_t seconds;
        const char* expected;
    };
    // Berlin is two hours ahead of UTC in summer and one in winter, so a fixed offset would fail
    // one of the two: 16:00 UTC becomes 18:00+02:00, and 08:00 UTC becomes 09:00+01:00.
    const time_t summer = FerrowTest::SummerStart;
    const time_t winter = FerrowTest::WinterStart;
    // The offset flag counts only together with UTC. In Berlin, UTC with the flag turns
    // "dd.MM.yyyy" into ISO text, while LC with the flag still follows its pattern and gives
    // "15.01.2024 09:00". Where local time is UTC itself, the offset is written as Z, not as
    // +00:00.
    const Case cases[] = {
        {"UTC", "UTC", false, "yyyy-MM-ddTHH:mm:ss", summer, "2024-05-31T16:00:00"},
        {"UTC", "UTC", false, "ISO", summer, "2024-05-31T16:00:00Z"},
        {"UTC", "LC", false, "ISO", summer, "2024-05-31T16:00:00Z"},
        {"UTC", "UTC", true, "dd.MM.yyyy", summer, "2024-05-31T16:00:00Z"},
        {"Europe/Berlin", "UTC", false, "yyyy-MM-ddTHH:mm:ss", summer, "2024-05-31T16:00:00"},
        {"Europe/Berlin", "UTC", false, "ISO", summer, "2024-05-31T16:00:00Z"},
        // With the offset the time is local and ISO, whatever the format.
        {"Europe/Berlin", "UTC", true, "yyyy-MM-ddTHH:mm:ss", summer, "2024-05-31T18:00:00+02:00"},
        {"Europe/Berlin", "UTC", true, "dd.MM.yyyy", winter, "2024-01-15T09:00:00+01:00"},
        {"Europe/Berlin", "LC", false, "yyyy-MM-ddTHH:mm:ss", summer, "2024-05-31T18:00:00"},
        {"Europe/Berlin", "LC", false, "ISO", summer, "2024-05-31T18:00:00+02:00"},
        {"Europe/Berlin", "LC", false, "ISO", winter, "2024-01-15T09:00:00+01:00"},
        {"Europe/Berlin", "LC", true, "dd.MM.yyyy HH:mm", winter, "15.01.2024 09:00"},
        // A time zone that is no key behaves like LC.
        {"Europe/Berlin", "Mars", false, "dd.MM.yyyy HH:mm", summer, "31.05.2024 18:00"},
        // "ISO" exactly, with case.
        {"Europe/Berlin", "UTC", false, "ISO ", summer, "ISO "},
    };
    for (const Case& test : cases)
    {
        // Made anew in each round, so that it is in force while this case's text is built.
        FerrowTest::ScopedTimeZone zone(test.machineZone);
        EXPECT_EQ(FieldValues::recordTimeText(test.seconds, QString::fromLatin1(test.format),
                                              settings(test.timeZone, test.utcOffset)),
                  QString::fromLatin1(test.expected))
            << test.machineZone << " " << test.timeZone << " " << test.utcOffset << " " << test.format;
    }
}

TEST(FieldValues, TheFarFutureDeleteTimeSkipsTheTimeZone)
{
    struct Case
    {
        const char* machineZone;
        const char* timeZone;
        bool utcOffset;
        const char* format;
        const char* expected;
    };
    // Under LC the date keeps its UTC clock time and its Z even in Berlin. With the offset flag it
    // is converted after all: midnight UTC becomes 01:00:00+01:00, the winter offset. Shifting it
    // under LC would make the fixed end date differ from machine to machine.
    const Case cases[] = {
        {"UTC", "UTC", false, "yyyy-MM-ddTHH:mm:ss", "9999-12-31T00:00:00"},
        {"UTC", "UTC", false, "ISO", "9999-12-31T00:00:00Z"},
        {"Europe/Berlin", "LC", false, "yyyy-MM-ddTHH:mm:ss", "9999-12-31T00:00:00"},
        {"Europe/Berlin", "LC", false, "ISO", "9999-12-31T00:00:00Z"},
        {"Europe/Berlin", "UTC", true, "yyyy-MM-ddTHH:mm:ss", "9999-12-31T01:00:00+01:00"},
    };
    for (const Case& test : cases)
    {
        FerrowTest::ScopedTimeZone zone(test.machineZone);
        RecordArena arena;
        zor__conversation& c = *FerrowTest::sampleConversation(arena);
        // A null delete time takes the same default as the zero in the test above.
        c.deleteTime = nullptr;
        const FieldValues values(c, settings(test.timeZone, test.utcOffset), QString::fromLatin1(test.format),
                                 FerrowTest::testLabel);
        EXPECT_EQ(values.fieldValueText(ModelFieldName::DeleteTime), QString::fromLatin1(test.expected))
            << test.machineZone << " " << test.timeZone << " " << test.format;
    }
}

TEST(FieldValues, DurationsKeepTheirDays)
{
    struct Case
    {
        const char* durationFormat;
        int64_t milliseconds;
        const char* expected;
    };
    // "Time" lets the hours run past 23, so 90000000 ms is "25:00:00.000". "Iso" moves whole days
    // into their own place, so the same value is one day and one hour. It also cuts the
    // milliseconds: 3723500 ms is 1 h 2 min 3.5 s and ends in 3S. Zero is a real duration with a
    // text; a negative one gives an empty text.
    const Case cases[] = {
        {"Time", 3661001, "01:01:01.001"},
        {"Time", 0, "00:00:00.000"},
        {"Time", 86399999, "23:59:59.999"},
        {"Time", 90000000, "25:00:00.000"},
        {"Time", 3LL * 86400000 + 5, "72:00:00.005"},
        {"Time", -1, ""},
        {"Iso", 3723500, "P0Y0M0DT1H2M3S"},
        {"Iso", 0, "P0Y0M0DT0H0M0S"},
        {"Iso", 90000000, "P0Y0M1DT1H0M0S"},
        {"Iso", 2LL * 86400000 + 61000, "P0Y0M2DT0H1M1S"},
        {"Iso", -1, ""},
        // A format that is no key behaves like Iso.
        {"Minutes", 3723500, "P0Y0M0DT1H2M3S"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(FieldValues::durationText(test.milliseconds, settings("UTC", false, test.durationFormat)),
                  QString::fromLatin1(test.expected))
            << test.durationFormat << " " << test.milliseconds;
    // The direct function has to agree with the "Iso" row for the same value, without any
    // settings.
    EXPECT_EQ(FieldValues::isoDurationText(3723500), QStringLiteral("P0Y0M0DT1H2M3S"));
}

TEST(FieldValues, ClockTimesAndBaseLibraryDateTimes)
{
    struct Case
    {
        int64_t milliseconds;
        const char* pattern;
        const char* expected;
    };
    // The hour letters follow the same rule as durations, with or without padding: 2 days, 3 hours
    // and 7 ms are 51 hours. Text in single quotes is copied, so in "'hh='hh" only the second hh
    // is replaced.
    const Case cases[] = {
        {5300, "hh:mm:ss.zzz", "00:00:05.300"},
        {3723004, "hh:mm:ss.zzz", "01:02:03.004"},
        {90000000, "hh:mm:ss.zzz", "25:00:00.000"},
        {2LL * 86400000 + 3 * 3600000 + 7, "hh:mm:ss.zzz", "51:00:00.007"},
        {90000000, "H:mm", "25:00"},
        {90000000, "'hh='hh", "hh=25"},
        {-1, "hh:mm:ss.zzz", ""},
    };
    for (const Case& test : cases)
    {
        // Held in a variable because c_str() points into the string, which has to live through the
        // check.
        const Zor::String text =
            FieldValues::clockTimeText(&test.milliseconds, QString::fromLatin1(test.pattern));
        EXPECT_STREQ(text.c_str(), test.expected) << test.milliseconds << " " << test.pattern;
    }
    // The value comes in by pointer, so null is a possible input and reads as an empty text.
    EXPECT_STREQ(FieldValues::clockTimeText(nullptr, QStringLiteral("hh")).c_str(), "");

    // 2024-05-31T16:00:00Z in milliseconds since 1601.
    const uint64_t since1601 = (uint64_t(FerrowTest::SummerStart) + 11644473600ULL) * 1000ULL + 250;
    EXPECT_STREQ(FieldValues::utcDateTimeText(&since1601, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).c_str(),
                 "2024-05-31 16:00:00.250");
    EXPECT_STREQ(FieldValues::utcDateTimeText(nullptr, QStringLiteral("yyyy")).c_str(), "");
    // About 12,700 years after 1601. A date past the four-digit years gives an empty text instead
    // of a longer year.
    const uint64_t beyond = 400000000000000ULL; // after 9999
    EXPECT_STREQ(FieldValues::utcDateTimeText(&beyond, QStringLiteral("yyyy")).c_str(), "");

    // Set only now, since the checks above don't depend on the machine's zone.
    FerrowTest::ScopedTimeZone berlin("Europe/Berlin");
    const int64_t ms = int64_t(FerrowTest::SummerStart) * 1000;
    // With true as second argument the result is ISO text with the offset although Pattern has
    // none. With false, as below, the given pattern decides.
    EXPECT_STREQ(FieldValues::timeText(ms, true, Pattern, settings("LC")).c_str(),
                 "2024-05-31T18:00:00+02:00");
    EXPECT_STREQ(FieldValues::timeText(ms, false, QStringLiteral("HH:mm"), settings("UTC")).c_str(), "16:00");

    // The accented letter must arrive as its two UTF-8 bytes, not as one Latin-1 byte.
    EXPECT_EQ(FieldValues::toStdStrings({QStringLiteral("a"), QStringLiteral("\u00e9")}),
              (std::vector<std::string>{"a", "\xC3\xA9"}));
}
