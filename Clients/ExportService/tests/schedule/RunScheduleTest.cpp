/*
 * Checks how a schedule's next start is computed, and how that start is then logged and stored.
 * Table rows pin single results, while random and month-end starts are compared with a slow
 * stepping oracle that applies the same rule one interval at a time. Other tests cover starts at
 * the far ends of the range and days counted in UTC while the process runs in Berlin time. The
 * last test passes the computed start through the log line and the stored value, then reads the
 * database file back with a separate shell. Times are written as ISO text, held as UTC, and
 * compared as text again.
 */
#include "monitor/RunSchedule.h"
#include "TestSupport.h"
#include "monitor/SQLiteDatabase.h"

#include <Zor/LogObject.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using Zor::Vyr::ModelEverMode;
using Zor::Vyr::ModelOccurMode;
using Zor::Vyr::RunSchedule;
using Zor::Vyr::ScheduleSettings;

namespace
{

// The text carries no offset, so Qt parses it as local time. Setting the spec afterwards relabels
// the same clock fields as UTC without converting them, which toUTC() would do. Under the Berlin
// zone used further down, converting would turn 09:20 into 07:20.
QDateTime utc(const char* iso)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// ScheduleSettings holds its start as milliseconds since 1970 in UTC, so table texts pass through
// here before they become settings.
qint64 ms(const char* iso)
{
    return utc(iso).toMSecsSinceEpoch();
}

// An invalid time becomes "none", so a missing start can be compared like any other result and a
// failure prints readable times.
QString iso(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

// The schedule as its rule reads: step from the start until the time is no longer before now.
QDateTime steppedNextStart(const ScheduleSettings& settings, const QDateTime& now)
{
    QDateTime next = QDateTime::fromMSecsSinceEpoch(settings.start, Qt::UTC);
    while (next < now)
    {
        // A start that is not before now skips the loop and is returned unchanged, so a time
        // exactly on the grid counts as the next start.
        switch (settings.occur)
        {
        case ModelOccurMode::Every:
            // The loop ends only if this step is positive. Callers therefore pass repeat intervals
            // 0 to 4 only; the table's invalid ones, -1 and 5, never come here.
            next = next.addSecs(RunSchedule::everStepSeconds(settings.ever));
            break;
        case ModelOccurMode::Daily:
            next = next.addDays(1);
            break;
        case ModelOccurMode::Weekly:
            next = next.addDays(7);
            break;
        case ModelOccurMode::Monthly:
            // Each step begins at the date the last one reached, not at the original start. From
            // 31 January 2024 the steps are 29 February, 29 March and 29 April: once a short month
            // has lowered the day, it does not climb back.
            next = next.addMonths(1);
            break;
        default:
            return QDateTime();
        }
    }
    return next;
}

// One row for nextStart(). A null expected together with error false means that having no start is
// a regular answer, as for Undefined; with error true the settings themselves are refused and a
// reason must be given.
struct Case
{
    const char* name;
    int occur;
    int ever;
    const char* start;
    const char* now;
    const char* expected; // null: no next start
    bool error;
};

// The rows sit on and just beside the edges. For 15 minutes from 08:00 with now 09:20, 80 minutes
// have passed, so five steps reach 09:15 and the sixth gives 09:30. A millisecond past a grid
// point already moves to the following one. Weekly from 1 January 2024 lands on 20 May, 140 days
// or 20 weeks later. Once returns its start even when that is past, and Immediately returns now
// and ignores the start.
const Case Cases[] = {
    {"every 15 minutes", ModelOccurMode::Every, ModelEverMode::Minutes_15, "2024-05-17T08:00:00.000",
     "2024-05-17T09:20:00.000", "2024-05-17T09:30:00.000", false},
    {"every 5 minutes, now on the grid", ModelOccurMode::Every, ModelEverMode::Minutes_5,
     "2024-05-17T08:00:00.000", "2024-05-17T08:35:00.000", "2024-05-17T08:35:00.000", false},
    {"every 10 minutes, just past the grid", ModelOccurMode::Every, ModelEverMode::Minutes_10,
     "2024-05-17T08:00:00.000", "2024-05-17T08:10:00.001", "2024-05-17T08:20:00.000", false},
    {"every 30 minutes, start ahead", ModelOccurMode::Every, ModelEverMode::Minutes_30,
     "2024-05-18T08:07:00.000", "2024-05-17T09:20:00.000", "2024-05-18T08:07:00.000", false},
    {"every 60 minutes from 1970", ModelOccurMode::Every, ModelEverMode::Minutes_60,
     "1970-01-01T00:00:00.000", "2024-05-17T09:20:00.000", "2024-05-17T10:00:00.000", false},
    {"every 5 minutes from 1970", ModelOccurMode::Every, ModelEverMode::Minutes_5, "1970-01-01T00:00:00.000",
     "2024-05-17T10:02:03.000", "2024-05-17T10:05:00.000", false},
    {"every, repeat interval no key", ModelOccurMode::Every, -1, "2024-05-17T08:00:00.000",
     "2024-05-17T09:20:00.000", nullptr, true},
    {"every, repeat interval out of range", ModelOccurMode::Every, 5, "2024-05-17T08:00:00.000",
     "2024-05-17T09:20:00.000", nullptr, true},
    {"daily, one minute before", ModelOccurMode::Daily, 0, "2024-05-16T23:00:00.000",
     "2024-05-17T22:59:00.000", "2024-05-17T23:00:00.000", false},
    {"daily, exactly at the time", ModelOccurMode::Daily, 0, "2024-05-16T23:00:00.000",
     "2024-05-17T23:00:00.000", "2024-05-17T23:00:00.000", false},
    {"daily, just after", ModelOccurMode::Daily, 0, "2024-05-16T23:00:00.000", "2024-05-17T23:00:00.001",
     "2024-05-18T23:00:00.000", false},
    {"daily from 1970", ModelOccurMode::Daily, 0, "1970-01-01T06:30:00.000", "2024-02-29T12:00:00.000",
     "2024-03-01T06:30:00.000", false},
    {"weekly", ModelOccurMode::Weekly, 0, "2024-01-01T06:00:00.000", "2024-05-17T12:00:00.000",
     "2024-05-20T06:00:00.000", false},
    {"monthly from 31 January, leap year", ModelOccurMode::Monthly, 0, "2024-01-31T10:00:00.000",
     "2024-02-15T00:00:00.000", "2024-02-29T10:00:00.000", false},
    {"monthly, the day stays sunk", ModelOccurMode::Monthly, 0, "2024-01-31T10:00:00.000",
     "2024-04-30T11:00:00.000", "2024-05-29T10:00:00.000", false},
    {"monthly from 31 January", ModelOccurMode::Monthly, 0, "2023-01-31T10:00:00.000",
     "2023-03-01T00:00:00.000", "2023-03-28T10:00:00.000", false},
    {"monthly from 1970", ModelOccurMode::Monthly, 0, "1970-01-31T00:00:00.000", "2024-05-17T12:00:00.000",
     "2024-05-28T00:00:00.000", false},
    {"monthly, exactly at the time", ModelOccurMode::Monthly, 0, "2024-01-15T10:00:00.000",
     "2024-03-15T10:00:00.000", "2024-03-15T10:00:00.000", false},
    {"once, a week ago", ModelOccurMode::Once, 0, "2024-05-10T08:00:00.000", "2024-05-17T08:00:00.000",
     "2024-05-10T08:00:00.000", false},
    {"once, no start set", ModelOccurMode::Once, 0, "1970-01-01T00:00:00.000", "2024-05-17T08:00:00.000",
     "1970-01-01T00:00:00.000", false},
    {"immediately", ModelOccurMode::Immediately, 0, "2030-01-01T00:00:00.000", "2024-05-17T08:01:02.345",
     "2024-05-17T08:01:02.345", false},
    {"undefined", ModelOccurMode::Undefined, 0, "2024-05-10T08:00:00.000", "2024-05-17T08:00:00.000", nullptr,
     false},
    {"occur mode no key", -1, 0, "2024-05-10T08:00:00.000", "2024-05-17T08:00:00.000", nullptr, true},
    {"occur mode 6", 6, 0, "2024-05-10T08:00:00.000", "2024-05-17T08:00:00.000", nullptr, true},
};

// Runs each row through nextStart() with a fresh error text, so a message from one row cannot
// satisfy the next.
TEST(RunSchedule, NextStartTable)
{
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.name);
        const ScheduleSettings settings{ms(c.start), c.occur, c.ever};
        QString error;
        const QDateTime next = RunSchedule::nextStart(settings, utc(c.now), &error);
        EXPECT_EQ(iso(next), c.expected ? iso(utc(c.expected)) : QStringLiteral("none"));
        if (next.isValid())
        {
            // iso() converts to UTC before printing and would hide a result in local time, so the
            // time spec needs a check of its own.
            EXPECT_EQ(next.timeSpec(), Qt::UTC);
        }
        // Compared in both directions: a row without an error must also leave the text empty.
        EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
    }
}

// The seed is fixed, so a failing round comes back on the next run. The calendar modes and the
// minute mode take turns, 500 rounds each.
TEST(RunSchedule, ComputedStartsAreThoseOfSteppingFromTheStart)
{
    // Random starts (and a few a little ahead) against the rule's own stepping.
    QRandomGenerator random(20240517);
    const qint64 now0 = ms("2024-05-17T09:20:00.000");
    const int modes[] = {ModelOccurMode::Every, ModelOccurMode::Daily, ModelOccurMode::Weekly,
                         ModelOccurMode::Monthly};
    for (int round = 0; round < 2000; ++round)
    {
        ScheduleSettings settings;
        settings.occur = modes[round % 4];
        // Gives 0 to 4, the range the oracle can step with. The calendar modes ignore the value.
        settings.ever = int(random.bounded(5));
        // Five years back for the calendar modes; a month back for minutes (the stepping oracle
        // is slow).
        const qint64 span =
            settings.occur == ModelOccurMode::Every ? qint64(31) * 86400000 : qint64(5) * 366 * 86400000;
        // The start goes back by up to the span and then forward by up to three days, so a few
        // starts lie after now and must come back unchanged. They fall on arbitrary milliseconds,
        // not on whole minutes.
        settings.start = now0 - random.bounded(span) + random.bounded(qint64(3) * 86400000);
        const QDateTime now =
            QDateTime::fromMSecsSinceEpoch(now0 + random.bounded(qint64(86400000)), Qt::UTC);
        const QDateTime expected = steppedNextStart(settings, now);
        const QDateTime next = RunSchedule::nextStart(settings, now);
        ASSERT_EQ(iso(next), iso(expected))
            << "mode " << settings.occur << " ever " << settings.ever << " start " << settings.start
            << " now " << iso(now).toStdString();
    }
    // Late days of the month, where adding all months at once differs from adding them one by one.
    // A start on 31 January 2020 drops to the 29th in February 2020 and to the 28th in February
    // 2021, and must stay there.
    for (const char* start : {"2023-01-29T10:00:00.000", "2023-01-30T23:59:59.999", "2022-08-31T00:00:00.000",
                              "2020-01-31T12:00:00.000", "2019-12-31T12:00:00.000"})
    {
        const ScheduleSettings settings{ms(start), ModelOccurMode::Monthly, 0};
        // Weekly samples from February 2023 to early March 2024, so the leap day of 2024 is
        // crossed as well.
        for (int day = 0; day < 400; day += 7)
        {
            const QDateTime now = utc("2023-02-01T00:00:00.000").addDays(day);
            ASSERT_EQ(iso(RunSchedule::nextStart(settings, now)), iso(steppedNextStart(settings, now)))
                << start << " now " << iso(now).toStdString();
        }
    }
}

TEST(RunSchedule, StartsOutsideTheUsualRangeGiveNoStartOrAnErrorNeverAHang)
{
    const QDateTime now = utc("2024-05-17T09:20:00.000");
    QString error;
    // The distance from a start 292 million years back does not fit the arithmetic: no next
    // start, with the reason.
    for (int occur : {int(ModelOccurMode::Every), int(ModelOccurMode::Daily), int(ModelOccurMode::Weekly),
                      int(ModelOccurMode::Monthly)})
    {
        // Subtracting the smallest 64-bit value from a present-day time exceeds the largest one,
        // so the distance must be refused before it is used.
        const ScheduleSettings ancient{std::numeric_limits<qint64>::min(), occur, ModelEverMode::Minutes_5};
        // Without this the message of the previous mode would still be there and satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(RunSchedule::nextStart(ancient, now, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
    // Far back but within range: computed at once.
    const qint64 longAgo = QDateTime(QDate(-5000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Stepping would need some 700 million rounds here. The start is a midnight, so 09:20 lies on
    // the five-minute grid and is itself the answer; the monthly start on the first gives 1 June,
    // as 1 May has passed.
    const ScheduleSettings old{longAgo, ModelOccurMode::Every, ModelEverMode::Minutes_5};
    EXPECT_EQ(iso(RunSchedule::nextStart(old, now)), iso(utc("2024-05-17T09:20:00.000")));
    const ScheduleSettings oldMonthly{longAgo, ModelOccurMode::Monthly, 0};
    EXPECT_EQ(iso(RunSchedule::nextStart(oldMonthly, now)), iso(utc("2024-06-01T00:00:00.000")));
    // A start far ahead is kept as it is.
    const ScheduleSettings future{ms("9999-12-31T23:00:00.000"), ModelOccurMode::Monthly, 0};
    EXPECT_EQ(iso(RunSchedule::nextStart(future, now)), iso(utc("9999-12-31T23:00:00.000")));
}

TEST(RunSchedule, DaysAreCountedInUtcAcrossDaylightSavingTime)
{
    FerrowTest::ScopedTimeZone berlin("Europe/Berlin");
    // 08:00 in Berlin (winter time) the day before summer time starts.
    const ScheduleSettings daily{ms("2024-03-30T07:00:00.000"), ModelOccurMode::Daily, 0};
    // The steps are 07:00 UTC on 30 March, 31 March and 1 April. A day is always 24 hours, so on
    // the Berlin clock the run moves from 08:00 to 09:00.
    const QDateTime next = RunSchedule::nextStart(daily, utc("2024-03-31T12:00:00.000"));
    EXPECT_EQ(iso(next), iso(utc("2024-04-01T07:00:00.000")));
    EXPECT_EQ(next.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
              QStringLiteral("2024-04-01 09:00"));

    // The hour Berlin repeats when winter time returns: the five-minute grid runs straight on.
    const ScheduleSettings every{ms("2024-10-27T00:00:00.000"), ModelOccurMode::Every,
                                 ModelEverMode::Minutes_5};
    EXPECT_EQ(iso(RunSchedule::nextStart(every, utc("2024-10-27T01:02:00.000"))),
              iso(utc("2024-10-27T01:05:00.000")));
    // 01:00 UTC is the very moment the Berlin clock is set back, and it is still an ordinary grid
    // point.
    EXPECT_EQ(iso(RunSchedule::nextStart(every, utc("2024-10-27T00:58:00.000"))),
              iso(utc("2024-10-27T01:00:00.000")));

    // A month over the change is a calendar month in UTC.
    const ScheduleSettings monthly{ms("2024-02-29T23:30:00.000"), ModelOccurMode::Monthly, 0};
    // In Berlin this start is already 1 March, 00:30. Counting months there would give 1 April,
    // 00:30, which is 22:30 UTC on 31 March; in UTC the steps are 29 March and 29 April.
    EXPECT_EQ(iso(RunSchedule::nextStart(monthly, utc("2024-03-31T12:00:00.000"))),
              iso(utc("2024-04-29T23:30:00.000")));
}

// Gives each test its own work directory, where the job's database file is created, and a log
// capture that is in place before the test body runs.
class ScheduleStoreTest : public ::testing::Test
{
protected:
    FerrowTest::ScopedWorkDir work;
    FerrowTest::LogCapture log;
};

TEST_F(ScheduleStoreTest, NextStartIsLoggedAndStoredForTheConfigurationProgram)
{
    FerrowTest::ScopedTimeZone berlin("Europe/Berlin");
    Zor::Vyr::SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    Zor::LogObject* logger = Zor::LogObject::getLogObject(Zor::String("SearchMonitor"));
    const Zor::String header("SearchMonitor/job");
    // The file is read through a separate shell rather than through db, so the checks see what
    // another program would find on disk.
    const QString file = work.filePath(QStringLiteral("job.sqlite"));

    const ScheduleSettings every{ms("2024-05-17T08:00:00.000"), ModelOccurMode::Every,
                                 ModelEverMode::Minutes_15};
    // The log line shows the start in both zones: 09:30 UTC is 11:30 in Berlin in May. The format
    // passed here shapes both texts.
    const QDateTime next = RunSchedule::scheduleNextExecution(
        every, utc("2024-05-17T09:20:00.000"), QStringLiteral("yyyy-MM-dd HH:mm"), logger, header);
    ASSERT_TRUE(db.storeNextExecution(RunSchedule::storedValue(next)));
    EXPECT_EQ(iso(next), iso(utc("2024-05-17T09:30:00.000")));
    EXPECT_EQ(FerrowTest::SqliteShell::run(file, QStringLiteral("SELECT NextExecution FROM Statistics;")),
              QString::number(ms("2024-05-17T09:30:00.000")));
    EXPECT_EQ(log.linesWith(QStringLiteral(
                                "Next schedule time is 2024-05-17 09:30 UTC / 2024-05-17 11:30 LocalTime"))
                  .size(),
              1)
        << log.lines().join('\n').toStdString();

    // Undefined: no start, empty time texts, and 0 for the configuration program.
    log.clear();
    const ScheduleSettings undefined{ms("2024-05-17T08:00:00.000"), ModelOccurMode::Undefined, 0};
    const QDateTime none = RunSchedule::scheduleNextExecution(
        undefined, utc("2024-05-17T09:20:00.000"), QStringLiteral("yyyy-MM-dd HH:mm"), logger, header);
    EXPECT_FALSE(none.isValid());
    ASSERT_TRUE(db.storeNextExecution(RunSchedule::storedValue(none)));
    // The double spaces are where the two empty time texts stand.
    EXPECT_EQ(log.linesWith(QStringLiteral("Next schedule time is  UTC /  LocalTime")).size(), 1);
    EXPECT_EQ(FerrowTest::SqliteShell::run(file, QStringLiteral("SELECT NextExecution FROM Statistics;")),
              QStringLiteral("0"));

    // An unknown repeat interval is reported, not looped over.
    log.clear();
    // The start lies before now, so a step has to be found; with no valid interval the result is
    // an invalid time, which is stored as 0 just as for Undefined.
    const ScheduleSettings broken{ms("2024-05-17T08:00:00.000"), ModelOccurMode::Every, -1};
    const QDateTime unknown =
        RunSchedule::scheduleNextExecution(broken, utc("2024-05-17T09:20:00.000"), QString(), logger, header);
    EXPECT_FALSE(unknown.isValid());
    ASSERT_TRUE(db.storeNextExecution(RunSchedule::storedValue(unknown)));
    EXPECT_EQ(log.linesWith(QStringLiteral("Unknown repeat interval")).size(), 1);
    EXPECT_EQ(FerrowTest::SqliteShell::run(file, QStringLiteral("SELECT NextExecution FROM Statistics;")),
              QStringLiteral("0"));
}

} // namespace
