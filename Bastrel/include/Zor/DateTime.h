#pragma once

#include <Zor/DateTimeField.h>
#include <Zor/DateTimeStruct.h>
#include <Zor/FileTime.h>
#include <Zor/Object.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

class DateTimeData;
class Duration;
class TimeZoneInfo;

// The current UTC time in milliseconds since 1601-01-01.
uint64_t Time64();
// The current UTC time in 100-nanosecond units since 1601-01-01 (the precise file time).
uint64_t Time64Precise();
// The C runtime zone's offset west of UTC in milliseconds: the standard offset plus, when the
// zone has daylight time at all (whatever the season), its daylight bias.
int64_t UTCOffset();

// A calendar date and time: milliseconds since 1601-01-01 00:00:00.000 (proleptic Gregorian),
// valid up to 9999-12-31 23:59:59.999. A handle over shared data, copied on write; const
// operations never write the shared data, so copies may be read from several threads.
// Months and days are 1-based; setters with a trailing bool move the value (true, carry
// mode) or store the field as given (false, store mode) and return the DateTime itself.
class DateTime : public Object
{
public:
    // Type "DateTime", stream id 14; its default data is 1601-01-01 00:00:00.000.
    static TypeClass s_TypeClass;
    // 1601-01-01 00:00:00.000.
    static const DateTime s_MinDateTime;
    // 9999-12-31 23:59:59.999.
    static const DateTime s_MaxDateTime;
    // 1970-01-01 00:00:00.000, the start of Unix time.
    static const DateTime s_SysMinDateTime;
    // Unix time that stands for "no Unix time available".
    static constexpr int64_t NoUnixTime = 0x7FFFFFFF;

    // ---- construction ----

    // 1601-01-01 00:00:00.000 (shares the type's default data).
    DateTime();
    // Shares the other's data.
    DateTime(const DateTime& In_Other);
    // Milliseconds since 1601-01-01.
    explicit DateTime(const uint64_t& In_nMilliseconds);
    // A date at 00:00, set from the valid zero with the given mode.
    DateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry);
    // A time on 1601-01-01, set from the valid zero with the given mode.
    DateTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
             bool In_bCarry);
    // A date and time, set from the valid zero with the given mode.
    DateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour, uint32_t In_nMinute,
             uint32_t In_nSecond, uint32_t In_nMillisecond, bool In_bCarry);
    // Releases the data.
    ~DateTime() override;
    // Shares the other's data.
    DateTime& operator=(const DateTime& In_Other);

    // Type "DateTime".
    const TypeClass& getType() const override;

    // ---- getters (an invalid value gives years 0, months, days and dayOfYear 1, others 0) ----

    // Year.
    uint16_t years() const;
    // Month 1..12.
    uint8_t months() const;
    // Day of the month 1..31.
    uint8_t days() const;
    // Hour 0..23.
    uint8_t hours() const;
    // Minute 0..59.
    uint8_t minutes() const;
    // Second of the minute.
    uint8_t seconds() const;
    // Millisecond of the second.
    uint16_t milliseconds() const;
    // Whole days since 1601-01-01.
    uint32_t daysFromZero() const;
    // Milliseconds since the start of the day.
    uint32_t millisecondsFromDay() const;
    // Milliseconds since 1601-01-01 00:00:00.000.
    uint64_t millisecondsFromZero() const;
    // Day of the week, 0 = Sunday.
    uint8_t dayOfWeek() const;
    // Day of the year, 1-based.
    uint16_t dayOfYear() const;
    // Week of the year, 0..53.
    uint8_t weekOfYear() const;
    // Days in the month.
    uint8_t daysInMonth() const;
    // Days in the year.
    uint16_t daysInYear() const;
    // True in a leap year.
    bool leap() const;
    // True in a leap year.
    bool isLeapYear() const { return leap(); }

    // ---- setters ----

    // Sets the year (carry: same day number within the year).
    DateTime& years(uint32_t In_nYear, bool In_bCarry);
    // Sets the month (carry: 0 is December of the previous year, 13 January of the next).
    DateTime& months(uint32_t In_nMonth, bool In_bCarry);
    // Sets the day of the month (carry: 0 is the last day of the previous month).
    DateTime& days(uint32_t In_nDay, bool In_bCarry);
    // Sets the hour (carry: 24 is 00 of the next day).
    DateTime& hours(uint32_t In_nHour, bool In_bCarry);
    // Sets the minute.
    DateTime& minutes(uint32_t In_nMinute, bool In_bCarry);
    // Sets the second.
    DateTime& seconds(uint32_t In_nSecond, bool In_bCarry);
    // Sets the millisecond.
    DateTime& milliseconds(uint32_t In_nMillisecond, bool In_bCarry);
    // Sets the millisecond of the day.
    DateTime& millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry);
    // Sets year, month and day.
    DateTime& setDate(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry);
    // Sets hour, minute, second and millisecond.
    DateTime& setTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
                      bool In_bCarry);
    // Sets date and time.
    DateTime& setDateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour,
                          uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond, bool In_bCarry);
    // Sets the day count, keeping the time of day.
    DateTime& daysFromZero(uint32_t In_nDays);
    // Sets the millisecond count (also revives an invalid value).
    DateTime& millisecondsFromZero(const uint64_t& In_nMilliseconds);
    // Makes the value invalid.
    DateTime& setToInvalid();

    // ---- checks ----

    // The first invalid field of the date part, or 0.
    DateTimeField::Type checkDate() const;
    // The first invalid field of the time part, or 0.
    DateTimeField::Type checkTime() const;
    // The first invalid field, or 0.
    DateTimeField::Type checkDateTime() const;
    // checkDate gives 0.
    bool isValidDate() const { return checkDate() == DateTimeField::Valid; }
    // checkTime gives 0.
    bool isValidTime() const { return checkTime() == DateTimeField::Valid; }
    // checkDateTime gives 0.
    bool isValidDateTime() const { return checkDateTime() == DateTimeField::Valid; }

    // ---- arithmetic (an operand without a millisecond count gives an invalid result) ----

    // This date moved forward by the duration.
    DateTime operator+(const Duration& In_Duration) const;
    // This date moved back by the duration (before 1601 it wraps to an invalid count).
    DateTime operator-(const Duration& In_Duration) const;
    // Moves forward by the duration.
    DateTime& operator+=(const Duration& In_Duration);
    // Moves back by the duration.
    DateTime& operator-=(const Duration& In_Duration);
    // The absolute difference of the two dates.
    Duration operator-(const DateTime& In_Other) const;

    // ---- Unix time (whole seconds since 1970-01-01 00:00:00 UTC; NoUnixTime when none) ----

    // The value taken as UTC; NoUnixTime before 1970 or for an invalid value.
    int64_t getFromDateTimeUTC() const;
    // The value taken as local time of the C runtime's zone (In_nIsDst: negative = from the
    // zone's rules, 0 standard, positive daylight time); NoUnixTime before 1970, -1 when the
    // zone cannot convert it.
    int64_t getFromDateTimeLocalTime(int In_nIsDst) const;
    // The value taken as local time of In_Zone (the null zone: the C runtime's, as above);
    // NoUnixTime before 1970 or when a named zone cannot convert it.
    int64_t getFromDateTimeLocalTime(const TimeZoneInfo& In_Zone, int In_nIsDst) const;
    // Out_nTime = the local (C runtime zone) or UTC conversion; NoUnixTime before 1970.
    const DateTime& getFromDateTime(int64_t& Out_nTime, bool In_bLocal, int In_nIsDst) const;
    // Sets the fields (millisecond 0) from a Unix time broken down as UTC; NoUnixTime or a
    // time that cannot be broken down makes the value invalid.
    DateTime& setToDateTimeUTC(const int64_t& In_nTime);
    // Sets the fields from a Unix time broken down in the C runtime's zone; *Out_pIsDst (when
    // given) receives the daylight flag. Failure makes the value invalid.
    DateTime& setToDateTimeLocalTime(const int64_t& In_nTime, int* Out_pIsDst);
    // The same, broken down in In_Zone (the null zone: the C runtime's).
    DateTime& setToDateTimeLocalTime(const int64_t& In_nTime, const TimeZoneInfo& In_Zone,
                                     int* Out_pIsDst = nullptr);
    // setToDateTimeLocalTime (no flag output) or setToDateTimeUTC.
    DateTime& setToDateTime(const int64_t& In_nTime, bool In_bLocal);
    // Sets year to millisecond from a file time; a time the system cannot break down makes the value invalid.
    DateTime& setToDateTime(const FILETIME& In_FileTime);

    // ---- current time and zones (the C runtime's zone: TZ when set, else the system zone) ----

    // The current UTC time.
    DateTime& setToUTCTime();
    // The current local time (millisecond 0); *Out_pIsDst (when given) receives the daylight flag.
    DateTime& setToLocalTime(int* Out_pIsDst = nullptr);
    // The current local time of In_Zone (millisecond 0).
    DateTime& setToLocalTime(const TimeZoneInfo& In_Zone, int* Out_pIsDst = nullptr);
    // Takes the value as UTC and replaces it by the local time of the same instant; a value
    // before 1970 comes out invalid.
    DateTime& convertToLocalTime(int* Out_pIsDst = nullptr);
    // The same in In_Zone.
    DateTime& convertToLocalTime(const TimeZoneInfo& In_Zone, int* Out_pIsDst = nullptr);
    // Takes the value as local time with the daylight flag In_nIsDst and replaces it by UTC; a
    // value before 1970 or one the zone cannot convert comes out invalid. With In_nIsDst -1,
    // *Out_pIsDst (when given) receives the flag that applied.
    DateTime& convertToUTCTime(int In_nIsDst, int* Out_pIsDst = nullptr);
    // Takes the value as local time of In_Zone with the daylight flag In_nIsDst and replaces it
    // by UTC; invalid before 1970 or when the zone cannot convert it.
    DateTime& convertToUTCTime(const TimeZoneInfo& In_Zone, int In_nIsDst);

    // ---- text ----

    // The value after a %-pattern (null: the default pattern); null name tables: numbers need
    // none and names fall back to the English ones.
    String format(const char* In_pPattern, const char* const* In_pMonthNames = nullptr,
                  const char* const* In_pWeekdayNames = nullptr) const;
    // Reads the value from In_pText after a %-pattern (null: the default patterns); answers
    // the number of fields read; *Out_pConsumed (when given) receives the characters used.
    int sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed = nullptr);

private:
    const DateTimeData& data() const;
    DateTimeStruct& writable();
};

} // namespace Zor
