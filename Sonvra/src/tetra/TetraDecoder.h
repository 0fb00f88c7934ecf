#pragma once

// The TETRA speech frame decoder around the speech engine: 18-byte frames (137 parameter bits,
// the bad-frame flag), idle frames, the first-frame flag, reset values and the output doubling.
// All state is in the record, so independent streams decode in parallel.

#include "TetraSpeechEngine.h"

#include <cstdint>
#include <memory>

namespace Zor::Tetra
{

inline constexpr int kTetraFrameBytes = 18;

struct TetraDecoderState
{
    std::unique_ptr<TetraSpeechEngine> engine;
    TetraDecoderMemory memory{};
    uint8_t firstFrame = 1; // set by reset, cleared after every decoded frame
};

// Gives the state an engine from the registered factory and resets it. False (and no engine)
// when none is registered or the factory gives none.
bool tetraInit(TetraDecoderState& Out_State);

// The same with a given engine (null: false).
bool tetraInit(TetraDecoderState& Out_State, std::unique_ptr<TetraSpeechEngine> In_pEngine);

// Sets the reset values: memories zero, LSPs 30000, 26000, ..., -26000, past pitch delay 60,
// past gains 0, the weighting powers, and the first-frame flag.
void tetraReset(TetraDecoderState& InOut_State);

// Decodes one 18-byte frame into 240 samples. False, with 240 zero samples, when the state has
// no engine.
bool tetraDecodeFrame(TetraDecoderState& InOut_State, const uint8_t* In_pFrame, int16_t* Out_pSamples);

// The 23 parameters (most significant bit first; widths 8, 9, 9, then per subframe 8 or 5, 14, 1,
// 1, 6) and the bad-frame flag (bit 137) of a frame.
bool tetraUnpackFrame(const uint8_t* In_pFrame, int16_t* Out_pParameters);

// True when the frame is the idle pattern (bits 137 to 143 not compared).
bool tetraIsIdleFrame(const uint8_t* In_pFrame);

} // namespace Zor::Tetra
