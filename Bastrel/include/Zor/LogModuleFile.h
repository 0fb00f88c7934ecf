#pragma once

#include <Zor/LogModule.h>

#include <memory>

namespace Zor
{

class LogFile;

// The log-file sink: passes every line to its LogFile; the front end's log-file settings reach
// the file through it.
class LogModuleFile : public LogModule
{
public:
    // Leaves the sink list, then closes and deletes the file.
    ~LogModuleFile() override;

    // Writes the line (without line feed) unless it is below the sink's threshold.
    void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                int In_nLine) override;

private:
    friend class LogModule;

    // Creates the file object: name and description (empty for null), no truncation, 50 MiB.
    LogModuleFile(const char* In_pFileName, const char* In_pDescription);

    // Closes the file.
    void Close();
    // Sets the flush-after-every-line flag.
    void Flushing(bool In_bFlush);
    // Asks the packer to pack.
    void HistoryCheck();
    // Stops the packer, then the writer (after it has written every queued line).
    void PrepareStop();
    // Resumes packing without a check.
    void ResumePacking();
    // Sets the asynchronous queue.
    void SetAsyncFileWriting(int In_nQueueSize, int In_nBlockSize);
    // Sets the stream buffer size.
    void SetBufferSize(int In_nBytes);
    // Sets the gzip level of archives.
    void SetCompressionLevel(int In_nLevel);
    // Closes the file, sets the truncate flag and the maximum size (at most 100 MiB); true.
    bool SetFileSize(int In_nBytes, bool In_bAllowTruncate);
    // Sets the history delete mode.
    void SetHistoryDeleteMode(int In_nMode);
    // Closes the file and sets the history folder; true.
    bool SetHistoryPath(const char* In_pPath);
    // Sets the logging mode.
    void SetLoggingMode(int In_nMode);
    // Sets the maximum size of the history folder.
    void SetMaxLogHistorySize(int In_nBytes);
    // Sets the text appended to marker lines.
    void SetUserData(const char* In_pUserData);
    // Stops packing.
    void StopPacking();

    std::unique_ptr<LogFile> m_pFile;
};

} // namespace Zor
