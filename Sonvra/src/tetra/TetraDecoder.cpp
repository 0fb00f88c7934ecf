// The TETRA frame decoder around the registered speech engine.
#include "TetraDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Zor::Tetra
{

namespace
{

// Shared by the whole process and atomic, so registering on one thread and creating a state on
// another do not race. It is null before any dynamic initialisation runs, so a static initialiser
// elsewhere may already register. States that have an engine keep it when the factory changes.
std::atomic<TetraEngineFactory> s_EngineFactory{nullptr};

constexpr int kParameterWidths[kTetraParameters] = {8, 9,  9,        // LSP vector indices
                                                    8, 14, 1, 1, 6,  // subframe 1
                                                    5, 14, 1, 1, 6,  // subframe 2
                                                    5, 14, 1, 1, 6,  // subframe 3
                                                    5, 14, 1, 1, 6}; // subframe 4
// The widths above add up to 137 (26 + 30 + 3 * 27), so the parameters fill bits 0 to 136 and the
// flag is the very next bit.
constexpr int kBadFrameBit = 137;

constexpr uint8_t kIdlePattern[17] = {0xBF, 0x73, 0xD4, 0xC3, 0x74, 0xF3, 0x80, 0x3F, 0x38,
                                      0x60, 0x04, 0xE7, 0x88, 0x07, 0x28, 0x63, 0xE4};

constexpr int16_t kLspReset[10] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};

// Bit k of the frame, most significant bit of each byte first.
int frameBit(const uint8_t* In_pFrame, int In_nBit)
{
    // Bit 137, for example, is in byte 17 and needs a shift of 7 - 1 = 6.
    return (In_pFrame[In_nBit >> 3] >> (7 - (In_nBit & 7))) & 1;
}

// gamma^i for i = 1..10 in Q15, each power the rounded product of the previous one and gamma.
void weightPowers(int16_t In_nGamma, int16_t* Out_pPowers)
{
    int32_t power = In_nGamma;
    for (int i = 0; i < 10; ++i)
    {
        Out_pPowers[i] = static_cast<int16_t>(power);
        // The product of two Q15 values needs more than 16 bits, hence the 32-bit power; 0x4000 is
        // half a unit, for rounding. From 24576 the second power is 18432 (0.5625).
        power = (power * In_nGamma + 0x4000) >> 15;
    }
}

} // namespace

void tetraRegisterEngineFactory(TetraEngineFactory In_pFactory)
{
    s_EngineFactory.store(In_pFactory);
}

bool tetraEngineAvailable()
{
    return s_EngineFactory.load() != nullptr;
}

bool tetraInit(TetraDecoderState& Out_State, std::unique_ptr<TetraSpeechEngine> In_pEngine)
{
    // The move comes before the check, so a null engine also drops the one the state had. The
    // memories are then left as they were.
    Out_State.engine = std::move(In_pEngine);
    if (!Out_State.engine)
        return false;
    tetraReset(Out_State);
    return true;
}

bool tetraInit(TetraDecoderState& Out_State)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread registers in
    // between.
    const TetraEngineFactory factory = s_EngineFactory.load();
    return tetraInit(Out_State, factory ? factory() : nullptr);
}

void tetraReset(TetraDecoderState& InOut_State)
{
    TetraDecoderMemory& m = InOut_State.memory;
    m = TetraDecoderMemory{};
    std::copy(std::begin(kLspReset), std::end(kLspReset), m.lspOld);
    m.pastPitchDelay = 60;
    m.pastGainPitch = 0;
    m.pastGainCode = 0;
    weightPowers(24576, m.gamma1Powers); // 0.75
    weightPowers(27853, m.gamma2Powers); // 0.85
    InOut_State.firstFrame = 1;
    // Comes last because the engine may rely on the shared memories already holding their reset
    // values.
    if (InOut_State.engine)
        InOut_State.engine->reset(m);
}

bool tetraUnpackFrame(const uint8_t* In_pFrame, int16_t* Out_pParameters)
{
    int bit = 0;
    for (int p = 0; p < kTetraParameters; ++p)
    {
        int value = 0;
        // A frame starting 0xBF 0x73 0xD4 gives 191 from its first 8 bits and 231 from the next 9.
        // No field is wider than 14 bits, so none turns negative as int16_t.
        for (int i = 0; i < kParameterWidths[p]; ++i)
            value = (value << 1) | frameBit(In_pFrame, bit++);
        Out_pParameters[p] = static_cast<int16_t>(value);
    }
    return frameBit(In_pFrame, kBadFrameBit) != 0;
}

bool tetraIsIdleFrame(const uint8_t* In_pFrame)
{
    // The 17 bytes cover bits 0 to 135 and the mask adds bit 136, the last parameter bit. The
    // bad-frame flag stays out, so a flagged idle frame still counts as idle.
    return std::memcmp(In_pFrame, kIdlePattern, sizeof(kIdlePattern)) == 0 && (In_pFrame[17] & 0x80) != 0;
}

bool tetraDecodeFrame(TetraDecoderState& InOut_State, const uint8_t* In_pFrame, int16_t* Out_pSamples)
{
    if (!InOut_State.engine)
    {
        std::fill(Out_pSamples, Out_pSamples + kTetraSamples, int16_t{0});
        return false;
    }

    const bool idle = tetraIsIdleFrame(In_pFrame);
    // The engine is bypassed here, and the 8s are final output that is not doubled. The reset
    // leaves firstFrame set, so a run of idle frames at the start takes this path each time.
    if (idle && InOut_State.firstFrame)
    {
        std::fill(Out_pSamples, Out_pSamples + kTetraSamples, int16_t{8});
        tetraReset(InOut_State);
        return true;
    }

    int16_t parameters[kTetraParameters];
    const bool bad = tetraUnpackFrame(In_pFrame, parameters);
    InOut_State.engine->decode(InOut_State.memory, bad, parameters, Out_pSamples);

    // The standard's output post-processing: every sample doubled, saturated.
    for (int n = 0; n < kTetraSamples; ++n)
        Out_pSamples[n] = static_cast<int16_t>(std::clamp(2 * int32_t{Out_pSamples[n]}, -32768, 32767));

    // Must come before the idle reset, which sets the flag again; the other order would send a
    // following idle frame to the engine.
    InOut_State.firstFrame = 0;

    // An idle frame within a stream is played once and ends the stream's history.
    if (idle)
        tetraReset(InOut_State);
    return true;
}

} // namespace Zor::Tetra
