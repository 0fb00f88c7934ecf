#include <Zor/LogModuleEvent.h>

#include "SyslogWriter.h"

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

void LogModuleEvent::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    if (Ignore(In_nType, In_nSeverity, m_nThreshold) || !m_pSource->isOpen())
        return;
    SyslogWriter::Level level;
    switch (In_nType)
    {
    case LOG_TYPE_INFO:
    case LOG_TYPE_A:
        level = SyslogWriter::Information;
        break;
    case LOG_TYPE_WARNING:
        level = SyslogWriter::Warning;
        break;
    case LOG_TYPE_ERROR:
        level = SyslogWriter::Error;
        break;
    default:
        return;
    }
    m_pSource->write(level, s_pBuffer + s_Offset, static_cast<size_t>(s_StrLen));
}

} // namespace Zor
