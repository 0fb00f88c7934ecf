#pragma once

#include <Zor/LogModule.h>

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZorTest
{

// A sink that keeps every line it receives (after its own threshold).
class CaptureSink : public Zor::LogModule
{
public:
    struct Entry
    {
        int type;
        int severity;
        std::string line;
    };

    CaptureSink() { m_nThreshold = Zor::LOG_TRACE; }
    ~CaptureSink() override { unregisterSink(); }

    void Output(Zor::LogEntryType In_nType, Zor::LogSeverity In_nSeverity, const char*, int) override
    {
        if (Ignore(In_nType, In_nSeverity, m_nThreshold))
            return;
        entries.push_back({static_cast<int>(In_nType), static_cast<int>(In_nSeverity),
                           std::string(s_pBuffer, s_Offset + s_StrLen)});
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (const auto& entry : entries)
            result.push_back(entry.line);
        return result;
    }

    std::vector<Entry> entries;
};

// Puts every front-end setting back to its value at load, but for the slow-sink report: that is
// off (on a loaded machine it would follow any line into the captures); the test of the report
// sets its own threshold.
inline void resetLogging()
{
    using Zor::LogModule;
    LogModule::Stop(-1);
    LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    LogModule::EnableTime(true);
    LogModule::EnableType(true);
    LogModule::EnableThreadID(false, false);
    LogModule::EnableIndented(false, 0, 2, '-');
    LogModule::SetNameMinSize(25);
    LogModule::SetNameDotted(false);
    LogModule::SetNameSeparated(true);
    LogModule::setLogWarning(1 << 30);
    LogModule::setLogWarningHandler(nullptr);
}

// Points a standard descriptor at a file for the life of the object.
class RedirectFd
{
public:
    RedirectFd(int In_nFd, const std::string& In_sPath) : m_nFd(In_nFd), m_nSaved(dup(In_nFd))
    {
        const int file = open(In_sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        dup2(file, In_nFd);
        close(file);
    }
    ~RedirectFd()
    {
        dup2(m_nSaved, m_nFd);
        close(m_nSaved);
    }

private:
    int m_nFd;
    int m_nSaved;
};

// The whole content of a file.
inline std::string readFile(const std::string& In_sPath)
{
    std::string text;
    const int fd = open(In_sPath.c_str(), O_RDONLY);
    if (fd < 0)
        return text;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(fd);
    return text;
}

// A fresh temporary folder, removed with its files at the end.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/zorlogXXXXXX";
        m_sPath = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_sPath + "'").c_str()); }
    std::string file(const char* In_pName) const { return m_sPath + "/" + In_pName; }
    const std::string& path() const { return m_sPath; }

private:
    std::string m_sPath;
};

} // namespace ZorTest
