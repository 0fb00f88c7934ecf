#pragma once

// A seeded, synthetic ICELP table set for tests, fuzzing and benchmarks. The values have plausible
// magnitudes and nothing else in common with the codec's own tables, which this project does not
// have: audio decoded with them is not the recorded speech.

#include "icelp/IcelpTables.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace Zor::Testing
{

// xorshift32: the same numbers on every platform and library.
class SeededNumbers
{
public:
    explicit SeededNumbers(uint32_t In_nSeed) : m_nState(In_nSeed ? In_nSeed : 0x9E3779B9u) {}

    uint32_t next()
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 17;
        m_nState ^= m_nState << 5;
        return m_nState;
    }

    // A value in [In_nLow, In_nHigh].
    int32_t in(int32_t In_nLow, int32_t In_nHigh)
    {
        return In_nLow + static_cast<int32_t>(next() % static_cast<uint32_t>(In_nHigh - In_nLow + 1));
    }

private:
    uint32_t m_nState;
};

inline std::unique_ptr<Icelp::IcelpTables> makeSyntheticIcelpTables(uint32_t In_nSeed)
{
    auto t = std::make_unique<Icelp::IcelpTables>();
    SeededNumbers rng(In_nSeed);
    for (auto& v : t->lsfStage1)
        for (int16_t& x : v)
            x = static_cast<int16_t>(rng.in(-1600, 1600));
    for (auto* stage : {&t->lsfStage2, &t->lsfStage3, &t->lsfStage4})
        for (auto& v : *stage)
            for (int16_t& x : v)
                x = static_cast<int16_t>(rng.in(-400, 400));
    for (int e = 0; e < Icelp::kAcbGainSize; ++e)
    {
        for (int j = 0; j < Icelp::kAcbGainValues; ++j)
        {
            int32_t v = 0;
            if (e != 0) // entry 0 is all zero
                v = (j == 2) ? rng.in(0, 14000)
                             : (j < Icelp::kAcbTaps ? rng.in(-2000, 2000) : rng.in(-32768, 32767));
            t->acbGain[e][j] = static_cast<int16_t>(v);
        }
        const int32_t pick = rng.in(0, 5);
        t->sharpLagOffset[e] = static_cast<int16_t>(pick == 5 ? Icelp::kNoSharpening : pick - 2);
        t->sharpGain[e] = static_cast<int16_t>(rng.in(0, 26000));
    }
    return t;
}

// The table set in the text form that Sonvra/tools/gen_icelp_tables.py reads.
inline std::string icelpTablesText(const Icelp::IcelpTables& In_Tables)
{
    std::ostringstream out;
    auto section = [&out](const char* In_pName, const int16_t* In_pValues, int In_nCount, int In_nPerLine)
    {
        out << "[" << In_pName << "]\n";
        for (int i = 0; i < In_nCount; ++i)
            out << In_pValues[i] << ((i + 1) % In_nPerLine == 0 ? "\n" : " ");
    };
    out << "# synthetic ICELP tables\n";
    section("lsf_stage1", &In_Tables.lsfStage1[0][0], Icelp::kLsfStage1Size * 10, 10);
    section("lsf_stage2", &In_Tables.lsfStage2[0][0], Icelp::kLsfStageSize * 10, 10);
    section("lsf_stage3", &In_Tables.lsfStage3[0][0], Icelp::kLsfStageSize * 10, 10);
    section("lsf_stage4", &In_Tables.lsfStage4[0][0], Icelp::kLsfStageSize * 10, 10);
    section("acb_gain", &In_Tables.acbGain[0][0], Icelp::kAcbGainSize * Icelp::kAcbGainValues, 20);
    section("sharp_lag_offset", In_Tables.sharpLagOffset, Icelp::kAcbGainSize, 17);
    section("sharp_gain", In_Tables.sharpGain, Icelp::kAcbGainSize, 17);
    return out.str();
}

} // namespace Zor::Testing
