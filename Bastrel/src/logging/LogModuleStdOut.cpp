/*
 * Prints log lines on the console, warnings and errors to standard error and the other printed
 * types to standard output. Output picks an attribute from type and severity, chooses the writer,
 * and puts a colour sequence before the line when the colour has to change. The last type and
 * severity are static, so all instances share them.
 */
#include <Zor/LogModuleStdOut.h>

#include "ConsoleWriter.h"

#include <cstring>
#include <unistd.h>

namespace Zor
{

std::atomic<bool> LogModuleStdOut::s_bColorCoding{true};
int LogModuleStdOut::s_nLastType = 0;
int LogModuleStdOut::s_nLastSeverity = -1;

LogModuleStdOut::LogModuleStdOut()
    : m_pOut(std::make_unique<ConsoleWriter>(STDOUT_FILENO)),
      m_pErr(std::make_unique<ConsoleWriter>(STDERR_FILENO))
{
}

LogModuleStdOut::~LogModuleStdOut()
{
    unregisterSink();
    if (m_pOut->isTerminal())
    {
        // Attribute 7, the one for plain INFO lines, is set again so that the terminal does not
        // keep the colour of the last line.
        const char* reset = ConsoleWriter::attributeSequence(7);
        m_pOut->write("", 0, reset, strlen(reset));
    }
}

bool LogModuleStdOut::colorCodingEnabled()
{
    return s_bColorCoding.load(std::memory_order_relaxed);
}

void LogModuleStdOut::setColorCoding(bool In_bOn)
{
    s_bColorCoding.store(In_bOn, std::memory_order_relaxed);
}

int LogModuleStdOut::attributeOf(int In_nType, LogSeverity In_nSeverity)
{
    const bool trace = In_nSeverity == LOG_TRACE;
    // Each type has one attribute for LOG_TRACE and one for all other severities. Zero means that
    // the type is not printed, and Output returns on it.
    switch (In_nType)
    {
    case LOG_TYPE_INFO:
        return trace ? 8 : 7;
    case LOG_TYPE_WARNING:
        return trace ? 1 : 9;
    case LOG_TYPE_ERROR:
        return trace ? 4 : 12;
    case LOG_TYPE_A:
        return trace ? 6 : 15;
    default:
        return 0;
    }
}

void LogModuleStdOut::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    if (Ignore(In_nType, In_nSeverity, m_nThreshold))
        return;
    const int attribute = attributeOf(In_nType, In_nSeverity);
    if (attribute == 0)
        return;
    ConsoleWriter& writer = (In_nType == LOG_TYPE_WARNING || In_nType == LOG_TYPE_ERROR) ? *m_pErr : *m_pOut;

    const char* colour = "";
    if (s_bColorCoding.load(std::memory_order_relaxed))
    {
        const bool trace = In_nSeverity == LOG_TRACE;
        // Only a new type or a switch into or out of LOG_TRACE needs a sequence. Two INFO lines
        // that are both not LOG_TRACE send it at most once, even if their severities differ.
        if (static_cast<int>(In_nType) != s_nLastType || trace != (s_nLastSeverity == LOG_TRACE))
            colour = writer.isTerminal() ? ConsoleWriter::attributeSequence(attribute) : "";
        s_nLastType = In_nType;
        s_nLastSeverity = In_nSeverity;
    }

    const size_t length = static_cast<size_t>(s_Offset + s_StrLen);
    s_pBuffer[length] = '\n';
    s_pBuffer[length + 1] = '\0';
    writer.write(colour, strlen(colour), s_pBuffer, length + 1);
    s_pBuffer[length] = '\0';
}

} // namespace Zor
