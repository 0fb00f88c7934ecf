// The codecs over real engines, each against its library called directly: Opus packets from
// libopus, G.729A frames from bcg729 (ffmpeg's g729 decoder as a cross-check), G.722 against
// ffmpeg's g722 decoder, spandsp (where it does not saturate) and the ITU-T reference coder in
// python3 (full scale), AMR-WB storage frames from vo-amrwbenc (D_IF_decode, with
// ffmpeg's amrwb as a cross-check). Then CodecVoiceAge's open table and ICELP and TETRA through
// the test seams.
#include "CodecSeams.h"
#include "CodecTestSupport.h"

#include <Zor/CodecG729A.h>
#include <Zor/CodecICELP48.h>
#include <Zor/CodecOpus.h>
#include <Zor/CodecTetra.h>
#include <Zor/CodecVoiceAge.h>

#include <gtest/gtest.h>

#include <opencore-amrwb/dec_if.h>
#include <opus.h>
#include <spandsp.h>
#include <vo-amrwbenc/enc_if.h>
#ifdef ZOR_WITH_G729
// The bcg729 names need C linkage, otherwise the calls below would look for mangled C++ symbols
// and fail to link. Without ZOR_WITH_G729 neither these headers nor the G.729 tests are compiled.
extern "C"
{
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

// Builds the framing the Opus and AMR-WB tests feed to their codecs: a 16-bit length, low byte
// first, then the packet. A packet of 300 bytes (0x012C) gets the prefix 2C 01. The prefix has
// room for lengths up to 65535.
void appendPacket(Bytes& InOut_Stream, const uint8_t* In_pPacket, size_t In_nLength)
{
    InOut_Stream.push_back(static_cast<uint8_t>(In_nLength & 0xFF));
    InOut_Stream.push_back(static_cast<uint8_t>(In_nLength >> 8));
    InOut_Stream.insert(InOut_Stream.end(), In_pPacket, In_pPacket + In_nLength);
}

// Decodes a stream through a codec as a caller feeding chunks would: input arrives In_nChunk
// bytes at a time, the output holds In_nOutSize bytes, and what a call leaves unconsumed (as the
// codec reports it) comes again with the next chunk.
Samples decodeChunked(Codec& InOut_Codec, const Bytes& In_Stream, size_t In_nChunk, uint32_t In_nOutSize,
                      bool In_bReportsLeftOver)
{
    Bytes pending;
    Samples got;
    // The loop goes on after the input has ended as long as bytes are pending, because a small
    // output buffer can leave a backlog that takes several more calls to drain.
    for (size_t pos = 0; pos < In_Stream.size() || !pending.empty();)
    {
        // Becomes 0 once the stream is used up; later calls then work on the pending bytes alone.
        const size_t take = std::min(In_nChunk, In_Stream.size() - pos);
        pending.insert(pending.end(), In_Stream.begin() + pos, In_Stream.begin() + pos + take);
        pos += take;
        Bytes out(In_nOutSize);
        // Goes in as the number of bytes offered and comes back changed by the codec, so
        // pending.size() has to be read separately below.
        uint32_t length = static_cast<uint32_t>(pending.size());
        const uint32_t written = InOut_Codec.decode(pending.data(), length, out.data(), In_nOutSize);
        EXPECT_LE(written, In_nOutSize);
        const Samples part = toSamples(out.data(), written);
        got.insert(got.end(), part.begin(), part.end());
        // Codecs differ in what they return in length: the bytes left over or the bytes consumed.
        // With 97 bytes offered and 90 used, the first kind returns 7 and the second 90; both give
        // consumed = 90.
        const size_t consumed = In_bReportsLeftOver ? pending.size() - length : length;
        pending.erase(pending.begin(), pending.begin() + consumed);
        // With no new input and nothing consumed, a further call would see the same bytes again,
        // so this ends what would be an endless loop. The bytes still pending then fail the check
        // below.
        if (take == 0 && consumed == 0)
            break;
    }
    EXPECT_TRUE(pending.empty()) << pending.size() << " bytes never consumed";
    return got;
}

// Returns SIZE_MAX for equal sequences, so the tests compare against that. If one sequence is the
// start of the other, the result is the shorter length: {1, 2} against {1, 2, 3} gives 2. Two
// empty sequences count as equal, which is why the tests first check that there is enough
// material.
size_t firstDifference(const Samples& a, const Samples& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? SIZE_MAX : n;
}

TEST(CodecOpus, EqualsOpusDecodeOnEncodedSpeech)
{
    // The synthesised speech comes from outside tools; an empty result is reported as those tools
    // missing rather than passing as an empty comparison.
    const Samples& pcm = speech(16000);
    ASSERT_FALSE(pcm.empty()) << toolsMissing({"espeak-ng", "sox"});
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    ASSERT_EQ(error, OPUS_OK);
    OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
    ASSERT_EQ(error, OPUS_OK);
    Bytes stream;
    Samples expected;
    // 20 ms and 40 ms packets at a few bit rates.
    size_t pos = 0;
    // The bound asks for 640 samples even when the next packet takes 320, so the longer frame
    // cannot read past the end. A shorter tail is left out of both the stream and the expected
    // samples.
    for (int p = 0; pos + 640 <= pcm.size(); ++p)
    {
        // Packets 2, 5, 8 and so on are 40 ms long (640 samples at 16 kHz), the others 20 ms.
        const int frame = p % 3 == 2 ? 640 : 320;
        // The rate changes with a period of two and the frame length with a period of three, so
        // six packets bring both lengths together with both rates: packet 2 is 40 ms at 24000
        // bit/s, packet 5 is 40 ms at 12000.
        opus_encoder_ctl(enc, OPUS_SET_BITRATE(p % 2 ? 12000 : 24000));
        uint8_t packet[1500];
        const int n = opus_encode(enc, pcm.data() + pos, frame, packet, sizeof packet);
        ASSERT_GT(n, 0);
        pos += static_cast<size_t>(frame);
        appendPacket(stream, packet, static_cast<size_t>(n));
        // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can be, so the buffer is
        // ample at 16 kHz.
        int16_t decoded[5760];
        // The same decoder takes the packets in stream order because its state carries over from
        // one to the next; the codec under test has to go through the same sequence to match.
        const int samples = opus_decode(dec, packet, n, decoded, 5760, 0);
        ASSERT_EQ(samples, frame);
        expected.insert(expected.end(), decoded, decoded + samples);
    }
    opus_encoder_destroy(enc);
    opus_decoder_destroy(dec);

    std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(COMPRESSION_OPUS, 1), false));
    ASSERT_TRUE(codec);
    // Chunks of 97 bytes cut through packets and length prefixes. The 2000 output bytes hold a 40
    // ms packet (1280 bytes) but not two of them, so the codec must also stop for lack of room.
    const Samples got = decodeChunked(*codec, stream, 97, 2000, true);
    EXPECT_EQ(firstDifference(got, expected), SIZE_MAX);
    codec->close();

    // init starts a new stream: the same packets decode the same way again.
    ASSERT_TRUE(codec->open(AudioFormat(COMPRESSION_OPUS, 1), false));
    ASSERT_TRUE(codec->init());
    // Large chunks and ample room let one call decode many packets; the result must not depend on
    // how the stream was cut.
    EXPECT_EQ(firstDifference(decodeChunked(*codec, stream, 4096, 64000, true), expected), SIZE_MAX);
}

#ifdef ZOR_WITH_G729

// The three fields run in step: frame k is 10 bytes at 10k in frames and 80 samples at 80k in both
// pcm and decoded.
struct G729Data
{
    Samples pcm;
    Bytes frames;
    Samples decoded; // bcg729's decoder on the frames
};

// Built on first use and then shared by the G.729A tests, so the speech is encoded once per
// process. Callers get a const reference and must not expect a fresh copy.
const G729Data& g729Data()
{
    static const G729Data data = []
    {
        G729Data d;
        d.pcm = speech(8000);
        // Cuts the speech to whole frames of 80 samples: 16050 samples become 16000. The loop
        // below can then step by 80 without reading past the end, and the encoder test ends with
        // no partial frame held back.
        d.pcm.resize(d.pcm.size() / 80 * 80);
        // The 0 turns voice activity detection off, so each frame comes out as a full 10-byte
        // speech frame. The fixed 10 bytes copied below rely on that.
        bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
        bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
        for (size_t i = 0; i < d.pcm.size(); i += 80)
        {
            uint8_t frame[10];
            uint8_t length = 0;
            bcg729Encoder(enc, d.pcm.data() + i, frame, &length);
            d.frames.insert(d.frames.end(), frame, frame + 10);
            int16_t out[80];
            // The three zeros mark the frame as received, not a silence descriptor and not an RFC
            // 3389 payload.
            bcg729Decoder(dec, frame, 10, 0, 0, 0, out);
            d.decoded.insert(d.decoded.end(), out, out + 80);
        }
        closeBcg729EncoderChannel(enc);
        closeBcg729DecoderChannel(dec);
        return d;
    }();
    return data;
}

TEST(G729A, BothCodecsEqualBcg729AndStayCloseToFfmpeg)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    const G729Data& d = g729Data();
    // 1000 bytes are 100 frames, or one second of speech, so the comparisons below cannot pass on
    // next to nothing.
    ASSERT_GT(d.frames.size(), 1000u);

    CodecG729A direct;
    ASSERT_TRUE(direct.open(AudioFormat(COMPRESSION_G729A, 1), false));
    // 73 bytes hold seven whole frames and three bytes, while 1000 output bytes take six frames
    // (960 bytes). Both limits are thereby met: split frames at the input and too little room at
    // the output. This codec returns the bytes consumed in length.
    EXPECT_EQ(firstDifference(decodeChunked(direct, d.frames, 73, 1000, false), d.decoded), SIZE_MAX);
    uint32_t length = 0;
    Bytes none(16);
    EXPECT_EQ(direct.encode(none.data(), length, none.data(), 16), 0u);

    std::unique_ptr<Codec> kit(Codec::getCodec(AudioFormat(COMPRESSION_G729A, 1), false));
    ASSERT_TRUE(kit);
    // Shows that the factory's G.729A decoder is a CodecVoiceAge, hence a second path to the same
    // frames beside the CodecG729A opened directly above.
    ASSERT_TRUE(dynamic_cast<CodecVoiceAge*>(kit.get()));
    EXPECT_EQ(firstDifference(decodeChunked(*kit, d.frames, 73, 1000, false), d.decoded), SIZE_MAX);
    kit->close();

    ScratchDir dir;
    writeBytes(dir.file("in.g729"), d.frames);
    ASSERT_TRUE(run("ffmpeg -hide_banner -loglevel error -y -f g729 -i '" + dir.file("in.g729") +
                    "' -f s16le -acodec pcm_s16le '" + dir.file("ffmpeg.raw") + "'"));
    const Samples ffmpeg = readSamples(dir.file("ffmpeg.raw"));
    // Allows ffmpeg to come out up to one percent short; the comparison with bcg729 above is the
    // exact one.
    EXPECT_GE(ffmpeg.size(), d.decoded.size() * 99 / 100);
    // ffmpeg's decoder is an independent implementation and need not agree bit for bit, so a
    // signal-to-noise ratio above 10 dB is asked for instead of equality.
    EXPECT_GT(snrDb(ffmpeg, d.decoded), 10.0);
}

TEST(G729A, EncoderEqualsBcg729AndKeepsPartialFrames)
{
    const G729Data& d = g729Data();
    ASSERT_FALSE(d.pcm.empty()) << toolsMissing({"espeak-ng", "sox"});
    std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(COMPRESSION_G729A, 1), true));
    ASSERT_TRUE(codec);
    const Bytes pcm = toBytes(d.pcm);
    Bytes got;
    // Odd chunks of PCM: partial frames wait in the codec, an odd byte waits in the caller.
    Bytes pending;
    for (size_t pos = 0; pos < pcm.size(); pos += 333)
    {
        // The step of 333 bytes is odd on purpose: it ends in the middle of a sample on every
        // other chunk. std::min keeps the last chunk inside the PCM.
        pending.insert(pending.end(), pcm.begin() + pos, pcm.begin() + std::min(pos + 333, pcm.size()));
        Bytes out(pending.size());
        uint32_t length = static_cast<uint32_t>(pending.size());
        const uint32_t n =
            codec->encode(pending.data(), length, out.data(), static_cast<uint32_t>(out.size()));
        got.insert(got.end(), out.begin(), out.begin() + n);
        // When encoding, length comes back as the bytes taken, including samples the codec has
        // stored without producing output yet.
        pending.erase(pending.begin(), pending.begin() + length);
        // The codec takes whole 16-bit samples, so at most the first half of a split one may stay
        // with the caller.
        ASSERT_LE(pending.size(), 1u);
    }
    // Equality over the whole stream shows that samples held between calls were neither lost nor
    // repeated at the chunk borders.
    EXPECT_TRUE(got == d.frames);

    // Output room for one frame: only the samples of that frame are taken.
    std::unique_ptr<Codec> tight(Codec::getCodec(AudioFormat(COMPRESSION_G729A, 1), true));
    Bytes out(15);
    uint32_t length = 400;
    // 400 bytes are 200 samples, two and a half frames, but 15 output bytes have room for one
    // 10-byte frame. So 80 samples (160 bytes) are taken and the rest is left to the caller.
    EXPECT_EQ(tight->encode(pcm.data(), length, out.data(), 15), 10u);
    EXPECT_EQ(length, 160u);
    // Without room, samples that complete no frame are still taken; those that would are not.
    length = 100;
    // 50 samples are fewer than the 80 of a frame, so they can be stored without any output room.
    EXPECT_EQ(tight->encode(pcm.data() + 160, length, out.data(), 0), 0u);
    EXPECT_EQ(length, 100u);
    length = 100;
    // 50 samples are already waiting and 50 more would complete a frame that has nowhere to go.
    // The call must refuse them entirely, so that the caller can offer them again.
    EXPECT_EQ(tight->encode(pcm.data() + 260, length, out.data(), 0), 0u);
    EXPECT_EQ(length, 0u);
    length = 100;
    // The same bytes with room for one frame: 30 samples complete it and the other 20 wait inside,
    // so all 100 bytes are taken.
    EXPECT_EQ(tight->encode(pcm.data() + 260, length, out.data(), 10), 10u);
    EXPECT_EQ(length, 100u);
}

#endif

// One octet codes two samples, hence half as many octets as samples; an odd last sample is
// dropped. The null state makes spandsp allocate one, which is freed below.
Bytes g722Encode(const Samples& In_Pcm, int In_nRate)
{
    g722_encode_state_t* enc = g722_encode_init(nullptr, In_nRate, 0);
    Bytes out(In_Pcm.size() / 2);
    const int n = g722_encode(enc, out.data(), In_Pcm.data(), static_cast<int>(In_Pcm.size() / 2 * 2));
    g722_encode_free(enc);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The reverse of g722Encode, with two samples out per octet. The options value 0 means 16 kHz
// output and one code word per octet, not packed across octets, which matters at 56 and 48 kbit/s.
Samples g722Decode(const Bytes& In_Data, int In_nRate)
{
    g722_decode_state_t* dec = g722_decode_init(nullptr, In_nRate, 0);
    Samples out(In_Data.size() * 2);
    const int n = g722_decode(dec, out.data(), In_Data.data(), static_cast<int>(In_Data.size()));
    g722_decode_free(dec);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ffmpeg's G.722 decoder on octets of which it reads In_nBits (8, 7 or 6) bits of code word.
Samples ffmpegG722Decode(const ScratchDir& In_Dir, const Bytes& In_Data, int In_nBits)
{
    // The file names are fixed, so a later call with the same directory overwrites them. That
    // works because the result is read back before returning.
    writeBytes(In_Dir.file("ffmpeg-in.g722"), In_Data);
    const bool ok = run("ffmpeg -hide_banner -loglevel error -y -bits_per_codeword " +
                        std::to_string(In_nBits) + " -f g722 -i '" + In_Dir.file("ffmpeg-in.g722") +
                        "' -f s16le -acodec pcm_s16le '" + In_Dir.file("ffmpeg-out.raw") + "'");
    EXPECT_TRUE(ok) << "ffmpeg failed";
    return ok ? readSamples(In_Dir.file("ffmpeg-out.raw")) : Samples();
}

// The ITU-T G.722 reference coder (fixed-point, in python3 under tests/data/g722).
const std::string kG722Reference = ZOR_TEST_DATA_DIR "/g722/g722_reference.py";

// Exchanges data with the Python script through files whose names differ from those of
// ffmpegG722Decode, so both can share one scratch directory. A failed run is reported here and
// yields an empty result.
Bytes referenceG722Encode(const ScratchDir& In_Dir, const Samples& In_Pcm)
{
    writeSamples(In_Dir.file("ref-in.raw"), In_Pcm);
    const bool ok = run(ZorTest::systemPython() + " '" + kG722Reference + "' encode '" +
                        In_Dir.file("ref-in.raw") + "' '" + In_Dir.file("ref-out.g722") + "'");
    EXPECT_TRUE(ok) << "the reference encoder failed";
    return ok ? readBytes(In_Dir.file("ref-out.g722")) : Bytes();
}

// In_nMode: 1 (64 kbit/s), 2 (56) or 3 (48).
Samples referenceG722Decode(const ScratchDir& In_Dir, const Bytes& In_Data, int In_nMode)
{
    // The octets are passed on unchanged in every mode; the mode number tells the script how to
    // read them.
    writeBytes(In_Dir.file("ref-in.g722"), In_Data);
    const bool ok =
        run(ZorTest::systemPython() + " '" + kG722Reference + "' decode " + std::to_string(In_nMode) + " '" +
            In_Dir.file("ref-in.g722") + "' '" + In_Dir.file("ref-out.raw") + "'");
    EXPECT_TRUE(ok) << "the reference decoder failed";
    return ok ? readSamples(In_Dir.file("ref-out.raw")) : Samples();
}

// Encodes in a single call into a buffer as large as the PCM, more than G.722 needs at one octet
// per four bytes. The count of bytes taken is not returned; a short encode shows up when the
// octets are compared.
Bytes encodeWhole(Codec& InOut_Encoder, const Samples& In_Pcm)
{
    const Bytes bytes = toBytes(In_Pcm);
    Bytes out(bytes.size());
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const uint32_t written =
        InOut_Encoder.encode(bytes.data(), length, out.data(), static_cast<uint32_t>(out.size()));
    out.resize(written);
    return out;
}

// Serves the failure message of the full-scale test: a sample that wrapped from one end of the
// range to the other changes sign. Zero counts as positive, and the longer sequence's tail is
// ignored.
size_t oppositeSigns(const Samples& In_Got, const Samples& In_Expected)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(In_Got.size(), In_Expected.size()); ++i)
        n += (In_Got[i] < 0) != (In_Expected[i] < 0) ? 1 : 0;
    return n;
}

TEST(G722, DecoderEqualsFfmpegAndEncoderEqualsSpandsp)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    const Samples& pcm = speech(16000);
    const Bytes g722 = g722Encode(pcm, 64000);
    ASSERT_GT(g722.size(), 10000u);

    ScratchDir dir;
    const Samples ffmpeg = ffmpegG722Decode(dir, g722, 8);
    std::unique_ptr<Codec> decoder(Codec::getCodec(AudioFormat(COMPRESSION_G722_64, 1), false));
    ASSERT_TRUE(decoder);
    // 1202 output bytes hold the samples of 300 octets (1200 bytes) and half of another pair, so
    // the decoder must stop on an octet border and leave the rest of the 999 for later calls.
    EXPECT_EQ(firstDifference(decodeChunked(*decoder, g722, 999, 1202, false), ffmpeg), SIZE_MAX);

    // 56 and 48 kbit/s: the same octets, the lowest one or two bits of the lower sub-band code
    // carrying the data channel, which the decoder ignores. spandsp takes the code word
    // right-aligned, so it is given the octets shifted down.
    struct Rate
    {
        CompressionType type;
        int rate;
        int dataBits;
    };
    for (const Rate& r : {Rate{COMPRESSION_G722_56, 56000, 1}, Rate{COMPRESSION_G722_48, 48000, 2}})
    {
        // One data bit gives the mask 0x01, two give 0x03.
        const uint8_t mask = static_cast<uint8_t>((1u << r.dataBits) - 1);
        Bytes data = g722;
        Bytes rightAligned(g722.size());
        for (size_t i = 0; i < data.size(); ++i)
        {
            // Puts a changing pattern into the data bits, so a decoder that took them for part of
            // the code would produce other samples. With two data bits, octet 4 gets (28 + 1) & 3
            // = 1.
            data[i] = static_cast<uint8_t>((data[i] & ~mask) | ((i * 7 + i / 3) & mask));
            rightAligned[i] = static_cast<uint8_t>(data[i] >> r.dataBits);
        }
        const Samples expected = g722Decode(rightAligned, r.rate);
        // Compares ffmpeg with spandsp first, so that a later mismatch points to the codec and not
        // to the expected samples.
        EXPECT_EQ(firstDifference(ffmpegG722Decode(dir, data, 8 - r.dataBits), expected), SIZE_MAX) << r.rate;
        std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(r.type, 1), false));
        ASSERT_TRUE(codec);
        // 4096 octets would decode to 16384 bytes, twice the room given, so this also goes through
        // the backlog in decodeChunked.
        EXPECT_EQ(firstDifference(decodeChunked(*codec, data, 4096, 8192, false), expected), SIZE_MAX)
            << r.rate;
    }

    std::unique_ptr<Codec> encoder(Codec::getCodec(AudioFormat(COMPRESSION_G722_64, 1), true));
    ASSERT_TRUE(encoder);
    const Bytes bytes = toBytes(pcm);
    Bytes got;
    for (size_t pos = 0; pos < bytes.size(); pos += 1002) // 501 samples: an odd one waits
    {
        const size_t n = std::min<size_t>(1002, bytes.size() - pos);
        Bytes out(n);
        uint32_t length = static_cast<uint32_t>(n);
        const uint32_t written =
            encoder->encode(bytes.data() + pos, length, out.data(), static_cast<uint32_t>(n));
        // All input is taken although 501 samples make 250 octets and one sample over; that sample
        // must be kept inside and paired with the first of the next chunk, or the octets would
        // drift from the whole-stream encoding.
        EXPECT_EQ(length, n);
        got.insert(got.end(), out.begin(), out.begin() + written);
    }
    EXPECT_TRUE(got == g722);
}

// Full-scale input saturates as the standard says: the encoder's octets and the decoder's samples
// equal the ITU-T reference coder's bit for bit at every rate, with ffmpeg's decoder as a second
// oracle. A decoder that casts its QMF sum to 16 bits gives full-scale samples the opposite sign
// (the band-limited square wave of sox: 2 samples; a hard square wave: thousands).
TEST(G722, FullScaleEqualsTheReferenceCoder)
{
    const std::string missing = toolsMissing({ZorTest::systemPython().c_str(), "sox", "ffmpeg", "espeak-ng"});
    ASSERT_TRUE(missing.empty()) << missing;
    ScratchDir dir;

    struct Signal
    {
        std::string name;
        Samples pcm;
        // Whether the 56 and 48 kbit/s modes are checked as well as 64; they are limited to some
        // signals.
        bool everyRate;
    };
    std::vector<Signal> signals;
    ASSERT_TRUE(run("sox -n -r 16000 -c 1 -b 16 -e signed-integer -L -t raw '" + dir.file("square.raw") +
                    "' synth 2 square 440"));
    signals.push_back({"sox square 440 Hz", readSamples(dir.file("square.raw")), false});
    ASSERT_EQ(signals.back().pcm.size(), 32000u);
    Samples square(16000);
    Samples sine(8000);
    // The integer division counts half periods, 880 per second: i = 18 gives 0 and 32767, i = 19
    // gives 1 and -32768. The wave thus jumps between the two extremes with nothing in between.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i * 880 / 16000) % 2 == 0 ? 32767 : -32768;
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] =
            static_cast<int16_t>(std::lround(32767.0 * std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0)));
    signals.push_back({"hard square 440 Hz", square, true});
    signals.push_back({"sine 440 Hz", sine, false});
    const Samples& voice = speech(16000);
    // The excerpt below ends at sample 24000, so a shorter recording has to stop the test here
    // before the iterators leave the vector.
    ASSERT_GE(voice.size(), 24000u);
    Samples loud(voice.begin() + 8000, voice.begin() + 24000);
    // The product is an int, so it is clamped before it is narrowed: 20000 becomes 80000 and then
    // 32767. Narrowing first would wrap it instead of clipping.
    for (int16_t& v : loud)
        v = static_cast<int16_t>(std::clamp(v * 4, -32768, 32767));
    signals.push_back({"speech, clipped", loud, false});

    struct Rate
    {
        CompressionType type;
        int mode;
        int bits;
    };
    const Rate rates[] = {
        {COMPRESSION_G722_64, 1, 8}, {COMPRESSION_G722_56, 2, 7}, {COMPRESSION_G722_48, 3, 6}};
    // An ASSERT in this lambda leaves the lambda, not the test, so the remaining signals are still
    // checked after a failure.
    const auto checkDecode = [&](const std::string& In_sName, const Bytes& In_Octets, bool In_bEveryRate)
    {
        for (const Rate& r : rates)
        {
            if (r.mode > 1 && !In_bEveryRate)
                continue;
            const Samples expected = referenceG722Decode(dir, In_Octets, r.mode);
            // Two samples per octet are due; this also stops at an empty result from a failed
            // reference run instead of comparing against it.
            ASSERT_EQ(expected.size(), 2 * In_Octets.size()) << In_sName;
            // The reference and ffmpeg must agree before the codec is judged by them.
            EXPECT_EQ(firstDifference(ffmpegG722Decode(dir, In_Octets, r.bits), expected), SIZE_MAX)
                << In_sName << ", mode " << r.mode << ": the two oracles differ";
            std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(r.type, 1), false));
            ASSERT_TRUE(codec);
            // 1001 octets decode to 4004 bytes, which fit into 4096, so the output room does not
            // limit these calls.
            const Samples got = decodeChunked(*codec, In_Octets, 1001, 4096, false);
            EXPECT_EQ(firstDifference(got, expected), SIZE_MAX)
                << In_sName << ", mode " << r.mode << ": " << oppositeSigns(got, expected)
                << " samples of the opposite sign";
        }
    };

    for (const Signal& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        const Bytes reference = referenceG722Encode(dir, signal.pcm);
        ASSERT_EQ(reference.size(), signal.pcm.size() / 2);
        std::unique_ptr<Codec> encoder(Codec::getCodec(AudioFormat(COMPRESSION_G722_64, 1), true));
        ASSERT_TRUE(encoder);
        const Bytes encoded = encodeWhole(*encoder, signal.pcm);
        EXPECT_TRUE(encoded == reference) << "the encoder's octets differ from the reference's";
        checkDecode(signal.name, reference, signal.everyRate);
    }

    // Octets no encoder would send drive every limit of the predictors.
    Bytes noise(6000);
    // A fixed seed and a generator whose sequence the C++ standard defines give the same octets on
    // every run, so a failure can be repeated.
    std::mt19937 random(722);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random() >> 24);
    checkDecode("random octets", noise, true);
}

// The fields describe the same frames in the same order, once framed for the codec, once bare for
// ffmpeg and once decoded.
struct AmrWbData
{
    Bytes stream;    // length-prefixed packets of one to three storage frames
    Bytes storage;   // the frames after the "#!AMR-WB\n" file header
    Samples decoded; // D_IF_decode on each frame
};

// Built once and kept for the process. The encoder goes through its modes frame by frame, so the
// stream mixes frame sizes and the codec has to take each size from the frame's own header.
const AmrWbData& amrWbData()
{
    static const AmrWbData data = []
    {
        AmrWbData d;
        const Samples& pcm = speech(16000);
        void* enc = E_IF_init();
        void* dec = D_IF_init();
        Bytes packet;
        int frame = 0;
        for (size_t i = 0; i + 320 <= pcm.size(); i += 320, ++frame)
        {
            uint8_t out[64];
            // The modes 0 to 8 follow one another, from 6.60 to 23.85 kbit/s; the final 0 turns
            // discontinuous transmission off. The longest storage frame has 61 bytes, within the
            // 64 of the buffer.
            const int n = E_IF_encode(enc, frame % 9, pcm.data() + i, out, 0);
            // Skipping before anything is stored keeps the stream, the bare frames and the decoded
            // samples in step.
            if (n <= 0)
                continue;
            d.storage.insert(d.storage.end(), out, out + n);
            packet.insert(packet.end(), out, out + n);
            // Varies the number of frames per packet: frame 0 closes a packet of its own, frame 1
            // waits, and frame 2 closes a packet of two.
            if (frame % 3 != 1)
            {
                appendPacket(d.stream, packet.data(), packet.size());
                packet.clear();
            }
            int16_t samples[320];
            D_IF_decode(dec, out, samples, 0);
            d.decoded.insert(d.decoded.end(), samples, samples + 320);
        }
        // If the speech ends on a frame that was left waiting, it is sent here; otherwise the
        // stream would lack a frame that decoded contains.
        if (!packet.empty())
            appendPacket(d.stream, packet.data(), packet.size());
        E_IF_exit(enc);
        D_IF_exit(dec);
        return d;
    }();
    return data;
}

TEST(AmrWb, StorageFramesEqualDIfDecodeAndStayCloseToFfmpeg)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox", "ffmpeg"});
    ASSERT_TRUE(missing.empty()) << missing;
    const AmrWbData& d = amrWbData();
    ASSERT_GT(d.decoded.size(), 16000u);

    std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(COMPRESSION_AMR_WB, 1), false));
    ASSERT_TRUE(codec);
    // 50 bytes are less than one of the longer frames, so such packets arrive over several calls.
    // The 2000 output bytes hold three frames of 640 bytes, the most a packet is meant to carry.
    EXPECT_EQ(firstDifference(decodeChunked(*codec, d.stream, 50, 2000, true), d.decoded), SIZE_MAX);

    ScratchDir dir;
    // ffmpeg recognises the storage format by this file header, which the codec's own stream does
    // not have.
    Bytes file = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
    file.insert(file.end(), d.storage.begin(), d.storage.end());
    writeBytes(dir.file("in.amr"), file);
    ASSERT_TRUE(run("ffmpeg -hide_banner -loglevel error -y -i '" + dir.file("in.amr") +
                    "' -f s16le -acodec pcm_s16le '" + dir.file("ffmpeg.raw") + "'"));
    const Samples ffmpeg = readSamples(dir.file("ffmpeg.raw"));
    EXPECT_GE(ffmpeg.size(), d.decoded.size() * 99 / 100);
    EXPECT_GT(snrDb(d.decoded, ffmpeg), 10.0);
}

TEST(AmrWb, DamagedFramesAreReadWithinThePacket)
{
    // Reserved frame types, a cut-off last frame and random bytes: the decoder reads only whole
    // frames of the packet.
    std::unique_ptr<Codec> codec(Codec::getCodec(AudioFormat(COMPRESSION_AMR_WB, 1), false));
    ASSERT_TRUE(codec);
    // The prefix gives 6 bytes: three frame headers with the type in the upper bits, then 1, 2, 3.
    // Types 10 and 13 are reserved; type 8 needs 60 bytes of speech after its header but has
    // three.
    const Bytes in = {0x06, 0x00, (10 << 3) | 4, (13 << 3) | 4, (8 << 3) | 4, 1, 2, 3};
    Bytes out(4000);
    uint32_t length = static_cast<uint32_t>(in.size());
    // The two reserved frames account for one output frame of 320 samples (640 bytes) each, and
    // the cut-off frame adds nothing.
    EXPECT_EQ(codec->decode(in.data(), length, out.data(), 4000), 2u * 640);
    // This codec reports the bytes left over, so 0 means the damaged packet was used up and cannot
    // hold up what follows it.
    EXPECT_EQ(length, 0u);
}

TEST(CodecVoiceAge, OpensItsTypesInTheirDirections)
{
    struct Case
    {
        CompressionType type;
        bool encoder;
        bool opens;
    };
#ifdef ZOR_WITH_G729
    const bool g729 = true;
#else
    const bool g729 = false;
#endif
    const Case cases[] = {
        {COMPRESSION_G729A, false, g729},      {COMPRESSION_G729A, true, g729},
        {COMPRESSION_G722_64, false, true},    {COMPRESSION_G722_64, true, true},
        {COMPRESSION_G722_56, false, true},    {COMPRESSION_G722_56, true, false},
        {COMPRESSION_G722_48, false, true},    {COMPRESSION_G722_48, true, false},
        {COMPRESSION_AMR_WB, false, true},     {COMPRESSION_AMR_WB, true, false},
        {COMPRESSION_OPUS, false, false},      {COMPRESSION_ICELP48, false, false},
        {COMPRESSION_G711_ULAW, false, false}, {COMPRESSION_PCM16_16K, false, false},
    };
    for (const Case& c : cases)
    {
        // A new codec for each case, so that an earlier open cannot influence the next.
        CodecVoiceAge codec;
        EXPECT_EQ(codec.open(AudioFormat(c.type, 1), c.encoder), c.opens)
            << c.type << " encoder " << c.encoder;
    }
    // The ids are asked of the class, with no codec open, and are expected even in a build without
    // G.729, where opening that type fails.
    EXPECT_EQ(CodecVoiceAge::codecIdOf(COMPRESSION_G729A), 25u);
    EXPECT_EQ(CodecVoiceAge::codecIdOf(COMPRESSION_G722_48), 16u);
    EXPECT_EQ(CodecVoiceAge::codecIdOf(COMPRESSION_AMR_WB), 4u);
}

TEST(CodecICELP48, DecodesOnlyForTheExactOutputSize)
{
    TestEngines engines;
    auto tables = makeSyntheticIcelpTables(48);
    // Has to be set before open, so that the codec works on the same synthetic tables as the
    // reference decoder. This is a plain pointer; the unique_ptr keeps the ownership.
    engines.icelpTables = tables.get();
    CodecICELP48 codec;
    EXPECT_FALSE(codec.open(AudioFormat(COMPRESSION_ICELP48, 1), true));
    ASSERT_TRUE(codec.open(AudioFormat(COMPRESSION_ICELP48, 1), false));

    // Two frames of 18 bytes, each decoding to 240 samples (480 bytes).
    Bytes in(36);
    // The pattern makes the frames differ, the first starting with 1 and the second with 11, so
    // decoding one of them twice would be noticed.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 29 + 1);
    Icelp::IcelpDecoder* reference = Icelp::icelpCreateWithTables(tables.get(), nullptr);
    Samples expected(480);
    Icelp::icelpDecodeFrame(reference, in.data(), expected.data());
    // The second frame uses the same decoder, because its result depends on the state the first
    // one left.
    Icelp::icelpDecodeFrame(reference, in.data() + 18, expected.data() + 240);
    Icelp::icelpFree(reference);

    Bytes out(960, 0xAB);
    uint32_t length = 36;
    // 36 bytes call for 960 output bytes; with 958 the call is refused outright rather than
    // decoding the one frame that would fit. The 0xAB filling shows that nothing was written.
    EXPECT_EQ(codec.decode(in.data(), length, out.data(), 958), 0u);
    EXPECT_EQ(out, Bytes(960, 0xAB));
    length = 36;
    ASSERT_EQ(codec.decode(in.data(), length, out.data(), 960), 960u);
    EXPECT_EQ(length, 36u);
    // The first call wrote nothing, so the stream is the reference's from its start.
    EXPECT_EQ(toSamples(out), expected);

    // 21 bytes for 560 output bytes pass the check: one frame, three bytes left.
    auto room = std::make_unique<unsigned char[]>(560);
    // In proportion, 18 bytes to 480, 21 bytes give exactly 560. The call is therefore accepted
    // although one whole frame is all the input holds.
    length = 21;
    EXPECT_EQ(codec.decode(in.data(), length, room.get(), 560), 480u);
    // This codec reports the bytes consumed: 18 of 21.
    EXPECT_EQ(length, 18u);
    EXPECT_TRUE(codec.close());
}

TEST(CodecTetra, WholeFramesOnlyAndTheBytesLeftOver)
{
    CodecTetra plain;
    EXPECT_FALSE(plain.open(AudioFormat(COMPRESSION_TETRA, 1), false)); // no engine on this build
    // From here on an engine is registered, so the same open that failed above succeeds. The order
    // matters: with the engine created first, the failing case could not be shown.
    RegisteredTetraEngine engine;
    CodecTetra codec;
    ASSERT_TRUE(codec.open(AudioFormat(COMPRESSION_TETRA, 1), false));
    // Two frames of 18 bytes and one byte over; the calls below offer 36 or 37 of them.
    Bytes in(37, 0x11);
    auto out = std::make_unique<unsigned char[]>(960);
    uint32_t length = 36;
    EXPECT_EQ(codec.decode(in.data(), length, out.get(), 960), 960u);
    // Here length comes back as the bytes left over, unlike in the ICELP test above.
    EXPECT_EQ(length, 0u);
    length = 37;
    EXPECT_EQ(codec.decode(in.data(), length, out.get(), 960), 960u);
    EXPECT_EQ(length, 1u);
    // Room for one frame only: one frame, 19 bytes left.
    length = 37;
    // 959 is one byte short of two 480-byte frames, and no part of a frame is written: 37 - 18
    // leaves 19 bytes for the next call.
    EXPECT_EQ(codec.decode(in.data(), length, out.get(), 959), 480u);
    EXPECT_EQ(length, 19u);
    length = 0;
    EXPECT_EQ(codec.decode(in.data(), length, out.get(), 960), 0u);
}

} // namespace
