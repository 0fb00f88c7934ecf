#pragma once

#include <cstdint>

namespace Zor
{

// Names the fields of a date, time or duration: the validity bits of DateTimeStruct and the
// results of its checks (0 = valid, otherwise the first field found invalid).
struct DateTimeField
{
    // One bit per field.
    enum Type : uint32_t
    {
        Valid = 0,
        MillisecondsFromZero = 1,
        Year = 2,
        Leap = 4,
        Month = 8,
        Day = 16,
        Hour = 32,
        Minute = 64,
        Second = 128,
        Millisecond = 256,
        DaysFromZero = 512,
        MillisecondsFromDay = 1024,
        DayOfYear = 2048,
        WeekOfYear = 4096,
        DayOfWeek = 8192
    };
};

} // namespace Zor
