#pragma once

#include <Zor/LogModule.h>

#include <memory>

namespace Zor
{

class SyslogWriter;

// The event-log sink: the message text alone (no time, columns or name) goes to syslog under
// the source name, as information, warning or error by the entry type.
class LogModuleEvent : public LogModule
{
public:
    // Registers the sink and the event source (a syslog tag).
    explicit LogModuleEvent(const char* In_pSourceName);
    // Leaves the sink list and closes the event source.
    ~LogModuleEvent() override;

    // Reports the message text; types 0 and above 4 are not reported.
    void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                int In_nLine) override;
    // Reports a text of its own (not the line buffer) as an entry of the type.
    void Report(LogEntryType In_nType, const char* In_pText);

private:
    std::unique_ptr<SyslogWriter> m_pSource;
};

} // namespace Zor
