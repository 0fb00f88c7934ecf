#pragma once

#include <Zor/Object.h>
#include <Zor/String.h>
#include <Zor/TimeZoneInfoData.h>

#include <cstdint>
#include <ctime>

namespace Zor
{

// A time zone: the null zone (default constructed: the C runtime's local time applies) or a named
// zone, an IANA identifier read from the time-zone database directory (TZif files) or a POSIX TZ
// string. Copies never share loaded rules.
class TimeZoneInfo : public Object
{
public:
    // Type "TimeZoneInfo", stream id 22; its default data is the null zone.
    static TypeClass s_TypeClass;
    // Longest database directory (with its separator).
    static constexpr size_t s_nMaxPathLength = 259;

    // The null zone.
    TimeZoneInfo();
    // Loads the zone; when that fails the zone is not null and not valid.
    explicit TimeZoneInfo(const String& In_sIdentifier);
    // Shares the other's data.
    TimeZoneInfo(const TimeZoneInfo& In_Other);
    // Shares the other's data.
    TimeZoneInfo& operator=(const TimeZoneInfo& In_Other);
    // Releases the data.
    ~TimeZoneInfo() override;

    // Type "TimeZoneInfo".
    const TypeClass& getType() const override;

    // The identifier of the loaded zone (null when none).
    String getCurrentTimeZone() const;
    // Loads another zone (a null identifier: none); false, logged, when it cannot be loaded.
    // Identifiers with "..", a leading '/' or a backslash are refused.
    bool setCurrentTimeZone(const String& In_sIdentifier);
    // True for the null zone and for a zone whose rules are loaded.
    bool isValid() const;
    // Breaks *In_pTime (seconds since 1970, UTC) down in this zone; false for null pointers, the
    // null zone, an invalid zone, or a time whose year does not fit.
    bool localFromUTC(struct tm* Out_pFields, const int64_t* In_pTime) const;
    // Turns the local fields (normalised on success) into *Out_pTime; false without loaded rules,
    // for a local time skipped by a transition (tm_isdst negative), or out of range.
    bool utcFromLocal(struct tm* InOut_pFields, int64_t* Out_pTime) const;

    // Sets the process-wide database directory ('/' appended when it ends with no separator); false,
    // logged, when it cannot be accessed or is longer than s_nMaxPathLength.
    static bool setPath(const String& In_sDirectory);

private:
    const TimeZoneInfoData& data() const
    {
        return m_pData ? static_cast<const TimeZoneInfoData&>(*m_pData)
                       : static_cast<const TimeZoneInfoData&>(*s_TypeClass.getDefaultData());
    }
};

} // namespace Zor
