// The transcoder: its eight paths over stub codecs and a stub resampler (which stage gets which
// length, where the caller's inLength changes, nothing past outSize), then real conversions:
// A-law to PCM and mu-law, 16 to 8 kHz, copies, alignment, re-opening and failed opens.
#include "CodecTestSupport.h"
#include "codecs/CodecFactorySeam.h"

#include <Zor/Codec.h>
#include <Zor/Decoder.h>
#include <Zor/Resampler.h>
#include <Zor/TransCoder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Zor;

namespace
{

std::vector<std::string> g_Log;
// Not reset in SetUp, unlike the other globals: a stub that is never deleted also fails the later
// tests of the same run.
int g_nLiveStubs = 0;
int g_nStubsMade = 0;
// Tells a codec that was kept and reset from one that was made anew: on a reset this count rises
// while g_nStubsMade stays.
int g_nStubInits = 0;

// A codec for A-law, mu-law (one byte per sample) and G.722 64 kbit/s (one byte per two
// samples) that logs each call. Decoding writes the byte values as samples and reports the bytes
// consumed; encoding writes the low byte of each sample and leaves a nonsense inLength, which
// the caller must never see.
class StubCodec : public Codec
{
public:
    StubCodec()
    {
        ++g_nLiveStubs;
        ++g_nStubsMade;
    }
    ~StubCodec() override { --g_nLiveStubs; }

    bool init() override
    {
        ++g_nStubInits;
        return true;
    }

    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override
    {
        // Logged first, because inLength is overwritten below with the bytes consumed.
        g_Log.push_back("decode " + std::to_string(inLength) + " " + std::to_string(outSize));
        const uint32_t perByte = samplesPerByte();
        // Limited by the input and by the room for whole samples. G.722 with 64 bytes in and 256
        // out gives min(64, 256 / 4) = 64; A-law with only 7 bytes of room gives 3 and writes 6.
        const uint32_t n = std::min(inLength, outSize / (2 * perByte));
        for (uint32_t i = 0; i < n * perByte; ++i)
        {
            // Dividing by perByte repeats each G.722 byte for both of its samples.
            const int16_t v = in[i / perByte];
            // The copy works at any address; the short-output test passes a buffer that starts at
            // an odd offset.
            std::memcpy(out + 2 * i, &v, 2);
        }
        inLength = n;
        return 2 * n * perByte;
    }

    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override
    {
        g_Log.push_back("encode " + std::to_string(inLength) + " " + std::to_string(outSize));
        const uint32_t perByte = samplesPerByte();
        // Two bytes per sample and perByte samples per coded byte: 128 bytes of PCM make 64 A-law
        // bytes, or 32 of G.722.
        const uint32_t n = std::min(inLength / 2 / perByte, outSize);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = in[2 * i * perByte];
        inLength = 0xDEAD;
        return n;
    }

private:
    // m_format belongs to the base class and is not set by the stub, so it has to hold the codec's
    // format before decode or encode is called.
    uint32_t samplesPerByte() const { return m_format.getCompression() == COMPRESSION_G722_64 ? 2 : 1; }
};

// Stands in for the codec factory and ignores the direction. The caller owns the new stub. Null
// for other types covers both PCM, which needs no codec, and G.726, which the failed-open test
// relies on.
Codec* makeStub(const AudioFormat& In_Format, bool)
{
    switch (In_Format.getCompression())
    {
    case COMPRESSION_G711_ALAW:
    case COMPRESSION_G711_ULAW:
    case COMPRESSION_G722_64:
        return new StubCodec;
    default:
        return nullptr;
    }
}

// 16 to 8 kHz, logging; takes the first sample of each pair.
class StubResampler : public IResampler
{
public:
    uint32_t getOutputSize(uint32_t count) override { return count / 2; }
    uint32_t resample(const short* in, uint32_t inBytes, short* out, uint32_t& outBytes) override
    {
        g_Log.push_back("resample " + std::to_string(inBytes) + " " + std::to_string(outBytes));
        // A pair of input samples takes 4 bytes and its result 2. With 256 bytes in and room for
        // 128 this is 64 samples; with 64 in and room for 7 it is 3.
        const uint32_t n = std::min(inBytes / 4, outBytes / 2);
        const auto* src = reinterpret_cast<const unsigned char*>(in);
        auto* dst = reinterpret_cast<unsigned char*>(out);
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(dst + 2 * i, src + 4 * i, 2);
        // outBytes carries the room on entry and the bytes written on return.
        outBytes = 2 * n;
        return 0;
    }
};

class StubResamplerFactory : public IResamplerFactory
{
public:
    IResampler* create(uint32_t inRate, uint32_t outRate) override
    {
        // The one supported direction; a null here has to make the transcoder's open fail.
        if (inRate != 16000 || outRate != 8000)
            return nullptr;
        ++created;
        // The resampler is a member of the factory, so the caller must hand it back through
        // release and not delete it.
        return &resampler;
    }
    // Only counts, so that tests can compare it with created.
    void release(IResampler*) override { ++released; }

    StubResampler resampler;
    int created = 0;
    int released = 0;
};

// Installs the stub codecs and the stub resampler factory for one test.
class StubbedTransCoder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Log.clear();
        g_nStubsMade = 0;
        g_nStubInits = 0;
        // The default factory is process-wide, so it is saved before being replaced.
        m_pSavedFactory = IResamplerFactory::s_DefaultFactory;
        IResamplerFactory::s_DefaultFactory = &m_Factory;
        CodecSupport::setCodecFactoryOverride(&makeStub);
    }
    void TearDown() override
    {
        CodecSupport::setCodecFactoryOverride(nullptr);
        // m_Factory is destroyed with the fixture; the global must not keep pointing at it.
        IResamplerFactory::s_DefaultFactory = m_pSavedFactory;
        // The transcoders are locals of the test bodies and are gone by now, so a stub still alive
        // was not deleted by its owner.
        EXPECT_EQ(g_nLiveStubs, 0);
    }

    StubResamplerFactory m_Factory;
    IResamplerFactory* m_pSavedFactory = nullptr;
};

struct PathCase
{
    const char* name;
    CompressionType in;
    CompressionType out;
    std::vector<std::string> log; // "O" stands for the caller's outSize
    uint32_t result;              // for 64 input bytes and an output of getOutSize(64)
    // 64 in every row: the caller sees its own input count in coded bytes, not the count of a
    // later stage.
    uint32_t inLengthAfter;
};

// Replaces a final O by the real size: with 64, "encode 128 O" becomes "encode 128 64". The cut
// removes only the letter and keeps the space before it.
std::vector<std::string> expand(const std::vector<std::string>& In_Log, uint32_t In_nOutSize)
{
    std::vector<std::string> out;
    for (std::string s : In_Log)
    {
        if (s.size() > 1 && s.substr(s.size() - 2) == " O")
            s = s.substr(0, s.size() - 1) + std::to_string(In_nOutSize);
        out.push_back(s);
    }
    return out;
}

TEST_F(StubbedTransCoder, EightPathsHandEachStageItsLengths)
{
    // Decoder, resampler and encoder are each present or not, which makes the eight rows. In the
    // first, 64 G.722 bytes become 128 samples or 256 bytes, resampling halves them to 128 bytes,
    // and encoding leaves 64.
    const PathCase cases[] = {
        {"decode, resample, encode",
         COMPRESSION_G722_64,
         COMPRESSION_G711_ALAW,
         {"decode 64 256", "resample 256 128", "encode 128 O"},
         64,
         64},
        {"decode, encode",
         COMPRESSION_G711_ALAW,
         COMPRESSION_G711_ULAW,
         {"decode 64 128", "encode 128 O"},
         64,
         64},
        {"decode, resample",
         COMPRESSION_G722_64,
         COMPRESSION_PCM16,
         {"decode 64 256", "resample 256 O"},
         128,
         64},
        {"decode", COMPRESSION_G711_ALAW, COMPRESSION_PCM16, {"decode 64 O"}, 128, 64},
        {"resample, encode",
         COMPRESSION_PCM16_16K,
         COMPRESSION_G711_ALAW,
         {"resample 64 32", "encode 32 O"},
         16,
         64},
        {"encode", COMPRESSION_PCM16, COMPRESSION_G711_ALAW, {"encode 64 O"}, 32, 64},
        {"resample", COMPRESSION_PCM16_16K, COMPRESSION_PCM16, {"resample 64 O"}, 32, 64},
        {"copy", COMPRESSION_PCM16, COMPRESSION_PCM16, {}, 64, 64},
    };
    std::vector<unsigned char> in(64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i + 1);

    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TransCoder tc;
        ASSERT_TRUE(tc.open(AudioFormat(c.in, 1), AudioFormat(c.out, 1)));
        const uint32_t outSize = tc.getOutSize(64);
        // Exactly outSize bytes of heap: a write past them hits the sanitizer's redzone.
        auto out = std::make_unique<unsigned char[]>(outSize);
        // Cleared after the open, so the log holds the calls of this one transcode. For the copy
        // row it must stay empty.
        g_Log.clear();
        uint32_t inLength = 64;
        EXPECT_EQ(tc.transcode(in.data(), inLength, out.get(), outSize), c.result);
        EXPECT_EQ(g_Log, expand(c.log, outSize));
        EXPECT_EQ(inLength, c.inLengthAfter);

        // A short output: nothing is written past it; a decoding input codec reports what it
        // consumed, every other path leaves the caller's count alone.
        for (uint32_t small : {0u, 1u, 7u})
        {
            // The output starts one byte into the block, so it ends exactly where the block ends
            // and is a valid pointer even for size 0. It is also misaligned for 16-bit samples,
            // and the sizes 1 and 7 do not hold a whole number of them.
            auto tight = std::make_unique<unsigned char[]>(small + 1);
            uint32_t length = 64;
            const uint32_t written = tc.transcode(in.data(), length, tight.get() + 1, small);
            EXPECT_LE(written, small) << "outSize " << small;
            // Decoding straight into 7 bytes, for example, consumes only 3 A-law bytes, so length
            // may drop but must not grow.
            EXPECT_LE(length, 64u);
            const bool decodesInput = c.in == COMPRESSION_G711_ALAW || c.in == COMPRESSION_G722_64;
            if (!decodesInput)
            {
                EXPECT_EQ(length, 64u) << "outSize " << small;
            }
        }
    }
}

TEST_F(StubbedTransCoder, ReopeningWithAnEqualFormatKeepsTheCodecAndResetsIt)
{
    TransCoder tc;
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_G711_ALAW, 1), AudioFormat(COMPRESSION_G711_ULAW, 1)));
    EXPECT_EQ(g_nStubsMade, 2);
    EXPECT_EQ(g_nStubInits, 2);
    // Equal formats: no new codec is made, but both are initialised again, which takes the count
    // from 2 to 4.
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_G711_ALAW, 1), AudioFormat(COMPRESSION_G711_ULAW, 1)));
    EXPECT_EQ(g_nStubsMade, 2);
    EXPECT_EQ(g_nStubInits, 4);
    EXPECT_TRUE(tc.reopen());
    EXPECT_EQ(g_nStubInits, 6);
    // Another input format replaces the input codec only.
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_G711_ULAW, 1), AudioFormat(COMPRESSION_G711_ULAW, 1)));
    EXPECT_EQ(g_nStubsMade, 3);
    // Three were made and two are alive, so the replaced input codec was deleted during the open.
    EXPECT_EQ(g_nLiveStubs, 2);
}

TEST_F(StubbedTransCoder, ResamplersAreGivenBackAndNeverCarriedOver)
{
    {
        // The inner scope ends the transcoder before the last counts, because the second resampler
        // is given back only on destruction.
        TransCoder tc;
        ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16_16K, 1), AudioFormat(COMPRESSION_PCM16, 1)));
        // Same rates now: the 16 to 8 kHz resampler of the first pair must not halve this audio.
        ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16, 1), AudioFormat(COMPRESSION_PCM16, 1)));
        EXPECT_EQ(m_Factory.created, 1);
        // The first resampler is already back while the transcoder is still in use, so the release
        // belongs to the second open.
        EXPECT_EQ(m_Factory.released, 1);
        std::vector<unsigned char> in(320, 9), out(320);
        uint32_t length = 320;
        g_Log.clear();
        EXPECT_EQ(tc.transcode(in.data(), length, out.data(), 320), 320u);
        // No logged call means that the bytes were copied without passing through a resampler.
        EXPECT_TRUE(g_Log.empty());
        ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16_16K, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    }
    EXPECT_EQ(m_Factory.created, 2);
    EXPECT_EQ(m_Factory.released, 2);
}

TEST_F(StubbedTransCoder, FailedOpenLeavesNothingBehind)
{
    TransCoder tc;
    // G.726 has no encoder: the output side fails after the input codec was made.
    EXPECT_FALSE(tc.open(AudioFormat(COMPRESSION_G711_ALAW, 1), AudioFormat(COMPRESSION_G726_32, 1)));
    // The A-law stub made for the input side must be deleted by the failed open itself, while tc
    // still exists.
    EXPECT_EQ(g_nLiveStubs, 0);
    // Fails on the two-channel output format, as only mono is accepted.
    EXPECT_FALSE(tc.open(AudioFormat(COMPRESSION_G722_64, 1), AudioFormat(COMPRESSION_G711_ALAW, 2)));
    EXPECT_EQ(g_nLiveStubs, 0);
    // Compared with each other and not with a number: it does not matter whether a resampler was
    // made before the failure, only that it was returned.
    EXPECT_EQ(m_Factory.created, m_Factory.released);
    // The transcoder can still be asked after a failed open.
    EXPECT_EQ(tc.hasPendingEncodedData(), 0u);
}

// Real codecs from here on.

TEST(TransCoder, AlawToPcmThenTheSameDecoderToMuLaw)
{
    std::unique_ptr<Decoder, bool (*)(Decoder*)> decoder(
        Decoder::getDecoder(AudioFormat(COMPRESSION_G711_ALAW, 1)), &Decoder::releaseDecoder);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_PCM16, 1)));
    std::vector<unsigned char> alaw(800);
    // As 37 is odd, the first 256 steps already pass through all byte values, so every A-law code
    // is converted.
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = static_cast<unsigned char>(i * 37);
    ASSERT_EQ(decoder->getOutputSize(800), 1600u);
    std::vector<unsigned char> pcm(1600);
    ASSERT_EQ(decoder->decode(alaw.data(), pcm.data(), 800), 1600u);

    // Opened again without a close in between: the output side changes while the A-law input
    // stays.
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_G711_ULAW, 1)));
    // Both formats use one byte per sample, so the size is now half of what PCM needed.
    ASSERT_EQ(decoder->getOutputSize(800), 800u);
    std::vector<unsigned char> ulaw(800);
    ASSERT_EQ(decoder->decode(alaw.data(), ulaw.data(), 800), 800u);

    // The mu-law bytes are the PCM of the first decode compressed again: check with a
    // transcoder from PCM to mu-law.
    TransCoder encoder;
    ASSERT_TRUE(encoder.open(AudioFormat(COMPRESSION_PCM16, 1), AudioFormat(COMPRESSION_G711_ULAW, 1)));
    std::vector<unsigned char> expected(800);
    uint32_t length = 1600;
    ASSERT_EQ(encoder.transcode(pcm.data(), length, expected.data(), 800), 800u);
    EXPECT_EQ(ulaw, expected);
}

TEST(TransCoder, SixteenToEightKilohertzTakesPairMeans)
{
    TransCoder tc;
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16_16K, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    ASSERT_EQ(tc.getOutSize(320), 160u);
    Testing::Samples in(160);
    // Neighbours lie about 4000 apart, so taking one sample of a pair instead of the mean would
    // show. The pair sums are odd and negative up to pair 29, which also tests the rounding: pair
    // 3 is -2898 + 1119 = -1779 and gives -889.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>((i % 2 ? 1000 : -3000) + static_cast<int>(i) * 17);
    in[0] = -3;
    in[1] = 0;
    // The sum of this pair, 65534, does not fit 16 bits; the mean is right only if the addition is
    // done in a wider type.
    in[2] = 32767;
    in[3] = 32767;
    in[4] = -32768;
    in[5] = -32767;
    const Testing::Bytes bytes = Testing::toBytes(in);
    Testing::Bytes out(160);
    uint32_t length = 320;
    ASSERT_EQ(tc.transcode(bytes.data(), length, out.data(), 160), 160u);
    EXPECT_EQ(length, 320u);
    const Testing::Samples result = Testing::toSamples(out);
    ASSERT_EQ(result.size(), 80u);
    EXPECT_EQ(result[0], -1); // (-3 + 0) / 2, truncated toward zero
    EXPECT_EQ(result[1], 32767);
    EXPECT_EQ(result[2], -32767); // -65535 / 2
    for (size_t j = 3; j < result.size(); ++j)
        EXPECT_EQ(result[j], (in[2 * j] + in[2 * j + 1]) / 2) << j;

    // Three samples: one pair, the odd last sample is not used.
    const Testing::Bytes three = Testing::toBytes({10, 20, 30});
    // Filled with a marker, so a write beyond the single result sample would be seen in the third
    // byte.
    Testing::Bytes small(4, 0xEE);
    // 6 bytes hold one whole pair of 4 bytes: (10 + 20) / 2 = 15 is written as 2 bytes.
    length = 6;
    EXPECT_EQ(tc.transcode(three.data(), length, small.data(), 4), 2u);
    EXPECT_EQ(Testing::toSamples(small.data(), 2)[0], 15);
    EXPECT_EQ(small[2], 0xEE);
}

TEST(TransCoder, EightToSixteenKilohertzHasNoResampler)
{
    TransCoder tc;
    EXPECT_FALSE(tc.open(AudioFormat(COMPRESSION_PCM16, 1), AudioFormat(COMPRESSION_PCM16_16K, 1)));
    // Without a factory no pair of different rates opens.
    IResamplerFactory* saved = IResamplerFactory::s_DefaultFactory;
    // The global is changed by hand here, without the fixture. The check in between is an EXPECT,
    // which continues on failure, so the line restoring the factory is still reached.
    IResamplerFactory::s_DefaultFactory = nullptr;
    EXPECT_FALSE(tc.open(AudioFormat(COMPRESSION_PCM16_16K, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    IResamplerFactory::s_DefaultFactory = saved;
}

TEST(TransCoder, SameFormatCopiesNoMoreThanTheOutputHolds)
{
    TransCoder tc;
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    std::vector<unsigned char> in(100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> out(100);
    uint32_t length = 100;
    EXPECT_EQ(tc.transcode(in.data(), length, out.data(), 100), 100u);
    EXPECT_EQ(out, in);
    // Exactly 30 bytes, fewer than the 100 offered.
    auto tight = std::make_unique<unsigned char[]>(30);
    length = 100;
    EXPECT_EQ(tc.transcode(in.data(), length, tight.get(), 30), 30u);
    // The count stays at 100 although 30 bytes were copied: on this path only the return value
    // tells how much was converted.
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(std::memcmp(tight.get(), in.data(), 30), 0);
    EXPECT_EQ(tc.hasPendingEncodedData(), 0u);
    EXPECT_EQ(tc.getPendingEncodedData(out.data(), 100), 0u);
}

TEST(TransCoder, AlignmentCutsToWholeInputFramesExceptVariableRates)
{
    TransCoder opus;
    ASSERT_TRUE(opus.open(AudioFormat(COMPRESSION_OPUS, 1), AudioFormat(COMPRESSION_PCM16_16K, 1)));
    // Opus packets have no fixed size, so the count comes back unchanged.
    EXPECT_EQ(opus.alignConvertibleByteCountNonVBR(25), 25u);
    TransCoder g726;
    ASSERT_TRUE(g726.open(AudioFormat(COMPRESSION_G726_40, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    // At 40 kbit/s a sample takes 5 bits, so 8 samples fill 5 bytes and 12 bytes are cut to 10.
    EXPECT_EQ(g726.alignConvertibleByteCountNonVBR(12), 10u);
#ifdef ZOR_WITH_G729
    TransCoder g729;
    ASSERT_TRUE(g729.open(AudioFormat(COMPRESSION_G729A, 1), AudioFormat(COMPRESSION_PCM16, 1)));
    // Frames are 10 bytes, so 25 is cut to two whole frames.
    EXPECT_EQ(g729.alignConvertibleByteCountNonVBR(25), 20u);
    // Two frames of 80 samples at 2 bytes each; the unaligned size below scales all 25 bytes by 16
    // instead.
    EXPECT_EQ(g729.getOutSize(25), 320u);
    EXPECT_EQ(g729.getOutSizeUnaligned(25), 400u);
#endif
}

TEST(TransCoder, MsAdpcmBlocksComeOutThroughThePendingData)
{
    TransCoder tc;
    ASSERT_TRUE(tc.open(AudioFormat(COMPRESSION_PCM16, 1), AudioFormat(COMPRESSION_MSADPCM, 1)));
    // 600 samples at 4 bits need 300 bytes, more than one block of 256 can take.
    Testing::Samples pcm(600, 100);
    const Testing::Bytes bytes = Testing::toBytes(pcm);
    std::vector<unsigned char> out(512);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    // Only one block is returned, although the output has room for two.
    EXPECT_EQ(tc.transcode(bytes.data(), length, out.data(), 512), 256u);
    EXPECT_GT(tc.hasPendingEncodedData(), 0u);
    // The second block has to be fetched separately; after that nothing is left waiting.
    EXPECT_EQ(tc.getPendingEncodedData(out.data(), 512), 256u);
    EXPECT_EQ(tc.hasPendingEncodedData(), 0u);
}

} // namespace
