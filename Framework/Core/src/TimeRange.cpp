#include <Zor/Vyr/TimeRange.h>

namespace Zor::Vyr
{
namespace
{

QDateTime localFromMillis(quint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis));
}

} // namespace

TimeRange::TimeRange(const QDateTime& begin, const QDateTime& end) : m_begin(begin), m_end(end) {}

TimeRange::TimeRange(quint64 beginMillis, quint64 endMillis)
    : m_begin(localFromMillis(beginMillis)), m_end(localFromMillis(endMillis))
{
}

void TimeRange::setBeginFromMillis(quint64 millis)
{
    m_begin = localFromMillis(millis);
}

void TimeRange::setEndFromMillis(quint64 millis)
{
    m_end = localFromMillis(millis);
}

QTime TimeRange::getDuration() const
{
    return QTime(0, 0).addMSecs(static_cast<int>(getDurationAsMillis() % 86400000));
}

quint64 TimeRange::getDurationAsMillis() const
{
    // An end before the begin is an empty range, not a span of half a billion years.
    const qint64 span = m_begin.msecsTo(m_end);
    return span > 0 ? static_cast<quint64>(span) : 0;
}

} // namespace Zor::Vyr
