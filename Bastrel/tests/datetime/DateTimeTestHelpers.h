#pragma once

#include <Zor/DateTime.h>
#include <Zor/DateTimeData.h>

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace DateTimeTest
{

// Calendar fields of one value, for table rows and readable failures.
struct Fields
{
    uint32_t year, month, day, hour, minute, second, millisecond;
};

inline std::string text(const Fields& In_Fields)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", In_Fields.year, In_Fields.month,
             In_Fields.day, In_Fields.hour, In_Fields.minute, In_Fields.second, In_Fields.millisecond);
    return buffer;
}

inline Fields fieldsOf(const Zor::DateTime& In_Value)
{
    return {In_Value.years(),   In_Value.months(),  In_Value.days(),        In_Value.hours(),
            In_Value.minutes(), In_Value.seconds(), In_Value.milliseconds()};
}

// A value set through the millisecond count, so no field is stored by hand.
inline Zor::DateTime fromCount(const Fields& In_Fields)
{
    Zor::DateTime value(In_Fields.year, In_Fields.month, In_Fields.day, In_Fields.hour, In_Fields.minute,
                        In_Fields.second, In_Fields.millisecond, false);
    return Zor::DateTime(value.millisecondsFromZero());
}

// Reaches the shared data of a handle (to show that const operations leave it alone).
class DataPeek : public Zor::DateTime
{
public:
    explicit DataPeek(const Zor::DateTime& In_Value) : Zor::DateTime(In_Value) {}
    const Zor::DateTimeData* data() const { return static_cast<const Zor::DateTimeData*>(m_pData); }
};

using ScopedTimeZone = Zor::Testing::ScopedTimeZone;

} // namespace DateTimeTest

#define EXPECT_FIELDS(value, ...)                                                                            \
    EXPECT_EQ(DateTimeTest::text(DateTimeTest::fieldsOf(value)),                                             \
              DateTimeTest::text(DateTimeTest::Fields{__VA_ARGS__}))
