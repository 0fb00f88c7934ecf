#pragma once

#include <Zor/DateTime.h>
#include <Zor/DateTimeData.h>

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

// Puts the TZ environment variable back (and re-reads it) when a test ends.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* In_pZone)
    {
        const char* old = getenv("TZ");
        m_bHadOld = old != nullptr;
        if (old)
            m_sOld = old;
        setenv("TZ", In_pZone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_bHadOld)
            setenv("TZ", m_sOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHadOld = false;
    std::string m_sOld;
};

} // namespace DateTimeTest

#define EXPECT_FIELDS(value, ...)                                                                            \
    EXPECT_EQ(DateTimeTest::text(DateTimeTest::fieldsOf(value)),                                             \
              DateTimeTest::text(DateTimeTest::Fields{__VA_ARGS__}))
