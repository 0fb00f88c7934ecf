// CompatDecoder across sample rates: a G.722 decoder opened for 8 kHz PCM takes the resampler
// itself, sizes its output for it, and gives what ffmpeg's G.722 decoder gives, resampled by pair
// means in python3. Also re-opening, closing and the output after close.
#include "CodecTestSupport.h"

#include <Zor/Decoder.h>
#include <Zor/FlatDecoder.h>

#include <gtest/gtest.h>
#include <spandsp.h>

#include <memory>
#include <sstream>
#include <string>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

// G.722 at 64 kbit/s of the 16 kHz speech, made with spandsp's encoder.
Bytes g722Speech()
{
    const Samples& pcm = speech(16000);
    Bytes out(pcm.size() / 2);
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    const int n = g722_encode(enc, out.data(), pcm.data(), static_cast<int>(pcm.size() / 2 * 2));
    g722_encode_free(enc);
    out.resize(static_cast<size_t>(n));
    out.resize(out.size() / 8 * 8); // whole 8 kHz PCM frames after resampling
    return out;
}

TEST(CompatDecoder, G722ForEightKilohertzMatchesFfmpegWithPairMeans)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg", ZorTest::systemPython().c_str()});
    ASSERT_TRUE(missing.empty()) << missing;
    const Bytes g722 = g722Speech();
    ASSERT_GT(g722.size(), 8000u);

    ScratchDir dir;
    writeBytes(dir.file("in.g722"), g722);
    ASSERT_TRUE(run("ffmpeg -hide_banner -loglevel error -y -f g722 -i '" + dir.file("in.g722") +
                    "' -f s16le -acodec pcm_s16le '" + dir.file("ffmpeg16k.raw") + "'"));
    std::ostringstream script;
    script << "import struct\n"
           << "d = open('" << dir.file("ffmpeg16k.raw") << "', 'rb').read()\n"
           << "s = struct.unpack('<%dh' % (len(d) // 2), d)\n"
           << "out = [int((s[2 * j] + s[2 * j + 1]) / 2) for j in range(len(s) // 2)]\n"
           << "open('" << dir.file("expected8k.raw")
           << "', 'wb').write(struct.pack('<%dh' % len(out), *out))\n"
           << "print(len(out))\n";
    const std::string printed = runPython(script.str());
    const Samples expected = readSamples(dir.file("expected8k.raw"));
    ASSERT_EQ(printed, std::to_string(expected.size()));
    ASSERT_EQ(expected.size(), g722.size());

    Decoder* decoder = decoder_create(COMPRESSION_G722_64);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder_open(decoder, COMPRESSION_PCM16), 1);
    // One 8 kHz sample per G.722 byte, sized for the resampler.
    EXPECT_EQ(decoder_getOutputSize(decoder, 800), 1600u);
    Bytes out;
    const size_t chunk = 800;
    for (size_t pos = 0; pos < g722.size(); pos += chunk)
    {
        const uint32_t n = static_cast<uint32_t>(std::min(chunk, g722.size() - pos));
        Bytes part(decoder_getOutputSize(decoder, n));
        ASSERT_EQ(decode_decode(decoder, g722.data() + pos, part.data(), n), part.size());
        out.insert(out.end(), part.begin(), part.end());
    }
    decoder_release(decoder);
    const Samples ours = toSamples(out);
    ASSERT_EQ(ours.size(), expected.size());
    size_t firstDiff = ours.size();
    for (size_t i = 0; i < ours.size() && firstDiff == ours.size(); ++i)
        if (ours[i] != expected[i])
            firstDiff = i;
    EXPECT_EQ(firstDiff, ours.size()) << "first difference at sample " << firstDiff;
}

TEST(CompatDecoder, ReopenedForTheInputRateDropsTheResampler)
{
    std::unique_ptr<Decoder, bool (*)(Decoder*)> decoder(
        Decoder::getDecoder(AudioFormat(COMPRESSION_G722_64, 1)), &Decoder::releaseDecoder);
    ASSERT_TRUE(decoder);
    Bytes g722(64, 0x55);
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_PCM16, 1)));
    EXPECT_EQ(decoder->getOutputSize(64), 128u);
    Bytes out8(128);
    EXPECT_EQ(decoder->decode(g722.data(), out8.data(), 64), 128u);

    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_PCM16_16K, 1)));
    EXPECT_EQ(decoder->getOutputSize(64), 256u);
    Bytes out16(256);
    EXPECT_EQ(decoder->decode(g722.data(), out16.data(), 64), 256u);
    EXPECT_TRUE(decoder->reopen());

    // No resampler from 8 to 16 kHz: the open fails and leaves no output side.
    std::unique_ptr<Decoder, bool (*)(Decoder*)> alaw(
        Decoder::getDecoder(AudioFormat(COMPRESSION_G711_ALAW, 1)), &Decoder::releaseDecoder);
    ASSERT_TRUE(alaw);
    EXPECT_FALSE(alaw->open(AudioFormat(COMPRESSION_PCM16_16K, 1)));
    EXPECT_FALSE(alaw->getOutputFormat().isValid());
    EXPECT_EQ(alaw->getOutputSize(800), 0u);
}

TEST(CompatDecoder, AfterCloseNothingIsWritten)
{
    std::unique_ptr<Decoder, bool (*)(Decoder*)> decoder(
        Decoder::getDecoder(AudioFormat(COMPRESSION_G711_ALAW, 1)), &Decoder::releaseDecoder);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_G711_ULAW, 1)));
    ASSERT_TRUE(decoder->close());
    EXPECT_FALSE(decoder->getOutputFormat().isValid());
    EXPECT_EQ(decoder->getOutputSize(800), 0u);
    Bytes in(800, 0xD5);
    auto out = std::make_unique<unsigned char[]>(1);
    EXPECT_EQ(decoder->decode(in.data(), out.get(), 800), 0u);
    EXPECT_FALSE(decoder->reopen());
    // The input side stays open: a new output format works at once.
    ASSERT_TRUE(decoder->open(AudioFormat(COMPRESSION_PCM16, 1)));
    Bytes pcm(1600);
    EXPECT_EQ(decoder->decode(in.data(), pcm.data(), 800), 1600u);
}

} // namespace
