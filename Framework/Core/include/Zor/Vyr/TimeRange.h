#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace Zor::Vyr
{

// A begin and an end date-time with millisecond accessors and the span between them.
class ZOR_CORE_EXPORT TimeRange
{
public:
    // Both ends null.
    TimeRange() = default;
    // The range from begin to end.
    TimeRange(const QDateTime& begin, const QDateTime& end);
    // The range between two instants in milliseconds since 1970-01-01 00:00 UTC (local date-times).
    TimeRange(quint64 beginMillis, quint64 endMillis);
    // Copies both ends.
    TimeRange(const TimeRange& other) = default;
    // Moves both ends.
    TimeRange(TimeRange&& other) = default;
    // Copies both ends.
    TimeRange& operator=(const TimeRange& other) = default;
    // Moves both ends.
    TimeRange& operator=(TimeRange&& other) = default;
    // Destroys the range.
    ~TimeRange() = default;

    // Sets the begin.
    void setBegin(const QDateTime& begin) { m_begin = begin; }
    // Sets the begin from milliseconds since the epoch (a local date-time).
    void setBeginFromMillis(quint64 millis);
    // The begin.
    QDateTime getBegin() const { return m_begin; }
    // The begin in milliseconds since the epoch.
    qint64 getBeginAsMillis() const { return m_begin.toMSecsSinceEpoch(); }

    // Sets the end.
    void setEnd(const QDateTime& end) { m_end = end; }
    // Sets the end from milliseconds since the epoch (a local date-time).
    void setEndFromMillis(quint64 millis);
    // The end.
    QDateTime getEnd() const { return m_end; }
    // The end in milliseconds since the epoch.
    qint64 getEndAsMillis() const { return m_end.toMSecsSinceEpoch(); }

    // Midnight plus the span (a time of day, wrapping every 24 hours); midnight for an end
    // before the begin.
    QTime getDuration() const;
    // The milliseconds from begin to end; 0 when the end lies before the begin.
    quint64 getDurationAsMillis() const;

    // True when both begins and both ends are equal.
    bool operator==(const TimeRange& other) const { return m_begin == other.m_begin && m_end == other.m_end; }
    // True when a begin or an end differs.
    bool operator!=(const TimeRange& other) const { return !(*this == other); }

private:
    QDateTime m_begin;
    QDateTime m_end;
};

} // namespace Zor::Vyr
