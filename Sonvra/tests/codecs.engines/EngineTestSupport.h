#pragma once

// Shared helpers of the engine tests: a scratch folder, speech made at test time by espeak-ng and
// sox (8 kHz, 16-bit mono), and python3 as an oracle.

#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Zor::Testing
{

// A fresh private folder under the test temp directory.
inline std::string makeScratchDir()
{
    std::string pattern = ::testing::TempDir() + "zor-engines-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

inline std::vector<uint8_t> readFileBytes(const std::string& In_sPath)
{
    std::ifstream in(In_sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Why speech cannot be made, or empty when the tools are there.
inline std::string speechToolsMissing()
{
    for (const char* tool : {"espeak-ng", "sox"})
    {
        if (!toolAvailable(tool))
            return std::string(tool) + " is not installed (scripts/bootstrap.sh installs it)";
    }
    return {};
}

// A few sentences of synthetic speech in two voices as 8 kHz 16-bit samples, made once per run.
inline const std::vector<int16_t>& speechSamples()
{
    static const std::vector<int16_t> samples = []
    {
        std::vector<int16_t> out;
        if (!speechToolsMissing().empty())
            return out;
        const std::string dir = makeScratchDir();
        if (dir.empty())
            return out;
        const char* texts[][2] = {
            {"en",
             "The export service writes each recorded call to the archive. Please hold the line, an agent "
             "will be with you shortly. Seven, eight, nine."},
            {"de+f3", "Die Aufnahme wurde am Montag exportiert und im Archiv gespeichert. Auf Wiederhoeren."},
        };
        int n = 0;
        for (const auto& t : texts)
        {
            const std::string wav = dir + "/speech" + std::to_string(n) + ".wav";
            const std::string raw = dir + "/speech" + std::to_string(n) + ".raw";
            ++n;
            const std::string cmd = std::string("espeak-ng -v ") + t[0] + " -w '" + wav + "' '" + t[1] +
                                    "' >/dev/null 2>&1 && sox '" + wav +
                                    "' -r 8000 -c 1 -b 16 -e signed-integer -L -t raw '" + raw +
                                    "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return std::vector<int16_t>{};
            const std::vector<uint8_t> bytes = readFileBytes(raw);
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        std::filesystem::remove_all(dir);
        return out;
    }();
    return samples;
}

// Runs a python3 script (written to a file) and returns its standard output.
inline std::string runPython(const std::string& In_sScript)
{
    const std::string dir = makeScratchDir();
    const std::string path = dir + "/oracle.py";
    {
        std::ofstream f(path);
        f << In_sScript;
    }
    std::string out = commandOutput(ZorTest::systemPython() + " '" + path + "' 2>&1");
    std::filesystem::remove_all(dir);
    return out;
}

} // namespace Zor::Testing
