/*
 * Passes log entries to syslog, either from the shared line buffer through Output or as a caller's
 * own text through Report. Both take the level from levelOf and drop the types it rejects; Report
 * applies no threshold.
 */
#include <Zor/LogModuleEvent.h>

#include "SyslogWriter.h"

#include <cstring>

namespace Zor
{

LogModuleEvent::LogModuleEvent(const char* In_pSourceName)
    : m_pSource(std::make_unique<SyslogWriter>(In_pSourceName))
{
}

LogModuleEvent::~LogModuleEvent()
{
    unregisterSink();
}

namespace
{
// The syslog level of an entry type; false for the types that are not reported.
bool levelOf(LogEntryType In_nType, SyslogWriter::Level& Out_nLevel)
{
    switch (In_nType)
    {
    case LOG_TYPE_INFO:
    case LOG_TYPE_A:
        Out_nLevel = SyslogWriter::Information;
        return true;
    case LOG_TYPE_WARNING:
        Out_nLevel = SyslogWriter::Warning;
        return true;
    case LOG_TYPE_ERROR:
        Out_nLevel = SyslogWriter::Error;
        return true;
    default:
        return false;
    }
}
} // namespace

void LogModuleEvent::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    SyslogWriter::Level level;
    // levelOf fills in the level only when it returns true, so nothing may use the level before
    // this test has passed.
    if (Ignore(In_nType, In_nSeverity, m_nThreshold) || !m_pSource->isOpen() || !levelOf(In_nType, level))
        return;
    // Leaves out the first s_Offset characters: with s_Offset 20 and s_StrLen 5, bytes 20 to 24
    // are sent.
    m_pSource->write(level, s_pBuffer + s_Offset, static_cast<size_t>(s_StrLen));
}

void LogModuleEvent::Report(LogEntryType In_nType, const char* In_pText)
{
    SyslogWriter::Level level;
    if (!In_pText || !m_pSource->isOpen() || !levelOf(In_nType, level))
        return;
    m_pSource->write(level, In_pText, strlen(In_pText));
}

} // namespace Zor
