#pragma once

// Shared helpers of the codec tests: scratch folders, files, speech made at test time (espeak-ng
// through sox), commands and python3 as oracles, and a signal-to-noise measure.

#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace Zor::Testing
{

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// A private folder removed with the object.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = ::testing::TempDir() + "zor-codecs-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_sPath = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_sPath.empty())
            std::filesystem::remove_all(m_sPath, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_sPath; }
    std::string file(const std::string& In_sName) const { return m_sPath + "/" + In_sName; }

private:
    std::string m_sPath;
};

inline Bytes readBytes(const std::string& In_sPath)
{
    std::ifstream in(In_sPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& In_sPath, const void* In_pData, size_t In_nSize)
{
    std::ofstream out(In_sPath, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(In_pData), static_cast<std::streamsize>(In_nSize));
}

inline void writeBytes(const std::string& In_sPath, const Bytes& In_Data)
{
    writeBytes(In_sPath, In_Data.data(), In_Data.size());
}

inline void writeSamples(const std::string& In_sPath, const Samples& In_Samples)
{
    writeBytes(In_sPath, In_Samples.data(), In_Samples.size() * 2);
}

inline Samples toSamples(const uint8_t* In_pBytes, size_t In_nBytes)
{
    Samples out(In_nBytes / 2);
    if (!out.empty())
        std::memcpy(out.data(), In_pBytes, out.size() * 2);
    return out;
}

inline Samples toSamples(const Bytes& In_Bytes)
{
    return toSamples(In_Bytes.data(), In_Bytes.size());
}

inline Bytes toBytes(const Samples& In_Samples)
{
    Bytes out(In_Samples.size() * 2);
    if (!out.empty())
        std::memcpy(out.data(), In_Samples.data(), out.size());
    return out;
}

inline Samples readSamples(const std::string& In_sPath)
{
    return toSamples(readBytes(In_sPath));
}

// Why the tools cannot be used, or empty when they are all installed.
inline std::string toolsMissing(std::initializer_list<const char*> In_Tools)
{
    for (const char* tool : In_Tools)
    {
        if (!toolAvailable(tool))
            return std::string(tool) + " is not installed (scripts/bootstrap.sh installs it)";
    }
    return {};
}

// Runs a shell command; true when it exits with 0.
inline bool run(const std::string& In_sCommand)
{
    return std::system(In_sCommand.c_str()) == 0;
}

// Runs a python3 script and returns its standard output (and errors).
inline std::string runPython(const std::string& In_sScript)
{
    ScratchDir dir;
    const std::string path = dir.file("oracle.py");
    {
        std::ofstream f(path);
        f << In_sScript;
    }
    return commandOutput(ZorTest::systemPython() + " '" + path + "' 2>&1");
}

// A few sentences of synthetic speech in two voices as 16-bit mono samples at a rate, made once
// per run and rate. Empty when espeak-ng or sox fail.
inline const Samples& speech(int In_nRate)
{
    static std::map<int, Samples> s_Cache;
    auto it = s_Cache.find(In_nRate);
    if (it != s_Cache.end())
        return it->second;
    Samples out;
    ScratchDir dir;
    const char* texts[][2] = {
        {"en", "The export service writes each recorded call to the archive. Please hold the line, an agent "
               "will be with you shortly. Seven, eight, nine."},
        {"de+f3", "Die Aufnahme wurde am Montag exportiert und im Archiv gespeichert. Auf Wiederhoeren."},
    };
    int n = 0;
    for (const auto& t : texts)
    {
        const std::string wav = dir.file("speech" + std::to_string(n) + ".wav");
        const std::string raw = dir.file("speech" + std::to_string(n) + ".raw");
        ++n;
        const std::string cmd = std::string("espeak-ng -v ") + t[0] + " -w '" + wav + "' '" + t[1] +
                                "' >/dev/null 2>&1 && sox '" + wav + "' -r " + std::to_string(In_nRate) +
                                " -c 1 -b 16 -e signed-integer -L -t raw '" + raw + "' >/dev/null 2>&1";
        if (!run(cmd))
            return s_Cache[In_nRate];
        const Samples part = readSamples(raw);
        out.insert(out.end(), part.begin(), part.end());
    }
    return s_Cache[In_nRate] = out;
}

// Signal-to-noise ratio in dB of a test signal against a reference over their common length.
inline double snrDbX(const Samples& In_Reference, const Samples& In_Test, size_t In_nSkip = 0)
{
    const size_t n = std::min(In_Reference.size(), In_Test.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = In_nSkip; i < n; ++i)
    {
        const double r = In_Reference[i];
        const double d = r - In_Test[i];
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0)
        return 200.0;
    return 10.0 * std::log10(signal / noise);
}

} // namespace Zor::Testing
namespace Zor::Testing
{
inline double snrDb(const Samples& a, const Samples& b, size_t s = 0)
{
    double v = snrDbX(a, b, s);
    printf("SNR %.2f (%zu vs %zu)\n", v, a.size(), b.size());
    return v;
}
} // namespace Zor::Testing
