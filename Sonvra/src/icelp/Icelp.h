#pragma once

// The ICELP 4.8 kbit/s decoder: 18-byte frames (144 bits, 30 ms) to 240 samples of 16-bit
// linear PCM at 8 kHz. One instance per stream; instances share nothing but constant tables.

#include "IcelpTables.h"

#include <cstdint>

namespace Zor::Icelp
{

// The six settings, given at creation or reset (defaults in the initialisers).
struct IcelpSettings
{
    int16_t muteOutput = 0;         // comfort noise instead of speech
    int16_t holdSync = 0;           // keep the sync state: no loss window is closed
    int16_t syncSearch = 0;         // track the alternating sync bit and re-cut the frames
    int16_t muteWithoutSearch = 0;  // muted flag while the search is off
    int16_t syncHistoryLength = 16; // frames the search looks back over
    int16_t syncLossWindow = 10;    // frames over which sync errors are counted
};

struct IcelpDecoder;

// Result codes of the settings and decode functions.
inline constexpr int kIcelpOk = 0;
inline constexpr int kIcelpNull = 1;     // a null instance or pointer
inline constexpr int kIcelpBadIndex = 2; // a settings index out of range

// A reset instance using the library's own table set (null settings: the defaults). Null when
// the library has no table set or memory is short.
IcelpDecoder* icelpCreate(const IcelpSettings* In_pSettings);

// A reset instance using the given table set, which must outlive it. Null for a null or invalid
// table set, or when memory is short.
IcelpDecoder* icelpCreateWithTables(const IcelpTables* In_pTables, const IcelpSettings* In_pSettings);

// Stores the settings (null: the defaults) and sets the start state. 1 for a null instance, also
// when the sync history cannot be allocated (the instance then keeps no history).
int icelpReset(IcelpDecoder* InOut_pDecoder, const IcelpSettings* In_pSettings);

// Releases an instance; null is allowed.
void icelpFree(IcelpDecoder* In_pDecoder);

// Decodes one 18-byte frame into 240 samples. The frame is read only. 1 when a pointer is null.
int icelpDecodeFrame(IcelpDecoder* InOut_pDecoder, const uint8_t* In_pFrame, int16_t* Out_pSamples);

// Mute output, hold sync, sync search, mute without search and the synchronised flag.
int icelpGetSettings(const IcelpDecoder* In_pDecoder, int16_t* Out_pValues);
// Writes the first four of the values above.
int icelpSetSettings(IcelpDecoder* InOut_pDecoder, const int16_t* In_pValues);
// One value by index 0..4 (4: the synchronised flag).
int icelpGetSetting(const IcelpDecoder* In_pDecoder, int In_nIndex, int16_t* Out_pValue);
// One value by index 0..3.
int icelpSetSetting(IcelpDecoder* InOut_pDecoder, int16_t In_nValue, int In_nIndex);

// What the last call decoded, for tests: the bad-frame counter, the 240 excitation samples, and
// the 18 bytes of the frame as read (re-cut when the sync search has locked).
int16_t icelpBadFrameCount(const IcelpDecoder* In_pDecoder);
const int16_t* icelpLastExcitation(const IcelpDecoder* In_pDecoder);
void icelpLastFrameBytes(const IcelpDecoder* In_pDecoder, uint8_t* Out_pBytes);

// LSF stabilisation: sort ascending and push neighbours at least 409 apart.
void icelpStabiliseLsf(int16_t* InOut_pLsf);

} // namespace Zor::Icelp
