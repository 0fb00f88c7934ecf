/*
 * Gives the log file tests a temporary folder, short file and folder helpers, and gzip as an
 * outside judge of the archives. The reading helpers report trouble as an empty result, not as a
 * test failure, so a test that expects content has to check for it. TempFolder alone raises test
 * failures, when it cannot make or remove its folder.
 */
#pragma once

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zor::Testing
{

// A folder of its own for each test, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/zor-logfile-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_sPath = made ? made : "/tmp";
    }
    ~TempFolder()
    {
        // A test may leave a folder without write permission, and rm could not delete the entries
        // inside it, so the owner's rights are given back first.
        const std::string command = "chmod -R u+rwx '" + m_sPath + "' 2>/dev/null; rm -rf '" + m_sPath + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << m_sPath;
    }
    const std::string& path() const { return m_sPath; }
    std::string operator/(const std::string& In_sName) const { return m_sPath + "/" + In_sName; }

private:
    std::string m_sPath;
};

inline std::string readFile(const std::string& In_sPath)
{
    std::ifstream in(In_sPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& In_sPath, const std::string& In_sText)
{
    std::ofstream(In_sPath, std::ios::binary) << In_sText;
}

inline bool exists(const std::string& In_sPath)
{
    // access follows symbolic links, so a link to a missing target counts as not existing.
    return access(In_sPath.c_str(), F_OK) == 0;
}

// The names in a folder (no "." and ".."), sorted.
inline std::vector<std::string> listNames(const std::string& In_sFolder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(In_sFolder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool endsWith(const std::string& In_sText, const std::string& In_sEnd)
{
    // The size test comes first because the subtraction is unsigned: "log" against ".log.gz" would
    // give 3 - 7 and wrap around.
    return In_sText.size() >= In_sEnd.size() &&
           In_sText.compare(In_sText.size() - In_sEnd.size(), In_sEnd.size(), In_sEnd) == 0;
}

// The output of a command (the oracle programs: gzip).
inline std::string commandOutput(const std::string& In_sCommand, int* Out_pStatus = nullptr)
{
    std::string output;
    FILE* pipe = popen(In_sCommand.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // This is the wait status, not the plain exit code. Out_pStatus stays untouched when popen
    // fails.
    const int status = pclose(pipe);
    if (Out_pStatus)
        *Out_pStatus = status;
    return output;
}

// gzip's own integrity test.
inline bool gzipTestPasses(const std::string& In_sPath)
{
    const std::string command = "gzip -t '" + In_sPath + "' 2>/dev/null";
    return system(command.c_str()) == 0;
}

// The bytes gzip unpacks from an archive.
inline std::string gunzip(const std::string& In_sPath)
{
    return commandOutput("gzip -dc '" + In_sPath + "'");
}

} // namespace Zor::Testing
