#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/Semaphore.h>
#include <Zor/ShareStream.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Zor
{

class StringBufferQueue;
class Thread;

// The log file of the file sink: a ring file with a control file (mode 0) or a file rotated
// under time-stamped names whose history a packer thread compresses to ".log.gz" archives
// (mode 1); lines are written directly or through a memory queue by a writer thread.
class LogFile
{
public:
    // Share flag of the log file: others may read, not write.
    static constexpr int ShareLogFile = 0x20;
    // Share flag of the control file: others may read and write.
    static constexpr int ShareControlFile = 0x40;
    // Share flag of a file being packed: exclusive.
    static constexpr int SharePackSource = 0x10;
    // Marker kinds.
    enum MarkerKind
    {
        MARKER_FIRST_LINE = 0,
        MARKER_LAST_LINE = 1,
        MARKER_SWITCH_LINE = 2,
        MARKER_NEW_FILE = 3
    };

    // A closed file object in ring mode; In_bFrontEndFile marks the file sink's own file.
    explicit LogFile(bool In_bFrontEndFile = false);
    // Stops the packer and the writer (what is queued is written), writes "LAST LINE" and closes.
    ~LogFile();

    // ---- settings ----

    // Splits the path at its last '/' or '\' into folder (with separator, "./" without) and base name.
    void setFileName(const char* In_pPath);
    // Stores a description (no output uses it).
    void setDescription(const char* In_pDescription);
    // Sets the text appended to marker lines (null clears it).
    void SetUserData(const char* In_pUserData);
    // Sets the history folder (one trailing separator removed).
    void setHistoryPath(const char* In_pPath);
    // Sets the history delete mode: 0 never, 1 own archives only, 2 all archives of the folder.
    void setHistoryDeleteMode(int In_nMode);
    // Sets the maximum size of the history folder in bytes.
    void setMaxLogHistorySize(int In_nBytes);
    // Sets the maximum size of the log file in bytes.
    void setMaxFileSize(int In_nBytes);
    // The maximum size of the log file.
    int getMaxSize() const { return m_nMaxSize.load(); }
    // Allows emptying the file when the configured size shrinks.
    void setAllowTruncate(bool In_bAllow);
    // Sets the gzip level of archives.
    void setCompressionLevel(int In_nLevel);
    // Sets whether every line is flushed.
    void flushing(bool In_bFlush);
    // Sets the stream buffer size (applied when the file is opened next).
    void setBufferSize(int In_nBytes);
    // Sets the asynchronous queue (0 bytes: synchronous writing, stopping the writer).
    void setAsyncWriting(int In_nQueueSize, int In_nBlockSize);
    // Sets the logging mode: 0 ring, 1 rotation (starts the packer).
    void setLoggingMode(int In_nMode);
    // The logging mode.
    int getLoggingMode() const { return m_nMode.load(); }

    // ---- opening and writing ----

    // Opens the log file; false when it is open already or cannot be opened.
    bool open();
    // Sets name, history folder, maximum size and truncate flag, then opens.
    bool open(const char* In_pName, const char* In_pHistoryFolder, int In_nMaxSize, bool In_bAllowTruncate);
    // Sets name, maximum size and truncate flag (no history folder), then opens.
    bool open(const char* In_pName, int In_nMaxSize, bool In_bAllowTruncate);
    // With a queue whether it is open, otherwise whether the log file is open.
    bool is_open();
    // Writes one line (without line feed); with a queue it is only queued (an empty line is not).
    bool out(const char* In_pText, uint32_t In_nLength);
    // Writes one line given as text.
    bool out(const char* In_pText);
    // Stops the writer (what is queued is written first), writes "LAST LINE" and closes the files.
    void close();

    // ---- history ----

    // Asks the packer to pack (unless packing is stopped).
    void historyCheck();
    // Stops packing (rotation mode).
    void stopPacking();
    // Resumes packing (rotation mode), with a history check when asked.
    void resumePacking(bool In_bCheck);
    // Stops the writer thread after it has written every queued line.
    void stopAsyncThread();
    // Stops the packer thread.
    void stopPackThread();
    // Packs one rotated log file of the log folder into the history folder; true when the archive
    // is complete (the source is then deleted).
    bool compressLogfile(const std::string& In_sName);
    // True when the matching archives of the history folder hold more than the maximum history size.
    bool checkLogHistorySize(bool In_bStrict);
    // Deletes the oldest matching archive; true when one was deleted.
    bool removeOldestLogfile(bool In_bStrict);
    // Number of rotated log files in the log folder.
    int initPacker();
    // Number of rotated log files not yet packed.
    int getPendingCount();
    // Number of lines dropped because the writer did not take them in time or the file could
    // not be written.
    uint64_t getDroppedLines() const { return m_nDroppedTotal.load(); }
    // Takes the oldest report of a write failure (or of a refused log or control file) not yet
    // passed on (once per failure); false when none.
    bool takeFailureReport(std::string& Out_sText);

    // ---- thread bodies ----

    // The packer's work (run by "LogPacker").
    void processPacking();
    // The writer's loop (run by "LogWriter").
    void processAsyncWriting();

    // How long a logging thread waits for room in a full queue (milliseconds).
    static uint32_t s_nQueueWaitMs;
    // Test seam: called by the writer thread before it writes each queued entry (null: nothing).
    static void (*s_pBeforeQueuedWrite)();
    // How long lines are dropped after the file could not be written before it is reopened
    // (milliseconds).
    static uint32_t s_nReopenBackoffMs;

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

private:
    bool openLocked(bool In_bStartWriter);
    bool reopenLocked(int64_t In_nPosition, bool In_bTruncate, bool In_bMarker);
    void closeLocked(bool In_bMarker);
    int addTxtLocked(const char* In_pText, uint32_t In_nLength, bool In_bComplete);
    bool internalOutLocked(const char* In_pText, uint32_t In_nLength, bool In_bComplete);
    void directOutLocked(const char* In_pFormat, ...) __attribute__((format(printf, 2, 3)));
    int makeMarker(char* Out_pBuffer, int In_nSize, MarkerKind In_nKind);
    bool writeMarkerLocked(MarkerKind In_nKind);
    bool openControlLocked();
    void writeControlLocked();
    bool rotateLocked(bool In_bWriteMarker);
    bool moveAsideLocked();
    void startAsyncWriting();
    void stopAsyncLocked();
    bool pushLine(const char* In_pText, uint32_t In_nLength);
    void takeOverFromWriter();
    std::string getOldestUnpacked(const std::set<std::string>& In_Skip);
    bool writerGone() const;
    bool packingAborted() const;
    void packerDone();
    void writeFailedLocked(int In_nError);
    void reportLocked(const std::string& In_sText);
    void dropLineLocked(bool In_bComplete);
    void countUnwrittenLocked();
    bool flushLocked();
    bool lossLineLocked();
    void removeStaleArchives(const std::string& In_sHistory, const std::string& In_sBase);

    ShareStream m_ControlStream;
    ShareStream m_LogStream;
    bool m_bFrontEndFile;
    std::atomic<int> m_nMode;
    std::atomic<bool> m_bModeChanged;
    std::atomic<int> m_nCompressionLevel;
    AutoPointer<Thread> m_pPacker;
    int m_nAsyncQueueSize;
    int m_nAsyncBlockSize;
    AutoPointer<Thread> m_pWriter;
    StringBufferQueue* m_pQueue;
    // Set while lines go through the queue (the marker lines show it).
    std::atomic<bool> m_bAsyncActive;
    bool m_bOpenedOnce;
    std::string m_sHistoryPath;
    std::string m_sControlFileName;
    std::string m_sBaseName;
    std::string m_sFolder;
    std::string m_sLogFileName;
    std::string m_sDescription;
    bool m_bAllowTruncate;
    std::string m_sUserData;
    std::atomic<int> m_nMaxSize;
    int m_nMaxHistorySize;
    std::atomic<bool> m_bFlush;
    Semaphore m_Lock;
    int m_nPending;
    int m_nHistoryDeleteMode;
    std::atomic<bool> m_bPackingStopped;
    int m_nBufferSize;
    std::unique_ptr<char[]> m_pStreamBuffer;

    // Guards the two streams and the write position (writer thread or logging threads).
    std::mutex m_WriteMutex;
    // Serialises the producers and the life of the queue.
    std::mutex m_OutMutex;
    int64_t m_nFileEnd;
    int64_t m_nPosition;
    std::string m_sFailedRotationStamp;
    // Writer hand-shake.
    std::atomic<bool> m_bStopWriting;
    std::atomic<bool> m_bWriterEnded;
    std::atomic<uint64_t> m_nWriterProgress;
    std::mutex m_WriterMutex;
    std::condition_variable m_WriterEnded;
    bool m_bAsyncFailed;
    bool m_bWriterStalled;
    uint64_t m_nStallMark;
    uint64_t m_nDropped;
    std::atomic<uint64_t> m_nDroppedTotal;
    // Write failure: lines are dropped (and counted) until the reopened file takes them again.
    bool m_bWriteFailed;
    // The control file was refused (said once, until it opens again).
    bool m_bControlRefused;
    bool m_bDroppingPartial;
    uint64_t m_nLostLines;
    // File offsets just past the lines that may still be only in the stream's buffer: a failed
    // write loses those beyond the point where it failed.
    std::deque<int64_t> m_BufferedEnds;
    uint64_t m_nRetryAtMs;
    int m_nFailError;
    std::mutex m_ReportMutex;
    std::deque<std::string> m_FailureReports;
    std::atomic<bool> m_bReportPending;
    // Rotated files packed so far: a rotation that found no free name tries again once it grows.
    std::atomic<uint64_t> m_nPackedCount;
    uint64_t m_nPackedAtFailedRotation;
    // Packer state.
    std::atomic<bool> m_bAbortPacking;
    std::set<std::string> m_PackedNotDeleted;
    bool m_bStaleArchivesChecked;
};

} // namespace Zor
