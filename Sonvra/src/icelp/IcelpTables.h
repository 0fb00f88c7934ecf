#pragma once

// The ICELP codec's own tables: the LSF codebooks, the adaptive-codebook gain table and the two
// pitch sharpening tables. Their values come with the codec, not with this library: a decoder is
// given one table set, and the library carries one only when it was built with
// ZOR_ICELP_TABLES (compiled by Sonvra/tools/gen_icelp_tables.py).

#include <cstdint>

namespace Zor::Icelp
{

inline constexpr int kLsfStage1Size = 128; // vectors of the first LSF stage
inline constexpr int kLsfStageSize = 64;   // vectors of stages 2 to 4
inline constexpr int kAcbGainSize = 170;   // adaptive-codebook gain entries
inline constexpr int kAcbGainValues = 20;  // values per entry; the first five are the taps
inline constexpr int kAcbTaps = 5;
inline constexpr int16_t kNoSharpening = 60; // lag offset that switches sharpening off

struct IcelpTables
{
    int16_t lsfStage1[kLsfStage1Size][10]; // quarter LSF units
    int16_t lsfStage2[kLsfStageSize][10];
    int16_t lsfStage3[kLsfStageSize][10];
    int16_t lsfStage4[kLsfStageSize][10];
    int16_t acbGain[kAcbGainSize][kAcbGainValues]; // taps in units of 1/16384, then search terms
    int16_t sharpLagOffset[kAcbGainSize];          // -2..2, or kNoSharpening
    int16_t sharpGain[kAcbGainSize];               // units of 1/32768
};

// True when every lag offset is -2..2 or kNoSharpening; other values are refused because they
// would move the sharpening outside the subframe.
bool icelpTablesValid(const IcelpTables& In_Tables);

// The table set built into the library, or null when it was built without one.
const IcelpTables* icelpBuiltinTables();

} // namespace Zor::Icelp
