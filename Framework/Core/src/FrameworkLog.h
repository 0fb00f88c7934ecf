#pragma once

#include <Zor/Vyr/LogMessage.h>

namespace Zor::Vyr
{

// A record for the framework's own lines: the current thread's logger, no log header.
inline LogMessage frameworkLog(Zor::LogSeverity severity, Zor::LogEntryType level)
{
    return LogMessage(LogMessage::threadLogger(), Zor::String(), severity, level);
}

} // namespace Zor::Vyr
