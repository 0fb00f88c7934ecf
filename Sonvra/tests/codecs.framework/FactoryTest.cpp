// Codec::getCodec and Decoder::getDecoder: which class each compression type gets, which types
// give none, and the codecs whose engines this build lacks (SILK, ICELP, TETRA) opening through
// the test seams.
#include "CodecSeams.h"

#include <Zor/Codec.h>
#include <Zor/CodecG711.h>
#include <Zor/CodecG72X.h>
#include <Zor/CodecICELP48.h>
#include <Zor/CodecMSADPCM32.h>
#include <Zor/CodecOpus.h>
#include <Zor/CodecPCMLinear.h>
#include <Zor/CodecSILK.h>
#include <Zor/CodecTetra.h>
#include <Zor/CodecVoiceAge.h>
#include <Zor/Decoder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using namespace Zor;

namespace
{

#ifdef ZOR_WITH_G729
constexpr bool kWithG729 = true;
#else
constexpr bool kWithG729 = false;
#endif

struct CodecDeleter
{
    // The codec is closed before it is deleted. A unique_ptr does not call its deleter for a null
    // pointer, so the factory's null result needs no check here.
    void operator()(Codec* In_pCodec) const
    {
        In_pCodec->close();
        delete In_pCodec;
    }
};
using CodecPtr = std::unique_ptr<Codec, CodecDeleter>;

// Takes ownership of the factory's result. A refused type gives an empty CodecPtr, which callers
// must test before use.
CodecPtr makeCodec(CompressionType In_Type, bool In_bEncoder)
{
    return CodecPtr(Codec::getCodec(AudioFormat(In_Type, 1), In_bEncoder));
}

// The class name of the codec made, or "null".
std::string madeClass(CompressionType In_Type, bool In_bEncoder)
{
    // The codec lives only for this call; just its name leaves the function, so no codec outlives
    // the engines a test has installed.
    CodecPtr codec = makeCodec(In_Type, In_bEncoder);
    if (!codec)
        return "null";
    // typeid on a reference to a polymorphic object gives its dynamic type. The comparisons are
    // exact: a class derived from one of those listed would end up as "other".
    const Codec& c = *codec;
    if (typeid(c) == typeid(CodecG711))
        return "CodecG711";
    if (typeid(c) == typeid(CodecG72X))
        return "CodecG72X";
    if (typeid(c) == typeid(CodecVoiceAge))
        return "CodecVoiceAge";
    if (typeid(c) == typeid(CodecICELP48))
        return "CodecICELP48";
    if (typeid(c) == typeid(CodecTetra))
        return "CodecTetra";
    if (typeid(c) == typeid(CodecSILK))
        return "CodecSILK";
    if (typeid(c) == typeid(CodecOpus))
        return "CodecOpus";
    if (typeid(c) == typeid(CodecMSADPCM32))
        return "CodecMSADPCM32";
    if (typeid(c) == typeid(CodecPCMLinear))
        return "CodecPCMLinear";
    // No expectation uses this name, so an unlisted class makes the comparison fail instead of
    // passing as null.
    return "other";
}

struct FactoryCase
{
    CompressionType type;
    bool encoder;
    const char* expected;
};

TEST(CodecFactory, EachCompressionGetsItsClassOrNone)
{
    const char* g729 = kWithG729 ? "CodecVoiceAge" : "null";
    // The direction matters as much as the type: G.722 at 64 kbit/s exists both ways, while G.722
    // at 48 kbit/s, G.726 at 24 kbit/s and AMR-WB are refused as encoders. PCM16 gives null
    // because linear 16-bit samples need no codec.
    const FactoryCase cases[] = {
        {COMPRESSION_NONE, false, "null"},
        {COMPRESSION_PCM16, false, "null"},
        {COMPRESSION_PCM16, true, "null"},
        {COMPRESSION_PCM16_16K, false, "null"},
        {COMPRESSION_RAW_150, false, "null"},
        {COMPRESSION_SCREEN_200, false, "null"},
        {COMPRESSION_G711_ALAW, false, "CodecG711"},
        {COMPRESSION_G711_ULAW, true, "CodecG711"},
        {COMPRESSION_G726_40, false, "CodecG72X"},
        {COMPRESSION_G726_32, false, "CodecG72X"},
        {COMPRESSION_G726_16_LSB, false, "CodecG72X"},
        {COMPRESSION_G726_24, true, "null"},
        {COMPRESSION_G729A, false, g729},
        {COMPRESSION_G729A, true, g729},
        {COMPRESSION_G722_64, false, "CodecVoiceAge"},
        {COMPRESSION_G722_64, true, "CodecVoiceAge"},
        {COMPRESSION_G722_56, false, "CodecVoiceAge"},
        {COMPRESSION_G722_48, true, "null"},
        {COMPRESSION_AMR_WB, false, "CodecVoiceAge"},
        {COMPRESSION_AMR_WB, true, "null"},
        {COMPRESSION_OPUS, false, "CodecOpus"},
        {COMPRESSION_MSADPCM, true, "CodecMSADPCM32"},
        {COMPRESSION_PCM8, false, "CodecPCMLinear"},
        {COMPRESSION_PCM8, true, "CodecPCMLinear"},
        // No engine on this build: ICELP without its tables, TETRA without a speech engine,
        // SILK without a decoder library.
        {COMPRESSION_ICELP48, false, "null"},
        {COMPRESSION_TETRA, false, "null"},
        {COMPRESSION_SILK_160, false, "null"},
        {COMPRESSION_SILK_480, false, "null"},
    };
    for (const FactoryCase& c : cases)
        EXPECT_EQ(madeClass(c.type, c.encoder), c.expected) << "type " << c.type << " encoder " << c.encoder;
}

TEST(CodecFactory, CodecsWithoutEngineOpenThroughTheSeams)
{
    Testing::TestEngines engines;
    auto tables = Testing::makeSyntheticIcelpTables(5);
    // Only a plain pointer is passed on, and tables keeps the ownership. Both tables and silk must
    // stay alive while codecs are made below.
    engines.icelpTables = tables.get();
    Testing::StubSilkDecoder silk;
    engines.silk = &silk;
    Testing::RegisteredTetraEngine tetra;

    EXPECT_EQ(madeClass(COMPRESSION_ICELP48, false), "CodecICELP48");
    // The tables bring decoding only; an ICELP encoder is still refused.
    EXPECT_EQ(madeClass(COMPRESSION_ICELP48, true), "null");
    EXPECT_EQ(madeClass(COMPRESSION_TETRA, false), "CodecTetra");
    for (CompressionType t :
         {COMPRESSION_SILK_160, COMPRESSION_SILK_240, COMPRESSION_SILK_320, COMPRESSION_SILK_480})
        EXPECT_EQ(madeClass(t, false), "CodecSILK") << t;
}

TEST(CodecFactory, CodecModeFollowsOpenAndClose)
{
    CodecPtr decoder = makeCodec(COMPRESSION_G711_ALAW, false);
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(decoder->isDecoder());
    EXPECT_FALSE(decoder->isEncoder());
    CodecPtr encoder = makeCodec(COMPRESSION_G711_ALAW, true);
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(encoder->isEncoder());
    // Closing ends the encoder mode without turning the codec into a decoder. CodecDeleter closes
    // it once more at the end of the test, so close has to accept a repeated call.
    encoder->close();
    EXPECT_FALSE(encoder->isEncoder());
    EXPECT_FALSE(encoder->isDecoder());
}

struct DecoderDeleter
{
    // Decoders go back through their own static release function, not through delete.
    void operator()(Decoder* In_pDecoder) const { Decoder::releaseDecoder(In_pDecoder); }
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

TEST(DecoderFactory, DecodersExistForTheRecordedFormatsOnly)
{
    // Opus and AMR-WB stand here although Codec::getCodec makes decoding codecs for them: having a
    // codec does not imply having a decoder.
    const CompressionType none[] = {COMPRESSION_NONE,     COMPRESSION_OPUS,     COMPRESSION_SILK_160,
                                    COMPRESSION_SILK_240, COMPRESSION_SILK_320, COMPRESSION_SILK_480,
                                    COMPRESSION_AMR_WB,   COMPRESSION_MSADPCM,  COMPRESSION_PCM16_16K,
                                    COMPRESSION_RAW_151};
    for (CompressionType t : none)
        EXPECT_FALSE(DecoderPtr(Decoder::getDecoder(AudioFormat(t, 1)))) << t;

    // PCM16 is the reverse case: Codec::getCodec gives null for it, yet a decoder exists.
    const CompressionType some[] = {COMPRESSION_G711_ALAW,   COMPRESSION_G711_ULAW,   COMPRESSION_G726_40,
                                    COMPRESSION_G726_32,     COMPRESSION_G726_24,     COMPRESSION_G726_16,
                                    COMPRESSION_G726_40_LSB, COMPRESSION_G726_32_LSB, COMPRESSION_G726_24_LSB,
                                    COMPRESSION_G726_16_LSB, COMPRESSION_G722_64,     COMPRESSION_G722_56,
                                    COMPRESSION_G722_48,     COMPRESSION_PCM16,       COMPRESSION_PCM8};
    for (CompressionType t : some)
        EXPECT_TRUE(DecoderPtr(Decoder::getDecoder(AudioFormat(t, 1)))) << t;
    // The conversion of unique_ptr to bool is explicit, so EXPECT_EQ needs the cast.
    EXPECT_EQ(static_cast<bool>(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_G729A, 1)))),
              kWithG729);

    // Engines missing here: no decoder, until the seams bring them.
    EXPECT_FALSE(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_ICELP48, 1))));
    EXPECT_FALSE(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_TETRA, 1))));
    {
        // The block keeps the seams to these two checks. Each temporary decoder is released at the
        // end of its own statement, while the tables and the engine still exist.
        Testing::TestEngines engines;
        auto tables = Testing::makeSyntheticIcelpTables(9);
        engines.icelpTables = tables.get();
        Testing::RegisteredTetraEngine tetra;
        EXPECT_TRUE(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_ICELP48, 1))));
        EXPECT_TRUE(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_TETRA, 1))));
    }

    // The transcoder is mono only.
    EXPECT_FALSE(DecoderPtr(Decoder::getDecoder(AudioFormat(COMPRESSION_G711_ALAW, 2))));
}

TEST(DecoderFactory, Pcm16DecoderHasNoInputCodec)
{
    // Without an input codec the input reaches the output untouched.
    DecoderPtr decoder(Decoder::getDecoder(AudioFormat(COMPRESSION_PCM16, 1)));
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_PCM16, 1)));
    // The pattern runs 3, 10, 17 and so on. As 7 is odd, the 64 values are all different modulo
    // 256, so a swapped or shifted byte would show.
    std::vector<unsigned char> in(64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 7 + 3);
    // With the same format on both sides the size is not scaled: 64 bytes in need 64 bytes out.
    std::vector<unsigned char> out(decoder->getOutputSize(64));
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(decoder->decode(in.data(), out.data(), 64), 64u);
    EXPECT_EQ(out, in);
}

TEST(DecoderFactory, ReleaseAcceptsNull)
{
    // Releasing null counts as success here, whereas the flat decoder_release answers 0 for a null
    // handle.
    EXPECT_TRUE(Decoder::releaseDecoder(nullptr));
}

} // namespace
