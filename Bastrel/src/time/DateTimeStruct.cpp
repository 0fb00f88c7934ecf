/*
 * Keeps one point in time in several forms at once: a millisecond count from 1601/01/01, a day
 * count, the millisecond of the day, and the calendar and clock fields. A bit mask says which
 * forms are current; getters derive what is missing and cache it, so they write to the object. A
 * setter either stores its field as given, after saving what it must keep and dropping the forms
 * that no longer agree, or carries the excess into a new count. The check functions judge the
 * range afterwards.
 */
#include <Zor/DateTimeStruct.h>

#include <cstring>

namespace Zor
{

// The last millisecond of the last valid day: 86399999 is one less than a full day.
const uint64_t maxMsFromZero =
    uint64_t(DateTimeStruct::MaxDaysFromZero) * DateTimeStruct::MsPerDay + 86399999u;

namespace
{

using F = DateTimeField;

constexpr uint32_t TimeBits = F::Hour | F::Minute | F::Second | F::Millisecond;
constexpr uint32_t DateBits = F::Year | F::Month | F::Day;
// Week and weekday are computed on every request and never carry a bit.
constexpr uint32_t Computed = F::WeekOfYear | F::DayOfWeek;

// Days before each month (index 12: days in the year), normal and leap years.
constexpr uint16_t DaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

constexpr uint32_t MsPerHour = 3600000;
constexpr uint32_t MsPerMinute = 60000;
constexpr uint32_t MsPerSecond = 1000;

// First year that the day count covers; years are not counted further than 10000.
constexpr uint32_t FirstYear = 1601;
// One past the last year checkDate() accepts, so a year held at this limit still fails the check.
constexpr uint32_t YearLimit = 10000;

uint8_t monthLength(uint32_t In_nYear, uint32_t In_nMonth)
{
    const int leap = DateTimeStruct::isLeap(In_nYear) ? 1 : 0;
    return static_cast<uint8_t>(DaysBefore[leap][In_nMonth + 1] - DaysBefore[leap][In_nMonth]);
}

// Day count of day In_nDay (0-based, may run over) of month In_nMonth0 (0-based, any value:
// it moves the year) in year In_nYear; negative or beyond the limit when outside 1601..10000.
int64_t dayOfCivil(int64_t In_nYear, int64_t In_nMonth0, int64_t In_nDay)
{
    // Rounds the year down for negative months too: month -1 gives one year less and month 11,
    // month 14 one year more and month 2.
    int64_t year = In_nYear + (In_nMonth0 >= 0 ? In_nMonth0 / 12 : -((11 - In_nMonth0) / 12));
    const int64_t month = In_nMonth0 - (year - In_nYear) * 12;
    if (year < FirstYear)
        return -1;
    if (year > YearLimit)
        year = YearLimit;
    const uint32_t y = static_cast<uint32_t>(year);
    // The day is simply added, so it runs on into the next month: 0-based day 30 of February 2024
    // gives 31 + 30 = 61, which is March 2.
    return int64_t(DateTimeStruct::daysBeforeYear(y)) + DaysBefore[DateTimeStruct::isLeap(y) ? 1 : 0][month] +
           In_nDay;
}

} // namespace

uint32_t DateTimeStruct::daysBeforeYear(uint32_t In_nYear)
{
    // 1601 opens a 400-year leap cycle, so whole years since then give the leap days directly: for
    // 2001, 400 * 365 + 100 - 4 + 1 = 146097. A year below 1601 would wrap.
    const uint32_t y = In_nYear - FirstYear;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// ---- derivations: each answers whether its field is now valid ----

bool DateTimeStruct::deriveDays()
{
    if (has(F::DaysFromZero))
        return true;
    // Exact equality: only the count is current, so nothing stored can be overwritten when all
    // fields are filled at once.
    if (m_nValid == F::MillisecondsFromZero)
        return breakDown();
    if (has(F::MillisecondsFromZero))
    {
        const uint64_t days = m_nMsFromZero / MsPerDay;
        // A day count beyond 32 bits would be cut to a plausible date, so the whole value becomes
        // invalid instead.
        if (days > 0xFFFFFFFFull)
        {
            setToInvalid();
            return false;
        }
        m_nDaysFromZero = static_cast<uint32_t>(days);
        mark(F::DaysFromZero);
        return true;
    }
    // From the calendar fields; a year before 1601 has no day count.
    if (!has(F::Year) || m_nYear < FirstYear)
        return false;
    // The month must be in range because it indexes the table. The day is added unchecked, so
    // February 30 lands on a day in March.
    uint32_t dayOfYear;
    if (has(F::DayOfYear))
        dayOfYear = m_nDayOfYear;
    else if (has(F::Month | F::Day) && m_nMonth <= 11)
        dayOfYear = DaysBefore[isLeap(m_nYear) ? 1 : 0][m_nMonth] + m_nDay;
    else
        return false;
    m_nDaysFromZero = daysBeforeYear(m_nYear) + dayOfYear;
    mark(F::DaysFromZero);
    return true;
}

// Only the count is known (the usual case): every field at once, by the same rules as the
// single derivations below.
bool DateTimeStruct::breakDown()
{
    const uint64_t dayCount = m_nMsFromZero / MsPerDay;
    if (dayCount > 0xFFFFFFFFull)
    {
        setToInvalid();
        return false;
    }
    const uint32_t days = static_cast<uint32_t>(dayCount);
    const uint32_t x = static_cast<uint32_t>(m_nMsFromZero - dayCount * MsPerDay);
    m_nDaysFromZero = days;
    m_nMsFromDay = x;

    // Adds and removes leap days so that each year can be taken as 365 days. For 2024/03/15, day
    // 154571, a goes 154572, 154571, 154575, c is 154469, and c / 365 = 423 gives 2024.
    uint32_t a = days + 1;
    a = a - a / 146097;
    a = a + a / 36524;
    const uint32_t c = a - a / 1461 - 1;
    const uint32_t year = c / 365 + FirstYear;
    m_nYear = static_cast<uint16_t>(year > 0xFFFF ? 0xFFFF : year);
    const int leap = isLeap(m_nYear) ? 1 : 0;
    m_nLeap = static_cast<uint8_t>(leap);
    const uint32_t dayOfYear = days - daysBeforeYear(m_nYear);
    m_nDayOfYear = static_cast<uint16_t>(dayOfYear);

    m_nMillisecond = static_cast<uint16_t>(x % 1000);
    m_nSecond = static_cast<uint8_t>((x / MsPerSecond) % 60);
    m_nMinute = static_cast<uint8_t>((x / MsPerMinute) % 60);
    m_nHour = static_cast<uint8_t>(x / MsPerHour);
    m_nValid = F::MillisecondsFromZero | F::DaysFromZero | F::MillisecondsFromDay | F::Year | F::Leap |
               F::DayOfYear | TimeBits;

    // Beyond the last valid day the year may have no month for the day (year 10000 and later).
    const uint16_t* before = DaysBefore[leap];
    if (year > 0xFFFF || dayOfYear >= before[12])
        return true;
    // For day 154571 the day of the year is 154571 - 154497 = 74. The search starts at month 2,
    // the next month begins at 91, so it is March with day 74 - 60 = 14, counted from 0.
    uint32_t month = dayOfYear / 32;
    while (before[month + 1] <= dayOfYear)
        ++month;
    m_nMonth = static_cast<uint8_t>(month);
    m_nDay = static_cast<uint8_t>(dayOfYear - before[month]);
    mark(F::Month | F::Day);
    return true;
}

bool DateTimeStruct::deriveMsOfDay()
{
    if (has(F::MillisecondsFromDay))
        return true;
    // The count wins over the clock fields. When built from fields, an excess folds in: 10:00 with
    // second 75 gives 36075000. The largest storable fields still fit 32 bits.
    if (has(F::MillisecondsFromZero))
        m_nMsFromDay = static_cast<uint32_t>(m_nMsFromZero % MsPerDay);
    else if (has(TimeBits))
        m_nMsFromDay =
            m_nHour * MsPerHour + m_nMinute * MsPerMinute + m_nSecond * MsPerSecond + m_nMillisecond;
    else
        return false;
    mark(F::MillisecondsFromDay);
    return true;
}

bool DateTimeStruct::deriveCount()
{
    if (has(F::MillisecondsFromZero))
        return true;
    if (!deriveDays() || !deriveMsOfDay())
        return false;
    // The widening matters: from day 50 on the product exceeds 32 bits.
    m_nMsFromZero = uint64_t(m_nDaysFromZero) * MsPerDay + m_nMsFromDay;
    mark(F::MillisecondsFromZero);
    return true;
}

bool DateTimeStruct::deriveYear()
{
    if (has(F::Year))
        return true;
    if (!deriveDays())
        return false;
    // The same steps as in breakDown(), needed when the day count is known without a year, as
    // after daysFromZero(). The two must stay alike, or a year would depend on how the value was
    // set.
    uint32_t a = m_nDaysFromZero + 1;
    a = a - a / 146097;
    a = a + a / 36524;
    const uint32_t c = a - a / 1461 - 1;
    const uint32_t year = c / 365 + FirstYear;
    m_nYear = static_cast<uint16_t>(year > 0xFFFF ? 0xFFFF : year);
    mark(F::Year);
    return true;
}

bool DateTimeStruct::deriveLeap()
{
    if (has(F::Leap))
        return true;
    if (!deriveYear())
        return false;
    m_nLeap = isLeap(m_nYear) ? 1 : 0;
    mark(F::Leap);
    return true;
}

bool DateTimeStruct::deriveDayOfYear()
{
    if (has(F::DayOfYear))
        return true;
    if (has(DateBits) && m_nMonth <= 11)
        m_nDayOfYear = static_cast<uint16_t>(DaysBefore[isLeap(m_nYear) ? 1 : 0][m_nMonth] + m_nDay);
    else if (deriveDays() && deriveYear() && m_nYear >= FirstYear)
        m_nDayOfYear = static_cast<uint16_t>(m_nDaysFromZero - daysBeforeYear(m_nYear));
    else
        return false;
    mark(F::DayOfYear);
    return true;
}

bool DateTimeStruct::deriveMonthDay()
{
    if (has(F::Month | F::Day))
        return true;
    if (!deriveLeap() || !deriveDayOfYear())
        return false;
    const uint16_t* before = DaysBefore[m_nLeap ? 1 : 0];
    const uint32_t dayOfYear = m_nDayOfYear;
    if (dayOfYear >= before[12])
        return false;
    // No month is longer than 31 days: dayOfYear / 32 is at most one or two months short.
    uint32_t month = dayOfYear / 32;
    while (before[month + 1] <= dayOfYear)
        ++month;
    // Fills only what is missing, so a month or day stored earlier is not replaced.
    if (!has(F::Month))
        m_nMonth = static_cast<uint8_t>(month);
    if (!has(F::Day))
        m_nDay = static_cast<uint8_t>(dayOfYear - before[month]);
    mark(F::Month | F::Day);
    return true;
}

bool DateTimeStruct::deriveTimeFields()
{
    if (has(TimeBits))
        return true;
    if (!deriveMsOfDay())
        return false;
    const uint32_t x = m_nMsFromDay;
    if (!has(F::Millisecond))
        m_nMillisecond = static_cast<uint16_t>(x % 1000);
    if (!has(F::Second))
        m_nSecond = static_cast<uint8_t>((x / MsPerSecond) % 60);
    if (!has(F::Minute))
        m_nMinute = static_cast<uint8_t>((x / MsPerMinute) % 60);
    if (!has(F::Hour))
    {
        // Stored milliseconds of the day can reach 1193 hours; held at 255, the hour is not cut to
        // a plausible one.
        const uint32_t hour = x / MsPerHour;
        m_nHour = static_cast<uint8_t>(hour > 0xFF ? 0xFF : hour);
    }
    mark(TimeBits);
    return true;
}

// ---- getters ----

bool DateTimeStruct::tryMillisecondsFromZero(uint64_t& Out_nMilliseconds)
{
    const bool ok = deriveCount();
    Out_nMilliseconds = ok ? m_nMsFromZero : 0;
    return ok;
}

uint8_t DateTimeStruct::dayOfWeek()
{
    // Day 0 was a Monday and 0 means Sunday, hence the + 1: day 154571 gives 154572 % 7 = 5, a
    // Friday. A failed derivation answers 0 as well.
    return deriveDays() ? static_cast<uint8_t>((m_nDaysFromZero + 1) % 7) : 0;
}

uint16_t DateTimeStruct::dayOfYear()
{
    return deriveDayOfYear() ? static_cast<uint16_t>(m_nDayOfYear + 1) : 1;
}

uint8_t DateTimeStruct::weekOfYear()
{
    if (!deriveDayOfYear() || !deriveDays())
        return 0;
    const int32_t weekday = static_cast<int32_t>((m_nDaysFromZero + 1) % 7);
    // Weeks start on Monday, with Sunday counted as 7. 2024/03/15 is day 75 and a Friday: (75 - 5
    // + 10) / 7 = 11. January 1 on a Friday gives 6 / 7 = 0, so days before the first week answer
    // 0.
    const int32_t week = (int32_t(m_nDayOfYear) + 1 - (weekday == 0 ? 7 : weekday) + 10) / 7;
    return static_cast<uint8_t>(week);
}

uint8_t DateTimeStruct::daysInMonth()
{
    if (!deriveLeap() || !deriveMonthDay() || m_nMonth > 11)
        return 0;
    return monthLength(m_nYear, m_nMonth);
}

uint16_t DateTimeStruct::daysInYear()
{
    return deriveLeap() ? static_cast<uint16_t>(365 + m_nLeap) : 0;
}

bool DateTimeStruct::leap()
{
    return deriveLeap() && m_nLeap != 0;
}

// ---- store-mode helpers ----

// A date field changes: year, leap, month and day must be known, and the time of day must
// survive the loss of the count.
bool DateTimeStruct::keepTimeForDateChange()
{
    // All of this must run before the caller clears the count, since afterwards there may be
    // nothing left to derive it from.
    if (!deriveYear() || !deriveLeap() || !deriveMonthDay())
        return false;
    return has(F::MillisecondsFromDay) || has(TimeBits) || deriveMsOfDay();
}

// A time field changes: the four time fields must be known, and the date must survive the
// loss of the count.
bool DateTimeStruct::keepDateForTimeChange()
{
    if (!has(F::DaysFromZero) && !has(DateBits) && !deriveDays())
        return false;
    return true;
}

// Stores one time field; a value too wide for the field leaves the field invalid rather
// than storing a truncated (and possibly valid-looking) number.
bool DateTimeStruct::storeTimeField(uint32_t In_nBit, uint32_t In_nValue)
{
    // All four clock fields are made current first; changing one drops the count, and the other
    // three could not be recovered after that.
    if (!deriveTimeFields() || !keepDateForTimeChange())
        return false;
    // These are the widths of the fields, not the clock's ranges: minute 75 is stored and fails in
    // checkTime(), minute 300 leaves no minute.
    const uint32_t limit = In_nBit == F::Millisecond ? 0xFFFF : 0xFF;
    uint32_t current = 0;
    switch (In_nBit)
    {
    case F::Hour:
        current = m_nHour;
        break;
    case F::Minute:
        current = m_nMinute;
        break;
    case F::Second:
        current = m_nSecond;
        break;
    default:
        current = m_nMillisecond;
        break;
    }
    if (In_nValue == current)
        return true;
    clear(F::MillisecondsFromZero | F::MillisecondsFromDay);
    if (In_nValue > limit)
    {
        clear(In_nBit);
        return true;
    }
    switch (In_nBit)
    {
    case F::Hour:
        m_nHour = static_cast<uint8_t>(In_nValue);
        break;
    case F::Minute:
        m_nMinute = static_cast<uint8_t>(In_nValue);
        break;
    case F::Second:
        m_nSecond = static_cast<uint8_t>(In_nValue);
        break;
    default:
        m_nMillisecond = static_cast<uint16_t>(In_nValue);
        break;
    }
    mark(In_nBit);
    return true;
}

// ---- carry-mode helpers ----

bool DateTimeStruct::carryTimeField(uint32_t In_nValue, uint32_t In_nCurrent, uint32_t In_nUnit)
{
    // The difference is signed and its cast wraps, so adding it also subtracts. Setting minute 75
    // at 10:20 adds 55 * 60000 ms and gives 11:15. Callers must have derived the count and the
    // current field.
    const int64_t delta = (int64_t(In_nValue) - int64_t(In_nCurrent)) * int64_t(In_nUnit);
    return millisecondsFromZero(m_nMsFromZero + static_cast<uint64_t>(delta));
}

// Moves to day In_nDays keeping the millisecond of the day (which must be known). A day
// before 1601 wraps the count to a huge (invalid) value; one beyond the limit stops just
// past it, so the value fails its test either way.
bool DateTimeStruct::moveToDay(int64_t In_nDays)
{
    int64_t days = In_nDays;
    if (days > int64_t(MaxDaysFromZero) + 1)
        days = int64_t(MaxDaysFromZero) + 1;
    const uint64_t count = static_cast<uint64_t>(days) * MsPerDay + m_nMsFromDay;
    return millisecondsFromZero(count);
}

// ---- setters ----

bool DateTimeStruct::years(uint32_t In_nYear, bool In_bCarry)
{
    if (In_bCarry)
    {
        // Carry mode keeps the day of the year, not the month and day: 2024/03/15 is day 74, which
        // in 2023 is March 16.
        if (!deriveDayOfYear() || !deriveMsOfDay())
            return false;
        const uint32_t year = In_nYear > YearLimit ? YearLimit : In_nYear;
        // A year with no day count is sent past the upper end, which makes the value fail its
        // check.
        if (year < FirstYear)
            return moveToDay(int64_t(MaxDaysFromZero) + 1);
        return moveToDay(int64_t(daysBeforeYear(year)) + m_nDayOfYear);
    }
    if (!keepTimeForDateChange())
        return false;
    const uint16_t year = static_cast<uint16_t>(In_nYear > YearLimit ? YearLimit : In_nYear);
    if (year == m_nYear)
        return true;
    // Month and day stay as stored, so 2024/02/29 moved to 2023 remains February 29 and fails
    // checkDate().
    m_nYear = year;
    mark(F::Year);
    clear(F::MillisecondsFromZero | F::Leap | F::DaysFromZero | F::DayOfYear | Computed);
    return true;
}

bool DateTimeStruct::months(uint32_t In_nMonth, bool In_bCarry)
{
    if (In_bCarry)
    {
        if (!deriveYear() || !deriveMonthDay() || !deriveMsOfDay())
            return false;
        // The day is kept and may run over: January 31 set to month 2 in 2023 gives March 3. Month
        // 0 is December of the year before.
        return moveToDay(dayOfCivil(m_nYear, int64_t(In_nMonth) - 1, m_nDay));
    }
    if (!keepTimeForDateChange())
        return false;
    // Month 0 wraps to the largest value and so takes the branch that leaves no month; 13 is
    // stored as 12 and fails in checkDate().
    const uint32_t month = In_nMonth - 1;
    if (month == m_nMonth)
        return true;
    clear(F::MillisecondsFromZero | F::DaysFromZero | F::DayOfYear | Computed);
    if (month > 0xFF)
    {
        clear(F::Month);
        return true;
    }
    m_nMonth = static_cast<uint8_t>(month);
    mark(F::Month);
    return true;
}

bool DateTimeStruct::days(uint32_t In_nDay, bool In_bCarry)
{
    if (In_bCarry)
    {
        if (!deriveDays() || !deriveMonthDay() || !deriveMsOfDay())
            return false;
        // Goes back to the first of the month and counts from there: day 0 in March 2024 is
        // February 29, day 32 is April 1.
        return moveToDay(int64_t(m_nDaysFromZero) - m_nDay + int64_t(In_nDay) - 1);
    }
    if (!keepTimeForDateChange())
        return false;
    const uint32_t day = In_nDay - 1;
    clear(F::MillisecondsFromZero | F::DaysFromZero | F::DayOfYear | Computed);
    if (day > 0xFF)
    {
        clear(F::Day);
        return true;
    }
    m_nDay = static_cast<uint8_t>(day);
    mark(F::Day);
    return true;
}

bool DateTimeStruct::hours(uint32_t In_nHour, bool In_bCarry)
{
    if (!In_bCarry)
        return storeTimeField(F::Hour, In_nHour);
    if (!deriveCount() || !deriveTimeFields())
        return false;
    return carryTimeField(In_nHour, m_nHour, MsPerHour);
}

bool DateTimeStruct::minutes(uint32_t In_nMinute, bool In_bCarry)
{
    if (!In_bCarry)
        return storeTimeField(F::Minute, In_nMinute);
    if (!deriveCount() || !deriveTimeFields())
        return false;
    return carryTimeField(In_nMinute, m_nMinute, MsPerMinute);
}

bool DateTimeStruct::seconds(uint32_t In_nSecond, bool In_bCarry)
{
    if (!In_bCarry)
        return storeTimeField(F::Second, In_nSecond);
    if (!deriveCount() || !deriveTimeFields())
        return false;
    return carryTimeField(In_nSecond, m_nSecond, MsPerSecond);
}

bool DateTimeStruct::milliseconds(uint32_t In_nMillisecond, bool In_bCarry)
{
    if (!In_bCarry)
        return storeTimeField(F::Millisecond, In_nMillisecond);
    if (!deriveCount() || !deriveTimeFields())
        return false;
    return carryTimeField(In_nMillisecond, m_nMillisecond, 1);
}

bool DateTimeStruct::millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry)
{
    if (In_bCarry)
    {
        if (!deriveCount() || !deriveMsOfDay())
            return false;
        return carryTimeField(In_nMilliseconds, m_nMsFromDay, 1);
    }
    if (!keepDateForTimeChange())
        return false;
    // Takes any number; checkTime() judges it later. The clock fields are dropped and derived
    // again from it.
    m_nMsFromDay = In_nMilliseconds;
    mark(F::MillisecondsFromDay);
    clear(F::MillisecondsFromZero | TimeBits);
    return true;
}

bool DateTimeStruct::setDate(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry)
{
    if (!In_bCarry)
        return years(In_nYear, false) && months(In_nMonth, false) && days(In_nDay, false);
    if (!deriveMsOfDay())
        return false;
    const uint32_t year = In_nYear > YearLimit ? YearLimit : In_nYear;
    if (year < FirstYear)
        return moveToDay(int64_t(MaxDaysFromZero) + 1);
    // Year, month and day go in together, so the old day cannot push a new month over, as it could
    // with three separate carries.
    return moveToDay(dayOfCivil(year, int64_t(In_nMonth) - 1, int64_t(In_nDay) - 1));
}

bool DateTimeStruct::setTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond,
                             uint32_t In_nMillisecond, bool In_bCarry)
{
    if (!In_bCarry)
    {
        return hours(In_nHour, false) && minutes(In_nMinute, false) && seconds(In_nSecond, false) &&
               milliseconds(In_nMillisecond, false);
    }
    if (!deriveCount() || !deriveMsOfDay())
        return false;
    const uint64_t time = uint64_t(In_nHour) * MsPerHour + uint64_t(In_nMinute) * MsPerMinute +
                          uint64_t(In_nSecond) * MsPerSecond + In_nMillisecond;
    // Takes off the old time of day before adding the new one, so hour 25 ends at 01:00 on the
    // next day.
    return millisecondsFromZero(m_nMsFromZero - m_nMsFromDay + time);
}

bool DateTimeStruct::setDateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour,
                                 uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
                                 bool In_bCarry)
{
    // The date goes first: a time that runs past midnight must move the new date, not the one
    // about to be replaced.
    return setDate(In_nYear, In_nMonth, In_nDay, In_bCarry) &&
           setTime(In_nHour, In_nMinute, In_nSecond, In_nMillisecond, In_bCarry);
}

bool DateTimeStruct::daysFromZero(uint32_t In_nDays)
{
    if (!has(F::MillisecondsFromDay) && !has(TimeBits) && !deriveMsOfDay())
        return false;
    m_nDaysFromZero = In_nDays > MaxDaysFromZero + 1 ? MaxDaysFromZero + 1 : In_nDays;
    mark(F::DaysFromZero);
    clear(F::MillisecondsFromZero | DateBits | F::Leap | F::DayOfYear | Computed);
    return true;
}

bool DateTimeStruct::millisecondsFromZero(const uint64_t& In_nMilliseconds)
{
    m_nMsFromZero = In_nMilliseconds;
    // The count becomes the only current form, so everything else is derived again. Any count is
    // accepted.
    m_nValid = F::MillisecondsFromZero;
    return true;
}

bool DateTimeStruct::setDuration(uint32_t In_nDays, uint32_t In_nHour, uint32_t In_nMinute,
                                 uint32_t In_nSecond, uint32_t In_nMillisecond, bool In_bCarry)
{
    // Gives daysFromZero() a time of day to keep, whatever state the value was in.
    millisecondsFromZero(0);
    return daysFromZero(In_nDays) && setTime(In_nHour, In_nMinute, In_nSecond, In_nMillisecond, In_bCarry);
}

bool DateTimeStruct::setDuration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry)
{
    millisecondsFromZero(0);
    return daysFromZero(In_nDays) && millisecondsFromDay(In_nMillisecondsFromDay, In_bCarry);
}

// ---- validity ----

void DateTimeStruct::setToInvalid()
{
    // No bit set means that nothing can be derived and checkDate() fails at the year.
    memset(static_cast<void*>(this), 0, sizeof(*this));
}

void DateTimeStruct::setToValid()
{
    setToInvalid();
    m_nValid = F::MillisecondsFromZero;
}

void DateTimeStruct::assertValid()
{
    if (m_nValid == 0)
        setToValid();
}

DateTimeField::Type DateTimeStruct::checkDate() const
{
    // The most complete form decides, and the fields behind it are not looked at. The answer names
    // the form that failed.
    if (has(F::MillisecondsFromZero))
        return m_nMsFromZero > maxMsFromZero ? F::MillisecondsFromZero : F::Valid;
    if (has(F::DaysFromZero))
        return m_nDaysFromZero > MaxDaysFromZero ? F::DaysFromZero : F::Valid;
    if (!has(F::Year) || m_nYear < FirstYear || m_nYear > 9999)
        return F::Year;
    if (!has(F::Month) || m_nMonth > 11)
        return F::Month;
    if (!has(F::Day) || m_nDay >= monthLength(m_nYear, m_nMonth))
        return F::Day;
    return F::Valid;
}

DateTimeField::Type DateTimeStruct::checkTime() const
{
    if (has(F::MillisecondsFromZero))
        return m_nMsFromZero > maxMsFromZero ? F::MillisecondsFromZero : F::Valid;
    if (has(F::MillisecondsFromDay))
        return m_nMsFromDay > MsPerDay ? F::MillisecondsFromDay : F::Valid;
    if (!has(F::Hour) || m_nHour > 23)
        return F::Hour;
    if (!has(F::Minute) || m_nMinute > 59)
        return F::Minute;
    // Second and millisecond are tested for presence only, so second 75 passes;
    // formatDefaultDate() allows for that.
    if (!has(F::Second))
        return F::Second;
    if (!has(F::Millisecond))
        return F::Millisecond;
    return F::Valid;
}

DateTimeField::Type DateTimeStruct::checkDateTime() const
{
    const DateTimeField::Type date = checkDate();
    // A current count covers the time too, so checkTime() has nothing to add.
    if (date != F::Valid || has(F::MillisecondsFromZero))
        return date;
    return checkTime();
}

} // namespace Zor
