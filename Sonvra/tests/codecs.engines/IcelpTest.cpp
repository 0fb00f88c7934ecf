// The ICELP decoder with a synthetic table set: comfort noise against a python model, fade-in,
// bad frames, LSF stabilisation, the settings API, the sync tracker and independent instances.
#include "EngineTestSupport.h"
#include "IcelpSyntheticTables.h"

#include "icelp/Icelp.h"
#include "icelp/IcelpConstTables.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Zor::Icelp;
using namespace Zor::Testing;

namespace
{

using Frame = std::array<uint8_t, kFrameBytes>;
using Samples = std::array<int16_t, kFrame>;

// The fields of one frame, packed least significant bit first in the frame's order.
struct Fields
{
    int sync = 0;
    int lsf = 0;
    int lagA = 0;
    int delta2 = 0;
    int lagB = 0;
    int delta4 = 0;
    int fixedGain[4] = {};
    int grid[4] = {};
    int acbGain[4] = {};
    int positions[4] = {};
    int signs[4] = {};
};

// Lays the fields end to end from bit 0, which is the lowest bit of byte 0. The sync bit takes bit
// 0, the LSF index bits 1 to 25 and lag code A bits 26 to 32, so that code spans two bytes. Value
// bits above a field's width are dropped.
Frame pack(const Fields& f)
{
    Frame frame{};
    int bit = 0;
    auto put = [&](int value, int width)
    {
        for (int i = 0; i < width; ++i, ++bit)
            if ((value >> i) & 1)
                frame[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    };
    put(f.sync, 1);
    put(f.lsf, 25);
    put(f.lagA, 7);
    put(f.delta2, 2);
    put(f.lagB, 7);
    put(f.delta4, 2);
    for (int g : f.fixedGain)
        put(g, 4);
    for (int g : f.grid)
        put(g, 1);
    for (int g : f.acbGain)
        put(g, 8);
    for (int p : f.positions)
        put(p, 9);
    for (int s : f.signs)
        put(s, 3);
    // 1 + 25 + 7 + 2 + 7 + 2 is 44, and the four-fold fields add 16, 4, 32, 36 and 12, which makes
    // 144. A wrong width would shift all fields after it.
    EXPECT_EQ(bit, kFrameBits);
    return frame;
}

// Draws fields that the decoder must accept: lag codes stop at 123 and adaptive gain indexes at
// 169, since the codes beyond them are what the tests use to make a frame bad. The draws come from
// the shared generator, so adding or reordering one changes the frames of each test that uses it.
Fields randomGoodFields(SeededNumbers& rng, int In_nSync)
{
    Fields f;
    f.sync = In_nSync;
    f.lsf = rng.in(0, (1 << 25) - 1);
    f.lagA = rng.in(0, 123);
    f.delta2 = rng.in(0, 3);
    f.lagB = rng.in(0, 123);
    f.delta4 = rng.in(0, 3);
    for (int k = 0; k < 4; ++k)
    {
        // Indexes 0 to 5 are not drawn here; the all-zero frame test covers index 0.
        f.fixedGain[k] = rng.in(6, 15);
        f.grid[k] = rng.in(0, 1);
        f.acbGain[k] = rng.in(0, 169);
        f.positions[k] = rng.in(0, 511);
        f.signs[k] = rng.in(0, 7);
    }
    return f;
}

class Icelp : public ::testing::Test
{
protected:
    void SetUp() override { m_pTables = makeSyntheticIcelpTables(20240611); }

    using DecoderPtr = std::unique_ptr<IcelpDecoder, void (*)(IcelpDecoder*)>;

    // Ties the decoder to icelpFree through the pointer's deleter. Null settings are passed on as
    // they are, and the tests use such a decoder as the plain, unmuted one.
    DecoderPtr create(const IcelpSettings* In_pSettings = nullptr)
    {
        DecoderPtr d(icelpCreateWithTables(m_pTables.get(), In_pSettings), icelpFree);
        EXPECT_NE(d.get(), nullptr);
        return d;
    }

    // Decoding advances the decoder's state, so the order of calls is part of each test.
    static Samples decode(IcelpDecoder* In_pDecoder, const Frame& In_Frame)
    {
        Samples out{};
        EXPECT_EQ(icelpDecodeFrame(In_pDecoder, In_Frame.data(), out.data()), kIcelpOk);
        return out;
    }

    // Decoders receive a raw pointer to this set. It outlives them because GoogleTest destroys the
    // fixture after the locals of the test body.
    std::unique_ptr<IcelpTables> m_pTables;
};

TEST_F(Icelp, RefusesToStartWithoutATableSet)
{
    EXPECT_EQ(icelpCreateWithTables(nullptr, nullptr), nullptr);
    // This build has a table set only when ZOR_ICELP_TABLES named one.
    IcelpDecoder* builtin = icelpCreate(nullptr);
    // Compares two yes-or-no answers, so the check holds in a build with a built-in table set and
    // in one without.
    EXPECT_EQ(builtin == nullptr, icelpBuiltinTables() == nullptr);
    icelpFree(builtin);

    // Lag offsets that would move the sharpening outside the subframe make a table set unusable.
    auto bad = makeSyntheticIcelpTables(3);
    // One bad entry among otherwise usable ones must be enough to refuse the set.
    bad->sharpLagOffset[17] = 3;
    EXPECT_EQ(icelpCreateWithTables(bad.get(), nullptr), nullptr);
}

TEST_F(Icelp, SettingsApiResults)
{
    IcelpSettings settings;
    settings.muteWithoutSearch = 1;
    DecoderPtr d = create(&settings);
    IcelpDecoder* dec = d.get();
    int16_t value = -1;
    int16_t values[5] = {-1, -1, -1, -1, -1};

    struct Call
    {
        const char* what;
        int result;
        int expected;
    };
    // The calls run while this array is built, in the order listed, so the successful set of index
    // 3 has taken effect before the settings are read back below.
    const Call calls[] = {
        {"get index 0", icelpGetSetting(dec, 0, &value), kIcelpOk},
        {"get index 4 (synchronised)", icelpGetSetting(dec, 4, &value), kIcelpOk},
        {"get index 5", icelpGetSetting(dec, 5, &value), kIcelpBadIndex},
        {"get index -1", icelpGetSetting(dec, -1, &value), kIcelpBadIndex},
        {"set index 3", icelpSetSetting(dec, 1, 3), kIcelpOk},
        {"set index 4", icelpSetSetting(dec, 1, 4), kIcelpBadIndex},
        {"set index 5", icelpSetSetting(dec, 1, 5), kIcelpBadIndex},
        {"get, null instance", icelpGetSetting(nullptr, 0, &value), kIcelpNull},
        {"get, null out", icelpGetSetting(dec, 0, nullptr), kIcelpNull},
        {"set, null instance", icelpSetSetting(nullptr, 1, 0), kIcelpNull},
        {"get all, null instance", icelpGetSettings(nullptr, values), kIcelpNull},
        {"get all, null out", icelpGetSettings(dec, nullptr), kIcelpNull},
        {"set all, null instance", icelpSetSettings(nullptr, values), kIcelpNull},
        {"set all, null in", icelpSetSettings(dec, nullptr), kIcelpNull},
        {"reset, null instance", icelpReset(nullptr, nullptr), kIcelpNull},
        {"decode, null instance", icelpDecodeFrame(nullptr, nullptr, nullptr), kIcelpNull},
    };
    for (const Call& c : calls)
        EXPECT_EQ(c.result, c.expected) << c.what;

    Frame frame{};
    Samples out{};
    EXPECT_EQ(icelpDecodeFrame(dec, nullptr, out.data()), kIcelpNull);
    EXPECT_EQ(icelpDecodeFrame(dec, frame.data(), nullptr), kIcelpNull);

    ASSERT_EQ(icelpGetSettings(dec, values), kIcelpOk);
    EXPECT_EQ(std::vector<int16_t>(values, values + 5), (std::vector<int16_t>{0, 0, 0, 1, 0}));
    // Four values go in but five come out: the fifth is the synchronised flag, which can be read
    // but not set, as index 4 in the table above shows.
    const int16_t in[4] = {1, 1, 0, 0};
    ASSERT_EQ(icelpSetSettings(dec, in), kIcelpOk);
    ASSERT_EQ(icelpGetSettings(dec, values), kIcelpOk);
    EXPECT_EQ(std::vector<int16_t>(values, values + 5), (std::vector<int16_t>{1, 1, 0, 0, 0}));
    icelpFree(nullptr);
}

TEST_F(Icelp, ComfortNoiseMatchesTheGenerator)
{
    IcelpSettings settings;
    settings.muteOutput = 1;
    DecoderPtr d = create(&settings);
    SeededNumbers rng(9);
    std::vector<int16_t> ours;
    for (int f = 0; f < 4; ++f)
    {
        // The frames carry random valid content, yet the model below never sees them: muted output
        // has to depend on the noise generator alone.
        const Samples out = decode(d.get(), pack(randomGoodFields(rng, f & 1)));
        ours.insert(ours.end(), out.begin(), out.end());
    }

    // Each sample is the mean of sixteen signed upper halves of a linear congruential generator,
    // scaled by 50/32768, which keeps it between -50 and 49. Masking gives Python the 32-bit
    // wrap-around, and its right shift rounds down like an arithmetic shift. The generator runs on
    // across the four frames, 960 samples in all.
    const std::string model = R"(
seed = 1012110
out = []
for n in range(960):
    s = 0
    for k in range(16):
        seed = (seed * 1664525 + 32767) & 0xFFFFFFFF
        h = seed >> 16
        if h >= 32768:
            h -= 65536
        s += h
    out.append(((s >> 4) * 50) >> 15)
print(' '.join(str(v) for v in out))
)";
    ASSERT_TRUE(toolAvailable(ZorTest::systemPython()))
        << "python3 is not installed (scripts/bootstrap.sh installs it)";
    std::istringstream expected(runPython(model));
    std::vector<int16_t> reference;
    int v = 0;
    while (expected >> v)
        reference.push_back(static_cast<int16_t>(v));
    // runPython mixes error output into the result, and reading stops at the first word that is no
    // number, so a failed script shows up here as a wrong count.
    ASSERT_EQ(reference.size(), ours.size());
    EXPECT_EQ(ours, reference);
    // Rules out a match between two stretches of silence.
    EXPECT_NE(std::count(ours.begin(), ours.end(), int16_t{0}), static_cast<long>(ours.size()));
}

TEST_F(Icelp, DecodingFadesInAfterMutedFrames)
{
    IcelpSettings muted;
    muted.muteOutput = 1;
    DecoderPtr fading = create(&muted);
    DecoderPtr plain = create();
    SeededNumbers rng(11);
    // Only the fading decoder gets the two muted frames. The later match with the plain decoder
    // therefore also shows that muted frames leave no trace in the decoding state.
    Samples noise = decode(fading.get(), pack(randomGoodFields(rng, 0)));
    noise = decode(fading.get(), pack(randomGoodFields(rng, 1)));
    ASSERT_EQ(icelpSetSetting(fading.get(), 0, 0), kIcelpOk);

    // The shift falls by one per frame: a full sample of 1000 comes out as 31, 62, 125, 250, 500
    // and then 1000. Negative samples round down, so -1 stays -1 until the fade ends.
    const int shifts[] = {5, 4, 3, 2, 1, 0, 0};
    bool sound = false;
    for (int f = 0; f < 7; ++f)
    {
        const Frame frame = pack(randomGoodFields(rng, f & 1));
        const Samples faded = decode(fading.get(), frame);
        const Samples full = decode(plain.get(), frame);
        for (int n = 0; n < kFrame; ++n)
        {
            ASSERT_EQ(faded[n], static_cast<int16_t>(full[n] >> shifts[f]))
                << "frame " << f << " sample " << n;
            sound = sound || full[n] != 0;
        }
    }
    EXPECT_TRUE(sound);
}

// The erasure generator and gain of the bad-frame excitation, from their definitions.
struct ErasureModel
{
    // Carries on from one frame to the next, as the decoder's generator must. From 0 the first two
    // values are 259 and 4126.
    int16_t x = 0;
    int32_t gain = 0;

    std::vector<int16_t> frame()
    {
        std::vector<int16_t> out(kFrame);
        for (int16_t& e : out)
        {
            // The arithmetic is unsigned so that it wraps modulo 65536 without signed overflow:
            // 259 * 521 + 259 is 135198, which leaves 4126.
            x = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(x) * 521u + 259u));
            e = static_cast<int16_t>((int32_t{x} * gain) >> 15);
        }
        return out;
    }
};

TEST_F(Icelp, BadFramesConcealAndRecover)
{
    DecoderPtr d = create();
    SeededNumbers rng(12);
    Fields good = randomGoodFields(rng, 0);
    // The last two subframes get known gains, because the erasure gain is derived from them. This
    // frame must be decoded before the bad ones to set that gain.
    good.fixedGain[2] = 12;
    good.fixedGain[3] = 15; // erasure gain: the entry at (12 + 15) / 2
    decode(d.get(), pack(good));
    ASSERT_EQ(icelpBadFrameCount(d.get()), 0);

    Fields lagA = randomGoodFields(rng, 1);
    lagA.lagA = 127;
    Fields gain170 = randomGoodFields(rng, 0);
    // 170 is the first index above those randomGoodFields draws, and lag code 124 below is
    // likewise the first above its range. A single such field makes the whole frame bad.
    gain170.acbGain[2] = 170;
    Fields lagB = randomGoodFields(rng, 1);
    lagB.lagB = 124;
    Fields gain255 = randomGoodFields(rng, 0);
    gain255.acbGain[0] = 255;

    ErasureModel model;
    model.gain = kFixedGain[13];
    struct Step
    {
        const char* what;
        Fields fields;
        // Expected length of the run of bad frames after this step. It stops at 3, so the fourth
        // bad frame leaves it there, and a good frame brings it back to 0.
        int count;
        bool random; // random excitation (else zero)
    };
    // The steps share one decoder and build on each other. The first two bad frames in a row get
    // random excitation and later ones none, so the order cannot be changed.
    const Step steps[] = {
        {"lag code A 127", lagA, 1, true},
        {"gain index 170", gain170, 2, true},
        {"lag code B 124", lagB, 3, false},
        {"gain index 255", gain255, 3, false},
        {"good frame", randomGoodFields(rng, 1), 0, false},
    };
    for (const Step& s : steps)
    {
        decode(d.get(), pack(s.fields));
        EXPECT_EQ(icelpBadFrameCount(d.get()), s.count) << s.what;
        const int16_t* exc = icelpLastExcitation(d.get());
        const std::vector<int16_t> excitation(exc, exc + kFrame);
        if (s.count == 0)
        {
            // A good frame's excitation depends on the tables, so it is only required to hold
            // something other than zeros.
            EXPECT_NE(std::count(excitation.begin(), excitation.end(), int16_t{0}), kFrame) << s.what;
            continue;
        }
        // The decay comes before the frame is modelled, so the first bad frame already runs at
        // three quarters. A gain of 100 becomes 302 >> 2 = 75, and 5 becomes 17 >> 2 = 4.
        model.gain = (3 * model.gain + 2) >> 2; // x 0.75 to the nearest integer
        if (s.random)
            EXPECT_EQ(excitation, model.frame()) << s.what;
        else
            EXPECT_EQ(excitation, std::vector<int16_t>(kFrame, 0)) << s.what;
    }
}

TEST_F(Icelp, AllZeroFrameIsGood)
{
    DecoderPtr d = create();
    // Zero is a valid code in each field. The sync bit also stays 0 in all three frames, so a
    // missing alternation must not count as a bad frame either.
    const Frame zeros{};
    for (int i = 0; i < 3; ++i)
    {
        decode(d.get(), zeros);
        EXPECT_EQ(icelpBadFrameCount(d.get()), 0);
    }
}

TEST(IcelpLsf, StabilisationSortsAndSpreads)
{
    SeededNumbers rng(77);
    for (int round = 0; round < 2000; ++round)
    {
        int16_t lsf[kOrder];
        for (int16_t& v : lsf)
            v = static_cast<int16_t>(rng.in(0, 32767));
        icelpStabiliseLsf(lsf);
        // Random input can be crowded in many places at once, so only the order and a non-negative
        // start are required here; exact gaps are checked on the simpler input below.
        for (int i = 1; i < kOrder; ++i)
            ASSERT_LE(lsf[i - 1], lsf[i]) << "round " << round << " index " << i;
        ASSERT_GE(lsf[0], 0);
    }

    // One crowded pair among well-spaced neighbours: each side moves by half the shortfall, so the
    // gap reaches 409 (408 when the shortfall is odd and its halves drop a unit).
    for (int round = 0; round < 2000; ++round)
    {
        int16_t lsf[kOrder];
        for (int i = 0; i < kOrder; ++i)
            lsf[i] = static_cast<int16_t>(1500 + 3000 * i);
        const int pair = rng.in(0, kOrder - 2);
        const int gap = rng.in(0, 408);
        // With pair 2 and gap 100 the values are 7500 and 7600. The shortfall of 309 halves to
        // 154, giving 7346 and 7754, a gap of 408; with gap 101 the shortfall is even and the
        // result is 409.
        lsf[pair + 1] = static_cast<int16_t>(lsf[pair] + gap);
        int16_t expected[kOrder];
        std::copy(lsf, lsf + kOrder, expected);
        // At most 204, far too little to crowd neighbours that are about 3000 away, so the other
        // eight values must stay as they were.
        const int half = (409 - gap) >> 1;
        expected[pair] = static_cast<int16_t>(expected[pair] - half);
        expected[pair + 1] = static_cast<int16_t>(expected[pair + 1] + half);
        icelpStabiliseLsf(lsf);
        for (int i = 0; i < kOrder; ++i)
            ASSERT_EQ(lsf[i], expected[i]) << "pair " << pair << " gap " << gap << " index " << i;
        ASSERT_GE(lsf[pair + 1] - lsf[pair], (409 - gap) % 2 ? 408 : 409);
    }

    // Shuffled input with every gap wide enough comes back sorted and unchanged otherwise.
    int16_t lsf[kOrder] = {16500, 1500, 4500, 25500, 7500, 10500, 13500, 19500, 28500, 22500};
    icelpStabiliseLsf(lsf);
    for (int i = 0; i < kOrder; ++i)
        EXPECT_EQ(lsf[i], 1500 + 3000 * i);
}

TEST(IcelpConstTables, MatchTheirFormulas)
{
    // Rebuilds the tables with rounding to the nearest integer: a full turn of the cosine in 512
    // steps with 16384 as 1.0, then the powers 1 to 10 of 0.65 and 0.75 with 32768 as 1.0. The
    // first 0.65 entry is thus 21299.
    const std::string model = R"(
import math
def near(v):
    return int(math.floor(v + 0.5))
cos = [near(16384 * math.cos(math.pi * i / 256)) for i in range(512)]
zero = [near(32768 * 0.65 ** k) for k in range(1, 11)]
pole = [near(32768 * 0.75 ** k) for k in range(1, 11)]
print(' '.join(str(v) for v in cos + zero + pole))
)";
    ASSERT_TRUE(toolAvailable(ZorTest::systemPython()))
        << "python3 is not installed (scripts/bootstrap.sh installs it)";
    std::istringstream expected(runPython(model));
    std::vector<int> values;
    int v = 0;
    while (expected >> v)
        values.push_back(v);
    ASSERT_EQ(values.size(), 532u);
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(kCosineTable[i], values[i]) << "cosine " << i;
    for (int k = 0; k < 10; ++k)
    {
        // The model prints all three tables in one row, so the 0.65 powers start at 512 and the
        // 0.75 powers ten later.
        EXPECT_EQ(kPostfilterZero[k], values[512 + k]) << "0.65^" << k + 1;
        EXPECT_EQ(kPostfilterPole[k], values[522 + k]) << "0.75^" << k + 1;
    }
}

TEST_F(Icelp, SyncSearchLocksOnTheAlternatingBitAndRecutsFrames)
{
    IcelpSettings settings;
    settings.syncSearch = 1;
    DecoderPtr d = create(&settings);

    // Aligned frames whose payload repeats in pairs, so that only the sync bit alternates.
    SeededNumbers rng(31);
    const int frames = 60;
    std::vector<Frame> aligned;
    Fields pairFields;
    for (int c = 0; c < frames; ++c)
    {
        // Frames 0 and 1 share a payload, as do 2 and 3, and so on. Any payload bit is therefore
        // equal within a pair and cannot pass for a bit that flips with each frame.
        if (c % 2 == 0)
            pairFields = randomGoodFields(rng, 0);
        pairFields.sync = c % 2;
        aligned.push_back(pack(pairFields));
    }
    // Reads the frames as one continuous bit stream: bit 150 is bit 6 of frame 1. Taking k % 8
    // directly works because a frame is a whole number of bytes.
    auto streamBit = [&](int k) { return (aligned[k / kFrameBits][(k % kFrameBits) / 8] >> (k % 8)) & 1; };

    // The recording starts 107 bits into a frame: the sync bit sits at bit 37 of every chunk.
    const int lockAt = 37;
    const int start = kFrameBits - lockAt;
    int lockedChunk = -1;
    // Stops one short because each chunk reaches into the frame after it: chunk c ends at bit 106
    // of frame c + 1.
    for (int c = 0; c + 1 < frames; ++c)
    {
        Frame chunk{};
        for (int k = 0; k < kFrameBits; ++k)
            if (streamBit(c * kFrameBits + start + k))
                chunk[k / 8] |= static_cast<uint8_t>(1 << (k % 8));
        // The decoder has to recut the stream in its own memory; this copy shows whether it wrote
        // to the caller's.
        const Frame callerCopy = chunk;
        decode(d.get(), chunk);
        ASSERT_EQ(chunk, callerCopy) << "chunk " << c << ": the caller's frame was changed";

        int16_t synchronised = 0;
        ASSERT_EQ(icelpGetSetting(d.get(), 4, &synchronised), kIcelpOk);
        // Remembers the first chunk at which the flag is up. From then on the flag must stay up
        // and each recut frame must match.
        if (lockedChunk < 0 && synchronised)
            lockedChunk = c;
        if (lockedChunk >= 0)
        {
            ASSERT_EQ(synchronised, 1) << "lost sync at chunk " << c;
            // Bits 37..143 of the previous chunk and 0..36 of this one: frame c, whole.
            Frame decoded{};
            // Chunk c opens with the last 37 bits of frame c, so that frame is complete only now,
            // one chunk after its sync bit arrived.
            icelpLastFrameBytes(d.get(), decoded.data());
            ASSERT_EQ(decoded, aligned[c]) << "chunk " << c;
        }
    }
    ASSERT_GE(lockedChunk, 0) << "the search never locked";
    EXPECT_LT(lockedChunk, 20);
}

TEST_F(Icelp, InstancesAreIndependent)
{
    SeededNumbers rng(44);
    std::vector<Frame> a;
    std::vector<Frame> b;
    for (int f = 0; f < 40; ++f)
    {
        Fields fa = randomGoodFields(rng, f & 1);
        Fields fb = randomGoodFields(rng, f & 1);
        // Frames 4, 13, 22 and 31 of one stream and 3, 10, 17, 24, 31 and 38 of the other are bad.
        // This brings the concealment state into play, so sharing it between instances would show.
        if (f % 9 == 4)
            fa.lagA = 125; // a few bad frames
        if (f % 7 == 3)
            fb.acbGain[1] = 200;
        a.push_back(pack(fa));
        b.push_back(pack(fb));
    }
    DecoderPtr aloneA = create();
    DecoderPtr aloneB = create();
    std::vector<Samples> expectA;
    std::vector<Samples> expectB;
    // Each stream is first decoded alone from start to end. These results are the reference for
    // the interleaved run, where state shared between x and y would change the output.
    for (const Frame& f : a)
        expectA.push_back(decode(aloneA.get(), f));
    for (const Frame& f : b)
        expectB.push_back(decode(aloneB.get(), f));

    DecoderPtr x = create();
    DecoderPtr y = create();
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(decode(x.get(), a[i]), expectA[i]) << "frame " << i;
        ASSERT_EQ(decode(y.get(), b[i]), expectB[i]) << "frame " << i;
    }

    // A reset brings an instance back to its start: the stream decodes the same again.
    ASSERT_EQ(icelpReset(x.get(), nullptr), kIcelpOk);
    // By now x has 40 frames of history, bad ones included, so the match requires the reset to
    // clear the concealment state along with the rest.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(decode(x.get(), a[i]), expectA[i]) << "after reset, frame " << i;
}

} // namespace
