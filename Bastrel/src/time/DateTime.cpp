/*
 * Implements a date and time value whose data may be shared between objects and is made the
 * object's own before a write. Getters work on a copy of the value, setters go through writable(),
 * and the conversions build on both. Unix times pass through C time fields and either the C
 * runtime or a time zone, in whole seconds. Failure shows in the result itself: a value becomes
 * invalid, a Unix time becomes NoUnixTime. The count of milliseconds from zero links arithmetic,
 * file times and the current time.
 */
#include <Zor/DateTime.h>

#include <Zor/DateTimeData.h>
#include <Zor/Duration.h>
#include <Zor/TimeZoneInfo.h>

#include "CRuntimeTime.h"
#include "library/LoadOrder.h"
#include "SystemClock.h"

namespace Zor
{

// Holds the default data that a new DateTime starts from and that data() falls back to.
TypeClass DateTime::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_DATETIME){"DateTime", &Object::s_TypeClass,
                                                                       new DateTimeData(false), 14};

// The constructors used here start from the default data of s_TypeClass, so the load order has to
// place these constants after it.
const DateTime DateTime::s_MinDateTime ZOR_LOAD_ORDER(ZOR_LOAD_DATETIME_CONSTANTS){uint64_t(0)};
const DateTime DateTime::s_MaxDateTime ZOR_LOAD_ORDER(ZOR_LOAD_DATETIME_CONSTANTS){maxMsFromZero};
const DateTime DateTime::s_SysMinDateTime ZOR_LOAD_ORDER(ZOR_LOAD_DATETIME_CONSTANTS){1970, 1, 1, false};

namespace
{

// Reads a value through a copy: deriving its fields never writes the shared data.
DateTimeStruct snapshot(const DateTimeData& In_Data)
{
    return In_Data.value();
}

// Stores broken-down C time fields in store mode (millisecond 0).
void storeFields(DateTimeStruct& Out_Value, const tm& In_Fields)
{
    // C time counts years from 1900 and months from 0: tm_year 124 and tm_mon 1 become February
    // 2024.
    Out_Value.setDateTime(
        static_cast<uint32_t>(In_Fields.tm_year + 1900), static_cast<uint32_t>(In_Fields.tm_mon + 1),
        static_cast<uint32_t>(In_Fields.tm_mday), static_cast<uint32_t>(In_Fields.tm_hour),
        static_cast<uint32_t>(In_Fields.tm_min), static_cast<uint32_t>(In_Fields.tm_sec), 0, false);
}

// A zone without rules that loaded fine (the null zone) leaves the conversion to the C runtime.
bool usesCRuntime(const TimeZoneInfo& In_Zone)
{
    // A zone that is not valid yields false, so the caller asks the zone itself instead of quietly
    // using the C runtime's local time.
    return In_Zone.isValid() && In_Zone.getCurrentTimeZone().isNull();
}

// The count of a valid value from 1970 on; false before 1970 or for an invalid value.
bool unixMilliseconds(DateTimeStruct& In_Value, uint64_t& Out_nMilliseconds)
{
    if (In_Value.checkDateTime() != DateTimeField::Valid)
        return false;
    if (!In_Value.tryMillisecondsFromZero(Out_nMilliseconds))
        return false;
    // The epoch itself passes and gives a Unix time of 0. For an earlier value the count has been
    // written although the result is false, so callers must test the result first.
    return Out_nMilliseconds >= DateTimeStruct::UnixEpochMs;
}

} // namespace

uint64_t Time64()
{
    // File time counts steps of 100 ns, so 10000 of them make a millisecond: 25000 steps give 2.
    return SystemClock::preciseFileTime() / 10000;
}

uint64_t Time64Precise()
{
    // Not divided, so this value is 10000 times finer than that of Time64 and the two must not be
    // mixed.
    return SystemClock::preciseFileTime();
}

int64_t UTCOffset()
{
    return CRuntimeTime::utcOffsetMs();
}

// ---- construction ----

DateTime::DateTime() : Object(s_TypeClass.getDefaultData(), AdoptTag{}) {}

DateTime::DateTime(const DateTime& In_Other) : Object(In_Other, TrustedTag{}) {}

DateTime::DateTime(const uint64_t& In_nMilliseconds) : DateTime()
{
    // The delegated constructor leaves the object on the shared default data; writable() separates
    // it first, or the write would change the default for other objects.
    writable().millisecondsFromZero(In_nMilliseconds);
}

DateTime::DateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry) : DateTime()
{
    writable().setDate(In_nYear, In_nMonth, In_nDay, In_bCarry);
}

DateTime::DateTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
                   bool In_bCarry)
    : DateTime()
{
    writable().setTime(In_nHour, In_nMinute, In_nSecond, In_nMillisecond, In_bCarry);
}

DateTime::DateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour,
                   uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond, bool In_bCarry)
    : DateTime()
{
    writable().setDateTime(In_nYear, In_nMonth, In_nDay, In_nHour, In_nMinute, In_nSecond, In_nMillisecond,
                           In_bCarry);
}

DateTime::~DateTime() = default;

DateTime& DateTime::operator=(const DateTime& In_Other)
{
    Object::operator=(In_Other);
    return *this;
}

const TypeClass& DateTime::getType() const
{
    return s_TypeClass;
}

// An object without data of its own reads as the default value. The cast relies on m_pData
// pointing to nothing but DateTimeData.
const DateTimeData& DateTime::data() const
{
    const ObjectData* data = m_pData ? m_pData : s_TypeClass.getDefaultData();
    return *static_cast<const DateTimeData*>(data);
}

// Has to be called before the value is changed: it gives the object data of its own, whether it
// had shared data or none, so that other objects keep their value.
DateTimeStruct& DateTime::writable()
{
    if (m_pData)
        makeUnique();
    else
        initRef();
    return static_cast<DateTimeData*>(m_pData)->value();
}

// ---- getters ----

uint16_t DateTime::years() const
{
    return snapshot(data()).years();
}

uint8_t DateTime::months() const
{
    return snapshot(data()).months();
}

uint8_t DateTime::days() const
{
    return snapshot(data()).days();
}

uint8_t DateTime::hours() const
{
    return snapshot(data()).hours();
}

uint8_t DateTime::minutes() const
{
    return snapshot(data()).minutes();
}

uint8_t DateTime::seconds() const
{
    return snapshot(data()).seconds();
}

uint16_t DateTime::milliseconds() const
{
    return snapshot(data()).milliseconds();
}

uint32_t DateTime::daysFromZero() const
{
    return snapshot(data()).daysFromZero();
}

uint32_t DateTime::millisecondsFromDay() const
{
    return snapshot(data()).millisecondsFromDay();
}

uint64_t DateTime::millisecondsFromZero() const
{
    // The plain count gives no sign of failure; code that must notice one uses
    // tryMillisecondsFromZero, as the arithmetic below does.
    return snapshot(data()).millisecondsFromZero();
}

uint8_t DateTime::dayOfWeek() const
{
    return snapshot(data()).dayOfWeek();
}

uint16_t DateTime::dayOfYear() const
{
    return snapshot(data()).dayOfYear();
}

uint8_t DateTime::weekOfYear() const
{
    return snapshot(data()).weekOfYear();
}

uint8_t DateTime::daysInMonth() const
{
    return snapshot(data()).daysInMonth();
}

uint16_t DateTime::daysInYear() const
{
    return snapshot(data()).daysInYear();
}

bool DateTime::leap() const
{
    return snapshot(data()).leap();
}

// ---- setters ----

DateTime& DateTime::years(uint32_t In_nYear, bool In_bCarry)
{
    writable().years(In_nYear, In_bCarry);
    return *this;
}

DateTime& DateTime::months(uint32_t In_nMonth, bool In_bCarry)
{
    writable().months(In_nMonth, In_bCarry);
    return *this;
}

DateTime& DateTime::days(uint32_t In_nDay, bool In_bCarry)
{
    writable().days(In_nDay, In_bCarry);
    return *this;
}

DateTime& DateTime::hours(uint32_t In_nHour, bool In_bCarry)
{
    writable().hours(In_nHour, In_bCarry);
    return *this;
}

DateTime& DateTime::minutes(uint32_t In_nMinute, bool In_bCarry)
{
    writable().minutes(In_nMinute, In_bCarry);
    return *this;
}

DateTime& DateTime::seconds(uint32_t In_nSecond, bool In_bCarry)
{
    writable().seconds(In_nSecond, In_bCarry);
    return *this;
}

DateTime& DateTime::milliseconds(uint32_t In_nMillisecond, bool In_bCarry)
{
    writable().milliseconds(In_nMillisecond, In_bCarry);
    return *this;
}

DateTime& DateTime::millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry)
{
    writable().millisecondsFromDay(In_nMilliseconds, In_bCarry);
    return *this;
}

DateTime& DateTime::setDate(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, bool In_bCarry)
{
    writable().setDate(In_nYear, In_nMonth, In_nDay, In_bCarry);
    return *this;
}

DateTime& DateTime::setTime(uint32_t In_nHour, uint32_t In_nMinute, uint32_t In_nSecond,
                            uint32_t In_nMillisecond, bool In_bCarry)
{
    writable().setTime(In_nHour, In_nMinute, In_nSecond, In_nMillisecond, In_bCarry);
    return *this;
}

DateTime& DateTime::setDateTime(uint32_t In_nYear, uint32_t In_nMonth, uint32_t In_nDay, uint32_t In_nHour,
                                uint32_t In_nMinute, uint32_t In_nSecond, uint32_t In_nMillisecond,
                                bool In_bCarry)
{
    writable().setDateTime(In_nYear, In_nMonth, In_nDay, In_nHour, In_nMinute, In_nSecond, In_nMillisecond,
                           In_bCarry);
    return *this;
}

DateTime& DateTime::daysFromZero(uint32_t In_nDays)
{
    writable().daysFromZero(In_nDays);
    return *this;
}

DateTime& DateTime::millisecondsFromZero(const uint64_t& In_nMilliseconds)
{
    writable().millisecondsFromZero(In_nMilliseconds);
    return *this;
}

DateTime& DateTime::setToInvalid()
{
    // Marks failed arithmetic and conversions. The Unix time conversions refuse such a value, so a
    // failure carries over into later steps.
    writable().setToInvalid();
    return *this;
}

// ---- checks ----

DateTimeField::Type DateTime::checkDate() const
{
    return data().value().checkDate();
}

DateTimeField::Type DateTime::checkTime() const
{
    return data().value().checkTime();
}

DateTimeField::Type DateTime::checkDateTime() const
{
    return data().value().checkDateTime();
}

// ---- arithmetic ----

DateTime DateTime::operator+(const Duration& In_Duration) const
{
    // Works on a copy, so this object stays unchanged and an error shows up as an invalid result.
    DateTime result(*this);
    result += In_Duration;
    return result;
}

DateTime DateTime::operator-(const Duration& In_Duration) const
{
    DateTime result(*this);
    result -= In_Duration;
    return result;
}

DateTime& DateTime::operator+=(const Duration& In_Duration)
{
    uint64_t span = 0;
    // The span is read before this object is touched. If either count cannot be derived the sum is
    // invalid; otherwise a count of 1000 and a span of 500 give 1500.
    const bool spanOk = snapshot(In_Duration.data()).tryMillisecondsFromZero(span);
    DateTimeStruct& value = writable();
    uint64_t count = 0;
    if (spanOk && value.tryMillisecondsFromZero(count))
        value.millisecondsFromZero(count + span);
    else
        value.setToInvalid();
    return *this;
}

DateTime& DateTime::operator-=(const Duration& In_Duration)
{
    uint64_t span = 0;
    const bool spanOk = snapshot(In_Duration.data()).tryMillisecondsFromZero(span);
    DateTimeStruct& value = writable();
    uint64_t count = 0;
    if (spanOk && value.tryMillisecondsFromZero(count))
        value.millisecondsFromZero(count - span);
    else
        value.setToInvalid();
    return *this;
}

Duration DateTime::operator-(const DateTime& In_Other) const
{
    uint64_t a = 0;
    uint64_t b = 0;
    const bool ok =
        snapshot(data()).tryMillisecondsFromZero(a) && snapshot(In_Other.data()).tryMillisecondsFromZero(b);
    // The distance has no sign: counts of 1000 and 4000 give 3000 in either order. If a count
    // could not be derived, the number computed here is replaced by an invalid duration.
    Duration result(a > b ? a - b : b - a);
    if (!ok)
        result.setToInvalid();
    return result;
}

// ---- Unix time ----

int64_t DateTime::getFromDateTimeUTC() const
{
    DateTimeStruct value = snapshot(data());
    uint64_t count = 0;
    if (!unixMilliseconds(value, count))
        return NoUnixTime;
    // The division drops the milliseconds: 1999 ms after the epoch gives 1.
    return static_cast<int64_t>((count - DateTimeStruct::UnixEpochMs) / 1000);
}

int64_t DateTime::getFromDateTimeLocalTime(int In_nIsDst) const
{
    return getFromDateTimeLocalTime(TimeZoneInfo(), In_nIsDst);
}

int64_t DateTime::getFromDateTimeLocalTime(const TimeZoneInfo& In_Zone, int In_nIsDst) const
{
    DateTimeStruct value = snapshot(data());
    uint64_t count = 0;
    // The limit applies to the local fields before any offset: 20:00 on 31 December 1969 is
    // refused even in a zone where UTC has already reached 1970.
    if (!unixMilliseconds(value, count))
        return NoUnixTime;
    tm fields{};
    fields.tm_year = int(value.years()) - 1900;
    fields.tm_mon = int(value.months()) - 1;
    fields.tm_mday = value.days();
    fields.tm_hour = value.hours();
    fields.tm_min = value.minutes();
    fields.tm_sec = value.seconds();
    // By the C convention, a negative value leaves it to the conversion to find out whether
    // daylight saving time applies.
    fields.tm_isdst = In_nIsDst;
    if (usesCRuntime(In_Zone))
        return CRuntimeTime::mkTime(fields);
    int64_t time = 0;
    return In_Zone.utcFromLocal(&fields, &time) ? time : NoUnixTime;
}

const DateTime& DateTime::getFromDateTime(int64_t& Out_nTime, bool In_bLocal, int In_nIsDst) const
{
    Out_nTime = In_bLocal ? getFromDateTimeLocalTime(In_nIsDst) : getFromDateTimeUTC();
    return *this;
}

DateTime& DateTime::setToDateTimeUTC(const int64_t& In_nTime)
{
    DateTimeStruct& value = writable();
    tm fields{};
    // Testing the marker here lets callers pass on the result of a failed conversion unchecked; it
    // ends as an invalid value.
    if (In_nTime == NoUnixTime || !CRuntimeTime::gmTime(In_nTime, fields))
        value.setToInvalid();
    else
        storeFields(value, fields);
    return *this;
}

DateTime& DateTime::setToDateTimeLocalTime(const int64_t& In_nTime, int* Out_pIsDst)
{
    return setToDateTimeLocalTime(In_nTime, TimeZoneInfo(), Out_pIsDst);
}

DateTime& DateTime::setToDateTimeLocalTime(const int64_t& In_nTime, const TimeZoneInfo& In_Zone,
                                           int* Out_pIsDst)
{
    DateTimeStruct& value = writable();
    tm fields{};
    const bool ok =
        In_nTime != NoUnixTime && (usesCRuntime(In_Zone) ? CRuntimeTime::localTime(In_nTime, fields)
                                                         : In_Zone.localFromUTC(&fields, &In_nTime));
    if (!ok)
    {
        // Out_pIsDst is not written on failure, so the caller's earlier content stays.
        value.setToInvalid();
        return *this;
    }
    storeFields(value, fields);
    if (Out_pIsDst)
        *Out_pIsDst = fields.tm_isdst;
    return *this;
}

DateTime& DateTime::setToDateTime(const int64_t& In_nTime, bool In_bLocal)
{
    return In_bLocal ? setToDateTimeLocalTime(In_nTime, nullptr) : setToDateTimeUTC(In_nTime);
}

DateTime& DateTime::setToDateTime(const FILETIME& In_FileTime)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 steps, which the division below cuts to 429496 ms.
    const uint64_t fileTime = (uint64_t(In_FileTime.dwHighDateTime) << 32) | In_FileTime.dwLowDateTime;
    DateTimeStruct& value = writable();
    // The system breaks down file times up to 0x7FFFFFFFFFFFFFFF only.
    if (fileTime > 0x7FFFFFFFFFFFFFFFull)
    {
        value.setToInvalid();
        return *this;
    }
    DateTimeStruct fields;
    fields.millisecondsFromZero(fileTime / 10000);
    value.setDateTime(fields.years(), fields.months(), fields.days(), fields.hours(), fields.minutes(),
                      fields.seconds(), fields.milliseconds(), false);
    return *this;
}

// ---- current time and zones ----

DateTime& DateTime::setToUTCTime()
{
    writable().millisecondsFromZero(Time64());
    return *this;
}

DateTime& DateTime::setToLocalTime(int* Out_pIsDst)
{
    return setToLocalTime(TimeZoneInfo(), Out_pIsDst);
}

// The way through Unix time keeps whole seconds only, so 12:00:00.750 UTC ends with millisecond 0,
// while setToUTCTime keeps the 750.
DateTime& DateTime::setToLocalTime(const TimeZoneInfo& In_Zone, int* Out_pIsDst)
{
    setToUTCTime();
    return setToDateTimeLocalTime(getFromDateTimeUTC(), In_Zone, Out_pIsDst);
}

DateTime& DateTime::convertToLocalTime(int* Out_pIsDst)
{
    return convertToLocalTime(TimeZoneInfo(), Out_pIsDst);
}

// Takes the current fields as UTC and does not remember having converted: in a zone one hour
// ahead, 10:00 becomes 11:00 and a second call makes it 12:00. Milliseconds are lost.
DateTime& DateTime::convertToLocalTime(const TimeZoneInfo& In_Zone, int* Out_pIsDst)
{
    const int64_t time = getFromDateTimeUTC();
    if (time == NoUnixTime)
        return setToInvalid();
    return setToDateTimeLocalTime(time, In_Zone, Out_pIsDst);
}

DateTime& DateTime::convertToUTCTime(const TimeZoneInfo& In_Zone, int In_nIsDst)
{
    // The local fields are read completely before the object is overwritten, and NoUnixTime turns
    // into an invalid value in setToDateTimeUTC.
    return setToDateTimeUTC(getFromDateTimeLocalTime(In_Zone, In_nIsDst));
}

DateTime& DateTime::convertToUTCTime(int In_nIsDst, int* Out_pIsDst)
{
    const int64_t time = getFromDateTimeLocalTime(In_nIsDst);
    setToDateTimeUTC(time);
    // The flag is worked out only if the caller left it open with a negative In_nIsDst, by
    // converting the result back to local time. In other cases Out_pIsDst keeps its content, so
    // the caller should give it a value beforehand.
    if (In_nIsDst < 0 && Out_pIsDst && time != NoUnixTime && time >= 0)
    {
        tm fields{};
        if (CRuntimeTime::localTime(time, fields))
            *Out_pIsDst = fields.tm_isdst;
    }
    return *this;
}

// ---- text ----

String DateTime::format(const char* In_pPattern, const char* const* In_pMonthNames,
                        const char* const* In_pWeekdayNames) const
{
    return data().format(In_pPattern, In_pMonthNames, In_pWeekdayNames);
}

int DateTime::sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed)
{
    // Called for its effect alone: before it, m_pData may be null or shared, and the parser works
    // directly on that data.
    writable();
    return static_cast<DateTimeData*>(m_pData)->sformat(In_pPattern, In_pText, Out_pConsumed);
}

} // namespace Zor
