#pragma once

#include "SystemPython.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Zor::Testing
{

// True when the shell finds In_sTool, so tests that compare with it can skip without it.
inline bool toolAvailable(const std::string& In_sTool)
{
    return std::system(("command -v " + In_sTool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns its standard output with the trailing newline removed.
inline std::string commandOutput(const std::string& In_sCommand)
{
    std::string output;
    FILE* pipe = popen(In_sCommand.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char chunk[256];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

} // namespace Zor::Testing
