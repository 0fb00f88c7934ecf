#pragma once

#include <Zor/LogModule.h>

#include <memory>

namespace Zor
{

class ConsoleWriter;

// The console sink: information and "A" entries on standard output, warnings and errors on
// standard error, coloured by entry type and severity when the stream is a terminal.
class LogModuleStdOut : public LogModule
{
public:
    // Registers the sink for the process's standard output and standard error.
    LogModuleStdOut();
    // Resets the terminal colour and leaves the sink list.
    ~LogModuleStdOut() override;

    // Prints the line with a line feed; types 0 and above 4 are not printed.
    void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                int In_nLine) override;

    // True when lines are coloured.
    static bool colorCodingEnabled();
    // Switches colouring on or off.
    static void setColorCoding(bool In_bOn);

    // The console attribute of an entry (0 when the entry is not printed).
    static int attributeOf(int In_nType, LogSeverity In_nSeverity);

private:
    std::unique_ptr<ConsoleWriter> m_pOut;
    std::unique_ptr<ConsoleWriter> m_pErr;

    static std::atomic<bool> s_bColorCoding;
    static int s_nLastType;
    static int s_nLastSeverity;
};

} // namespace Zor
