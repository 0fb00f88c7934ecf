#pragma once

#include <Zor/String.h>

#include <QDateTime>
#include <QString>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

// The three job settings that decide when a job runs next.
struct ScheduleSettings
{
    // ScheduleStart: the first start, milliseconds since 1970 (UTC).
    qint64 start = 0;
    // ScheduleOccur: a ModelOccurMode::OccurModes number (-1: the setting is no key).
    int occur = -1;
    // ScheduleEver: a ModelEverMode::EverModes number (-1: the setting is no key).
    int ever = 0;
};

// When a job starts next. Repeating jobs start on the grid start + k x step (k >= 0), at the
// first grid point at or after now; the grid is computed, not walked, so a start decades ago
// costs nothing. Days, weeks and months are counted in UTC.
class RunSchedule
{
public:
    // The next start at or after nowUtc; invalid when the job has none (Undefined, an unknown
    // mode, an unknown repeat interval of Every, or a time outside the representable range).
    // error, when given, receives why a job that should repeat has no next start.
    static QDateTime nextStart(const ScheduleSettings& settings, const QDateTime& nowUtc,
                               QString* error = nullptr);

    // The repeat step of Every in seconds for a ModelEverMode::EverModes number; 0 for none.
    static qint64 everStepSeconds(int ever);

    // The number stored as NextExecution: milliseconds since 1970, 0 when there is no next start.
    static qint64 storedValue(const QDateTime& next);

    // Computes the next start and logs "Next schedule time is ..." in dateTimeFormat (UTC and
    // local time) with the caller's logger and header.
    static QDateTime scheduleNextExecution(const ScheduleSettings& settings, const QDateTime& nowUtc,
                                           const QString& dateTimeFormat, Zor::LogObject* logger,
                                           const Zor::String& logHeader);
};

} // namespace Zor::Vyr
