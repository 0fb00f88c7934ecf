// G.726 at the four rates: the standard's fixed points, and every rate and coding against
// spandsp, encoding and decoding, on random input and on speech.
#include "EngineTestSupport.h"

#include "g72x/G711.h"
#include "g72x/G726.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Zor::G72x;
using namespace Zor::Testing;

namespace
{

// Tests the G.726 encoders and decoders in two ways: against fixed expected values on chosen
// input, and bit for bit against spandsp. A table of rates drives the loops of the first part, and
// the same table crossed with a table of codings gives the cases of the second. The codec adapts
// its state with each sample, so both sides of a comparison start from a reset state and take the
// same input in the same order, and the first mismatch is the one that matters. In the speech test
// the code words that spandsp produced become the input of both decoders.
struct RateFns
{
    int kbits;
    int bits;
    G726EncodeFn encode;
    G726DecodeFn decode;
};

const RateFns kRates[] = {
    {40, 5, g726Encode40, g726Decode40},
    {32, 4, g726Encode32, g726Decode32},
    {24, 3, g726Encode24, g726Decode24},
    {16, 2, g726Encode16, g726Decode16},
};

G726State freshState()
{
    G726State s;
    g726Reset(s);
    return s;
}

// Compares field by field, so padding bytes inside the struct cannot make equal states look
// different. A field added to G726State has to be added here too, or a change to it would go
// unnoticed.
bool sameState(const G726State& a, const G726State& b)
{
    return a.yl == b.yl && a.yu == b.yu && a.dms == b.dms && a.dml == b.dml && a.ap == b.ap &&
           std::memcmp(a.a, b.a, sizeof a.a) == 0 && std::memcmp(a.b, b.b, sizeof a.b) == 0 &&
           std::memcmp(a.pk, b.pk, sizeof a.pk) == 0 && std::memcmp(a.dq, b.dq, sizeof a.dq) == 0 &&
           std::memcmp(a.sr, b.sr, sizeof a.sr) == 0 && a.td == b.td;
}

TEST(G726, ResetHoldsTheInitialValues)
{
    const G726State s = freshState();
    // 34816 is 544 * 64: both scale factors start at the same value, and the slow one carries six
    // more fraction bits.
    EXPECT_EQ(s.yl, 34816);
    EXPECT_EQ(s.yu, 544);
    EXPECT_EQ(s.dms, 0);
    EXPECT_EQ(s.dml, 0);
    EXPECT_EQ(s.ap, 0);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(s.a[i], 0);
        EXPECT_EQ(s.pk[i], 0);
        // 32 is zero in the predictor's small floating-point format: exponent 0 with only the top
        // mantissa bit set. A plain 0 would be a different bit pattern.
        EXPECT_EQ(s.sr[i], 32);
    }
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(s.b[i], 0);
        EXPECT_EQ(s.dq[i], 32);
    }
    EXPECT_EQ(s.td, 0);
}

TEST(G726, FirstCodeAt16kDecodesToPlusOrMinusTwelve)
{
    G726State s = freshState();
    EXPECT_EQ(g726Decode16(0, G726_CODING_LINEAR, s), 12);
    // Decoding the first code adapted the state, so the mirrored code needs a fresh one to give
    // the mirrored value.
    s = freshState();
    EXPECT_EQ(g726Decode16(3, G726_CODING_LINEAR, s), -12);
}

TEST(G726, ZeroDifferenceCodesAt32kDecodeToSilence)
{
    for (int code : {0, 15})
    {
        G726State s = freshState();
        // The long run shows that adaptation does not drift: a predictor or scale factor that
        // crept away from rest would sooner or later give a sample other than 0.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(g726Decode32(code, G726_CODING_LINEAR, s), 0) << "code " << code << " at " << i;
    }
}

TEST(G726, OnlyTheSixteenKbitEncoderSendsTheAllZeroCode)
{
    std::mt19937 rng(5);
    for (const RateFns& r : kRates)
    {
        G726State s = freshState();
        int zeros = 0;
        for (int i = 0; i < 50000; ++i)
        {
            // Quiet stretches as well as loud ones.
            const int amplitude = (i / 4000) % 2 ? 30000 : 40;
            // The cast comes before the subtraction so that the result can go negative. With
            // amplitude 40 the remainder is 0 to 80 and the sample -40 to 40.
            const int sample = static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude;
            if (r.encode(sample, G726_CODING_LINEAR, s) == 0)
                ++zeros;
        }
        if (r.kbits == 16)
            EXPECT_GT(zeros, 0);
        else
            EXPECT_EQ(zeros, 0) << r.kbits << " kbit/s";
    }
    // From the reset state the estimate is 0: a sample of 4 is a difference of 1.
    G726State s = freshState();
    EXPECT_EQ(g726Encode16(4, G726_CODING_LINEAR, s), 0);
    s = freshState();
    // The same small difference that gives 0 at 16 kbit/s gives 15, all ones, at 32 kbit/s, where
    // the all-zero word is not sent.
    EXPECT_EQ(g726Encode32(4, G726_CODING_LINEAR, s), 15);
}

TEST(G726, UnsupportedCodingsAreRefusedWithoutTouchingTheState)
{
    for (const RateFns& r : kRates)
    {
        for (int coding : {0, 4})
        {
            G726State s = freshState();
            // Without some history a refused call that reset the state would pass the comparison
            // below. The 32 kbit/s encoder serves for each rate because they share one state type.
            g726Encode32(1000, G726_CODING_LINEAR, s); // some history
            const G726State before = s;
            EXPECT_EQ(r.encode(100, coding, s), -1) << r.kbits << " coding " << coding;
            EXPECT_EQ(r.decode(1, coding, s), -1) << r.kbits << " coding " << coding;
            EXPECT_TRUE(sameState(s, before));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against spandsp

struct Coding
{
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    int ours;
    int spandsp;
};

const Coding kCodings[] = {
    {"linear", G726_CODING_LINEAR, G726_ENCODING_LINEAR},
    {"ulaw", G726_CODING_ULAW, G726_ENCODING_ULAW},
    {"alaw", G726_CODING_ALAW, G726_ENCODING_ALAW},
};

struct Case
{
    RateFns rate;
    Coding coding;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.rate.kbits << "k_" << c.coding.name;
}

class G726AgainstSpandsp : public ::testing::TestWithParam<Case>
{
protected:
    // The samples as this coding carries them: 16-bit values, or one law byte per sample.
    static std::vector<int16_t> asCoding(const std::vector<int16_t>& In_Linear, int In_nCoding)
    {
        // Law bytes are stored as values 0 to 255 in 16-bit elements, so one vector type serves
        // all codings and encodeBoth can narrow them back without loss.
        std::vector<int16_t> out(In_Linear.size());
        for (size_t i = 0; i < In_Linear.size(); ++i)
        {
            if (In_nCoding == G726_CODING_LINEAR)
                out[i] = In_Linear[i];
            else if (In_nCoding == G726_CODING_ULAW)
                out[i] = linearToUlaw(In_Linear[i]);
            else
                out[i] = linearToAlaw(In_Linear[i]);
        }
        return out;
    }

    // Encodes with both; expects the same code words and returns them.
    std::vector<uint8_t> encodeBoth(const std::vector<int16_t>& In_Samples, const char* In_pWhat)
    {
        const Case& c = GetParam();
        std::vector<uint8_t> ref(In_Samples.size());
        // A null first argument makes spandsp allocate the state, hence the g726_free below. With
        // no packing it writes one code word per byte, which lets ref be indexed by sample.
        g726_state_t* s = g726_init(nullptr, c.rate.kbits * 1000, c.coding.spandsp, G726_PACKING_NONE);
        int n = 0;
        if (c.coding.ours == G726_CODING_LINEAR)
        {
            n = g726_encode(s, ref.data(), In_Samples.data(), static_cast<int>(In_Samples.size()));
        }
        else
        {
            // spandsp takes law input as bytes.
            std::vector<uint8_t> bytes(In_Samples.begin(), In_Samples.end());
            n = g726_encode(s, ref.data(), reinterpret_cast<const int16_t*>(bytes.data()),
                            static_cast<int>(bytes.size()));
        }
        g726_free(s);
        EXPECT_EQ(n, static_cast<int>(In_Samples.size()));

        G726State ours = freshState();
        for (size_t i = 0; i < In_Samples.size(); ++i)
        {
            const int code = c.rate.encode(In_Samples[i], c.coding.ours, ours);
            if (code != ref[i])
            {
                // ASSERT_EQ cannot be used in a function that returns a value, so the failure is
                // recorded by hand. The loop then stops, because the two states have parted and
                // later differences would say nothing new.
                ADD_FAILURE() << In_pWhat << ": sample " << i << " encodes to " << code << ", spandsp "
                              << int(ref[i]);
                break;
            }
        }
        return ref;
    }

    // Decodes the code words with both and stops at the first difference. For the law codings
    // spandsp fills only the first half of ref, one byte per sample, so the expected value is read
    // through a byte pointer there.
    void decodeBoth(const std::vector<uint8_t>& In_Codes, const char* In_pWhat)
    {
        const Case& c = GetParam();
        std::vector<int16_t> ref(In_Codes.size());
        g726_state_t* s = g726_init(nullptr, c.rate.kbits * 1000, c.coding.spandsp, G726_PACKING_NONE);
        const int n = g726_decode(s, ref.data(), In_Codes.data(), static_cast<int>(In_Codes.size()));
        g726_free(s);
        ASSERT_EQ(n, static_cast<int>(In_Codes.size()));
        const uint8_t* refBytes = reinterpret_cast<const uint8_t*>(ref.data()); // law output is bytes

        G726State ours = freshState();
        for (size_t i = 0; i < In_Codes.size(); ++i)
        {
            const int value = c.rate.decode(In_Codes[i], c.coding.ours, ours);
            const int expected = c.coding.ours == G726_CODING_LINEAR ? ref[i] : refBytes[i];
            ASSERT_EQ(value, expected) << In_pWhat << ": code " << i;
        }
    }
};

TEST_P(G726AgainstSpandsp, RandomInputBitExact)
{
    const Case& c = GetParam();
    // The seed depends only on the case, so a failure repeats when that case is run alone.
    std::mt19937 rng(static_cast<uint32_t>(c.rate.kbits * 10 + c.coding.ours));
    std::vector<int16_t> samples(100000);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Random levels, with quiet and clipping stretches.
        const int level = (i / 5000) % 4 == 0 ? 200 : 32767;
        // Samples 0 to 4999 of each 20000 lie in -200 to 200, the others in -32767 to 32767.
        samples[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * level + 1)) - level);
    }
    encodeBoth(asCoding(samples, c.coding.ours), "random samples");

    std::vector<uint8_t> codes(100000);
    // Masking to the word size, 0 to 31 at 40 kbit/s, also yields the all-zero word, which encoded
    // input would not bring to the decoder at the higher rates.
    for (uint8_t& code : codes)
        code = static_cast<uint8_t>(rng() & ((1u << c.rate.bits) - 1));
    decodeBoth(codes, "random codes");
}

TEST_P(G726AgainstSpandsp, SpeechBitExact)
{
    const Case& c = GetParam();
    ASSERT_TRUE(speechToolsMissing().empty()) << speechToolsMissing();
    const std::vector<int16_t>& speech = speechSamples();
    // 16000 samples are two seconds at 8 kHz. speechSamples returns an empty vector when a tool
    // fails, which would otherwise pass as a comparison of nothing.
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng and sox made no speech";
    const std::vector<uint8_t> codes = encodeBoth(asCoding(speech, c.coding.ours), "speech");
    decodeBoth(codes, "speech codes");
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const RateFns& r : kRates)
        for (const Coding& c : kCodings)
            cases.push_back({r, c});
    return cases;
}

// The lambda gives each case a readable and unique name such as 32k_alaw, in place of a bare
// index.
INSTANTIATE_TEST_SUITE_P(RatesAndCodings, G726AgainstSpandsp, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info)
                         { return std::to_string(info.param.rate.kbits) + "k_" + info.param.coding.name; });

} // namespace
