// The TETRA frame decoder around a recording fake engine: idle frames and the first-frame flag,
// the bad-frame flag, the parameter unpacking, the output doubling, and refusal without an engine.
#include "tetra/TetraDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace Zor::Tetra;

namespace
{

using Frame = std::array<uint8_t, kTetraFrameBytes>;
using Samples = std::array<int16_t, kTetraSamples>;
using Parameters = std::array<int16_t, kTetraParameters>;

// The last byte is 0x80, so bit 136, the last parameter bit, is set while the bad-frame flag at
// bit 137 and the six bits behind it are clear. The tests below vary only that byte to show which
// bits the comparison reads.
const Frame kIdle = {0xBF, 0x73, 0xD4, 0xC3, 0x74, 0xF3, 0x80, 0x3F, 0x38,
                     0x60, 0x04, 0xE7, 0x88, 0x07, 0x28, 0x63, 0xE4, 0x80};

// The parameter widths in frame order.
const int kWidths[kTetraParameters] = {8, 9, 9,  8, 14, 1, 1, 6,  5, 14, 1, 1,
                                       6, 5, 14, 1, 1,  6, 5, 14, 1, 1,  6};

// A reset is logged with bad and the parameters left at their defaults, so only reset tells the
// two kinds of call apart.
struct Call
{
    bool reset = false;
    bool bad = false;
    Parameters parameters{};
};

// Records every call, answers decode with a fixed output and scribbles on the shared memories.
class RecordingEngine : public TetraSpeechEngine
{
public:
    // The log is held by reference and has to outlive the engine. The fill of 1000 comes out of
    // the frame decoder as 2000, so a played engine frame cannot be mistaken for the constant 8 of
    // an idle frame.
    explicit RecordingEngine(std::vector<Call>& Out_Log) : m_Log(Out_Log) { m_Output.fill(1000); }

    // The memory is left untouched on purpose: the values expectResetState finds after a decode
    // must come from the frame decoder, not from this fake.
    void reset(TetraDecoderMemory&) override { m_Log.push_back(Call{true, false, {}}); }

    void decode(TetraDecoderMemory& InOut_Memory, bool In_bBad, const int16_t* In_pParameters,
                int16_t* Out_pSamples) override
    {
        Call c;
        c.bad = In_bBad;
        std::copy(In_pParameters, In_pParameters + kTetraParameters, c.parameters.begin());
        m_Log.push_back(c);
        std::copy(m_Output.begin(), m_Output.end(), Out_pSamples);
        // 99 and 123 differ from the reset values 60 and 30000, so a reset that is skipped after a
        // decode shows up in expectResetState.
        InOut_Memory.pastPitchDelay = 99;
        InOut_Memory.lspOld[0] = 123;
    }

    Samples m_Output{};

private:
    std::vector<Call>& m_Log;
};

class Tetra : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto engine = std::make_unique<RecordingEngine>(m_Log);
        // The raw pointer is taken before the move hands ownership to m_State; it stays usable
        // only as long as m_State keeps this engine.
        m_pEngine = engine.get();
        ASSERT_TRUE(tetraInit(m_State, std::move(engine)));
        // Calls made during tetraInit are dropped, so each test counts only what its own frames
        // cause.
        m_Log.clear();
    }

    Samples decode(const Frame& In_Frame)
    {
        Samples out{};
        EXPECT_TRUE(tetraDecodeFrame(m_State, In_Frame.data(), out.data()));
        return out;
    }

    int decodeCalls() const
    {
        return static_cast<int>(
            std::count_if(m_Log.begin(), m_Log.end(), [](const Call& c) { return !c.reset; }));
    }

    // Checks the decoder memory together with the first-frame flag, since an idle frame must
    // restore both.
    void expectResetState()
    {
        const TetraDecoderMemory& m = m_State.memory;
        const int16_t lsp[10] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(m.lspOld[i], lsp[i]) << i;
        EXPECT_EQ(m.pastPitchDelay, 60);
        EXPECT_EQ(m.pastGainPitch, 0);
        EXPECT_EQ(m.pastGainCode, 0);
        EXPECT_EQ(m.gamma1Powers[0], 24576);
        EXPECT_EQ(m.gamma1Powers[1], 18432);
        EXPECT_EQ(m.gamma2Powers[0], 27853);
        EXPECT_EQ(m_State.firstFrame, 1);
    }

    // Declared before m_State, so it is destroyed after the engine that holds a reference to it.
    std::vector<Call> m_Log;
    RecordingEngine* m_pEngine = nullptr;
    TetraDecoderState m_State;
};

TEST_F(Tetra, IdleFrameFirstGivesEightsAndStaysReset)
{
    expectResetState();
    // Repeated because each idle frame must leave the state as it found it; one pass would miss a
    // flag that flips after the first frame.
    for (int i = 0; i < 3; ++i)
    {
        const Samples out = decode(kIdle);
        for (int16_t s : out)
            ASSERT_EQ(s, 8);
        expectResetState();
    }
    EXPECT_EQ(decodeCalls(), 0);
}

TEST_F(Tetra, IdleFrameAfterSpeechIsDecodedOnceThenResets)
{
    // One byte that differs from kIdle is enough to send the frame to the engine.
    Frame speech{};
    speech[0] = 0x12;
    decode(speech);
    EXPECT_EQ(m_State.firstFrame, 0);
    EXPECT_EQ(m_State.memory.pastPitchDelay, 99);

    // Cleared so that entries 0 and 1 are exactly the calls caused by the idle frame.
    m_Log.clear();
    const Samples played = decode(kIdle);
    ASSERT_EQ(m_Log.size(), 2u);
    EXPECT_FALSE(m_Log[0].reset); // decoded ...
    EXPECT_TRUE(m_Log[1].reset);  // ... then reset
    for (int16_t s : played)
        ASSERT_EQ(s, 2000);
    expectResetState();

    m_Log.clear();
    // The reset has raised the first-frame flag again, so this idle frame takes the path that
    // bypasses the engine's decode.
    const Samples again = decode(kIdle);
    for (int16_t s : again)
        ASSERT_EQ(s, 8);
    EXPECT_EQ(decodeCalls(), 0);
}

TEST_F(Tetra, TheIdleComparisonCoversBit136Only)
{
    Frame notIdle = kIdle;
    notIdle[17] = 0x7F; // bit 136 clear, the bad-frame flag and the unread bits set
    decode(notIdle);
    ASSERT_EQ(decodeCalls(), 1);
    EXPECT_TRUE(m_Log.back().bad);

    EXPECT_TRUE(tetraIsIdleFrame(kIdle.data()));
    Frame idleWithTail = kIdle;
    idleWithTail[17] = 0xFF; // bits 137-143 are not compared
    EXPECT_TRUE(tetraIsIdleFrame(idleWithTail.data()));
    Frame changed = kIdle;
    // Flips bit 43 (0xF3 becomes 0xE3), well inside the compared range.
    changed[5] ^= 0x10;
    EXPECT_FALSE(tetraIsIdleFrame(changed.data()));
}

TEST_F(Tetra, BadFrameFlagIsBit137)
{
    struct Case
    {
        uint8_t last;
        bool bad;
    };
    // Bits count from the top of byte 17, which starts at bit 136: 0x40 is bit 137, 0x80 is the
    // last parameter bit, and 0x3F covers the unread bits 138 to 143. Only the cases with 0x40 set
    // may report a bad frame.
    for (const Case& c :
         {Case{0x40, true}, Case{0x00, false}, Case{0x80, false}, Case{0x3F, false}, Case{0xC0, true}})
    {
        Frame f{};
        f[3] = 0x5A;
        f[17] = c.last;
        decode(f);
        EXPECT_EQ(m_Log.back().bad, c.bad) << int(c.last);
    }
}

TEST_F(Tetra, ParametersAreUnpackedMostSignificantBitFirst)
{
    int offset = 0;
    for (int p = 0; p < kTetraParameters; ++p)
    {
        const int w = kWidths[p];
        // All ones, only the top bit, and a pattern that tells the bit order apart.
        for (int value : {(1 << w) - 1, 1 << (w - 1), 0x2AAA & ((1 << w) - 1), 1})
        {
            // One parameter is set per frame and all others stay zero, so a field read one bit too
            // early or too late changes the result.
            Frame f{};
            // Bit i counts from the top of the value. Parameter 1 is 9 bits wide and starts at bit
            // 8, so its top bit is 0x80 of byte 1 and its lowest is bit 16, which is 0x80 of byte
            // 2.
            for (int i = 0; i < w; ++i)
                if ((value >> (w - 1 - i)) & 1)
                    f[(offset + i) / 8] |= static_cast<uint8_t>(0x80 >> ((offset + i) % 8));
            decode(f);
            Parameters expected{};
            expected[p] = static_cast<int16_t>(value);
            // The whole array is compared, which also catches bits leaking into a neighbouring
            // parameter.
            ASSERT_EQ(m_Log.back().parameters, expected) << "parameter " << p << " value " << value;
            ASSERT_FALSE(m_Log.back().bad);
        }
        offset += w;
    }
    // The widths fill bits 0 to 136, which puts the bad-frame flag directly behind them.
    EXPECT_EQ(offset, 137);
}

TEST_F(Tetra, OutputIsDoubledWithSaturation)
{
    // The values sit on both sides of the limits: 16383 doubles to 32766, 16384 would give 32768
    // and is held at 32767, -16384 gives exactly -32768, and -16385 is the first to clip below.
    const int16_t in[] = {0, 1, -1, 16383, 16384, 20000, 32767, -16384, -16385, -32768};
    const int16_t out[] = {0, 2, -2, 32766, 32767, 32767, 32767, -32768, -32768, -32768};
    m_pEngine->m_Output.fill(0);
    std::copy(std::begin(in), std::end(in), m_pEngine->m_Output.begin());
    Frame f{};
    f[0] = 1;
    const Samples s = decode(f);
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(s[i], out[i]) << in[i];
}

TEST(TetraWithoutEngine, NothingIsDecoded)
{
    // The factory is shared by all decoder states, so it is cleared first to keep the result
    // independent of what ran before.
    tetraRegisterEngineFactory(nullptr);
    EXPECT_FALSE(tetraEngineAvailable());
    TetraDecoderState state;
    EXPECT_FALSE(tetraInit(state));
    EXPECT_FALSE(tetraInit(state, nullptr));
    EXPECT_EQ(state.engine, nullptr);

    Samples out;
    // The marker value proves that a refused frame overwrites the output with silence instead of
    // leaving old samples there.
    out.fill(555);
    EXPECT_FALSE(tetraDecodeFrame(state, kIdle.data(), out.data()));
    for (int16_t s : out)
        ASSERT_EQ(s, 0);

    // A registered factory is where decoder states take their engines from.
    static std::vector<Call> log;
    // A lambda without captures can name the log because it is static, and for the same reason the
    // log outlives the engines of both states.
    tetraRegisterEngineFactory([]() -> std::unique_ptr<TetraSpeechEngine>
                               { return std::make_unique<RecordingEngine>(log); });
    EXPECT_TRUE(tetraEngineAvailable());
    TetraDecoderState first;
    TetraDecoderState second;
    EXPECT_TRUE(tetraInit(first));
    EXPECT_TRUE(tetraInit(second));
    // Each state gets its own engine, so two streams do not share one.
    EXPECT_NE(first.engine.get(), second.engine.get());
    // Unregistered again so that no later test picks up this fake.
    tetraRegisterEngineFactory(nullptr);
    EXPECT_FALSE(tetraEngineAvailable());
}

} // namespace
