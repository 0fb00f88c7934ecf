#pragma once

#include <cstdint>
#include <ctime>

namespace Zor
{

// Stands in for the C runtime's 64-bit time functions of Windows (_gmtime64, _localtime64,
// _mktime64, _tzset with _timezone, _daylight and _dstbias). Like those, it knows no time
// before 1970-01-01 00:00:00 UTC. The local zone is the TZ environment variable when set,
// else the system zone; changes of TZ are seen at the next call.
class CRuntimeTime
{
public:
    // Breaks In_nTime (seconds since 1970, UTC) down as UTC; false before 1970 or when it cannot.
    static bool gmTime(int64_t In_nTime, tm& Out_Fields);
    // Breaks In_nTime down as local time (tm_isdst tells daylight time); false before 1970 or when it cannot.
    static bool localTime(int64_t In_nTime, tm& Out_Fields);
    // Turns local fields into seconds since 1970 (tm_isdst: negative = from the zone's rules,
    // 0 = standard, positive = daylight time) and normalises the fields; -1 when it cannot
    // or when the instant lies before 1970.
    static int64_t mkTime(tm& InOut_Fields);
    // (timezone + daylight x dstbias) x 1000 after re-reading the zone: the standard offset west
    // of UTC plus, when the zone has daylight time at all, its (negative) bias; in milliseconds.
    static int64_t utcOffsetMs();
};

} // namespace Zor
