#pragma once

#include <Zor/LogModule.h>
#if __has_include(<Zor/LogObject.h>)
#define ZOR_TEST_LOG_SINK 1
#include "SlowSinkReport.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZorTest
{

// Collects the log lines written while it lives (every severity), so that tests can look for
// the framework's texts. With the full logging front end it is a sink of its own that skips the
// front end's slow-sink report; with the early stderr front end it points stderr at a temporary
// file.
class CapturedLog
#ifdef ZOR_TEST_LOG_SINK
    : public Zor::LogModule
#endif
{
public:
#ifdef ZOR_TEST_LOG_SINK
    CapturedLog()
    {
        m_nThreshold = Zor::LOG_TRACE;
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    ~CapturedLog() override
    {
        unregisterSink();
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    }

    void Output(Zor::LogEntryType, Zor::LogSeverity, const char*, int) override
    {
        if (isSlowSinkReport())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
    }

    // Every line captured so far.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
#else
    CapturedLog()
    {
        char pattern[] = "/tmp/zorcaptureXXXXXX";
        m_nFile = ::mkstemp(pattern);
        ::unlink(pattern);
        std::fflush(stderr);
        m_nSaved = ::dup(STDERR_FILENO);
        ::dup2(m_nFile, STDERR_FILENO);
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    ~CapturedLog()
    {
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
        std::fflush(stderr);
        ::dup2(m_nSaved, STDERR_FILENO);
        ::close(m_nSaved);
        ::close(m_nFile);
    }

    // Every line captured so far.
    std::vector<std::string> lines() const
    {
        std::fflush(stderr);
        std::string text;
        char chunk[4096];
        ssize_t got;
        off_t offset = 0;
        while ((got = ::pread(m_nFile, chunk, sizeof chunk, offset)) > 0)
        {
            text.append(chunk, static_cast<size_t>(got));
            offset += got;
        }
        std::vector<std::string> result;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
#endif

    // The lines that contain the text.
    std::vector<std::string> matching(const std::string& text) const
    {
        std::vector<std::string> result;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                result.push_back(line);
        return result;
    }

    // True when a line contains the text.
    bool contains(const std::string& text) const
    {
        return !matching(text).empty();
    }

private:
#ifdef ZOR_TEST_LOG_SINK
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
#else
    int m_nFile = -1;
    int m_nSaved = -1;
#endif
};

} // namespace ZorTest
