// CodecPCMLinear and CodecG711: sample values, the bytes consumed on odd input and short outputs,
// and chunked PCM giving the bytes of its samples one by one.
#include "CodecTestSupport.h"
#include "g72x/G711.h"

#include <Zor/CodecG711.h>
#include <Zor/CodecPCMLinear.h>

#include <gtest/gtest.h>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

TEST(CodecPCMLinear, ValuesBothWays)
{
    CodecPCMLinear codec;
    ASSERT_TRUE(codec.open(AudioFormat(COMPRESSION_PCM8, 1), false));
    // Each byte is offset by 128 and scaled by 256: 0xFF gives 127 * 256 = 32512 and 0x01 gives
    // -127 * 256 = -32512.
    const Bytes in = {0x00, 0x80, 0xFF, 0x01};
    Bytes out(8);
    uint32_t length = 4;
    ASSERT_EQ(codec.decode(in.data(), length, out.data(), 8), 8u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(toSamples(out), (Samples{-32768, 0, 32512, -32512}));

    // Encoding keeps the high byte, rounding down: -1 becomes 0x7F, while 0 and 255 both become
    // 0x80 and 256 is the first to reach 0x81. The codec was opened for decoding, yet it encodes
    // as well.
    const Bytes pcm = toBytes({-1, -32768, 0, 32767, 255, 256});
    Bytes enc(6);
    length = static_cast<uint32_t>(pcm.size());
    ASSERT_EQ(codec.encode(pcm.data(), length, enc.data(), 6), 6u);
    EXPECT_EQ(enc, (Bytes{0x7F, 0x00, 0x80, 0xFF, 0x80, 0x81}));
}

TEST(LinearCodecs, EncodeConsumesWholeSamplesOnly)
{
    CodecPCMLinear pcm8;
    ASSERT_TRUE(pcm8.open(AudioFormat(COMPRESSION_PCM8, 1), true));
    CodecG711 alaw;
    ASSERT_TRUE(alaw.open(AudioFormat(COMPRESSION_G711_ALAW, 1), true));
    // Both codecs turn one 16-bit sample into one byte, so the same counts hold for either.
    for (Codec* codec : {static_cast<Codec*>(&pcm8), static_cast<Codec*>(&alaw)})
    {
        const Bytes in(5, 0x40);
        Bytes out(8);
        uint32_t length = 5;
        EXPECT_EQ(codec->encode(in.data(), length, out.data(), 8), 2u);
        EXPECT_EQ(length, 4u); // the odd last byte stays
        length = 5;
        // Room for one byte limits the call to one sample, so only its two input bytes count as
        // consumed.
        EXPECT_EQ(codec->encode(in.data(), length, out.data(), 1), 1u);
        EXPECT_EQ(length, 2u);
        length = 6;
        Bytes dec(3);
        EXPECT_EQ(codec->decode(in.data(), length, dec.data(), 3), 2u); // room for one sample
        EXPECT_EQ(length, 1u);
    }
}

TEST(CodecG711, ChunkedPcmGivesTheBytesOfWholePcm)
{
    const Samples& speechSamples = speech(8000);
    ASSERT_FALSE(speechSamples.empty()) << toolsMissing({"espeak-ng", "sox"});
    const Bytes pcm = toBytes(speechSamples);
    for (CompressionType type : {COMPRESSION_G711_ALAW, COMPRESSION_G711_ULAW})
    {
        CodecG711 codec;
        ASSERT_TRUE(codec.open(AudioFormat(type, 1), true));
        Bytes whole;
        Bytes pending;
        // 333 is odd, so chunks end in the middle of a sample: the first call consumes 332 bytes
        // and the byte left over joins the next chunk, making 334.
        for (size_t pos = 0; pos < pcm.size(); pos += 333)
        {
            pending.insert(pending.end(), pcm.begin() + pos, pcm.begin() + std::min(pos + 333, pcm.size()));
            Bytes out(pending.size());
            uint32_t length = static_cast<uint32_t>(pending.size());
            const uint32_t n =
                codec.encode(pending.data(), length, out.data(), static_cast<uint32_t>(out.size()));
            whole.insert(whole.end(), out.begin(), out.begin() + n);
            // By now length holds the bytes consumed; what remains must go in front of the next
            // chunk or all later samples would be shifted by a byte.
            pending.erase(pending.begin(), pending.begin() + length);
        }
        ASSERT_EQ(whole.size(), speechSamples.size());
        for (size_t i = 0; i < whole.size(); ++i)
        {
            // Every byte depends on its own sample alone, which is why chunking must not change
            // the result.
            const uint8_t expected = type == COMPRESSION_G711_ALAW ? G72x::linearToAlaw(speechSamples[i])
                                                                   : G72x::linearToUlaw(speechSamples[i]);
            ASSERT_EQ(whole[i], expected) << "sample " << i;
        }
    }
}

} // namespace
