#pragma once

#include <Zor/DateTimeField.h>
#include <Zor/DateTimeStruct.h>
#include <Zor/Object.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

class DateTimeData;

// A time span: milliseconds, seen as whole days plus a time of day (hours 0..23, minutes,
// seconds, milliseconds). Shares the data class of DateTime; copied on write, and const
// operations never write the shared data. Setters with a trailing bool move the value (true)
// or store the field (false) and return the Duration itself.
class Duration : public Object
{
public:
    // Type "Duration", stream id 15; its default data is 0 ms.
    static TypeClass s_TypeClass;
    // The longest valid duration: 3 067 670 days and 23:59:59.999.
    static const Duration s_MaxDuration;

    // ---- construction ----

    // 0 ms (shares the type's default data).
    Duration();
    // Shares the other's data.
    Duration(const Duration& In_Other);
    // A length in milliseconds.
    explicit Duration(const uint64_t& In_nMilliseconds);
    // Days, then the time fields with the given mode, from a zero count.
    Duration(uint32_t In_nDays, uint32_t In_nHours, uint32_t In_nMinutes, uint32_t In_nSeconds,
             uint32_t In_nMilliseconds, bool In_bCarry);
    // Days, then the millisecond of the day with the given mode, from a zero count.
    Duration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry);
    // Releases the data.
    ~Duration() override;
    // Shares the other's data.
    Duration& operator=(const Duration& In_Other);

    // Type "Duration".
    const TypeClass& getType() const override;

    // ---- getters ----

    // Whole days.
    uint32_t daysFromZero() const;
    // Hour of the day remainder, 0..23 (25 hours are 1 day and hour 1).
    uint8_t hours() const;
    // Minute 0..59.
    uint8_t minutes() const;
    // Second.
    uint8_t seconds() const;
    // Millisecond.
    uint16_t milliseconds() const;
    // Milliseconds of the day remainder.
    uint32_t millisecondsFromDay() const;
    // The whole length in milliseconds.
    uint64_t millisecondsFromZero() const;

    // ---- setters ----

    // Sets the hour.
    Duration& hours(uint32_t In_nHours, bool In_bCarry);
    // Sets the minute.
    Duration& minutes(uint32_t In_nMinutes, bool In_bCarry);
    // Sets the second.
    Duration& seconds(uint32_t In_nSeconds, bool In_bCarry);
    // Sets the millisecond.
    Duration& milliseconds(uint32_t In_nMilliseconds, bool In_bCarry);
    // Sets the milliseconds of the day remainder.
    Duration& millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry);
    // Sets the whole days, keeping the time of day.
    Duration& daysFromZero(uint32_t In_nDays);
    // Sets the length (also revives an invalid value).
    Duration& millisecondsFromZero(const uint64_t& In_nMilliseconds);
    // From a zero count: days, then the time fields with the given mode.
    Duration& setDuration(uint32_t In_nDays, uint32_t In_nHours, uint32_t In_nMinutes, uint32_t In_nSeconds,
                          uint32_t In_nMilliseconds, bool In_bCarry);
    // From a zero count: days, then the millisecond of the day with the given mode.
    Duration& setDuration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry);
    // Makes the value invalid.
    Duration& setToInvalid();

    // ---- checks ----

    // The first invalid field, or 0.
    DateTimeField::Type checkDuration() const;
    // checkDuration gives 0.
    bool isValidDuration() const { return checkDuration() == DateTimeField::Valid; }

    // ---- arithmetic (an operand without a millisecond count gives an invalid result) ----

    // The sum.
    Duration operator+(const Duration& In_Other) const;
    // Adds the other.
    Duration& operator+=(const Duration& In_Other);
    // The absolute difference (never a wrapped count).
    Duration operator-(const Duration& In_Other) const;
    // Becomes the absolute difference.
    Duration& operator-=(const Duration& In_Other);

    // ---- text ----

    // The span after a %-pattern (null: the default pattern).
    String format(const char* In_pPattern) const;
    // Reads the span from In_pText after a %-pattern (null: the default patterns); answers the
    // number of fields read; *Out_pConsumed (when given) receives the characters used.
    int sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed = nullptr);

private:
    friend class DateTime;
    const DateTimeData& data() const;
    DateTimeStruct& writable();
};

} // namespace Zor
