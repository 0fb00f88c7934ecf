/*
 * Sends log lines to a LogFile that this sink owns, and hands nearly all settings straight on to
 * it. Output writes the line and then collects any write failures for the event log. The setters
 * for size and history path close the file before they change it, and the destructor leaves the
 * sink list before it closes the file.
 */
#include <Zor/LogModuleFile.h>

#include <Zor/LogFile.h>

#include <algorithm>
#include <string>

namespace Zor
{

namespace
{
constexpr int DefaultFileSize = 52428800;
constexpr int LargestFileSize = 104857600;
} // namespace

LogModuleFile::LogModuleFile(const char* In_pFileName, const char* In_pDescription)
    : m_pFile(new LogFile(true))
{
    // Null names become empty strings here. Truncation stays off and the limit stays at 52428800
    // bytes until SetFileSize changes them.
    m_pFile->setFileName(In_pFileName ? In_pFileName : "");
    m_pFile->setDescription(In_pDescription ? In_pDescription : "");
    m_pFile->setAllowTruncate(false);
    m_pFile->setMaxFileSize(DefaultFileSize);
}

LogModuleFile::~LogModuleFile()
{
    // Out of the list first, so that no line reaches a file being closed.
    unregisterSink();
    m_pFile->close();
    m_pFile.reset();
}

void LogModuleFile::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    if (Ignore(In_nType, In_nSeverity, getThreshold()) || !s_pBuffer)
        return;
    // The length counts from the start of the buffer, so the first s_Offset characters are written
    // too. No newline is added on this side.
    m_pFile->out(s_pBuffer, static_cast<uint32_t>(s_Offset + s_StrLen));
    // A file that cannot be written says so once in the event log too (the file reports it on
    // standard error itself).
    std::string failure;
    // Loops until no report is left, as several may be waiting; each one is passed on once.
    while (m_pFile->takeFailureReport(failure))
        ReportToEventLog(LOG_TYPE_ERROR, failure.c_str());
}

void LogModuleFile::Close()
{
    m_pFile->close();
}

void LogModuleFile::Flushing(bool In_bFlush)
{
    m_pFile->flushing(In_bFlush);
}

void LogModuleFile::HistoryCheck()
{
    m_pFile->historyCheck();
}

void LogModuleFile::PrepareStop()
{
    m_pFile->stopPackThread();
    m_pFile->stopAsyncThread();
}

void LogModuleFile::ResumePacking()
{
    m_pFile->resumePacking(false);
}

void LogModuleFile::SetAsyncFileWriting(int In_nQueueSize, int In_nBlockSize)
{
    m_pFile->setAsyncWriting(In_nQueueSize, In_nBlockSize);
}

void LogModuleFile::SetBufferSize(int In_nBytes)
{
    m_pFile->setBufferSize(In_nBytes);
}

void LogModuleFile::SetCompressionLevel(int In_nLevel)
{
    m_pFile->setCompressionLevel(In_nLevel);
}

bool LogModuleFile::SetFileSize(int In_nBytes, bool In_bAllowTruncate)
{
    m_pFile->close();
    m_pFile->setAllowTruncate(In_bAllowTruncate);
    // Only an upper bound is applied: 200000000 becomes 104857600, while 1000000 passes unchanged.
    // The result is true in every case.
    m_pFile->setMaxFileSize(std::min(In_nBytes, LargestFileSize));
    return true;
}

void LogModuleFile::SetHistoryDeleteMode(int In_nMode)
{
    m_pFile->setHistoryDeleteMode(In_nMode);
}

bool LogModuleFile::SetHistoryPath(const char* In_pPath)
{
    m_pFile->close();
    m_pFile->setHistoryPath(In_pPath);
    return true;
}

void LogModuleFile::SetLoggingMode(int In_nMode)
{
    m_pFile->setLoggingMode(In_nMode);
}

void LogModuleFile::SetMaxLogHistorySize(int In_nBytes)
{
    m_pFile->setMaxLogHistorySize(In_nBytes);
}

void LogModuleFile::SetUserData(const char* In_pUserData)
{
    m_pFile->SetUserData(In_pUserData);
}

void LogModuleFile::StopPacking()
{
    m_pFile->stopPacking();
}

} // namespace Zor
