/*
 * Builds each log line in one shared buffer and hands it to the registered sinks. An entry passes
 * the severity filter, is formatted on the stack if it is short, and then, under the front end's
 * recursive lock, writeEntry puts the prefix columns and the message into s_pBuffer. Sinks find
 * the message through s_Offset and s_StrLen, so these and the buffer are valid for them only
 * during Output. Sinks register themselves on construction and leave on destruction; the first one
 * brings the buffer and the last one takes it away. The remaining methods change columns, filters
 * and sinks or pass settings on to the file sink.
 */
#include <Zor/LogModule.h>

#include <Zor/LockGuard.h>
#include <Zor/LogModuleDebugWindow.h>
#include <Zor/LogModuleEvent.h>
#include <Zor/LogModuleFile.h>
#include <Zor/LogModuleStdOut.h>
#include <Zor/RecursiveLock.h>

#include "library/LoadOrder.h"
#include "logging/LogLineText.h"
#include "ThreadId.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <time.h>
#include <unistd.h>

namespace Zor
{

// --- Exported state ---

char* LogModule::s_pBuffer = nullptr;
// Starts as true because there is no sink yet. The constructor of a sink clears it, and it is set
// again when the last sink goes or when Enable finds no standard sink switched on.
std::atomic<bool> LogModule::s_bDisabledAll{true};
std::atomic<LogSeverity> LogModule::s_dwSeverity{LOG_INFO};
bool LogModule::s_bEnableTime = true;
// Doubles as the switch of the time column: 0 means no time. The first entry written with time
// replaces 30 by the real width of 21, and s_Offset then becomes 21 + 2 + 3 = 26.
int LogModule::s_TimeSize = 30;
bool LogModule::s_bEnableLogTypeOuput = true;
int LogModule::s_Offset = 35;
// Length of the message alone; with the prefix, the line is s_Offset + s_StrLen bytes long.
int LogModule::s_StrLen = 0;
std::atomic<int> LogModule::s_ShowThread{0};
std::atomic<bool> LogModule::s_bIndentedLogging{false};
std::atomic<int> LogModule::s_nIndentedCorrection{0};
std::atomic<int> LogModule::s_nIndentedMultiplier{2};
std::atomic<char> LogModule::s_cIndentedChar{'-'};
std::atomic<int> LogModule::s_NameMinSize{25};
std::atomic<bool> LogModule::s_bNameDotted{false};
std::atomic<bool> LogModule::s_bNameSeparated{true};
// Sinks register here from their constructors and the front end's destructor clears the list, so
// it has to exist before both and outlive the front end.
std::vector<LogModule*> LogModule::s_LoggerList ZOR_LOAD_ORDER(ZOR_LOAD_LOG_SINK_LIST);

namespace
{

// Indexed by severity and by type. writeEntry copies exactly 2 and 3 bytes, so a text of another
// length needs new column widths as well.
const char* const s_SeverityText[] = {" T", " D", "  ", "  "};
const char* const s_TypeText[] = {" X ", " I ", " W ", " E ", " A "};
const char s_GlobalName[] = "GLOBAL";
const char s_ThreadIdMarker[] = "log.threadid";
const char s_IndentMarker[] = "log.indention";
// Longest logger name shown; a longer one is cut.
const int s_nMaxName = 4096;
// Headers deeper than this are not written (a chain that loops ends here).
const int s_nMaxHeaderDepth = 32;

// Set when the front end is destroyed at unload: sinks that outlive it leave no trace.
bool g_bFrontEndGone = false;

// State of the front end that is not exported. Every field is used under the lock.
struct FrontEnd
{
    FrontEnd() = default;
    // At unload: nothing is logged any more; the standard sinks go, other sinks are left to
    // their owners.
    ~FrontEnd()
    {
        // The flag has to be set before the sinks are deleted: their destructors then return at
        // once from unregisterSink and do not change the list and the slots while they are being
        // torn down here.
        LockGuard guard(lock);
        g_bFrontEndGone = true;
        LogModule::s_bDisabledAll.store(true, std::memory_order_relaxed);
        for (LogModule* sink : {pConsole, pFile, pDebugger, pEvent})
            delete sink;
        LogModule::s_LoggerList.clear();
        free(LogModule::s_pBuffer);
        LogModule::s_pBuffer = nullptr;
    }

    // Recursive because Start and Stop create and delete sinks while holding it, and those sinks
    // lock again to register or leave. A sink that logs from its own Output gets in again too and
    // is turned away by bInLogging.
    RecursiveLock lock;
    LogModule* pConsole = nullptr;
    LogModule* pFile = nullptr;
    LogModule* pDebugger = nullptr;
    LogModule* pEvent = nullptr;
    // True while a line is being built and written; an entry raised in that time on the same
    // thread is dropped.
    bool bInLogging = false;
    // Borrowed pointers: a header must stay alive until SetThreadHeader removes or replaces it.
    std::map<uint32_t, LogModule::LogHeader*> threadHeaders;
    // Limit in milliseconds above which a round of output counts as slow.
    int nLogWarning = 100;
    int32_t nOutputTime = 0;
    int32_t nFileTime = 0;
    LogModule::LogWarning* pWarningHandler = nullptr;
    // One object for all named entries, refilled under the lock each time; it points to the
    // caller's name and holds no copy.
    LogModule::LogHeaderNameImpl defaultHeader;
    // Widths of the severity and type columns.
    int nSeverityWidth = 2;
    int nTypeWidth = 3;
    // The date and time up to the seconds of the last time text, and its second.
    int64_t nCachedSecond = -1;
    char cachedTime[LogLineText::s_nTimeWidth];
    // Breaks the time into calendar fields; lives as long as the front end.
    DateTimeStruct timeFields;
};

FrontEnd g_FrontEnd ZOR_LOAD_ORDER(ZOR_LOAD_LOG_FRONT_END);

FrontEnd& frontEnd()
{
    return g_FrontEnd;
}

bool fileExists(const char* In_pName)
{
    return access(In_pName, F_OK) == 0;
}

// Milliseconds of a clock that only moves forward; cheap, at timer-tick resolution.
int64_t tickMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The message of a short entry, formatted before the logging lock is taken so that other
// threads wait less; a long message (or a failing format) is formatted under the lock.
class Preformatted
{
public:
    Preformatted(const char* In_pFormat, va_list In_Args)
    {
        va_list args;
        // vsnprintf uses up the list it is given, and writeEntry needs In_Args once more when the
        // message does not fit here.
        va_copy(args, In_Args);
        m_nLength = vsnprintf(m_Text, sizeof m_Text, In_pFormat ? In_pFormat : "", args);
        va_end(args);
        if (fits())
        {
            bool overflow = false;
            // Escapes may push a text that fitted past the limit: 1020 characters with 5 line
            // feeds among them need 1025, but 1023 is the most. The length then becomes -1, text()
            // returns null and writeEntry formats the message anew.
            m_nLength = LogLineText::escapeControls(m_Text, m_nLength, sizeof m_Text - 1, overflow);
            if (overflow)
                m_nLength = -1;
        }
    }
    const char* text() const { return fits() ? m_Text : nullptr; }
    int length() const { return fits() ? m_nLength : 0; }

private:
    // vsnprintf returns the length it would have liked to write, so 1024 or more means the text
    // was cut.
    bool fits() const { return m_nLength >= 0 && m_nLength < static_cast<int>(sizeof m_Text); }

    char m_Text[1024];
    int m_nLength;
};

bool isFiltered(int In_nType, LogSeverity In_nSeverity)
{
    // Just these two types have a severity limit; warnings and errors pass whatever their
    // severity.
    return (In_nType == LOG_TYPE_INFO || In_nType == LOG_TYPE_A) &&
           In_nSeverity < LogModule::s_dwSeverity.load(std::memory_order_relaxed);
}

// Writes the chain of headers, the parent's text first, each followed by one blank.
int writeHeaderChain(char* In_pPosition, int In_nRoom, LogModule::LogHeader* In_pHeader, int In_nDepth)
{
    if (!In_pHeader || In_nDepth >= s_nMaxHeaderDepth || In_nRoom <= 1)
        return 0;
    // The recursion comes first, so the outermost parent ends up leftmost. With room 10 and a
    // parent that writes 2 bytes and its blank, this header starts at 3 and is offered 10 - 3 - 1
    // = 6 bytes, one being kept for its own blank.
    int length = writeHeaderChain(In_pPosition, In_nRoom, In_pHeader->m_pParent, In_nDepth + 1);
    int written = In_pHeader->WriteToBuffer(In_pPosition + length, In_nRoom - length - 1);
    written = std::clamp(written, 0, In_nRoom - length - 1);
    length += written;
    In_pPosition[length++] = ' ';
    return length;
}

void deleteSink(LogModule*& In_pSink)
{
    // The slot is emptied first, so nothing that runs during the destructor can find the dying
    // sink through it.
    LogModule* sink = In_pSink;
    In_pSink = nullptr;
    delete sink;
}

// Calls the sinks: every enabled one gets the current line.
void outputToSinks(FrontEnd& In_State, LogEntryType In_nType, LogSeverity In_nSeverity,
                   const char* In_pSourceFile, int In_nLine, bool In_bTimed)
{
    auto& list = LogModule::s_LoggerList;
    const int64_t start = In_bTimed ? tickMs() : 0;
    int64_t before = start;
    // The index moves on only if the same sink still stands at it. When the first of two sinks
    // removes itself, the second slides to index 0 and is served next instead of being skipped.
    for (size_t i = 0; i < list.size();)
    {
        LogModule* sink = list[i];
        if (sink->isEnabled())
        {
            try
            {
                sink->Output(In_nType, In_nSeverity, In_pSourceFile, In_nLine);
            }
            catch (...)
            {
                // A sink never passes a failure to the caller.
            }
            if (In_bTimed)
            {
                const int64_t after = tickMs();
                // Since before moves along after each sink, this is the time of the file sink
                // alone, while nOutputTime covers the whole round.
                if (sink == In_State.pFile)
                    In_State.nFileTime = static_cast<int32_t>(after - before);
                before = after;
            }
        }
        // A sink may remove itself while it writes.
        if (i < list.size() && list[i] == sink)
            ++i;
    }
    if (In_bTimed && !list.empty())
        In_State.nOutputTime = static_cast<int32_t>(before - start);
}

} // namespace

// --- Headers ---

int LogModule::LogHeaderNameImpl::WriteToBuffer(char* In_pPosition, int In_nRoom)
{
    return LogModule::WriteNameToBuffer(In_pPosition, m_pName, m_nLength, In_nRoom);
}

// --- Sinks ---

LogModule::LogModule()
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // The first sink allocates the line buffer. If that fails the pointer stays null, and
    // writeEntry drops entries.
    if (s_LoggerList.empty() && !s_pBuffer)
    {
        s_pBuffer = static_cast<char*>(calloc(s_nBufferSize, 1));
        if (s_pBuffer)
            s_pBuffer[s_nBufferSize - 1] = static_cast<char>(0xFF);
    }
    s_LoggerList.push_back(this);
    // A new sink switches logging on again, even after Enable had turned everything off.
    s_bDisabledAll.store(false, std::memory_order_relaxed);
}

LogModule::~LogModule()
{
    unregisterSink();
}

void LogModule::unregisterSink()
{
    // After the front end's destruction neither its lock nor the list may be used. The flag is a
    // plain bool without a destructor and can still be read then.
    if (g_bFrontEndGone)
        return;
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    auto found = std::find(s_LoggerList.begin(), s_LoggerList.end(), this);
    // A sink that has already left is not found, so a second call changes nothing.
    if (found == s_LoggerList.end())
        return;
    s_LoggerList.erase(found);
    // Emptying the slot lets a later Start create this standard sink again.
    for (LogModule** standard : {&state.pConsole, &state.pFile, &state.pDebugger, &state.pEvent})
        if (*standard == this)
            *standard = nullptr;
    if (s_LoggerList.empty())
    {
        s_bDisabledAll.store(true, std::memory_order_relaxed);
        free(s_pBuffer);
        s_pBuffer = nullptr;
    }
}

// --- Filters ---

bool LogModule::WouldLog(int In_nType, LogSeverity In_nSeverity)
{
    // With logging off as a whole the answer is true, so false has one meaning: the severity
    // filter rejects the entry.
    if (s_bDisabledAll.load(std::memory_order_relaxed))
        return true;
    return !isFiltered(In_nType, In_nSeverity);
}

// Tests against the caller's threshold instead of the global one. True means an entry of the two
// filtered types lies below it; an equal severity is kept.
bool LogModule::Ignore(int In_nType, LogSeverity In_nSeverity, LogSeverity In_nThreshold)
{
    if (s_bDisabledAll.load(std::memory_order_relaxed))
        return false;
    if (In_nType != LOG_TYPE_INFO && In_nType != LOG_TYPE_A)
        return false;
    return In_nSeverity < In_nThreshold;
}

// --- Logging ---

void LogModule::_LOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...)
{
    // Dropped entries cost these two tests and no lock.
    if (s_bDisabledAll.load(std::memory_order_relaxed) || isFiltered(In_nType, In_nSeverity))
        return;
    va_list args;
    va_start(args, In_pFormat);
    _VLOG(In_nType, In_pSourceFile, In_nLine, In_nSeverity, s_GlobalName, sizeof s_GlobalName - 1, In_pFormat,
          args);
    va_end(args);
}

void LogModule::_VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pName, unsigned int In_nNameLength,
                      const char* In_pFormat, va_list In_Args)
{
    // Without a header of its own, the entry gets the name itself as its header.
    logNamed(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pName, In_nNameLength, nullptr, In_pFormat,
             In_Args);
}

void LogModule::logNamed(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                         LogSeverity In_nSeverity, const char* In_pName, unsigned int In_nNameLength,
                         LogHeader* In_pHeader, const char* In_pFormat, va_list In_Args)
{
    if (s_bDisabledAll.load(std::memory_order_relaxed) || isFiltered(In_nType, In_nSeverity))
        return;
    // Done after the filter, so dropped entries cost no formatting, and before the lock, so other
    // threads do not wait for it.
    Preformatted message(In_pFormat, In_Args);
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // The recursive lock does not stop a sink that logs on this thread. Without this test its
    // entry would replace the name before writeEntry could drop it.
    if (state.bInLogging)
        return; // the name header belongs to the entry being written
    // The name is not copied, so it has to stay valid until writeEntry returns.
    state.defaultHeader.m_pName = In_pName;
    state.defaultHeader.m_nLength = static_cast<int>(std::min<unsigned int>(In_nNameLength, s_nMaxName));
    writeEntry(In_nType, In_pSourceFile, In_nLine, In_nSeverity,
               In_pHeader ? In_pHeader : &state.defaultHeader, message.text(), message.length(), In_pFormat,
               In_Args);
}

LogModule::LogHeader* LogModule::nameHeader()
{
    // A header passed to logNamed can take this one as its parent, which puts the logger's name
    // before its own text. The content belongs to the entry being written and changes with the
    // next one.
    return &frontEnd().defaultHeader;
}

void LogModule::_VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args)
{
    if (s_bDisabledAll.load(std::memory_order_relaxed))
        return;
    _VLOG(In_nType, In_pSourceFile, In_nLine, In_nSeverity, s_GlobalName, sizeof s_GlobalName - 1, In_pFormat,
          In_Args);
}

void LogModule::_VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pFormat,
                      va_list In_Args)
{
    if (s_bDisabledAll.load(std::memory_order_relaxed) || isFiltered(In_nType, In_nSeverity))
        return;
    Preformatted message(In_pFormat, In_Args);
    LockGuard guard(frontEnd().lock);
    // defaultHeader is not touched here, so writeEntry's own test for nested entries is enough. A
    // null header leaves the name column out.
    writeEntry(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pHeader, message.text(), message.length(),
               In_pFormat, In_Args);
}

void LogModule::_internalLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                             LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pFormat,
                             va_list In_Args)
{
    // Neither filters nor locks: the caller must hold the lock from GetLock, because the line is
    // built in the shared buffer.
    writeEntry(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pHeader, nullptr, 0, In_pFormat, In_Args);
}

// Builds the line from left to right: time, severity and type, thread id, indentation, the entry's
// headers, the thread's header, message. s_Offset moves along and in the end marks the start of
// the message. The lock must be held. In_pText is a message already formatted and escaped; when it
// is null, the format and arguments are used.
void LogModule::writeEntry(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                           LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pText,
                           int In_nLength, const char* In_pFormat, va_list In_Args)
{
    FrontEnd& state = frontEnd();
    // An entry raised from inside a sink or a handler is dropped; so is one that raced
    // with the last sink going away.
    if (state.bInLogging || !s_pBuffer || s_LoggerList.empty())
        return;
    // The code from here on has to reach the reset at the end; a return in between would leave the
    // flag set and drop the entries that follow.
    state.bInLogging = true;

    char* const buffer = s_pBuffer;
    // Also computes s_Offset anew from the column widths; without time it keeps the value set by
    // EnableTime or EnableType.
    if (s_TimeSize != 0)
        SetTime();
    if (state.nSeverityWidth)
    {
        // Values outside the tables get a blank severity and a "?" type of the same widths, so the
        // columns stay aligned.
        const char* severityText = In_nSeverity < 4 ? s_SeverityText[In_nSeverity] : "  ";
        const char* typeText = In_nType <= LOG_TYPE_A ? s_TypeText[In_nType] : " ? ";
        memcpy(buffer + s_TimeSize, severityText, 2);
        memcpy(buffer + s_TimeSize + 2, typeText, 3);
    }

    // Restored at the end. With the time column off nothing recomputes s_Offset, and each entry
    // would start further to the right than the one before.
    const int savedOffset = s_Offset;
    if (s_ShowThread.load(std::memory_order_relaxed) != 0)
        s_Offset += LogLineText::formatThreadId(buffer + s_Offset, ThreadId::current());
    if (s_bIndentedLogging.load(std::memory_order_relaxed))
    {
        // Only a negative correction indents: -3 with multiplier 2 gives 6 fill characters, +3
        // gives none. The product is taken in long long because two large int values could
        // overflow, and is then limited to the room left for the prefix.
        const long long steps = std::max(0, -s_nIndentedCorrection.load(std::memory_order_relaxed));
        const long long wanted = steps * std::max(0, s_nIndentedMultiplier.load(std::memory_order_relaxed));
        const int count = static_cast<int>(std::min<long long>(wanted, s_nMaxPrefix - s_Offset));
        memset(buffer + s_Offset, s_cIndentedChar.load(std::memory_order_relaxed),
               static_cast<size_t>(count));
        s_Offset += count;
    }
    if (In_pHeader)
        s_Offset += writeHeaderChain(buffer + s_Offset, s_nMaxPrefix - s_Offset, In_pHeader, 0);
    if (!state.threadHeaders.empty())
    {
        // A header set for the thread follows the entry's own headers and does not replace them.
        auto found = state.threadHeaders.find(ThreadId::current());
        if (found != state.threadHeaders.end())
            s_Offset += writeHeaderChain(buffer + s_Offset, s_nMaxPrefix - s_Offset, found->second, 0);
    }

    // The message, cut to the buffer: the whole line is at most s_nBufferSize - 2 bytes, so a
    // line feed and a NUL always fit behind it.
    char* const text = buffer + s_Offset;
    // With s_Offset at 100, room is s_nBufferSize - 101 and maxLength one less. The longest
    // message then ends at index s_nBufferSize - 3, its NUL follows, and one more byte stays free.
    const int room = s_nBufferSize - 1 - s_Offset;
    const int maxLength = room - 1;
    bool overflow = false;
    int length;
    if (In_pText)
    {
        // Formatted and cleaned before the lock was taken; it fits (the room is far larger).
        length = In_nLength;
        memcpy(text, In_pText, static_cast<size_t>(In_nLength));
    }
    else
    {
        va_list args;
        va_copy(args, In_Args);
        const int formatted = vsnprintf(text, static_cast<size_t>(room), In_pFormat ? In_pFormat : "", args);
        va_end(args);
        if (formatted < 0)
        {
            static const char s_FormatError[] = "<format error>";
            memcpy(text, s_FormatError, sizeof s_FormatError);
            length = sizeof s_FormatError - 1;
        }
        else
        {
            // Cutting by vsnprintf and cutting by the escapes share this flag; escapeControls sets
            // it but does not clear it.
            overflow = formatted > maxLength;
            length = std::min(formatted, maxLength);
            length = LogLineText::escapeControls(text, length, maxLength, overflow);
        }
    }
    if (overflow)
    {
        // escapeControls may stop up to 3 bytes short of maxLength when a 4-byte escape no longer
        // fits. The mark is 10 bytes long and covers that gap, so no stale bytes show in the line.
        length = maxLength;
        memcpy(text + length - LogLineText::s_nOverflowLength, LogLineText::s_Overflow,
               LogLineText::s_nOverflowLength);
    }
    text[length] = '\0';
    s_StrLen = length;

    outputToSinks(state, In_nType, In_nSeverity, In_pSourceFile, In_nLine, true);

    // Slow sinks: the same prefix with a warning in place of the message, to every sink.
    const bool slowFile = state.nFileTime > state.nLogWarning;
    // Strictly greater: with the limit at 100, a round of 100 ms passes and one of 101 ms is
    // reported. A slow file is named in preference to slow output as a whole.
    if (slowFile || state.nOutputTime > state.nLogWarning)
    {
        const int32_t took = slowFile ? state.nFileTime : state.nOutputTime;
        // Overwrites the message, which the sinks have already received; the prefix before it is
        // used again.
        const int warning = snprintf(text, static_cast<size_t>(room),
                                     slowFile ? "LOGFILE WRITING TOOK %d ms" : "LOGOUTPUT TOOK %d ms", took);
        s_StrLen = std::clamp(warning, 0, maxLength);
        // Not timed, so writing the warning does not change the measured times.
        outputToSinks(state, In_nType, In_nSeverity, In_pSourceFile, In_nLine, false);
        if (state.pWarningHandler)
        {
            const int64_t milliseconds = took;
            // The handler runs under the lock and with bInLogging set, so entries it logs on this
            // thread are dropped. Its exceptions are swallowed, as otherwise the two resets below
            // would be skipped and logging would stay blocked.
            try
            {
                if (slowFile)
                    state.pWarningHandler->onSlowFileWriting(milliseconds);
                else
                    state.pWarningHandler->onSlowOutput(milliseconds);
            }
            catch (...)
            {
            }
        }
    }

    s_Offset = savedOffset;
    state.bInLogging = false;
}

// --- Columns ---

int LogModule::WriteTimeToBuffer(char* In_pPosition, DateTimeStruct& In_Scratch)
{
    // Uses the shared cache, so the lock must be held. It writes 22 bytes but returns 21: the
    // closing blank is not part of the width, and the severity column, when on, starts on top of
    // it.
    FrontEnd& state = frontEnd();
    const uint64_t now = LogLineText::nowMs1601();
    const int64_t second = static_cast<int64_t>(now / 1000);
    // The date and the time up to the second change once a second; only then are they broken down.
    if (second != state.nCachedSecond)
    {
        LogLineText::formatTime(state.cachedTime, now, In_Scratch);
        state.nCachedSecond = second;
    }
    // The first 18 characters, up to and including the comma, come from the cache; the
    // milliseconds are written fresh, 7 as "007".
    memcpy(In_pPosition, state.cachedTime, 18);
    const unsigned ms = static_cast<unsigned>(now % 1000);
    In_pPosition[18] = static_cast<char>('0' + ms / 100);
    In_pPosition[19] = static_cast<char>('0' + ms / 10 % 10);
    In_pPosition[20] = static_cast<char>('0' + ms % 10);
    In_pPosition[21] = ' ';
    return LogLineText::s_nTimeWidth;
}

void LogModule::SetTime()
{
    FrontEnd& state = frontEnd();
    // Writes into s_pBuffer, which must therefore exist.
    s_TimeSize = WriteTimeToBuffer(s_pBuffer, state.timeFields);
    s_Offset = s_TimeSize + state.nSeverityWidth + state.nTypeWidth;
}

// Writes the name padded to the minimum width and returns the bytes used. With width 25 and
// brackets, "net" takes 27 bytes: the name, 22 fill characters and the brackets. A name of 30
// characters widens the column to 32.
int LogModule::WriteNameToBuffer(char* In_pPosition, const char* In_pName, int In_nLength, int In_nRoom)
{
    const bool separated = s_bNameSeparated.load(std::memory_order_relaxed);
    const bool dotted = s_bNameDotted.load(std::memory_order_relaxed);
    const int brackets = separated ? 2 : 0;
    if (In_nRoom < brackets)
        return 0;
    int length = In_pName ? std::clamp(In_nLength, 0, s_nMaxName) : 0;
    int width = std::max(s_NameMinSize.load(std::memory_order_relaxed), length);
    // When room is short, the padding is given up first and then the end of the name; the brackets
    // stay. Room 10 leaves 8 characters between them.
    width = std::min(width, In_nRoom - brackets);
    length = std::min(length, width);

    char* out = In_pPosition;
    if (separated)
        *out++ = '[';
    if (length)
        memcpy(out, In_pName, static_cast<size_t>(length));
    // In dotted mode blanks inside the name become dots as well, not just the padding.
    if (dotted)
        std::replace(out, out + length, ' ', '.');
    memset(out + length, dotted ? '.' : ' ', static_cast<size_t>(width - length));
    out += width;
    if (separated)
        *out++ = ']';
    return static_cast<int>(out - In_pPosition);
}

// --- Sinks and switches ---

void LogModule::Start(int In_nSinkMask, const char* In_pLogFileName, const char* In_pEventSourceName,
                      const char* In_pDescription)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // The marker files have relative names and are looked up in the current working directory. If
    // this one exists, it outweighs the setting made in code.
    if (fileExists(s_ThreadIdMarker))
        s_ShowThread.store(2, std::memory_order_relaxed);
    else
    {
        const int show = s_ShowThread.load(std::memory_order_relaxed);
        // Brings the setting into the range 0 to 2: negative becomes 0, 2 stays, other positive
        // values become 1.
        s_ShowThread.store(show <= 0 ? 0 : (show == 2 ? 2 : 1), std::memory_order_relaxed);
    }
    if (fileExists(s_IndentMarker))
        s_bIndentedLogging.store(true, std::memory_order_relaxed);

    // A standard sink that already exists is kept, so a second Start adds just the missing ones
    // and ignores new arguments for the others. Each new sink enters the list through its base
    // constructor.
    if ((In_nSinkMask & SINK_CONSOLE) && !state.pConsole)
        state.pConsole = new LogModuleStdOut();
    if ((In_nSinkMask & SINK_FILE) && !state.pFile && In_pLogFileName && In_pDescription)
        state.pFile = new LogModuleFile(In_pLogFileName, In_pDescription);
    if ((In_nSinkMask & SINK_DEBUGGER) && !state.pDebugger)
        state.pDebugger = new LogModuleDebugWindow();
    if ((In_nSinkMask & SINK_EVENT) && !state.pEvent)
        state.pEvent = new LogModuleEvent(In_pEventSourceName);
}

void LogModule::Stop(int In_nSinkMask)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    if (In_nSinkMask & SINK_CONSOLE)
        deleteSink(state.pConsole);
    if (In_nSinkMask & SINK_FILE)
        deleteSink(state.pFile);
    if (In_nSinkMask & SINK_DEBUGGER)
        deleteSink(state.pDebugger);
    if (In_nSinkMask & SINK_EVENT)
        deleteSink(state.pEvent);
    // One of the top four bits is enough to ask for the removal of all sinks outside the four
    // slots.
    if (static_cast<unsigned>(In_nSinkMask) & 0xF0000000u)
    {
        // Every other sink goes too; the standard sinks left alone stay.
        std::vector<LogModule*> others;
        // Collected first, because each delete takes the sink out of s_LoggerList and would upset
        // a loop over that list. Sinks removed this way must have been created with new.
        for (LogModule* sink : s_LoggerList)
            if (sink != state.pConsole && sink != state.pFile && sink != state.pDebugger &&
                sink != state.pEvent)
                others.push_back(sink);
        for (LogModule* sink : others)
            delete sink;
    }
}

void LogModule::Enable(int In_nSinkMask, bool In_bOn)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    const std::pair<int, LogModule*> standard[] = {{SINK_EVENT, state.pEvent},
                                                   {SINK_CONSOLE, state.pConsole},
                                                   {SINK_DEBUGGER, state.pDebugger},
                                                   {SINK_FILE, state.pFile}};
    bool anyEnabled = false;
    for (const auto& [bit, sink] : standard)
    {
        if (!sink)
            continue;
        if (In_nSinkMask & bit)
        {
            sink->setEnabled(In_bOn);
            // A file sink switched off closes its file; the next line written opens it again.
            if (bit == SINK_FILE && !In_bOn)
                static_cast<LogModuleFile*>(sink)->Close();
        }
        // Sinks the mask leaves out count as well: switching the file off while the console is on
        // leaves logging enabled.
        anyEnabled = anyEnabled || sink->isEnabled();
    }
    s_bDisabledAll.store(!anyEnabled, std::memory_order_relaxed);
}

void LogModule::Attach(ByteStream*, LogSeverity) {}

void LogModule::ReportToEventLog(LogEntryType In_nType, const char* In_pText)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // Goes straight to the event sink, without severity filter, prefix or line buffer; without an
    // enabled event sink the text is dropped.
    if (state.pEvent && state.pEvent->isEnabled())
        static_cast<LogModuleEvent*>(state.pEvent)->Report(In_nType, In_pText);
}

void LogModule::SetInfoSeverity(int In_nSinkMask, LogSeverity In_nSeverity)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    const std::pair<int, LogModule*> standard[] = {{SINK_EVENT, state.pEvent},
                                                   {SINK_CONSOLE, state.pConsole},
                                                   {SINK_DEBUGGER, state.pDebugger},
                                                   {SINK_FILE, state.pFile}};
    for (const auto& [bit, sink] : standard)
        if (sink && (In_nSinkMask & bit))
            sink->setThreshold(In_nSeverity);
}

void LogModule::SetGlobalInfoSeverity(LogSeverity In_nSeverity)
{
    s_dwSeverity.store(In_nSeverity, std::memory_order_relaxed);
}

void LogModule::EnableTime(bool In_bOn)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    s_bEnableTime = In_bOn;
    if (In_bOn)
    {
        // SetTime writes a time into the buffer. Before the first sink there is none, so only the
        // widths are set, to the same values.
        if (s_pBuffer)
            SetTime();
        else
        {
            s_TimeSize = LogLineText::s_nTimeWidth;
            s_Offset = s_TimeSize + state.nSeverityWidth + state.nTypeWidth;
        }
    }
    else
    {
        s_TimeSize = 0;
        s_Offset = state.nSeverityWidth + state.nTypeWidth;
    }
}

void LogModule::EnableType(bool In_bOn)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    s_bEnableLogTypeOuput = In_bOn;
    if (In_bOn)
    {
        state.nSeverityWidth = 2;
        state.nTypeWidth = 3;
        s_Offset = s_TimeSize + 5;
    }
    else
    {
        state.nSeverityWidth = 0;
        state.nTypeWidth = 0;
        // Holds for a line without time. With time on, SetTime puts s_Offset at 21 when the next
        // entry is written.
        s_Offset = 0;
    }
}

void LogModule::EnableThreadID(bool In_bOn, bool In_bSecond)
{
    // Works without the lock, since s_ShowThread is atomic. The marker file wins over both
    // arguments; otherwise the result is 0 when off, 1 when on and 2 with In_bSecond, which has no
    // effect while off.
    if (fileExists(s_ThreadIdMarker))
        s_ShowThread.store(2, std::memory_order_relaxed);
    else
        s_ShowThread.store(In_bOn ? 1 + (In_bSecond ? 1 : 0) : 0, std::memory_order_relaxed);
}

void LogModule::EnableIndented(bool In_bOn, int In_nCorrection, int In_nMultiplier, char In_cFill)
{
    s_nIndentedCorrection.store(In_nCorrection, std::memory_order_relaxed);
    s_nIndentedMultiplier.store(In_nMultiplier, std::memory_order_relaxed);
    s_cIndentedChar.store(In_cFill, std::memory_order_relaxed);
    // The marker file keeps indentation on even when In_bOn is false; the other three values are
    // taken from the caller in either case.
    s_bIndentedLogging.store(fileExists(s_IndentMarker) || In_bOn, std::memory_order_relaxed);
}

void LogModule::SetNameMinSize(int In_nWidth)
{
    // Limits the padding, not the name: longer names still widen their column. Zero or less means
    // no padding.
    s_NameMinSize.store(std::min(In_nWidth, 256), std::memory_order_relaxed);
}

void LogModule::SetNameDotted(bool In_bDotted)
{
    s_bNameDotted.store(In_bDotted, std::memory_order_relaxed);
}

void LogModule::SetNameSeparated(bool In_bSeparated)
{
    s_bNameSeparated.store(In_bSeparated, std::memory_order_relaxed);
}

int LogModule::GetNameMinSize()
{
    return s_NameMinSize.load(std::memory_order_relaxed);
}

bool LogModule::GetNameDotted()
{
    return s_bNameDotted.load(std::memory_order_relaxed);
}

bool LogModule::GetNameSeparated()
{
    return s_bNameSeparated.load(std::memory_order_relaxed);
}

bool LogModule::ThreadIDEnabled()
{
    return s_ShowThread.load(std::memory_order_relaxed) != 0;
}

bool LogModule::IndentedEnabled()
{
    return s_bIndentedLogging.load(std::memory_order_relaxed);
}

void LogModule::SetThreadHeader(LogHeader* In_pHeader, unsigned long In_nThreadId)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // The map is searched with the 32-bit id from ThreadId::current, so the key is reduced to the
    // same width.
    const uint32_t id = static_cast<uint32_t>(In_nThreadId);
    if (In_pHeader)
        state.threadHeaders[id] = In_pHeader;
    else
        state.threadHeaders.erase(id);
}

void LogModule::setLogWarning(int In_nMilliseconds)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // Takes effect with the next entry. Zero reports each round that takes at least 1 ms on the
    // coarse clock.
    state.nLogWarning = In_nMilliseconds;
}

void LogModule::setLogWarningHandler(LogWarning* In_pHandler)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    // Borrowed, so it must stay alive until replaced. Null ends the calls, but the warning lines
    // still go to the sinks.
    state.pWarningHandler = In_pHandler;
}

LockBase& LogModule::GetLock()
{
    // A holder keeps other threads from writing lines or changing sinks, yet can log itself
    // because the lock is recursive.
    return frontEnd().lock;
}

// --- Log-file settings, forwarded to the file sink ---

namespace
{
// Runs In_Action on the file sink under the logging lock; false when there is none.
template <class F>
bool withFileSink(F In_Action)
{
    FrontEnd& state = frontEnd();
    LockGuard guard(state.lock);
    if (!state.pFile)
        return false;
    // The cast holds because Start puts nothing but a LogModuleFile into this slot. The lock is
    // kept during the action, so Stop on another thread cannot delete the sink meanwhile.
    In_Action(*static_cast<LogModuleFile*>(state.pFile));
    return true;
}
} // namespace

bool LogModule::LogFileBufferSize(int In_nBytes)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetBufferSize(In_nBytes); });
}

bool LogModule::LogFileCompressionLevel(int In_nLevel)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetCompressionLevel(In_nLevel); });
}

bool LogModule::LogFileDeleteMode(int In_nMode)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetHistoryDeleteMode(In_nMode); });
}

bool LogModule::LogFileEnableAsyncWriting(int In_nQueueSize, int In_nBlockSize)
{
    return withFileSink([&](LogModuleFile& In_File)
                        { In_File.SetAsyncFileWriting(In_nQueueSize, In_nBlockSize); });
}

bool LogModule::LogFileFlush(bool In_bFlush)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.Flushing(In_bFlush); });
}

bool LogModule::LogFileHistoryCheck()
{
    return withFileSink([](LogModuleFile& In_File) { In_File.HistoryCheck(); });
}

bool LogModule::LogFileHistoryPath(const char* In_pPath)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetHistoryPath(In_pPath); });
}

bool LogModule::LogFileMaxHistorySize(int In_nBytes)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetMaxLogHistorySize(In_nBytes); });
}

bool LogModule::LogFileMode(int In_nMode)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetLoggingMode(In_nMode); });
}

bool LogModule::LogFilePrepareStop()
{
    // The sink is looked up under the logging lock, but its threads are stopped and joined
    // outside it: a thread that logs while it ends must not wait for a lock held by its stopper.
    LogModuleFile* file;
    {
        FrontEnd& state = frontEnd();
        LockGuard guard(state.lock);
        file = static_cast<LogModuleFile*>(state.pFile);
    }
    if (!file)
        return false;
    // The sink is used here without the lock, so the caller must not let Stop delete it at the
    // same time.
    file->PrepareStop();
    return true;
}

bool LogModule::LogFileStopPackThread()
{
    return LogFilePrepareStop();
}

bool LogModule::LogFileResumePacking()
{
    return withFileSink([](LogModuleFile& In_File) { In_File.ResumePacking(); });
}

bool LogModule::LogFileSize(int In_nBytes, bool In_bAllowTruncate)
{
    bool result = false;
    const bool found = withFileSink([&](LogModuleFile& In_File)
                                    { result = In_File.SetFileSize(In_nBytes, In_bAllowTruncate); });
    // False has two causes: there is no file sink, or the sink refused the size.
    return found && result;
}

bool LogModule::LogFileStopPacking()
{
    return withFileSink([](LogModuleFile& In_File) { In_File.StopPacking(); });
}

bool LogModule::LogFileUserdata(const char* In_pUserData)
{
    return withFileSink([&](LogModuleFile& In_File) { In_File.SetUserData(In_pUserData); });
}

} // namespace Zor
