#include <Zor/LogFile.h>

#include <Zor/AsyncWriteMessage.h>
#include <Zor/DateTime.h>
#include <Zor/DateTimeStruct.h>
#include <Zor/File.h>
#include <Zor/LockGuard.h>
#include <Zor/LogModule.h>
#include <Zor/MemoryBufferQueue.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageQueue.h>
#include <Zor/PackMessage.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/SharedFolder.h>
#include <Zor/String.h>

#include "FileRename.h"
#include "PlatformClock.h"
#include "logging/LogFileNames.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zor
{

uint32_t LogFile::s_nQueueWaitMs = 2000;
void (*LogFile::s_pBeforeQueuedWrite)() = nullptr;
uint32_t LogFile::s_nReopenBackoffMs = 1000;

namespace
{

using Platform::PlatformClock;
using Worker = Processor<MessageQueue, Receiver>;

const char* const LogExtension = ".log";
const char* const PackedExtension = ".log.gz";
const char* const ControlExtension = ".ctrl";
const char* const MarkerTexts[] = {"FIRST LINE", "LAST LINE", "SWITCH LINE", "NEW FILE"};

// Only one file object packs at a time in the process.
std::atomic<bool> g_bPacking{false};

// How long a stop waits for the writer to write what is queued, and for a thread's end.
constexpr uint32_t DrainWaitMs = 10000;
constexpr uint32_t ThreadExitMs = 30000;
constexpr uint32_t JoinMs = 5000;
// A sharing violation on a file to pack is retried this often, 50 ms apart.
constexpr int BusyRetries = 100;
constexpr size_t PackBlock = 16384;
// Archive names tried beyond the plain one ("[1]" and up); an existing archive is never replaced.
constexpr int ArchiveIndexLimit = 999;
constexpr int RotationIndexLimit = 9;
constexpr int MarkerSize = 1024;

// The folder the log lies in, in words for a refusal (the service's and the configuration
// program's log lie in the data folder, which a group shares).
const char* const LogPlace = "the data folder";

// Why a log file cannot be used, in words: a refusal says what the name holds ("it is a symbolic
// link"), anything else is the system's text.
std::string errorText(int In_nError)
{
    if (SharedFolder::isRefusal(In_nError))
        return "it " + SharedFolder::errorText(In_nError);
    char buffer[256];
    return strerror_r(In_nError, buffer, sizeof buffer);
}

// ".<rotated name>.gz.XXXXXX": an archive the packer was writing (mkstemp's six characters).
bool isArchiveTemporary(const std::string& In_sName, const std::string& In_sBase)
{
    constexpr size_t Random = 6;
    const std::string middle = std::string(PackedExtension).substr(4) + ".";
    if (In_sName.size() < 1 + middle.size() + Random || In_sName[0] != '.')
        return false;
    const size_t stem = In_sName.size() - Random - middle.size();
    if (In_sName.compare(stem, middle.size(), middle) != 0)
        return false;
    for (size_t i = In_sName.size() - Random; i < In_sName.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(In_sName[i])))
            return false;
    return LogFileNames::isRotatedName(In_sName.substr(1, stem - 1), In_sBase, LogExtension);
}

// The log's files in a folder its group shares (the data folder) are the group's to read and
// write, as everything made there, whatever the umask left of their rights.
void shareLogFile(const ShareStream& In_Stream, const std::string& In_sPath)
{
    if (In_Stream.is_open())
        (void)SharedFolder::giveFolderGroupRights(In_Stream.get_fd(), In_sPath);
}

// A new file "<In_sStem>" + six random letters or digits (what isArchiveTemporary takes for the
// packer's), made only where no name was; the descriptor, or -1.
int createArchiveTemporary(const std::string& In_sStem, std::string& Out_sPath)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string path = In_sStem;
        for (int i = 0; i < 6; ++i)
            path += Letters[pick(random)];
        int error = 0;
        const int fd = SharedFolder::openFile(path, O_RDWR | O_CREAT | O_EXCL, 0600, error);
        if (fd >= 0)
        {
            Out_sPath = path;
            return fd;
        }
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

std::string withoutSuffix(const std::string& In_sName, const char* In_pSuffix)
{
    const size_t length = strlen(In_pSuffix);
    if (In_sName.size() >= length && In_sName.compare(In_sName.size() - length, length, In_pSuffix) == 0)
        return In_sName.substr(0, In_sName.size() - length);
    return In_sName;
}

} // namespace

// ---- messages ----

PackMessage::PackMessage(LogFile* In_pFile)
    : Message(ZOR_FIRST_USER_MESSAGE, nullptr, nullptr), m_pFile(In_pFile)
{
}

Message::ProcessResult PackMessage::ProcessDirect(SyncObject*)
{
    m_pFile->processPacking();
    return PR_HANDLED;
}

AsyncWriteMessage::AsyncWriteMessage(LogFile* In_pFile)
    : Message(ZOR_FIRST_USER_MESSAGE, nullptr, nullptr), m_pFile(In_pFile)
{
}

Message::ProcessResult AsyncWriteMessage::ProcessDirect(SyncObject*)
{
    m_pFile->processAsyncWriting();
    return PR_HANDLED;
}

// ---- construction ----

LogFile::LogFile(bool In_bFrontEndFile)
    : m_bFrontEndFile(In_bFrontEndFile), m_nMode(0), m_bModeChanged(false), m_nCompressionLevel(1),
      m_nAsyncQueueSize(0), m_nAsyncBlockSize(0), m_pQueue(nullptr), m_bAsyncActive(false),
      m_bOpenedOnce(false), m_bAllowTruncate(false), m_nMaxSize(0), m_nMaxHistorySize(0), m_bFlush(true),
      m_nPending(0), m_nHistoryDeleteMode(0), m_bPackingStopped(false), m_nBufferSize(0), m_nFileEnd(0),
      m_nPosition(0), m_bStopWriting(false), m_bWriterEnded(false), m_nWriterProgress(0),
      m_bAsyncFailed(false), m_bWriterStalled(false), m_nStallMark(0), m_nDropped(0), m_nDroppedTotal(0),
      m_bWriteFailed(false), m_bControlRefused(false), m_bDroppingPartial(false), m_nLostLines(0),
      m_nRetryAtMs(0), m_nFailError(0), m_bReportPending(false), m_nPackedCount(0),
      m_nPackedAtFailedRotation(0), m_bAbortPacking(false)
{
    m_sFolder = "./";
}

LogFile::~LogFile()
{
    m_nMode = -1;
    stopPackThread();
    std::lock_guard<std::mutex> out(m_OutMutex);
    stopAsyncLocked();
    std::lock_guard<std::mutex> write(m_WriteMutex);
    closeLocked(true);
}

// ---- settings ----

void LogFile::setFileName(const char* In_pPath)
{
    const std::string path = In_pPath ? In_pPath : "";
    const size_t split = path.find_last_of("/\\");
    std::lock_guard<std::mutex> write(m_WriteMutex);
    LockGuard guard(m_Lock);
    if (split == std::string::npos)
    {
        m_sFolder = "./";
        m_sBaseName = path;
    }
    else
    {
        m_sFolder = path.substr(0, split + 1);
        m_sBaseName = path.substr(split + 1);
    }
}

void LogFile::setDescription(const char* In_pDescription)
{
    std::lock_guard<std::mutex> write(m_WriteMutex);
    m_sDescription = In_pDescription ? In_pDescription : "";
}

void LogFile::SetUserData(const char* In_pUserData)
{
    std::lock_guard<std::mutex> write(m_WriteMutex);
    m_sUserData = In_pUserData ? In_pUserData : "";
}

void LogFile::setHistoryPath(const char* In_pPath)
{
    std::string path = In_pPath ? In_pPath : "";
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    LockGuard guard(m_Lock);
    m_sHistoryPath = path;
}

void LogFile::setHistoryDeleteMode(int In_nMode)
{
    LockGuard guard(m_Lock);
    m_nHistoryDeleteMode = In_nMode;
}

void LogFile::setMaxLogHistorySize(int In_nBytes)
{
    LockGuard guard(m_Lock);
    m_nMaxHistorySize = In_nBytes;
}

void LogFile::setMaxFileSize(int In_nBytes)
{
    m_nMaxSize = In_nBytes;
}

void LogFile::setAllowTruncate(bool In_bAllow)
{
    std::lock_guard<std::mutex> write(m_WriteMutex);
    m_bAllowTruncate = In_bAllow;
}

void LogFile::setCompressionLevel(int In_nLevel)
{
    m_nCompressionLevel = In_nLevel;
}

void LogFile::flushing(bool In_bFlush)
{
    m_bFlush = In_bFlush;
}

void LogFile::setBufferSize(int In_nBytes)
{
    // Only stored: the stream in use keeps its buffer until it is closed, so no buffer is ever
    // freed under a stream that still writes into it.
    std::lock_guard<std::mutex> write(m_WriteMutex);
    m_nBufferSize = In_nBytes > 0 ? In_nBytes : 0;
}

void LogFile::setAsyncWriting(int In_nQueueSize, int In_nBlockSize)
{
    std::lock_guard<std::mutex> out(m_OutMutex);
    m_nAsyncQueueSize = In_nQueueSize > 0 ? In_nQueueSize : 0;
    m_nAsyncBlockSize = In_nBlockSize;
    m_bAsyncFailed = false;
    if (m_nAsyncQueueSize == 0)
        stopAsyncLocked();
}

void LogFile::setLoggingMode(int In_nMode)
{
    if (In_nMode == m_nMode.load())
        return;
    AutoPointer<Thread> packer;
    {
        LockGuard guard(m_Lock);
        if (In_nMode == 1 && m_pPacker.isNull())
        {
            Worker* worker = new Worker(RelationParam(), "LogPacker", 0, 9);
            worker->SetLogging(false);
            if (worker->Begin())
            {
                worker->SetCompatPriority(Thread::PRIORITY_LOWEST);
                m_pPacker = worker;
                packer = worker;
            }
            else
                worker->release();
        }
        m_nMode = In_nMode;
        m_bModeChanged = true;
    }
    // The files waiting from earlier runs are packed at once.
    if (!packer.isNull())
        packer->SendToInputStream(new PackMessage(this), false);
}

// ---- opening ----

bool LogFile::open()
{
    std::lock_guard<std::mutex> out(m_OutMutex);
    std::lock_guard<std::mutex> write(m_WriteMutex);
    return openLocked(true);
}

bool LogFile::open(const char* In_pName, const char* In_pHistoryFolder, int In_nMaxSize,
                   bool In_bAllowTruncate)
{
    {
        std::lock_guard<std::mutex> write(m_WriteMutex);
        if (m_LogStream.is_open())
            return false;
    }
    setFileName(In_pName);
    setHistoryPath(In_pHistoryFolder);
    setMaxFileSize(In_nMaxSize);
    setAllowTruncate(In_bAllowTruncate);
    return open();
}

bool LogFile::open(const char* In_pName, int In_nMaxSize, bool In_bAllowTruncate)
{
    return open(In_pName, "", In_nMaxSize, In_bAllowTruncate);
}

bool LogFile::openLocked(bool In_bStartWriter)
{
    if (m_LogStream.is_open())
        return false;
    if (In_bStartWriter)
        startAsyncWriting();
    {
        LockGuard guard(m_Lock);
        m_sLogFileName = m_sFolder + m_sBaseName + LogExtension;
        m_sControlFileName = m_sFolder + m_sBaseName + ControlExtension;
    }
    const int pending = initPacker();
    {
        LockGuard guard(m_Lock);
        m_nPending = pending;
    }
    int64_t position = -1;
    bool truncate = false;
    if (m_nMode.load() == 1)
        unlink(m_sControlFileName.c_str());
    else
    {
        position = 0;
        // Read as it is in the folder: a link or a FIFO in its place counts as no control file
        // (writing it says why).
        int error = 0;
        const int fd = SharedFolder::openFile(m_sControlFileName, O_RDONLY, 0, error);
        FILE* control = fd >= 0 ? fdopen(fd, "r") : nullptr;
        if (fd >= 0 && !control)
            ::close(fd);
        if (control)
        {
            int stored = 0;
            int storedMax = 0;
            if (fscanf(control, "%d %d", &stored, &storedMax) == 2)
            {
                int max = m_nMaxSize.load();
                if (max == -1)
                    max = storedMax;
                if (!m_bAllowTruncate)
                    max = std::max(max, storedMax);
                else if (storedMax <= 0 || max < storedMax)
                    truncate = true;
                m_nMaxSize = max;
                position = stored;
            }
            fclose(control);
        }
    }
    m_bOpenedOnce = true;
    return reopenLocked(position, truncate, true);
}

bool LogFile::reopenLocked(int64_t In_nPosition, bool In_bTruncate, bool In_bMarker)
{
    if (m_nMode.load() == 0 && !m_ControlStream.is_open())
        openControlLocked();
    if (m_nBufferSize > 0)
        m_pStreamBuffer.reset(new char[static_cast<size_t>(m_nBufferSize)]);
    const int flags =
        ShareStream::ModeRead | ShareStream::ModeWrite | (In_bTruncate ? ShareStream::ModeTruncate : 0);
    m_LogStream.clear();
    m_LogStream.open(m_sLogFileName.c_str(), flags, ShareLogFile, 0);
    if (!m_LogStream.is_open())
        return false;
    shareLogFile(m_LogStream, m_sLogFileName);
    m_LogStream.seekp(0, std::ios_base::end);
    int64_t size = static_cast<int64_t>(m_LogStream.tellp());
    if (size < 0)
        size = 0;
    if (size > static_cast<int64_t>(m_nMaxSize.load()) + 256)
    {
        // Too large for the configured size: moved aside as a rotated file, never emptied.
        m_LogStream.close();
        if (moveAsideLocked())
            size = 0;
        m_LogStream.clear();
        m_LogStream.open(m_sLogFileName.c_str(), ShareStream::ModeRead | ShareStream::ModeWrite, ShareLogFile,
                         0);
        if (!m_LogStream.is_open())
            return false;
        shareLogFile(m_LogStream, m_sLogFileName);
        m_LogStream.seekp(0, std::ios_base::end);
        size = std::max<int64_t>(0, static_cast<int64_t>(m_LogStream.tellp()));
    }
    int64_t position = In_bTruncate ? 0 : In_nPosition;
    // A file shorter than the recorded position (a crash before its last lines reached the
    // disk) is continued at its end, keeping what it holds.
    if (position > size)
        position = size;
    if (position >= 0)
        m_LogStream.seekp(position);
    m_nFileEnd = size;
    m_nPosition = position >= 0 ? position : size;
    if (In_bMarker)
        writeMarkerLocked(MARKER_FIRST_LINE);
    return m_LogStream.is_open() && !m_LogStream.fail();
}

// ---- writing ----

bool LogFile::is_open()
{
    std::lock_guard<std::mutex> out(m_OutMutex);
    if (m_pQueue)
        return m_pQueue->isOpened();
    std::lock_guard<std::mutex> write(m_WriteMutex);
    return m_LogStream.is_open();
}

bool LogFile::out(const char* In_pText)
{
    return out(In_pText, In_pText ? static_cast<uint32_t>(strlen(In_pText)) : 0);
}

bool LogFile::out(const char* In_pText, uint32_t In_nLength)
{
    if (!In_pText)
        In_nLength = 0;
    std::lock_guard<std::mutex> out(m_OutMutex);
    if (m_nAsyncQueueSize > 0 && !m_pQueue && !m_bAsyncFailed)
    {
        if (!m_bOpenedOnce)
        {
            std::lock_guard<std::mutex> write(m_WriteMutex);
            openLocked(true);
        }
        else
            startAsyncWriting();
    }
    if (m_pQueue)
        return pushLine(In_pText, In_nLength);
    std::lock_guard<std::mutex> write(m_WriteMutex);
    return internalOutLocked(In_pText ? In_pText : "", In_nLength, true);
}

int LogFile::addTxtLocked(const char* In_pText, uint32_t In_nLength, bool In_bComplete)
{
    // The rest of a line whose beginning was lost goes with it; after a failure the file is
    // left alone for the back-off.
    if (m_bDroppingPartial || (m_bWriteFailed && PlatformClock::tickCount64() < m_nRetryAtMs))
    {
        dropLineLocked(In_bComplete);
        return -1;
    }
    if (!m_LogStream.is_open())
    {
        const bool opened = m_bOpenedOnce ? reopenLocked(m_nMode.load() == 1 ? -1 : m_nPosition, false, true)
                                          : openLocked(false);
        if (!opened || m_LogStream.fail())
        {
            writeFailedLocked(m_LogStream.lastError() != 0 ? m_LogStream.lastError() : errno);
            dropLineLocked(In_bComplete);
            return -1;
        }
    }
    if (m_nLostLines > 0 && !lossLineLocked())
    {
        dropLineLocked(In_bComplete);
        return -1;
    }
    m_LogStream.write(In_pText, In_nLength);
    if (In_bComplete)
    {
        m_LogStream.put('\n');
        if (m_bFlush.load())
            m_LogStream.flush();
    }
    if (m_LogStream.fail())
    {
        // A full disk or a file size limit: the stream would stay in its error state for good.
        writeFailedLocked(m_LogStream.lastError());
        dropLineLocked(In_bComplete);
        return -1;
    }
    m_bWriteFailed = false;
    if (!In_bComplete)
        return 0;
    int64_t position = static_cast<int64_t>(m_LogStream.tellp());
    m_BufferedEnds.push_back(position);
    for (const int64_t written = m_LogStream.pendingFrom();
         !m_BufferedEnds.empty() && m_BufferedEnds.front() <= written;)
        m_BufferedEnds.pop_front();
    m_nFileEnd = std::max(m_nFileEnd, position);
    m_nPosition = position;
    const int mode = m_nMode.load();
    const int64_t max = m_nMaxSize.load();
    if (mode == 0 && position != m_nFileEnd && m_bModeChanged.load())
        position = max;
    m_bModeChanged = false;
    int result = 0;
    if (position >= max)
    {
        if (mode == 0)
        {
            // The older text behind the wrap point turns into blanks, up to the file's last byte.
            char blanks[4096];
            memset(blanks, ' ', sizeof blanks);
            m_LogStream.seekp(m_nPosition);
            for (int64_t left = m_nFileEnd - 1 - m_nPosition; left > 0;)
            {
                const int64_t chunk = std::min<int64_t>(left, sizeof blanks);
                m_LogStream.write(blanks, chunk);
                left -= chunk;
            }
            m_LogStream.seekp(0);
            m_nPosition = 0;
            // The seeks wrote out the buffer: every line so far is in the file, or lost.
            if (m_LogStream.fail())
            {
                writeFailedLocked(m_LogStream.lastError());
                return -1;
            }
            m_BufferedEnds.clear();
            result = 1;
        }
        else if (rotateLocked(true))
            result = 1;
    }
    if (!m_LogStream.is_open() || m_LogStream.fail())
        return -1;
    return result;
}

void LogFile::writeFailedLocked(int In_nError)
{
    if (!m_bWriteFailed)
    {
        // Said once for each failure, not for every line lost to it.
        m_bWriteFailed = true;
        m_nFailError = In_nError;
        // A name that is not a plain file is refused in words (the service goes on without a log
        // file); anything else is the system's failure.
        reportLocked(SharedFolder::isRefusal(In_nError)
                         ? "LOGGING FAILED: " + SharedFolder::refusal(m_sLogFileName, In_nError, LogPlace) +
                               "; no log file is written until it is a regular file again"
                         : "LOGGING FAILED: the log file " + m_sLogFileName + " cannot be written (" +
                               errorText(In_nError) + "); lines are dropped until it can be written again");
    }
    // Opened afresh after the back-off (what the stream still buffers is lost with it).
    if (m_LogStream.is_open())
        m_LogStream.close();
    m_LogStream.clear();
    countUnwrittenLocked();
    m_ControlStream.close();
    m_nRetryAtMs = PlatformClock::tickCount64() + s_nReopenBackoffMs;
}

void LogFile::countUnwrittenLocked()
{
    // Lines that went into the stream's buffer and were dropped with a write that failed: past
    // the failure point of the (closed) stream.
    const int64_t failedAt = m_LogStream.failedAt();
    uint64_t lost = 0;
    if (failedAt >= 0)
        for (const int64_t end : m_BufferedEnds)
            if (end > failedAt)
                ++lost;
    m_BufferedEnds.clear();
    m_nLostLines += lost;
    m_nDroppedTotal += lost;
}

bool LogFile::flushLocked()
{
    if (!m_LogStream.is_open())
        return true;
    m_LogStream.flush();
    if (m_LogStream.fail())
    {
        writeFailedLocked(m_LogStream.lastError());
        return false;
    }
    m_BufferedEnds.clear();
    return true;
}

void LogFile::dropLineLocked(bool In_bComplete)
{
    m_bDroppingPartial = !In_bComplete;
    if (!In_bComplete)
        return;
    ++m_nLostLines;
    ++m_nDroppedTotal;
}

bool LogFile::lossLineLocked()
{
    char text[320];
    const int length = snprintf(
        text, sizeof text, "-- log warning: %llu lines lost, the log file could not be written (%s) --",
        static_cast<unsigned long long>(m_nLostLines), errorText(m_nFailError).c_str());
    m_LogStream.write(text, std::min<int>(length, sizeof text - 1));
    m_LogStream.put('\n');
    m_LogStream.flush();
    if (m_LogStream.fail())
    {
        writeFailedLocked(m_LogStream.lastError());
        return false;
    }
    m_nLostLines = 0;
    const int64_t position = static_cast<int64_t>(m_LogStream.tellp());
    m_nFileEnd = std::max(m_nFileEnd, position);
    m_nPosition = position;
    return true;
}

void LogFile::reportLocked(const std::string& In_sText)
{
    fprintf(stderr, "%s\n", In_sText.c_str());
    std::lock_guard<std::mutex> guard(m_ReportMutex);
    m_FailureReports.push_back(In_sText);
    m_bReportPending = true;
}

bool LogFile::takeFailureReport(std::string& Out_sText)
{
    if (!m_bReportPending.load())
        return false;
    std::lock_guard<std::mutex> guard(m_ReportMutex);
    if (m_FailureReports.empty())
        return false;
    Out_sText = m_FailureReports.front();
    m_FailureReports.pop_front();
    m_bReportPending = !m_FailureReports.empty();
    return true;
}

bool LogFile::internalOutLocked(const char* In_pText, uint32_t In_nLength, bool In_bComplete)
{
    const int result = addTxtLocked(In_pText, In_nLength, In_bComplete);
    if (result < 0)
        return false;
    if (result == 1)
        return writeMarkerLocked(m_nMode.load() == 1 ? MARKER_NEW_FILE : MARKER_SWITCH_LINE);
    if (In_bComplete && m_nMode.load() == 0)
        writeControlLocked();
    return true;
}

void LogFile::directOutLocked(const char* In_pFormat, ...)
{
    char text[MarkerSize];
    va_list args;
    va_start(args, In_pFormat);
    const int length = vsnprintf(text, sizeof text, In_pFormat, args);
    va_end(args);
    if (length < 0)
        internalOutLocked(In_pFormat, static_cast<uint32_t>(strlen(In_pFormat)), true);
    else
        internalOutLocked(text, static_cast<uint32_t>(std::min<int>(length, sizeof text - 1)), true);
}

int LogFile::makeMarker(char* Out_pBuffer, int In_nSize, MarkerKind In_nKind)
{
    // Room for the fixed parts: line feeds, time (and the blank written behind it), columns.
    int length = 0;
    if (In_nKind == MARKER_FIRST_LINE || In_nKind == MARKER_SWITCH_LINE)
        Out_pBuffer[length++] = '\n';
    DateTimeStruct scratch;
    length += LogModule::WriteTimeToBuffer(Out_pBuffer + length, scratch);
    const char* columns = m_bAsyncActive.load() ? " -*- " : " - - ";
    memcpy(Out_pBuffer + length, columns, 5);
    length += 5;
    if (LogModule::ThreadIDEnabled())
    {
        memcpy(Out_pBuffer + length, " -------- ", 10);
        length += 10;
    }
    const char* text = MarkerTexts[In_nKind];
    // The rest of the buffer holds the name field, the user data and the closing line feed.
    const int room = In_nSize - length - 2;
    length += LogModule::WriteNameToBuffer(Out_pBuffer + length, text, static_cast<int>(strlen(text)), room);
    if (!m_sUserData.empty())
    {
        const int left = In_nSize - length - 2;
        if (left > 1)
        {
            Out_pBuffer[length++] = ' ';
            const int copied = std::min<int>(left - 1, static_cast<int>(m_sUserData.size()));
            memcpy(Out_pBuffer + length, m_sUserData.data(), static_cast<size_t>(copied));
            length += copied;
        }
    }
    if (In_nKind == MARKER_LAST_LINE || In_nKind == MARKER_NEW_FILE)
        Out_pBuffer[length++] = '\n';
    return length;
}

bool LogFile::writeMarkerLocked(MarkerKind In_nKind)
{
    if (!m_LogStream.is_open())
        return false;
    char marker[MarkerSize + 64];
    const int length = makeMarker(marker, MarkerSize, In_nKind);
    m_LogStream.write(marker, length);
    m_LogStream.put('\n');
    if (m_bFlush.load())
        m_LogStream.flush();
    // A marker that did not get written moves nothing: the next attempt starts at the same place.
    if (m_LogStream.fail())
    {
        writeFailedLocked(m_LogStream.lastError());
        return false;
    }
    const int64_t position = static_cast<int64_t>(m_LogStream.tellp());
    m_nFileEnd = std::max(m_nFileEnd, position);
    m_nPosition = position;
    if (m_nMode.load() == 0)
        writeControlLocked();
    return true;
}

bool LogFile::openControlLocked()
{
    m_ControlStream.clear();
    m_ControlStream.open(m_sControlFileName.c_str(), ShareStream::ModeRead | ShareStream::ModeWrite,
                         ShareControlFile, 0);
    if (!m_ControlStream.is_open())
    {
        // The log goes on without it (a ring log then starts at its beginning after a restart);
        // a name that is not a plain file is said once, until it can be opened again.
        const int error = m_ControlStream.lastError();
        if (SharedFolder::isRefusal(error) && !m_bControlRefused)
        {
            m_bControlRefused = true;
            reportLocked("LOGGING: " + SharedFolder::refusal(m_sControlFileName, error, LogPlace) +
                         "; the log goes on without its control file");
        }
        return false;
    }
    m_bControlRefused = false;
    shareLogFile(m_ControlStream, m_sControlFileName);
    return true;
}

void LogFile::writeControlLocked()
{
    if (!m_ControlStream.is_open() && !openControlLocked())
        return;
    char text[64];
    const int length =
        snprintf(text, sizeof text, "%lld\n%d\n", static_cast<long long>(m_nPosition), m_nMaxSize.load());
    m_ControlStream.clear();
    m_ControlStream.seekp(0);
    m_ControlStream.write(text, length);
    m_ControlStream.flush();
}

bool LogFile::rotateLocked(bool In_bWriteMarker)
{
    const std::string stamp = LogFileNames::timeStamp(Time64());
    // Every name of this second was taken: tried again in the next second, or as soon as the
    // packer has moved a rotated file away (which frees its name).
    if (stamp == m_sFailedRotationStamp && m_nPackedCount.load() == m_nPackedAtFailedRotation)
        return false;
    // The lines still buffered go into the file that is rotated, or are counted as lost.
    if (!flushLocked())
        return false;
    const std::string stem = m_sFolder + m_sBaseName + "." + stamp;
    bool moved = false;
    // Moved while still open, so the "NEW FILE" marker goes only into a file that was rotated.
    for (int index = 0; index <= RotationIndexLimit && !moved; ++index)
    {
        const std::string target =
            index == 0 ? stem + LogExtension : stem + "[" + std::to_string(index) + "]" + LogExtension;
        moved = Platform::FileRename::renameNoReplace(m_sLogFileName.c_str(), target.c_str()) == 0;
    }
    if (!moved)
    {
        m_sFailedRotationStamp = stamp;
        m_nPackedAtFailedRotation = m_nPackedCount.load();
        return false;
    }
    if (In_bWriteMarker)
    {
        char marker[MarkerSize + 64];
        const int length = makeMarker(marker, MarkerSize, MARKER_NEW_FILE);
        m_LogStream.write(marker, length);
        m_LogStream.put('\n');
    }
    m_ControlStream.close();
    m_LogStream.close();
    {
        LockGuard guard(m_Lock);
        ++m_nPending;
    }
    historyCheck();
    m_LogStream.clear();
    reopenLocked(-1, false, false);
    return true;
}

bool LogFile::moveAsideLocked()
{
    const std::string stem = m_sFolder + m_sBaseName + "." + LogFileNames::timeStamp(Time64());
    for (int index = 0; index <= RotationIndexLimit; ++index)
    {
        const std::string target =
            index == 0 ? stem + LogExtension : stem + "[" + std::to_string(index) + "]" + LogExtension;
        if (Platform::FileRename::renameNoReplace(m_sLogFileName.c_str(), target.c_str()) == 0)
        {
            {
                LockGuard guard(m_Lock);
                ++m_nPending;
            }
            historyCheck();
            return true;
        }
    }
    return false;
}

void LogFile::close()
{
    std::lock_guard<std::mutex> out(m_OutMutex);
    stopAsyncLocked();
    std::lock_guard<std::mutex> write(m_WriteMutex);
    closeLocked(true);
}

void LogFile::closeLocked(bool In_bMarker)
{
    if (!m_LogStream.is_open())
    {
        m_ControlStream.close();
        return;
    }
    if (In_bMarker)
        writeMarkerLocked(MARKER_LAST_LINE);
    if (m_nMode.load() == 0)
        writeControlLocked();
    m_ControlStream.close();
    if (m_LogStream.is_open() && !m_LogStream.close())
        countUnwrittenLocked();
    m_BufferedEnds.clear();
    m_pStreamBuffer.reset();
}

// ---- asynchronous writing ----

void LogFile::startAsyncWriting()
{
    if (m_nAsyncQueueSize <= 0 || m_pQueue || m_bAsyncFailed)
        return;
    StringBufferQueue* queue;
    try
    {
        queue = new StringBufferQueue(m_nAsyncQueueSize, m_nAsyncBlockSize);
    }
    catch (...)
    {
        // A block size too small for one entry: lines are written directly.
        m_bAsyncFailed = true;
        return;
    }
    queue->setWriterWait(s_nQueueWaitMs);
    Worker* writer = new Worker(RelationParam(), "LogWriter", 0, 9);
    writer->SetLogging(false);
    m_bStopWriting = false;
    m_bWriterEnded = false;
    m_bWriterStalled = false;
    m_pQueue = queue;
    if (!writer->Begin())
    {
        writer->release();
        m_pQueue = nullptr;
        delete queue;
        m_bAsyncFailed = true;
        return;
    }
    m_pWriter = writer;
    m_bAsyncActive = true;
    writer->SendToInputStream(new AsyncWriteMessage(this), false);
}

bool LogFile::writerGone() const
{
    // Beginning is read first: a starting writer is running before it stops beginning, so one of
    // the two is seen however the reads fall (read the other way round, a writer that starts
    // between them would seem gone, and lines would be written directly for good).
    return m_bWriterEnded.load() || m_pWriter.isNull() ||
           (!m_pWriter->IsState(SyncObject::STATE_BEGINNING) &&
            !m_pWriter->IsState(SyncObject::STATE_RUNNING));
}

bool LogFile::pushLine(const char* In_pText, uint32_t In_nLength)
{
    if (writerGone())
    {
        takeOverFromWriter();
        std::lock_guard<std::mutex> write(m_WriteMutex);
        return internalOutLocked(In_pText ? In_pText : "", In_nLength, true);
    }
    if (m_bWriterStalled)
    {
        // The writer has not taken anything since the last line timed out: drop at once.
        if (m_nWriterProgress.load() == m_nStallMark)
        {
            ++m_nDropped;
            ++m_nDroppedTotal;
            return true;
        }
        m_bWriterStalled = false;
    }
    if (m_nDropped != 0)
    {
        // One warning for the lines lost; its line feed ends a line that was queued only in part.
        char warning[160];
        const int length = snprintf(warning, sizeof warning,
                                    "\n-- log warning: %llu lines dropped, the log writer did not keep up --",
                                    static_cast<unsigned long long>(m_nDropped));
        if (!m_pQueue->push(warning, length))
        {
            m_bWriterStalled = true;
            m_nStallMark = m_nWriterProgress.load();
            ++m_nDropped;
            ++m_nDroppedTotal;
            return true;
        }
        m_nDropped = 0;
    }
    if (In_nLength == 0)
        return true;
    if (!m_pQueue->push(In_pText, static_cast<int>(In_nLength)))
    {
        m_bWriterStalled = true;
        m_nStallMark = m_nWriterProgress.load();
        ++m_nDropped;
        ++m_nDroppedTotal;
    }
    return true;
}

void LogFile::takeOverFromWriter()
{
    // The writer has left its loop (or its thread ended): its lines are written from here on.
    stopAsyncLocked();
    m_bAsyncFailed = true;
}

void LogFile::processAsyncWriting()
{
    StringBufferQueue* queue = m_pQueue;
    Thread* writer = m_pWriter.ptr();
    bool flushDue = false;
    bool lowSpace = false;
    int batch = 0;
    unsigned sinceSizeCheck = 0;
    for (;;)
    {
        const char* data = nullptr;
        int length = 0;
        bool continued = false;
        // Asked to stop (or closed with the rest of the process): only once all is written.
        const bool stopping = m_bStopWriting.load() || (writer && writer->IsState(SyncObject::STATE_CLOSING));
        bool got = queue->get(data, length, continued, 0);
        if (!got)
        {
            // Lines that come one by one are gathered for a moment, so that the writer is not
            // woken for every single line.
            if (batch > 0 && batch < 64 && !stopping)
            {
                batch = 0;
                PlatformClock::sleep(1);
                continue;
            }
            batch = 0;
            if (stopping)
                break;
            got = queue->get(data, length, continued, 200);
        }
        if (got)
        {
            if (s_pBeforeQueuedWrite)
                s_pBeforeQueuedWrite();
            {
                std::lock_guard<std::mutex> write(m_WriteMutex);
                try
                {
                    internalOutLocked(data, static_cast<uint32_t>(length), !continued);
                    if (!m_bFlush.load() && !continued)
                        flushDue = true;
                    // The free size only shrinks when the queue grows: looked at now and then.
                    if (++sinceSizeCheck >= 64 || lowSpace)
                    {
                        sinceSizeCheck = 0;
                        const int free = queue->getFreeSize();
                        if (free < 4096)
                        {
                            if (!lowSpace)
                                directOutLocked("-- log warning: free size %d --", free);
                            lowSpace = true;
                        }
                        else
                            lowSpace = false;
                    }
                }
                catch (...)
                {
                }
            }
            queue->pop();
            ++m_nWriterProgress;
            ++batch;
            continue;
        }
        if (flushDue)
        {
            std::lock_guard<std::mutex> write(m_WriteMutex);
            flushLocked();
            flushDue = false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_WriterMutex);
        m_bWriterEnded = true;
    }
    m_WriterEnded.notify_all();
}

void LogFile::stopAsyncThread()
{
    std::lock_guard<std::mutex> out(m_OutMutex);
    stopAsyncLocked();
}

void LogFile::stopAsyncLocked()
{
    if (!m_pQueue)
        return;
    AutoPointer<Thread> writer = m_pWriter;
    m_bStopWriting = true;
    bool ended;
    {
        std::unique_lock<std::mutex> guard(m_WriterMutex);
        ended = m_WriterEnded.wait_for(guard, std::chrono::milliseconds(DrainWaitMs),
                                       [this] { return m_bWriterEnded.load(); });
    }
    if (!ended && !writer.isNull() && writer->IsState(SyncObject::STATE_RUNNING))
    {
        // A writer stuck in the file system: it may still read the queue, so both are left to
        // it and lines are written directly from now on.
        fprintf(stderr, "LogWriter did not finish within %u ms; writing directly\n", DrainWaitMs);
        m_bAsyncActive = false;
        m_pQueue = nullptr;
        m_pWriter.clear();
        return;
    }
    if (!writer.isNull())
    {
        writer->SyncClose();
        writer->WaitForExit(100, ThreadExitMs);
        writer->Join(JoinMs);
        // The tree's reference: the writer's end had no processor to go to.
        writer->release();
    }
    m_pWriter.clear();
    writer.clear();
    // Whatever the writer did not take (it ended on its own) is written here, nothing is lost.
    StringBufferQueue* queue = m_pQueue;
    m_pQueue = nullptr;
    {
        std::lock_guard<std::mutex> write(m_WriteMutex);
        m_bAsyncActive = false;
        const char* data = nullptr;
        int length = 0;
        bool continued = false;
        while (queue->get(data, length, continued, 0))
        {
            internalOutLocked(data, static_cast<uint32_t>(length), !continued);
            queue->pop();
        }
        if (m_nDropped != 0)
            directOutLocked("-- log warning: %llu lines dropped, the log writer did not keep up --",
                            static_cast<unsigned long long>(m_nDropped));
        m_nDropped = 0;
        flushLocked();
    }
    queue->close(0);
    delete queue;
}

// ---- history ----

void LogFile::historyCheck()
{
    if (m_bPackingStopped.load())
        return;
    AutoPointer<Thread> packer;
    {
        LockGuard guard(m_Lock);
        packer = m_pPacker;
    }
    if (!packer.isNull())
        packer->SendToInputStream(new PackMessage(this), false);
}

void LogFile::stopPacking()
{
    if (m_nMode.load() == 1)
        m_bPackingStopped = true;
}

void LogFile::resumePacking(bool In_bCheck)
{
    if (m_nMode.load() != 1)
        return;
    m_bPackingStopped = false;
    if (In_bCheck)
        historyCheck();
}

void LogFile::stopPackThread()
{
    AutoPointer<Thread> packer;
    {
        LockGuard guard(m_Lock);
        packer = m_pPacker;
        m_pPacker.clear();
    }
    if (packer.isNull())
        return;
    // An archive being written is given up (and removed); its source stays for the next run.
    m_bAbortPacking = true;
    packer->SetLogging(false);
    packer->SyncClose();
    packer->WaitForExit(1000, ThreadExitMs);
    packer->Join(JoinMs);
    packer->release();
    m_bAbortPacking = false;
}

bool LogFile::packingAborted() const
{
    return m_nMode.load() == -1 || m_bAbortPacking.load();
}

int LogFile::getPendingCount()
{
    LockGuard guard(m_Lock);
    return m_nPending;
}

int LogFile::initPacker()
{
    std::string folder, base, logName;
    {
        LockGuard guard(m_Lock);
        folder = m_sFolder;
        base = m_sBaseName;
    }
    std::vector<LogFileNames::Entry> entries;
    if (!LogFileNames::listFolder(folder, entries))
        return 0;
    int count = 0;
    for (const LogFileNames::Entry& entry : entries)
        count += LogFileNames::isRotatedName(entry.sName, base, LogExtension);
    return count;
}

std::string LogFile::getOldestUnpacked(const std::set<std::string>& In_Skip)
{
    std::string folder, base;
    {
        LockGuard guard(m_Lock);
        folder = m_sFolder;
        base = m_sBaseName;
    }
    std::vector<LogFileNames::Entry> entries;
    if (!LogFileNames::listFolder(folder, entries))
        return std::string();
    const LogFileNames::Entry* oldest = nullptr;
    for (const LogFileNames::Entry& entry : entries)
    {
        if (!LogFileNames::isRotatedName(entry.sName, base, LogExtension) || In_Skip.count(entry.sName) ||
            m_PackedNotDeleted.count(entry.sName))
            continue;
        if (!oldest || entry.nModified < oldest->nModified)
            oldest = &entry;
    }
    return oldest ? oldest->sName : std::string();
}

void LogFile::processPacking()
{
    // One file object packs at a time in the process.
    for (bool expected = false; !g_bPacking.compare_exchange_strong(expected, true); expected = false)
    {
        if (packingAborted())
            return;
        PlatformClock::sleep(100);
    }
    std::string folder, history, base;
    int deleteMode;
    {
        LockGuard guard(m_Lock);
        folder = m_sFolder;
        history = m_sHistoryPath.empty() ? "." : m_sHistoryPath;
        base = m_sBaseName;
        deleteMode = m_nHistoryDeleteMode;
    }
    // Archives a killed packer left half written: its own ones, or every base name's where the
    // history of the whole folder is managed.
    removeStaleArchives(history, deleteMode == 2 ? std::string() : base);
    // Sources whose archive is complete but that could not be deleted before.
    for (auto it = m_PackedNotDeleted.begin(); it != m_PackedNotDeleted.end();)
    {
        const std::string path = folder + *it;
        if (unlink(path.c_str()) == 0 || errno == ENOENT)
        {
            ++m_nPackedCount;
            it = m_PackedNotDeleted.erase(it);
        }
        else
            ++it;
    }
    std::set<std::string> failed;
    for (bool first = true;; first = false)
    {
        if (packingAborted() || m_bPackingStopped.load())
            break;
        const std::string name = getOldestUnpacked(failed);
        if (name.empty())
            break;
        if (!compressLogfile(name))
        {
            // The file stays for the next packing; it is not tried again in this one.
            failed.insert(name);
            if (!first)
                break;
            continue;
        }
        if (deleteMode != 0)
        {
            const bool strict = deleteMode == 1;
            while (checkLogHistorySize(strict))
                if (!removeOldestLogfile(strict))
                    break;
        }
    }
    g_bPacking = false;
}

bool LogFile::compressLogfile(const std::string& In_sName)
{
    if (In_sName.empty())
        return false;
    std::string folder, history;
    {
        LockGuard guard(m_Lock);
        folder = m_sFolder;
        history = m_sHistoryPath;
    }
    if (history.empty())
        history = ".";
    String failing;
    if (File::assertPath(String((history + "/").c_str()), failing) != File::ACCESS_OK)
        return false;

    const std::string source = folder + In_sName;
    ShareStream input;
    for (int attempt = 0;; ++attempt)
    {
        input.clear();
        // Never through a link: its target's bytes would go into an archive the group may read.
        input.open(source.c_str(), ShareStream::ModeRead | ShareStream::ModeNoFollow, SharePackSource, 0);
        if (input.is_open())
            break;
        if (input.lastError() != EWOULDBLOCK || attempt >= BusyRetries || packingAborted())
            return false;
        PlatformClock::sleep(50);
    }

    // Written under a temporary name that no archive pattern matches, then renamed.
    const std::string stem = history + "/" + withoutSuffix(In_sName, LogExtension);
    std::string temporary;
    const int fd = createArchiveTemporary(history + "/." + In_sName + ".gz.", temporary);
    if (fd < 0)
        return false;
    fchmod(fd, 0640);
    (void)SharedFolder::giveFolderGroupRights(fd, temporary);
    // Held while the archive is written: a packer starting meanwhile (in another process) leaves
    // a locked temporary alone and removes only those a crash left behind.
    flock(fd, LOCK_EX | LOCK_NB);
    bool ok = false;
    const int gzFd = dup(fd);
    gzFile archive = gzFd >= 0 ? gzdopen(gzFd, "wb") : nullptr;
    if (archive)
    {
        ok = gzbuffer(archive, 131072) == 0 &&
             gzsetparams(archive, m_nCompressionLevel.load(), Z_FILTERED) == Z_OK;
        std::vector<char> block(PackBlock);
        while (ok)
        {
            input.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::streamsize got = input.gcount();
            if (got > 0 && gzwrite(archive, block.data(), static_cast<unsigned>(got)) != got)
                ok = false;
            if (packingAborted())
                ok = false;
            if (got < static_cast<std::streamsize>(block.size()))
            {
                // The end of the source, or a read error.
                if (input.bad())
                    ok = false;
                break;
            }
        }
        if (gzclose(archive) != Z_OK)
            ok = false;
    }
    else if (gzFd >= 0)
        ::close(gzFd);
    if (ok && fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    input.close();
    if (!ok)
    {
        unlink(temporary.c_str());
        return false;
    }
    // The archive is complete: it takes the first free name; an existing archive is never replaced.
    bool placed = false;
    for (int index = 0; index <= ArchiveIndexLimit && !placed; ++index)
    {
        const std::string target =
            index == 0 ? stem + PackedExtension : stem + "[" + std::to_string(index) + "]" + PackedExtension;
        const int error = Platform::FileRename::renameNoReplace(temporary.c_str(), target.c_str());
        if (error == 0)
            placed = true;
        else if (error != EEXIST)
            break;
    }
    if (!placed)
    {
        unlink(temporary.c_str());
        return false;
    }
    if (unlink(source.c_str()) != 0 && errno != ENOENT)
    {
        // Packed but not deleted: remembered, so it is neither packed twice nor tried for ever.
        m_PackedNotDeleted.insert(In_sName);
    }
    else
        ++m_nPackedCount;
    packerDone();
    return true;
}

void LogFile::packerDone()
{
    AutoPointer<Thread> packer;
    bool idle;
    {
        LockGuard guard(m_Lock);
        if (m_nPending > 0)
            --m_nPending;
        idle = m_nPending == 0;
        packer = m_pPacker;
        // Given up only where it is closed below: a file being destroyed (mode -1) must still
        // find it, to wait for its end before the members it reads go away.
        if (idle && m_nMode.load() == 0)
            m_pPacker.clear();
    }
    if (!idle || packer.isNull())
        return;
    if (m_nMode.load() == 1)
        packer->SetCompatPriority(Thread::PRIORITY_LOWEST);
    else if (m_nMode.load() == 0)
    {
        // Back in ring mode with nothing left to pack: the packer ends when this job returns.
        packer->SyncClose();
        packer->release();
    }
}

bool LogFile::checkLogHistorySize(bool In_bStrict)
{
    std::string history, base;
    int max;
    {
        LockGuard guard(m_Lock);
        history = m_sHistoryPath.empty() ? "." : m_sHistoryPath;
        base = m_sBaseName;
        max = m_nMaxHistorySize;
    }
    std::vector<LogFileNames::Entry> entries;
    if (!LogFileNames::listFolder(history, entries))
        return false;
    uint64_t total = 0;
    for (const LogFileNames::Entry& entry : entries)
        if (LogFileNames::isRotatedName(entry.sName, In_bStrict ? base : std::string(), PackedExtension) ||
            isArchiveTemporary(entry.sName, In_bStrict ? base : std::string()))
            total += entry.nSize;
    return total > static_cast<uint64_t>(std::max(max, 0));
}

void LogFile::removeStaleArchives(const std::string& In_sHistory, const std::string& In_sBase)
{
    std::vector<LogFileNames::Entry> entries;
    if (!LogFileNames::listFolder(In_sHistory, entries))
        return;
    for (const LogFileNames::Entry& entry : entries)
    {
        if (!isArchiveTemporary(entry.sName, In_sBase))
            continue;
        const std::string path = In_sHistory + "/" + entry.sName;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A temporary whose packer still runs is locked by it.
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        ::close(fd);
    }
}

bool LogFile::removeOldestLogfile(bool In_bStrict)
{
    std::string history, base;
    {
        LockGuard guard(m_Lock);
        history = m_sHistoryPath.empty() ? "." : m_sHistoryPath;
        base = m_sBaseName;
    }
    std::vector<LogFileNames::Entry> entries;
    if (!LogFileNames::listFolder(history, entries))
        return false;
    const LogFileNames::Entry* oldest = nullptr;
    for (const LogFileNames::Entry& entry : entries)
    {
        if (!LogFileNames::isRotatedName(entry.sName, In_bStrict ? base : std::string(), PackedExtension))
            continue;
        if (!oldest || entry.nModified < oldest->nModified)
            oldest = &entry;
    }
    if (!oldest)
        return false;
    return unlink((history + "/" + oldest->sName).c_str()) == 0;
}

} // namespace Zor
