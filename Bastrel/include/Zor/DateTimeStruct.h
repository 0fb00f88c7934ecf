#pragma once

#include <Zor/DateTimeField.h>

#include <cstdint>

namespace Zor
{

// Last millisecond of 9999-12-31, counted from 1601-01-01 00:00:00.000.
extern const uint64_t maxMsFromZero;

// One date and time (or duration) in three interchangeable forms: a millisecond count since
// 1601-01-01, a day count plus the millisecond of the day, and calendar fields. Each field is
// derived on demand from whatever form is current and kept with a validity bit, so the getters
// change the structure: a shared value must be read through a copy.
// Months and days are 1-based at the interface; setters take a trailing bool: true moves the
// value (out-of-range values carry into the neighbouring fields), false stores the field as
// given and leaves the range test to checkDateTime.
class DateTimeStruct
{
public:
    // Milliseconds in one day.
    static constexpr uint32_t MsPerDay = 86400000;
    // Day count of 9999-12-31.
    static constexpr uint32_t MaxDaysFromZero = 3067670;
    // Day count of 1970-01-01.
    static constexpr uint32_t UnixEpochDays = 134774;
    // Millisecond count of 1970-01-01 00:00:00.000.
    static constexpr uint64_t UnixEpochMs = 11644473600000ull;

    // The valid zero: 1601-01-01 00:00:00.000 (a zero duration).
    DateTimeStruct() { setToValid(); }

    // ---- getters (fallbacks for an invalid value: years 0, months, days and dayOfYear 1, all others 0) ----

    // Year 1601..9999.
    uint16_t years() { return has(DateTimeField::Year) || deriveYear() ? m_nYear : 0; }
    // Month 1..12.
    uint8_t months()
    {
        return has(DateTimeField::Month | DateTimeField::Day) || deriveMonthDay() ? m_nMonth + 1 : 1;
    }
    // Day of the month 1..31.
    uint8_t days()
    {
        return has(DateTimeField::Month | DateTimeField::Day) || deriveMonthDay() ? m_nDay + 1 : 1;
    }
    // Hour 0..23.
    uint8_t hours() { return has(DateTimeField::Hour) || deriveTimeFields() ? m_nHour : 0; }
    // Minute 0..59.
    uint8_t minutes() { return has(DateTimeField::Minute) || deriveTimeFields() ? m_nMinute : 0; }
    // Second of the minute.
    uint8_t seconds() { return has(DateTimeField::Second) || deriveTimeFields() ? m_nSecond : 0; }
    // Millisecond of the second.
    uint16_t milliseconds()
    {
        return has(DateTimeField::Millisecond) || deriveTimeFields() ? m_nMillisecond : 0;
    }
    // Whole days since 1601-01-01 (a duration: whole days).
    uint32_t daysFromZero() { return has(DateTimeField::DaysFromZero) || deriveDays() ? m_nDaysFromZero : 0; }
    // Milliseconds since the start of the day.
    uint32_t millisecondsFromDay()
    {
        return has(DateTimeField::MillisecondsFromDay) || deriveMsOfDay() ? m_nMsFromDay : 0;
    }
    // Milliseconds since 1601-01-01 00:00:00.000 (a duration: its length).
    uint64_t millisecondsFromZero()
    {
        return has(DateTimeField::MillisecondsFromZero) || deriveCount() ? m_nMsFromZero : 0;
    }
    // The millisecond count in Out_nMilliseconds; false (and 0) when it cannot be derived.
    bool tryMillisecondsFromZero(uint64_t& Out_nMilliseconds);
    // Day of the week, 0 = Sunday.
    uint8_t dayOfWeek();
    // Day of the year, 1-based.
    uint16_t dayOfYear();
    // Week of the year, 0..53: weeks start on Monday and week 1 holds the year's first
    // Thursday, without moving days at the year's ends into the neighbouring year's weeks.
    uint8_t weekOfYear();
    // Days in the current month.
    uint8_t daysInMonth();
    // Days in the current year (365 or 366).
    uint16_t daysInYear();
    // True in a leap year.
    bool leap();
    // True in a leap year.
    bool isLeapYear() { return leap(); }

    // ---- setters: false when a form they need cannot be derived (nothing changes then) ----

    // Sets the year.
    bool years(uint32_t In_nYear, bool In_bCarry);
    // Sets the month (1-based); in carry mode 0 is December of the previous year, 13 January of the next.
    bool months(uint32_t In_nMonth, bool In_bCarry);
    // Sets the day of the month (1-based); in carry mode 0 is the last day of the previous month.
    bool days(uint32_t In_nDay, bool In_bCarry);
    // Sets the hour; in carry mode 24 is 00 of the next day.
    bool hours(uint32_t In_nHour, bool In_bCarry);
    // Sets the minute.
    bool minutes(uint32_t In_nMinute, bool In_bCarry);
    // Sets the second.
    bool seconds(uint32_t In_nSecond, bool In_bCarry);
    // Sets the millisecond.
    bool milliseconds(uint32_t In_nMillisecond, bool In_bCarry);
    // Sets the millisecond of the day.
    bool millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry);
    // Sets year, month and day.
    bool setDate(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry);
    // Sets hour, minute, second and millisecond.
    bool setTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
                 bool In_bCarry);
    // Sets the date and the time.
    bool setDateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour,
                     uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond, bool In_bCarry);
    // Sets the day count (at most one beyond the last valid day), keeping the time of day.
    bool daysFromZero(uint32_t In_nDays);
    // Sets the millisecond count; always works, also on an invalid value.
    bool millisecondsFromZero(const uint64_t& In_nMilliseconds);
    // A duration from a zero count: day count, then the time fields.
    bool setDuration(uint32_t In_nDays, uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond,
                     uint32_t In_nMillisecond, bool In_bCarry);
    // A duration from a zero count: day count, then the millisecond of the day.
    bool setDuration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry);

    // ---- validity ----

    // Zeroes the whole structure: every field invalid.
    void setToInvalid();
    // The valid zero.
    void setToValid();
    // Turns an invalid structure into the valid zero; leaves any other unchanged.
    void assertValid();
    // The first invalid field of the date part, or 0.
    DateTimeField::Type checkDate() const;
    // The first invalid field of the time part, or 0.
    DateTimeField::Type checkTime() const;
    // The first invalid field, or 0.
    DateTimeField::Type checkDateTime() const;
    // The same test as checkDateTime.
    DateTimeField::Type checkDuration() const { return checkDateTime(); }
    // checkDate gives 0.
    bool isValidDate() const { return checkDate() == DateTimeField::Valid; }
    // checkTime gives 0.
    bool isValidTime() const { return checkTime() == DateTimeField::Valid; }
    // checkDateTime gives 0.
    bool isValidDateTime() const { return checkDateTime() == DateTimeField::Valid; }
    // True when no field is valid (after setToInvalid).
    bool isInvalidState() const { return m_nValid == 0; }

    // Whole days from 1601-01-01 to 1 January of In_nYear (In_nYear 1601 and later).
    static uint32_t daysBeforeYear(uint32_t In_nYear);
    // True when In_nYear is a leap year.
    static bool isLeap(uint32_t In_nYear)
    {
        return (In_nYear % 4 == 0) && (In_nYear % 100 != 0 || In_nYear % 400 == 0);
    }

private:
    bool has(uint32_t In_nBits) const { return (m_nValid & In_nBits) == In_nBits; }
    void mark(uint32_t In_nBits) { m_nValid |= In_nBits; }
    void clear(uint32_t In_nBits) { m_nValid &= ~In_nBits; }

    bool deriveCount();
    bool deriveDays();
    bool deriveMsOfDay();
    bool deriveYear();
    bool deriveLeap();
    bool deriveDayOfYear();
    bool deriveMonthDay();
    bool deriveTimeFields();
    bool breakDown();
    bool keepDateForTimeChange();
    bool keepTimeForDateChange();
    bool storeTimeField(uint32_t In_nBit, uint32_t In_nValue);
    bool carryTimeField(uint32_t In_nValue, uint32_t In_nCurrent, uint32_t In_nUnit);
    bool moveToDay(int64_t In_nDays);

    uint64_t m_nMsFromZero;
    uint16_t m_nYear;
    uint8_t m_nLeap;
    uint8_t m_nMonth;
    uint8_t m_nDay;
    uint8_t m_nHour;
    uint8_t m_nMinute;
    uint8_t m_nSecond;
    uint16_t m_nMillisecond;
    uint32_t m_nDaysFromZero;
    uint32_t m_nMsFromDay;
    uint16_t m_nDayOfYear;
    uint8_t m_nWeekOfYear;
    uint8_t m_nDayOfWeek;
    uint32_t m_nValid;
};

} // namespace Zor
