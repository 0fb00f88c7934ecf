/*
 * Gives callers a time zone handle that converts between UTC and local fields. The zone itself
 * sits in TimeZoneInfoData, and conversions fail with false while none is loaded. The directory
 * that zones are loaded from is shared by all handles and is set through setPath().
 */
#include <Zor/TimeZoneInfo.h>

#include <Zor/File.h>
#include <Zor/LogModule.h>

#include "library/LoadOrder.h"
#include "TzZone.h"

namespace Zor
{

TypeClass TimeZoneInfo::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_TIMEZONEINFO){
    "TimeZoneInfo", &Object::s_TypeClass, new TimeZoneInfoData(), 22};

TimeZoneInfo::TimeZoneInfo() : Object(s_TypeClass.getDefaultData(), AdoptTag{}) {}

TimeZoneInfo::TimeZoneInfo(const String& In_sIdentifier) : Object(new TimeZoneInfoData(), AdoptTag{})
{
    // A constructor cannot return the result, but a failed load stays recorded in the data.
    static_cast<TimeZoneInfoData*>(m_pData)->setCurrentTimeZone(In_sIdentifier);
}

TimeZoneInfo::TimeZoneInfo(const TimeZoneInfo& In_Other) : Object(In_Other, TrustedTag{}) {}

TimeZoneInfo& TimeZoneInfo::operator=(const TimeZoneInfo& In_Other)
{
    Object::operator=(In_Other);
    return *this;
}

TimeZoneInfo::~TimeZoneInfo() = default;

const TypeClass& TimeZoneInfo::getType() const
{
    return s_TypeClass;
}

String TimeZoneInfo::getCurrentTimeZone() const
{
    return data().getCurrentTimeZone();
}

bool TimeZoneInfo::setCurrentTimeZone(const String& In_sIdentifier)
{
    // The handle may have no data yet, and the next line dereferences m_pData.
    initRef();
    return static_cast<TimeZoneInfoData*>(m_pData)->setCurrentTimeZone(In_sIdentifier);
}

bool TimeZoneInfo::isValid() const
{
    return data().isValid();
}

bool TimeZoneInfo::localFromUTC(struct tm* Out_pFields, const int64_t* In_pTime) const
{
    if (!Out_pFields || !In_pTime || !data().isValid() || !data().zone())
        return false;
    return data().zone()->localTime(*In_pTime, *Out_pFields);
}

bool TimeZoneInfo::utcFromLocal(struct tm* InOut_pFields, int64_t* Out_pTime) const
{
    if (!InOut_pFields || !Out_pTime || !data().zone())
        return false;
    return data().zone()->makeTime(*InOut_pFields, *Out_pTime);
}

bool TimeZoneInfo::setPath(const String& In_sDirectory)
{
    std::string directory(In_sDirectory.c_str(), In_sDirectory.size());
    // A separator is added only where one is missing: "/zones" becomes "/zones/", while "/zones/"
    // and an empty name stay as they are.
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\')
        directory += '/';
    // The length is tested after the separator is added, so it counts towards the limit. A zero
    // byte is refused because c_str() would end there, and the directory checked below would
    // differ from the one stored.
    if (directory.size() > s_nMaxPathLength || directory.find('\0') != std::string::npos)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "%s",
                        "time zone directory name too long");
        return false;
    }
    // With its separator the path names the directory itself as the one that holds it.
    String failing;
    const File::ACCESS_RESULT result = File::accessPath(String(directory.c_str()), 0, failing);
    if (result != File::ACCESS_OK)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "%s",
                        File::getErrorText(result, failing).c_str());
        return false;
    }
    // Stored only after the checks pass, so a failure keeps the previous directory. Zones already
    // loaded are not reloaded.
    TimeZoneInfoData::setDirectory(directory);
    return true;
}

} // namespace Zor
