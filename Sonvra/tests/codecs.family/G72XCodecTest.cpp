// CodecG72X: the two bit orders of the code-word groups, bit-exact against spandsp's G.726
// decoder with left and right packing at all four rates, and partial groups.
#include "CodecTestSupport.h"
#include "g72x/G726.h"

#include <Zor/CodecG72X.h>

#include <gtest/gtest.h>
#include <spandsp.h>

#include <random>
#include <vector>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

// The reference for the unpacking tests: codes already separated go straight to the decoder
// function of their rate. Both bit orders of a rate use the same function, because the order only
// decides how codes are cut out of bytes.
Samples decodeCodes(CompressionType In_Type, const std::vector<int>& In_Codes)
{
    G72x::G726State state;
    G72x::g726Reset(state);
    G72x::G726DecodeFn fn = nullptr;
    switch (In_Type)
    {
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_40_LSB:
        fn = G72x::g726Decode40;
        break;
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_32_LSB:
        fn = G72x::g726Decode32;
        break;
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_24_LSB:
        fn = G72x::g726Decode24;
        break;
    default:
        fn = G72x::g726Decode16;
        break;
    }
    Samples out;
    // One state runs through the whole list, so each sample depends on the codes before it and a
    // swapped pair changes the output.
    for (int code : In_Codes)
        out.push_back(static_cast<int16_t>(fn(code, G72x::G726_CODING_LINEAR, state)));
    return out;
}

// InOut_nLength goes in as the bytes available and comes back as the bytes consumed. Each call
// opens a new codec, so no predictor state carries over between calls; In_nOutSize is in bytes,
// two per sample.
Samples decodeWithCodec(CompressionType In_Type, const Bytes& In_Data, uint32_t& InOut_nLength,
                        uint32_t In_nOutSize)
{
    CodecG72X codec;
    EXPECT_TRUE(codec.open(AudioFormat(In_Type, 1), false));
    Bytes out(In_nOutSize);
    const uint32_t written = codec.decode(In_Data.data(), InOut_nLength, out.data(), In_nOutSize);
    return toSamples(out.data(), written);
}

struct UnpackCase
{
    CompressionType type;
    Bytes bytes;
    std::vector<int> codes;
};

TEST(CodecG72X, GroupsUnpackInTheirBitOrder)
{
    // Eight codes make one group at 24 and 40 kbit/s, and counting upwards gives each position its
    // own value.
    const std::vector<int> up = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<int> upDown = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    // 0x21 holds the nibbles 2 and 1: the LSB type reads the low one first and gives 1, 2, the
    // other gives 2, 1. At 24 kbit/s 0x05 0x39 0x77 is 000 001 010 011 100 101 110 111 from the
    // top, the codes 0 to 7; the LSB type reads its three bytes from the lowest bit of the first.
    const UnpackCase cases[] = {
        {COMPRESSION_G726_32_LSB, {0x21}, {1, 2}},
        {COMPRESSION_G726_32, {0x21}, {2, 1}},
        {COMPRESSION_G726_16_LSB, {0xE4}, {0, 1, 2, 3}},
        {COMPRESSION_G726_16, {0xE4}, {3, 2, 1, 0}},
        {COMPRESSION_G726_24, {0x05, 0x39, 0x77, 0xFA, 0xC6, 0x88}, upDown},
        {COMPRESSION_G726_24_LSB, {0x88, 0xC6, 0xFA, 0x77, 0x39, 0x05}, upDown},
        {COMPRESSION_G726_40, {0x00, 0x44, 0x32, 0x14, 0xC7}, up},
        {COMPRESSION_G726_40_LSB, {0x20, 0x88, 0x41, 0x8A, 0x39}, up},
    };
    for (const UnpackCase& c : cases)
    {
        uint32_t length = static_cast<uint32_t>(c.bytes.size());
        const Samples got = decodeWithCodec(c.type, c.bytes, length, 1024);
        EXPECT_EQ(got, decodeCodes(c.type, c.codes)) << "type " << c.type;
        EXPECT_EQ(length, c.bytes.size()) << "type " << c.type;
    }
    // Six bytes at 24 kbit/s: two groups, 16 samples, 32 bytes.
    uint32_t length = 6;
    EXPECT_EQ(decodeWithCodec(COMPRESSION_G726_24, cases[4].bytes, length, 1024).size() * 2, 32u);
}

TEST(CodecG72X, MatchesSpandspAtAllRatesAndBothPackings)
{
    struct Rate
    {
        CompressionType msb;
        CompressionType lsb;
        int bitRate;
        // The smallest number of bytes holding whole codes: eight 5-bit codes take 5 bytes, eight
        // 3-bit codes take 3, while two 4-bit or four 2-bit codes fill a single byte.
        int groupBytes;
    };
    const Rate rates[] = {{COMPRESSION_G726_40, COMPRESSION_G726_40_LSB, 40000, 5},
                          {COMPRESSION_G726_32, COMPRESSION_G726_32_LSB, 32000, 1},
                          {COMPRESSION_G726_24, COMPRESSION_G726_24_LSB, 24000, 3},
                          {COMPRESSION_G726_16, COMPRESSION_G726_16_LSB, 16000, 1}};
    // The fixed seed gives the same data on every run, so a mismatch can be reproduced.
    std::mt19937 rng(726);
    for (const Rate& r : rates)
    {
        // A whole number of groups, so neither decoder is left with a tail that the other might
        // treat differently.
        Bytes data(static_cast<size_t>(r.groupBytes) * 3000);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(rng());
        for (int packing : {G726_PACKING_LEFT, G726_PACKING_RIGHT})
        {
            const CompressionType type = packing == G726_PACKING_LEFT ? r.msb : r.lsb;
            g726_state_t* s = g726_init(nullptr, r.bitRate, G726_ENCODING_LINEAR, packing);
            // Sized generously, as a byte yields at most four samples (at 16 kbit/s); the count
            // returned by g726_decode trims it below.
            Samples expected(data.size() * 8);
            const int n = g726_decode(s, expected.data(), data.data(), static_cast<int>(data.size()));
            g726_free(s);
            expected.resize(static_cast<size_t>(n));

            // In chunks of whole groups, one stream.
            CodecG72X codec;
            ASSERT_TRUE(codec.open(AudioFormat(type, 1), false));
            Samples got;
            for (size_t pos = 0; pos < data.size();)
            {
                // 3000 groups in chunks of 97 make 30 full chunks and a last one of 90. The same
                // codec takes them all, so the predictor state has to survive from call to call to
                // match spandsp's single call.
                uint32_t length =
                    static_cast<uint32_t>(std::min<size_t>(data.size() - pos, r.groupBytes * 97));
                // Four samples of two bytes per input byte is the 16 kbit/s case, which fills this
                // buffer exactly; the other rates need less.
                Bytes out(length * 8);
                const uint32_t written = codec.decode(data.data() + pos, length, out.data(), length * 8);
                const Samples part = toSamples(out.data(), written);
                got.insert(got.end(), part.begin(), part.end());
                // Without progress pos would stand still and the loop would never end.
                ASSERT_GT(length, 0u);
                pos += length;
            }
            EXPECT_EQ(got, expected) << "type " << type;
        }
    }
}

TEST(CodecG72X, PartialGroupsAndShortOutputsStayUnconsumed)
{
    Bytes data = {0x05, 0x39, 0x77, 0xFA, 0xC6, 0x88, 0x12};
    // Two groups of 3 bytes are decoded and the seventh byte is reported as unconsumed, for the
    // caller to offer again.
    uint32_t length = 7;
    EXPECT_EQ(decodeWithCodec(COMPRESSION_G726_24, data, length, 1024).size(), 16u);
    EXPECT_EQ(length, 6u);
    // Room for one group and a bit: one group.
    length = 6;
    // A group gives 8 samples or 16 bytes. The 4 bytes left of the 20 cannot hold a second group,
    // so its input stays too.
    EXPECT_EQ(decodeWithCodec(COMPRESSION_G726_24, data, length, 20).size(), 8u);
    EXPECT_EQ(length, 3u);
    // Less than the 5 bytes of a 40 kbit/s group, so nothing is written or consumed.
    length = 2;
    EXPECT_EQ(decodeWithCodec(COMPRESSION_G726_40, data, length, 1024).size(), 0u);
    EXPECT_EQ(length, 0u);
}

TEST(CodecG72X, RefusesEncodersAndOtherTypes)
{
    CodecG72X codec;
    EXPECT_FALSE(codec.open(AudioFormat(COMPRESSION_G726_32, 1), true));
    EXPECT_FALSE(codec.open(AudioFormat(COMPRESSION_G711_ULAW, 1), false));
    // A type outside the table reaching init (past open's own check) is refused, not thrown.
    EXPECT_FALSE(codec.Codec::open(AudioFormat(COMPRESSION_G711_ULAW, 1), false));
    // After the refused opens a decode must still be harmless to call: it writes nothing and
    // reports no input consumed.
    Bytes data(4, 0x11), out(64);
    uint32_t length = 4;
    EXPECT_EQ(codec.decode(data.data(), length, out.data(), 64), 0u);
    EXPECT_EQ(length, 0u);
}

} // namespace
