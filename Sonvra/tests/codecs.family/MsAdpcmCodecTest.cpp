// CodecMSADPCM32: byte for byte what ffmpeg's adpcm_ms encoder writes with 256-byte blocks, the
// partly filled block and its flush, block header deltas, and a WAV file of our blocks that sox
// and ffmpeg decode back to the input.
#include "CodecTestSupport.h"

#include <Zor/AudioFormat.h>
#include <Zor/CodecMSADPCM32.h>

#include <gtest/gtest.h>

#include <string>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

// Encodes interleaved samples in uneven chunks, carrying what a call left unconsumed, then
// flushes the last block.
Bytes encodeAll(uint16_t In_nChannels, const Samples& In_Samples, size_t In_nChunkBytes = 1001)
{
    CodecMSADPCM32 codec;
    EXPECT_TRUE(codec.open(AudioFormat(COMPRESSION_MSADPCM, In_nChannels), true));
    const Bytes pcm = toBytes(In_Samples);
    Bytes out;
    Bytes pending;
    // The default chunk of 1001 bytes is odd and cuts through samples, so the result is right only
    // if unconsumed bytes are carried over.
    for (size_t pos = 0; pos < pcm.size(); pos += In_nChunkBytes)
    {
        pending.insert(pending.end(), pcm.begin() + pos,
                       pcm.begin() + std::min(pos + In_nChunkBytes, pcm.size()));
        // The codec may finish a block begun in earlier calls, so the output needs room beyond
        // what this chunk alone would produce.
        Bytes block(pending.size() + 512);
        uint32_t length = static_cast<uint32_t>(pending.size());
        const uint32_t n =
            codec.encode(pending.data(), length, block.data(), static_cast<uint32_t>(block.size()));
        // Output comes in whole blocks only; a partly filled one stays inside the codec.
        EXPECT_EQ(n % 256, 0u);
        out.insert(out.end(), block.begin(), block.begin() + n);
        pending.erase(pending.begin(), pending.begin() + length);
    }
    // A new block needs two whole sample frames, 4 bytes per channel, before it can start, so up
    // to one byte less than that may be left over and is not encoded.
    EXPECT_LT(pending.size(), 4u * In_nChannels);
    Bytes last(256);
    // Returns 256 bytes if a block was begun and 0 otherwise, so the insert below works in both
    // cases.
    const uint32_t n = codec.getPendingEncodedData(last.data(), 256);
    out.insert(out.end(), last.begin(), last.begin() + n);
    EXPECT_EQ(codec.hasPendingEncodedData(), 0u);
    return out;
}

// Writing with -f data leaves out any container, so the file holds bare blocks that can be
// compared directly.
Bytes ffmpegEncode(const ScratchDir& In_Dir, uint16_t In_nChannels, const Samples& In_Samples)
{
    writeSamples(In_Dir.file("in.raw"), In_Samples);
    const bool ok =
        run("ffmpeg -hide_banner -loglevel error -y -f s16le -ar 8000 -ac " + std::to_string(In_nChannels) +
            " -i '" + In_Dir.file("in.raw") + "' -map 0:a -c:a adpcm_ms -block_size 256 -f data '" +
            In_Dir.file("ffmpeg.adpcm") + "'");
    EXPECT_TRUE(ok);
    return readBytes(In_Dir.file("ffmpeg.adpcm"));
}

// The second channel is the speech backwards at half level. The channels therefore differ
// throughout, and swapping them or mixing up their predictors would not go unnoticed.
Samples stereoSpeech()
{
    const Samples& mono = speech(8000);
    Samples out;
    for (size_t i = 0; i < mono.size(); ++i)
    {
        out.push_back(mono[i]);
        out.push_back(static_cast<int16_t>(mono[mono.size() - 1 - i] / 2));
    }
    return out;
}

TEST(CodecMSADPCM32, MonoIsByteIdenticalToFfmpeg)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    Samples pcm = speech(8000);
    // Rounded down to an even count, because after the two samples in the block header every byte
    // holds two 4-bit codes.
    pcm.resize(pcm.size() / 2 * 2);
    ScratchDir dir;
    const Bytes theirs = ffmpegEncode(dir, 1, pcm);
    const Bytes ours = encodeAll(1, pcm);
    // Guards against a comparison of nearly empty outputs, which would pass without proving much.
    ASSERT_GT(ours.size(), 256u * 20);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

TEST(CodecMSADPCM32, StereoMatchesFfmpegOnTheCommonLength)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    const Samples pcm = stereoSpeech();
    ScratchDir dir;
    const Bytes theirs = ffmpegEncode(dir, 2, pcm);
    // 998 is a multiple of 2 but not of 4, so chunks end between the left and the right sample of
    // a frame.
    const Bytes ours = encodeAll(2, pcm, 998);
    const size_t common = std::min(ours.size(), theirs.size());
    ASSERT_GT(common, 256u * 20);
    // Our output may be longer by one block at most; only the length both have in common is
    // compared.
    EXPECT_GE(theirs.size() + 256, ours.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(common), theirs.begin()));
}

TEST(CodecMSADPCM32, PartlyFilledBlockWaitsForTheFlush)
{
    CodecMSADPCM32 codec;
    ASSERT_TRUE(codec.open(AudioFormat(COMPRESSION_MSADPCM, 1), true));
    // The 7-byte mono header carries two samples and the other 496 take 248 bytes, which makes 255
    // of 256 and leaves the block one byte short.
    const Bytes pcm = toBytes(Samples(498, 1234));
    Bytes out(1024);
    uint32_t length = static_cast<uint32_t>(pcm.size());
    EXPECT_EQ(codec.encode(pcm.data(), length, out.data(), 1024), 0u);
    // The input counts as consumed although nothing was written: the samples now live in the open
    // block.
    EXPECT_EQ(length, pcm.size());
    EXPECT_EQ(codec.hasPendingEncodedData(), 255u);
    // Without room for a whole block the block stays.
    EXPECT_EQ(codec.getPendingEncodedData(out.data(), 255), 0u);
    EXPECT_EQ(codec.hasPendingEncodedData(), 255u);
    EXPECT_EQ(codec.getPendingEncodedData(out.data(), 256), 256u);
    EXPECT_EQ(codec.hasPendingEncodedData(), 0u);
    // A flush empties the codec, so a second one has nothing to give.
    EXPECT_EQ(codec.getPendingEncodedData(out.data(), 256), 0u);

    // 500 samples fill a block; with no room for it, the full block waits for the next call.
    const Bytes five = toBytes(Samples(500, -50));
    length = static_cast<uint32_t>(five.size());
    EXPECT_EQ(codec.encode(five.data(), length, out.data(), 100), 0u);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(codec.hasPendingEncodedData(), 256u);
    // A call without new input still delivers the full block once there is room for it.
    length = 0;
    EXPECT_EQ(codec.encode(five.data(), length, out.data(), 256), 256u);

    // A block starts with two whole sample frames: a single sample stays unconsumed.
    length = 3;
    EXPECT_EQ(codec.encode(five.data(), length, out.data(), 256), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(codec.hasPendingEncodedData(), 0u);
    EXPECT_EQ(codec.decode(five.data(), length, out.data(), 256), 0u);
}

TEST(CodecMSADPCM32, BlockDeltasNeverFallBelowSixteen)
{
    // Speech, then silence, which drives the step down to its floor.
    Samples pcm = speech(8000);
    ASSERT_FALSE(pcm.empty()) << toolsMissing({"espeak-ng", "sox"});
    // An even count again, so that the silence appended below starts on a fresh byte.
    pcm.resize(pcm.size() / 2 * 2);
    // 4000 samples are eight mono blocks of 500, long enough for the step to shrink to its floor
    // and show in a later header.
    pcm.insert(pcm.end(), 4000, 0);
    const Bytes ours = encodeAll(1, pcm);
    ASSERT_EQ(ours.size() % 256, 0u);
    EXPECT_EQ(ours[1] | (ours[2] << 8), 16); // the first block starts at 16
    bool sawFloor = false;
    // Each mono block starts with the coefficient index in byte 0, followed by the delta in bytes
    // 1 and 2, low byte first.
    for (size_t b = 0; b < ours.size(); b += 256)
    {
        EXPECT_EQ(ours[b], 0); // coefficient pair 0
        const int delta = ours[b + 1] | (ours[b + 2] << 8);
        EXPECT_GE(delta, 16) << "block " << b / 256;
        // The first block is left out because it starts at 16 anyway; only a later 16 shows that
        // the adaptation reached the floor.
        sawFloor = sawFloor || (b > 0 && delta == 16);
    }
    EXPECT_TRUE(sawFloor);
}

TEST(CodecMSADPCM32, WavOfOurBlocksDecodesInSoxAndFfmpeg)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    for (uint16_t channels : {1, 2})
    {
        SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
        Samples pcm = channels == 1 ? speech(8000) : stereoSpeech();
        // Counted in interleaved samples. Mono: 2 in the 7-byte header plus 249 * 2 gives 500.
        // Stereo: 4 in the 14-byte header plus 242 * 2 gives 488, or 244 frames.
        const uint32_t perBlock = channels == 1 ? 500 : 488;
        pcm.resize(pcm.size() / perBlock * perBlock); // whole blocks: no padding to compare
        const Bytes blocks = encodeAll(channels, pcm);
        WaveHeader_ADPCM32 header{};
        ASSERT_TRUE(AudioFormat(COMPRESSION_MSADPCM, channels)
                        .fillWaveHeaderMSADPCM32(header, static_cast<uint32_t>(blocks.size())));
        ScratchDir dir;
        // The header is copied as raw bytes to the front of the file, with the blocks directly
        // behind it.
        Bytes wav(sizeof header);
        std::memcpy(wav.data(), &header, sizeof header);
        wav.insert(wav.end(), blocks.begin(), blocks.end());
        writeBytes(dir.file("ours.wav"), wav);

        ASSERT_TRUE(run("sox '" + dir.file("ours.wav") + "' -t raw -e signed-integer -b 16 -L '" +
                        dir.file("sox.raw") + "' 2>/dev/null"));
        ASSERT_TRUE(run("ffmpeg -hide_banner -loglevel error -y -i '" + dir.file("ours.wav") +
                        "' -f s16le -acodec pcm_s16le '" + dir.file("ffmpeg.raw") + "'"));
        for (const char* name : {"sox.raw", "ffmpeg.raw"})
        {
            const Samples decoded = readSamples(dir.file(name));
            // Tools may return slightly fewer samples, so one percent is allowed to be missing.
            EXPECT_GE(decoded.size(), pcm.size() * 99 / 100) << name;
            // ADPCM is lossy, so the decoded audio is judged by its signal-to-noise ratio; wrong
            // header fields or swapped codes would push it far below 12 dB.
            EXPECT_GT(snrDb(pcm, decoded), 12.0) << name;
        }
    }
}

} // namespace
