/*
 * Computes a job's next start from its settings and the current time, and logs the outcome.
 * scheduleNextExecution relies on nextStart, which answers the non-repeating modes itself and
 * passes fixed steps to nextOnGrid and calendar months to nextMonthly. An invalid QDateTime stands
 * for "no next start" along the whole path until storedValue turns it into 0. No state is kept
 * between calls.
 */
#include "monitor/RunSchedule.h"

#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ModelEnums.h>

#include <limits>

namespace Zor::Vyr
{

namespace
{

constexpr qint64 MsecsPerDay = 86400000;

QDateTime utcFromMsecs(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// The first point of start + k x step (k >= 0) at or after now; invalid when it cannot be
// represented.
QDateTime nextOnGrid(qint64 start, qint64 step, qint64 now)
{
    if (start >= now)
        return utcFromMsecs(start);
    qint64 distance = 0;
    // A start far before 1970 can put the difference beyond 64 bits, and signed overflow would be
    // undefined behaviour.
    if (__builtin_sub_overflow(now, start, &distance))
        return QDateTime();
    // Rounds up, so a time exactly on the grid is kept: start 0, step 300000 and now 700000 give 2
    // + 1 = 3 steps, hence 900000, while now 600000 gives 2 steps and stays 600000.
    const qint64 steps = distance / step + (distance % step != 0 ? 1 : 0);
    qint64 offset = 0;
    qint64 next = 0;
    if (__builtin_mul_overflow(steps, step, &offset) || __builtin_add_overflow(start, offset, &next))
        return QDateTime();
    return utcFromMsecs(next);
}

// Monthly steps add one calendar month to the previous result, so a day past the 28th sinks
// for good at the first shorter month (31 January, 29 February, 29 March, ...). Walk month by
// month only while the day can still sink (at most about two years), then jump.
QDateTime nextMonthly(const QDateTime& start, const QDateTime& now)
{
    QDateTime next = start;
    for (int month = 0; month < 48 && next < now && next.date().day() > 28; ++month)
        next = next.addMonths(1);
    if (next >= now)
        return next;
    // QDate has no year 0: count years astronomically (1 BC is year 0).
    auto monthIndex = [](const QDate& date)
    { return (qint64(date.year() < 0 ? date.year() + 1 : date.year())) * 12 + date.month() - 1; };
    // From here the day is at most 28 and exists in every month, so one jump lands where single
    // steps would: from 28 February 2023 to 10 May 2024 it is 15 months, giving 28 May 2024.
    const qint64 months = monthIndex(now.date()) - monthIndex(next.date());
    if (months > std::numeric_limits<int>::max())
        return QDateTime();
    next = next.addMonths(static_cast<int>(months));
    // The jump reaches now's month but perhaps an earlier day or time in it: with now at 30 May,
    // 28 May becomes 28 June.
    if (next.isValid() && next < now)
        next = next.addMonths(1);
    return next;
}

} // namespace

qint64 RunSchedule::everStepSeconds(int ever)
{
    switch (ever)
    {
    case ModelEverMode::Minutes_5:
        return 300;
    case ModelEverMode::Minutes_10:
        return 600;
    case ModelEverMode::Minutes_15:
        return 900;
    case ModelEverMode::Minutes_30:
        return 1800;
    case ModelEverMode::Minutes_60:
        return 3600;
    default:
        return 0;
    }
}

QDateTime RunSchedule::nextStart(const ScheduleSettings& settings, const QDateTime& nowUtc, QString* error)
{
    const QDateTime start = utcFromMsecs(settings.start);
    const qint64 now = nowUtc.toMSecsSinceEpoch();
    QDateTime next;
    // Repeating modes break out to the shared range check below; the others return at once.
    switch (settings.occur)
    {
    case ModelOccurMode::Immediately:
        return nowUtc.toUTC();
    case ModelOccurMode::Once:
        return start;
    case ModelOccurMode::Every:
    {
        const qint64 step = everStepSeconds(settings.ever) * 1000;
        // Must come before nextOnGrid, which divides by the step.
        if (step == 0)
        {
            if (error)
                *error = QStringLiteral("Unknown repeat interval %1").arg(settings.ever);
            return QDateTime();
        }
        next = nextOnGrid(settings.start, step, now);
        break;
    }
    case ModelOccurMode::Daily:
        next = nextOnGrid(settings.start, MsecsPerDay, now);
        break;
    case ModelOccurMode::Weekly:
        next = nextOnGrid(settings.start, 7 * MsecsPerDay, now);
        break;
    case ModelOccurMode::Monthly:
        next = nextMonthly(start, nowUtc);
        break;
    case ModelOccurMode::Undefined:
        return QDateTime();
    default:
        if (error)
            *error = QStringLiteral("Unknown schedule mode %1").arg(settings.occur);
        return QDateTime();
    }
    if (!next.isValid() && error)
        *error = QStringLiteral("The next start after %1 lies out of range").arg(settings.start);
    return next;
}

qint64 RunSchedule::storedValue(const QDateTime& next)
{
    // Matches the default of the NextExecution column, so no next start reads like a fresh row.
    return next.isValid() ? next.toMSecsSinceEpoch() : 0;
}

QDateTime RunSchedule::scheduleNextExecution(const ScheduleSettings& settings, const QDateTime& nowUtc,
                                             const QString& dateTimeFormat, Zor::LogObject* logger,
                                             const Zor::String& logHeader)
{
    QString error;
    const QDateTime next = nextStart(settings, nowUtc, &error);
    if (!error.isEmpty())
        LogMessage(logger, logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << error << " - the job has no next start";
    // Written after an error too; an invalid time then formats as empty text.
    LogMessage(logger, logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << QStringLiteral("Next schedule time is %1 UTC / %2 LocalTime")
               .arg(next.toString(dateTimeFormat), next.toLocalTime().toString(dateTimeFormat));
    return next;
}

} // namespace Zor::Vyr
