#pragma once

#include <Zor/DateTimeStruct.h>
#include <Zor/LockBase.h>
#include <Zor/LogTypes.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <vector>

namespace Zor
{

class ByteStream;

// The process-wide logging front end (its statics) and, at the same time, the abstract base
// of every log sink. The statics decide whether an entry is written, compose the one log line
// that every sink receives and time the sinks; the sinks put the line somewhere.
class LogModule
{
    friend class LogObject;

public:
    // A piece of text written in front of the message (a logger name, a context), in a chain.
    class LogHeader
    {
    public:
        // A header whose chain continues with the given parent (written before it).
        explicit LogHeader(LogHeader* In_pParent = nullptr) : m_pParent(In_pParent) {}
        // Destroys the header.
        virtual ~LogHeader() = default;

        // Writes the header's text at the position, at most In_nRoom characters; returns its length.
        virtual int WriteToBuffer(char* In_pPosition, int In_nRoom) = 0;

        // The header written before this one; null at the end of the chain.
        LogHeader* m_pParent;
    };

    // The header that writes a logger name in the name field.
    class LogHeaderNameImpl : public LogHeader
    {
    public:
        // A header for the name (not copied; it must outlive its use).
        LogHeaderNameImpl(const char* In_pName = nullptr, int In_nLength = 0)
            : m_pName(In_pName), m_nLength(In_nLength)
        {
        }

        // Writes the name field (see WriteNameToBuffer).
        int WriteToBuffer(char* In_pPosition, int In_nRoom) override;

        // The name shown.
        const char* m_pName;
        // Its length in bytes.
        int m_nLength;
    };

    // Handler told about slow sinks.
    class LogWarning
    {
    public:
        // Destroys the handler.
        virtual ~LogWarning() = default;
        // Called when writing one entry to the log file took longer than the threshold.
        virtual void onSlowFileWriting(const int64_t& In_nMilliseconds) = 0;
        // Called when writing one entry to all sinks took longer than the threshold.
        virtual void onSlowOutput(const int64_t& In_nMilliseconds) = 0;
    };

    // Size of the shared line buffer.
    static constexpr int s_nBufferSize = 1048576;
    // Longest prefix (time, columns, thread id, indentation, headers) of a line.
    static constexpr int s_nMaxPrefix = 65536;

    // --- The sink part ---

    // Removes the sink from the list; the last sink frees the line buffer.
    virtual ~LogModule();

    LogModule(const LogModule&) = delete;
    LogModule& operator=(const LogModule&) = delete;

    // Writes the current line (s_pBuffer, s_Offset + s_StrLen bytes); called under the logging lock.
    virtual void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                        int In_nLine) = 0;

    // True when the sink receives entries.
    bool isEnabled() const { return m_bEnabled; }
    // Switches the sink on or off (the front end's Enable does this for the standard sinks).
    void setEnabled(bool In_bEnabled) { m_bEnabled = In_bEnabled; }
    // The sink's own threshold for information entries.
    LogSeverity getThreshold() const { return m_nThreshold; }
    // Sets the sink's own threshold.
    void setThreshold(LogSeverity In_nThreshold) { m_nThreshold = In_nThreshold; }

    // --- Logging ---

    // Logs one entry under the logger name "GLOBAL".
    static void _LOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...)
        __attribute__((format(printf, 5, 6)));

    // Logs one entry under the given logger name.
    static void _VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pName, unsigned int In_nNameLength,
                      const char* In_pFormat, va_list In_Args) __attribute__((format(printf, 7, 0)));

    // Logs one entry under the logger name "GLOBAL".
    static void _VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args)
        __attribute__((format(printf, 5, 0)));

    // Logs one entry with the given header chain (null: no header).
    static void _VLOG(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pFormat,
                      va_list In_Args) __attribute__((format(printf, 6, 0)));

    // The severity question alone: true unless an information entry is below the global threshold.
    static bool WouldLog(int In_nType, LogSeverity In_nSeverity);

    // The per-sink filter: true when the entry is below the sink's threshold.
    static bool Ignore(int In_nType, LogSeverity In_nSeverity, LogSeverity In_nThreshold);

    // --- Sinks and switches ---

    // Sink bits of Start, Stop, Enable and SetInfoSeverity.
    enum SinkBits
    {
        SINK_EVENT = 1,
        SINK_CONSOLE = 2,
        SINK_DEBUGGER = 4,
        SINK_FILE = 8
    };

    // Applies the marker files, then creates the standard sinks of the mask that do not exist yet.
    static void Start(int In_nSinkMask, const char* In_pLogFileName, const char* In_pEventSourceName,
                      const char* In_pDescription);
    // Deletes the standard sinks of the mask; bits 28 to 31 also delete every other sink.
    static void Stop(int In_nSinkMask);
    // Switches the standard sinks of the mask on or off.
    static void Enable(int In_nSinkMask, bool In_bOn);
    // Has no effect (stream sinks are made by LogModuleStream::create).
    static void Attach(ByteStream* In_pStream, LogSeverity In_nSeverity);
    // Sets the threshold of the standard sinks of the mask.
    static void SetInfoSeverity(int In_nSinkMask, LogSeverity In_nSeverity);
    // Sets the global threshold for information entries.
    static void SetGlobalInfoSeverity(LogSeverity In_nSeverity);
    // Switches the time column on or off.
    static void EnableTime(bool In_bOn);
    // Switches the severity and type columns on or off.
    static void EnableType(bool In_bOn);
    // Switches the thread-id column (the marker file "log.threadid" forces it on).
    static void EnableThreadID(bool In_bOn, bool In_bSecond);
    // Sets the indentation column (the marker file "log.indention" forces it on).
    static void EnableIndented(bool In_bOn, int In_nCorrection, int In_nMultiplier, char In_cFill);
    // Sets the minimum width of the name field (at most 256).
    static void SetNameMinSize(int In_nWidth);
    // Fills the name field with dots instead of blanks.
    static void SetNameDotted(bool In_bDotted);
    // Encloses the name field in "[" and "]".
    static void SetNameSeparated(bool In_bSeparated);
    // The minimum width of the name field.
    static int GetNameMinSize();
    // True when the name field is filled with dots.
    static bool GetNameDotted();
    // True when the name field is enclosed in brackets.
    static bool GetNameSeparated();
    // True when the thread-id column is on.
    static bool ThreadIDEnabled();
    // True when the indentation column is on.
    static bool IndentedEnabled();
    // Registers a header for a thread (null removes the thread's header).
    static void SetThreadHeader(LogHeader* In_pHeader, unsigned long In_nThreadId);
    // Sets the slow-output threshold in milliseconds.
    static void setLogWarning(int In_nMilliseconds);
    // Installs the slow-output handler (null removes it); the caller keeps ownership.
    static void setLogWarningHandler(LogWarning* In_pHandler);
    // The logging lock, for callers that make several logging calls atomic.
    static LockBase& GetLock();

    // Writes the current UTC time (YY-MM-DD hh:mm:ss,mmm and a blank) at the position, using the
    // scratch structure for the calendar fields; returns 21. The caller holds the logging lock.
    static int WriteTimeToBuffer(char* In_pPosition, DateTimeStruct& In_Scratch);
    // Writes the name field at the position, at most In_nRoom characters; returns its length.
    static int WriteNameToBuffer(char* In_pPosition, const char* In_pName, int In_nLength, int In_nRoom);

    // --- Log-file settings, forwarded to the file sink (false when there is none) ---

    // Sets the file's stream buffer size.
    static bool LogFileBufferSize(int In_nBytes);
    // Sets the compression level of history archives.
    static bool LogFileCompressionLevel(int In_nLevel);
    // Sets the history delete mode.
    static bool LogFileDeleteMode(int In_nMode);
    // Switches asynchronous writing (0 bytes: off).
    static bool LogFileEnableAsyncWriting(int In_nQueueSize, int In_nBlockSize);
    // Sets the flush-after-every-write flag.
    static bool LogFileFlush(bool In_bFlush);
    // Starts a history check.
    static bool LogFileHistoryCheck();
    // Closes the file and sets the history folder.
    static bool LogFileHistoryPath(const char* In_pPath);
    // Sets the maximum size of the history folder.
    static bool LogFileMaxHistorySize(int In_nBytes);
    // Sets the logging mode (0 ring, 1 rotation).
    static bool LogFileMode(int In_nMode);
    // Stops the packer and the writer threads.
    static bool LogFilePrepareStop();
    // The same as LogFilePrepareStop.
    static bool LogFileStopPackThread();
    // Resumes packing.
    static bool LogFileResumePacking();
    // Closes the file and sets its maximum size (at most 100 MiB) and the truncate flag.
    static bool LogFileSize(int In_nBytes, bool In_bAllowTruncate);
    // Stops packing.
    static bool LogFileStopPacking();
    // Sets the text appended to marker lines.
    static bool LogFileUserdata(const char* In_pUserData);

    // --- Process-wide state (the value at load in brackets) ---

    // The line buffer of s_nBufferSize bytes, made by the first sink [null].
    static char* s_pBuffer;
    // No sink is enabled: nothing is logged [true].
    static std::atomic<bool> s_bDisabledAll;
    // Global threshold for information entries [INFO].
    static std::atomic<LogSeverity> s_dwSeverity;
    // Time column wanted [true].
    static bool s_bEnableTime;
    // Width of the time column; 0 means off [30, 21 from the first entry on].
    static int s_TimeSize;
    // Severity and type columns on [true].
    static bool s_bEnableLogTypeOuput;
    // Where the variable part of the line begins [35, 26 from the first entry on].
    static int s_Offset;
    // Length of the message text of the entry being written [0].
    static int s_StrLen;
    // Thread-id column: 0 off, 1 on, 2 on (forced) [0].
    static std::atomic<int> s_ShowThread;
    // Indentation column on [false].
    static std::atomic<bool> s_bIndentedLogging;
    // Indentation correction [0].
    static std::atomic<int> s_nIndentedCorrection;
    // Characters per indentation step [2].
    static std::atomic<int> s_nIndentedMultiplier;
    // Indentation character ['-'].
    static std::atomic<char> s_cIndentedChar;
    // Minimum width of the name field [25].
    static std::atomic<int> s_NameMinSize;
    // Name field filled with dots [false].
    static std::atomic<bool> s_bNameDotted;
    // Name field in brackets [true].
    static std::atomic<bool> s_bNameSeparated;
    // Every live sink, in creation order.
    static std::vector<LogModule*> s_LoggerList;

protected:
    // Registers the sink at the end of the list; the first sink makes the line buffer.
    LogModule();

    // Takes the sink out of the list. A derived sink calls it first in its destructor, so that
    // no entry reaches it while it is half destroyed; later calls do nothing.
    void unregisterSink();

    // Composes and writes one entry; the caller holds the logging lock.
    static void _internalLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                             LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pFormat,
                             va_list In_Args) __attribute__((format(printf, 6, 0)));

    // Logs under the name, with the header chain (whose root is the name header) or the name alone.
    static void logNamed(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                         LogSeverity In_nSeverity, const char* In_pName, unsigned int In_nNameLength,
                         LogHeader* In_pHeader, const char* In_pFormat, va_list In_Args)
        __attribute__((format(printf, 8, 0)));

    // The header that writes the name of the entry being written.
    static LogHeader* nameHeader();

    // Reports a text straight to the event-log sink (when it runs and is enabled), for failures
    // of another sink that cannot go through the logging itself.
    static void ReportToEventLog(LogEntryType In_nType, const char* In_pText);

    // Composes and writes one entry whose message is either given (In_pText, In_nLength) or
    // formatted here; the caller holds the logging lock.
    static void writeEntry(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                           LogSeverity In_nSeverity, LogHeader* In_pHeader, const char* In_pText,
                           int In_nLength, const char* In_pFormat, va_list In_Args);

    // Writes the current time at the start of the line buffer and sets the column offsets.
    static void SetTime();

    // The sink receives entries [true].
    bool m_bEnabled = true;
    // The sink's threshold [INFO].
    LogSeverity m_nThreshold = LOG_INFO;
};

} // namespace Zor
