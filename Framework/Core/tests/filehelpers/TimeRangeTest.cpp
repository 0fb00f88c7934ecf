/*
 * Checks a time range built from milliseconds or date-times: its length as a count and as a time
 * of day, its two ends, and equality.
 */
#include <Zor/Vyr/TimeRange.h>

#include <gtest/gtest.h>

using Zor::Vyr::TimeRange;

TEST(TimeRange, SpanInMillisecondsAndAsTimeOfDay)
{
    // 90061000 ms is 25 h 1 min 1 s: the count keeps the whole span, while the time of day drops
    // the full day and reads 01:01:01.
    const TimeRange range(0ULL, 90061000ULL);
    EXPECT_EQ(range.getDurationAsMillis(), 90061000u);
    EXPECT_EQ(range.getDuration(), QTime(1, 1, 1, 0));
    EXPECT_EQ(range.getBeginAsMillis(), 0);
    EXPECT_EQ(range.getEndAsMillis(), 90061000);
    EXPECT_EQ(range.getBegin().timeSpec(), Qt::LocalTime);

    TimeRange later;
    later.setBeginFromMillis(1709647629042ULL);
    later.setEndFromMillis(1709647629042ULL + 1500);
    EXPECT_EQ(later.getBeginAsMillis(), 1709647629042LL);
    EXPECT_EQ(later.getDurationAsMillis(), 1500u);
    EXPECT_EQ(later.getDuration(), QTime(0, 0, 1, 500));
}

TEST(TimeRange, AnEndBeforeTheBeginIsAnEmptySpan)
{
    // The end lies 1000 ms before the begin, and the length must come out as 0, not as a negative
    // or wrapped number.
    const TimeRange reversed(QDateTime::fromMSecsSinceEpoch(5000), QDateTime::fromMSecsSinceEpoch(4000));
    EXPECT_EQ(reversed.getDurationAsMillis(), 0u);
    EXPECT_EQ(reversed.getDuration(), QTime(0, 0));
    const TimeRange empty;
    EXPECT_EQ(empty.getDurationAsMillis(), 0u);
}

TEST(TimeRange, EqualityComparesBothEnds)
{
    const QDateTime begin = QDateTime::fromMSecsSinceEpoch(1000);
    EXPECT_TRUE(TimeRange(begin, begin.addSecs(1)) == TimeRange(1000ULL, 2000ULL));
    EXPECT_FALSE(TimeRange(begin, begin.addSecs(1)) == TimeRange(begin, begin.addSecs(2)));
    EXPECT_TRUE(TimeRange() == TimeRange());
}
