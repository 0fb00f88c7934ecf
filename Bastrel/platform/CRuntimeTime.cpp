#include "CRuntimeTime.h"

namespace Zor
{

namespace
{

// The daylight bias of the zone in seconds (negative when daylight time is ahead), taken
// from an instant of the current year that the zone shows as daylight time; 0 when the zone
// has no daylight time this year (glibc also counts rules that ended long ago).
int64_t daylightBias()
{
    const time_t now = time(nullptr);
    tm fields{};
    if (!gmtime_r(&now, &fields))
        return 0;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
    fields.tm_hour = 12;
    fields.tm_min = fields.tm_sec = 0;
    const time_t yearStart = timegm(&fields);
    for (int month = 0; month < 12; ++month)
    {
        // About the middle of each month (30.5 days apart).
        const time_t probe = yearStart + time_t(month) * 2635200 + 14 * 86400;
        tm local{};
        if (localtime_r(&probe, &local) && local.tm_isdst > 0)
            return -int64_t(local.tm_gmtoff) - int64_t(timezone);
    }
    return 0;
}

} // namespace

bool CRuntimeTime::gmTime(int64_t In_nTime, tm& Out_Fields)
{
    if (In_nTime < 0)
        return false;
    const time_t t = static_cast<time_t>(In_nTime);
    return gmtime_r(&t, &Out_Fields) != nullptr;
}

bool CRuntimeTime::localTime(int64_t In_nTime, tm& Out_Fields)
{
    if (In_nTime < 0)
        return false;
    // localtime_r does not promise to look at TZ again; localtime on Windows does.
    tzset();
    const time_t t = static_cast<time_t>(In_nTime);
    return localtime_r(&t, &Out_Fields) != nullptr;
}

int64_t CRuntimeTime::mkTime(tm& InOut_Fields)
{
    tzset();
    const time_t t = mktime(&InOut_Fields);
    return t < 0 ? -1 : int64_t(t);
}

int64_t CRuntimeTime::utcOffsetMs()
{
    tzset();
    const int64_t west = timezone;
    const int64_t bias = daylight ? daylightBias() : 0;
    return (west + bias) * 1000;
}

} // namespace Zor
