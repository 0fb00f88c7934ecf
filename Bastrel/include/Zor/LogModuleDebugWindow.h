#pragma once

#include <Zor/LogModule.h>

#include <cstdint>
#include <memory>

namespace Zor
{

class ConsoleWriter;

// The debugger sink: while a debugger is attached to the process, every line goes to
// standard error; otherwise nothing is written.
class LogModuleDebugWindow : public LogModule
{
public:
    // Registers the sink.
    LogModuleDebugWindow();
    // Leaves the sink list.
    ~LogModuleDebugWindow() override;

    // Writes the line with a line feed while a debugger is attached.
    void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                int In_nLine) override;

private:
    bool debuggerAttached();

    std::unique_ptr<ConsoleWriter> m_pErr;
    // When the debugger was last looked for (monotonic milliseconds), and the answer.
    int64_t m_nCheckedAt = INT64_MIN;
    bool m_bAttached = false;
};

} // namespace Zor
