#pragma once

// The seam to the TETRA speech decoding proper (the ACELP decoder of ETSI EN 300 395-2 with its
// tables). The library carries no such engine; one is registered by whoever links it in.

#include <cstdint>
#include <memory>

namespace Zor::Tetra
{

inline constexpr int kTetraParameters = 23; // speech parameters per frame
inline constexpr int kTetraSamples = 240;   // samples per frame

// The decoder memories that the frame decoder owns and resets; the engine works on them.
struct TetraDecoderMemory
{
    int16_t lspOld[10];       // previous LSPs
    int16_t pastPitchDelay;   // previous pitch delay, for erased frames
    int16_t pastGainPitch;    // previous adaptive codebook gain
    int16_t pastGainCode;     // previous fixed codebook gain
    int16_t gamma1Powers[10]; // 0.75^i, i = 1..10, Q15 (postfilter weighting)
    int16_t gamma2Powers[10]; // 0.85^i, i = 1..10, Q15
};

class TetraSpeechEngine
{
public:
    virtual ~TetraSpeechEngine() = default;

    // Clears the engine's own memories (excitation, filter and postfilter memories, the last good
    // parameters); the frame decoder has already set the shared ones to their reset values.
    virtual void reset(TetraDecoderMemory& InOut_Memory) = 0;

    // Decodes one frame: for a bad frame the parameters are to be ignored and the frame concealed.
    // Writes 240 samples of the decoder's own scale (before the output doubling).
    virtual void decode(TetraDecoderMemory& InOut_Memory, bool In_bBadFrame, const int16_t* In_pParameters,
                        int16_t* Out_pSamples) = 0;
};

// Makes a new engine for one stream.
using TetraEngineFactory = std::unique_ptr<TetraSpeechEngine> (*)();

// Registers the factory that decoder states take their engine from (null: none). Without one, no
// TETRA decoder state can be initialised.
void tetraRegisterEngineFactory(TetraEngineFactory In_pFactory);

// True when an engine factory is registered.
bool tetraEngineAvailable();

} // namespace Zor::Tetra
