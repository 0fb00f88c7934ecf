/*
 * Holds the loaded zone behind a TimeZoneInfo handle, together with its identifier and a flag for
 * a failed load. setCurrentTimeZone() keeps these in step: the identifier is non-empty only while
 * a zone is loaded. The directory for loading is shared by all objects and guarded by its own
 * mutex.
 */
#include <Zor/TimeZoneInfoData.h>

#include <Zor/LogModule.h>
#include <Zor/TimeZoneInfo.h>

#include "TzZone.h"

#include <cstring>
#include <mutex>

namespace Zor
{

namespace
{
std::mutex g_DirectoryLock;
std::string g_sDirectory;
} // namespace

std::string TimeZoneInfoData::getDirectory()
{
    // The string is returned by value, so the caller's copy stays valid when another thread sets a
    // new directory.
    std::lock_guard<std::mutex> guard(g_DirectoryLock);
    return g_sDirectory;
}

void TimeZoneInfoData::setDirectory(const std::string& In_sDirectory)
{
    std::lock_guard<std::mutex> guard(g_DirectoryLock);
    g_sDirectory = In_sDirectory;
}

TimeZoneInfoData::TimeZoneInfoData() : ObjectData(1) {}

// The zone is duplicated because each object deletes its own in the destructor. The logger is not
// carried over and is fetched again on first use.
TimeZoneInfoData::TimeZoneInfoData(const TimeZoneInfoData& In_Other)
    : ObjectData(In_Other), m_pZone(In_Other.m_pZone ? new TzZone(*In_Other.m_pZone) : nullptr),
      m_sIdentifier(In_Other.m_sIdentifier), m_bFailed(In_Other.m_bFailed)
{
}

TimeZoneInfoData::~TimeZoneInfoData()
{
    delete m_pZone;
}

ObjectData* TimeZoneInfoData::getCopy() const
{
    return new TimeZoneInfoData(*this);
}

const TypeClass& TimeZoneInfoData::getType() const
{
    return TimeZoneInfo::s_TypeClass;
}

int TimeZoneInfoData::_compare(const ObjectData& In_Other) const
{
    // Only identifiers count, so an object whose load failed compares equal to one that was never
    // set, as both are empty.
    return m_sIdentifier.compare(static_cast<const TimeZoneInfoData&>(In_Other).m_sIdentifier);
}

bool TimeZoneInfoData::Write(ObjectsByteFormat*) const
{
    // Nothing is written to the format. Success is reported only for an object with no zone, no
    // identifier and no failure, since there is nothing to lose.
    return !m_pZone && m_sIdentifier.isEmpty() && !m_bFailed;
}

void TimeZoneInfoData::toDebugString(String& Out_sText) const
{
    Out_sText += toString();
}

LogObject* TimeZoneInfoData::getLogObject() const
{
    if (m_Logger.isUndefined())
        m_Logger = IRefObject<LogObject>(LogObject::getLogObject(String("TimeZoneInfo")));
    return const_cast<LogObject*>(m_Logger.ptr());
}

void TimeZoneInfoData::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                           LogSeverity In_nSeverity, const char* In_pFormat, ...) const
{
    va_list args;
    va_start(args, In_pFormat);
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void TimeZoneInfoData::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                           LogSeverity In_nSeverity, const Section& In_Section, bool In_bElementsOnly) const
{
    if (LogObject* logger = getLogObject())
        logger->Log(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section, In_bElementsOnly);
}

void TimeZoneInfoData::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                            LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
{
    if (LogObject* logger = getLogObject())
        logger->vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Args);
}

bool TimeZoneInfoData::setCurrentTimeZone(const String& In_sIdentifier)
{
    // The flag matters after a failure, when the stored identifier is empty. Setting an empty name
    // then matches, but must still go on to clear the flag.
    if (In_sIdentifier == m_sIdentifier && !m_bFailed)
        return true;
    if (m_pZone)
    {
        // The old zone goes before the new one is loaded, so a failed change leaves no zone at
        // all.
        m_sIdentifier = String();
        delete m_pZone;
        m_pZone = nullptr;
    }
    m_bFailed = false;
    if (In_sIdentifier.isEmpty())
        return true;
    int error = 0;
    // A zone name never holds a zero byte; one inside would cut the name the loader sees.
    std::unique_ptr<TzZone> zone = strlen(In_sIdentifier.c_str()) == In_sIdentifier.size()
                                       ? TzZone::load(getDirectory(), In_sIdentifier.c_str(), error)
                                       : nullptr;
    if (!zone)
    {
        // A name with a zero byte inside never reaches the loader and leaves error at 0, so a
        // reason is filled in.
        if (error == 0)
            error = EINVAL;
        char text[256];
        // This form of strerror_r may return a fixed string and leave the buffer untouched, so
        // only the returned pointer is used.
        const char* reason = strerror_r(error, text, sizeof text);
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "Invalid timezone identifier : %s (%s)",
                        In_sIdentifier.c_str(), reason);
        m_bFailed = true;
        return false;
    }
    // Ownership passes to m_pZone, which the destructor deletes.
    m_pZone = zone.release();
    m_sIdentifier = In_sIdentifier;
    return true;
}

} // namespace Zor
