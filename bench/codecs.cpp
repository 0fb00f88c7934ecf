// The codec classes against their engines' libraries called directly, on the same ten minutes of
// speech (espeak-ng through sox, repeated): MS-ADPCM encode against libavcodec's adpcm_ms, G.722
// decode through Decoder::getDecoder against libavcodec's g722, Opus decode through CodecOpus
// against opus_decode, G.729A decode through CodecVoiceAge against bcg729, and A-law to mu-law
// through the transcoder against spandsp's table.
#include <Zor/Codec.h>
#include <Zor/CodecMSADPCM32.h>
#include <Zor/CodecOpus.h>
#include <Zor/CodecVoiceAge.h>
#include <Zor/Decoder.h>
#include <Zor/TransCoder.h>

#include <benchmark/benchmark.h>
#include <opus.h>
#include <spandsp.h>
#ifdef ZOR_WITH_G729
// The library is written in C; without C linkage the calls would be looked up under C++ mangled
// names and fail to link.
extern "C"
{
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#endif
// The libavcodec headers carry no C++ guards of their own, so they need this wrapper.
extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// At 8 kHz this makes 4,800,000 samples, at 16 kHz 9,600,000.
constexpr int kSeconds = 600;

// Ten minutes of speech at a rate; empty (and a message) when espeak-ng or sox fail.
const Samples& tenMinutes(int In_nRate)
{
    // One entry per sample rate. References into a std::map stay valid when other entries are
    // added, so the returned reference can be kept.
    static std::map<int, Samples> s_Cache;
    auto it = s_Cache.find(In_nRate);
    if (it != s_Cache.end())
        return it->second;
    // The entry is created before the speech is made. After a failure it stays in the cache empty,
    // so later callers get an empty result at once and the external programs are not started
    // again.
    Samples& out = s_Cache[In_nRate];
    std::string dir = std::filesystem::temp_directory_path().string() + "/zor-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place, which is why it gets the string's writable
    // buffer. From here on dir holds the real, unique directory name.
    if (mkdtemp(dir.data()) == nullptr)
        return out;
    const std::string wav = dir + "/speech.wav";
    const std::string raw = dir + "/speech.raw";
    // The && starts sox only if espeak-ng succeeded, so a zero status means both worked. sox
    // resamples to the wanted rate and writes mono 16-bit little-endian samples without a header,
    // which can be copied straight into int16_t on a little-endian machine.
    const std::string cmd = "espeak-ng -v en -w '" + wav +
                            "' 'The export service writes each recorded call to the archive. Please hold the "
                            "line, an agent will be with you shortly.' >/dev/null 2>&1 && sox '" +
                            wav + "' -r " + std::to_string(In_nRate) +
                            " -c 1 -b 16 -e signed-integer -L -t raw '" + raw + "' >/dev/null 2>&1";
    Samples once;
    if (std::system(cmd.c_str()) == 0)
    {
        std::ifstream in(raw, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Two bytes per sample; an odd byte at the end would be dropped.
        once.resize(bytes.size() / 2);
        if (!once.empty())
            std::memcpy(once.data(), bytes.data(), once.size() * 2);
    }
    std::error_code ignored;
    // Runs before the result is looked at, so the directory goes away on success and on failure
    // alike. The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(dir, ignored);
    if (once.empty())
    {
        std::fprintf(stderr, "espeak-ng or sox failed: run scripts/bootstrap.sh\n");
        return out;
    }
    const size_t total = static_cast<size_t>(In_nRate) * kSeconds;
    out.reserve(total);
    // Repeats the sentence until the length is reached and cuts the last copy. With 70,000 samples
    // at 8 kHz, 68 full copies give 4,760,000 and the last one adds the remaining 40,000.
    while (out.size() < total)
        out.insert(out.end(), once.begin(), once.begin() + std::min(once.size(), total - out.size()));
    return out;
}

// Turns missing speech into a skipped benchmark. SkipWithError does not leave the function, so
// callers must return when this yields false.
bool haveSpeech(benchmark::State& state, const Samples& In_Samples)
{
    if (In_Samples.empty())
        state.SkipWithError("no speech (espeak-ng and sox are needed)");
    return !In_Samples.empty();
}

// Callers pass the bytes of input for one pass, and the two sides of a pair pass the same figure,
// so their throughputs can be compared directly.
void setBytes(benchmark::State& state, size_t In_nBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(In_nBytes));
}

// --- MS-ADPCM encode -----------------------------------------------------------------------

void ours_msadpcm_encode(benchmark::State& state)
{
    const Samples& pcm = tenMinutes(8000);
    if (!haveSpeech(state, pcm))
        return;
    // MS-ADPCM stores a sample in 4 bits plus a small header per block, so one byte per sample is
    // ample room.
    Bytes out(pcm.size() + 4096);
    for (auto _ : state)
    {
        // The flag is true to encode; the Opus benchmark passes false to decode. A new codec per
        // pass means that no buffered samples carry over from the previous pass.
        std::unique_ptr<Zor::Codec> codec(
            Zor::Codec::getCodec(Zor::AudioFormat(Zor::COMPRESSION_MSADPCM, 1), true));
        uint32_t length = static_cast<uint32_t>(pcm.size() * 2);
        uint32_t written = codec->encode(reinterpret_cast<const unsigned char*>(pcm.data()), length,
                                         out.data(), static_cast<uint32_t>(out.size()));
        // Fetches what encode() still holds back and appends it behind the bytes already written,
        // with the capacity reduced by the same amount. Without this call the end of the input
        // would be missing from the measured work.
        written +=
            codec->getPendingEncodedData(out.data() + written, static_cast<uint32_t>(out.size()) - written);
        benchmark::DoNotOptimize(written);
        codec->close();
    }
    setBytes(state, pcm.size() * 2);
}

void ref_msadpcm_encode(benchmark::State& state)
{
    const Samples& pcm = tenMinutes(8000);
    if (!haveSpeech(state, pcm))
        return;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS);
    if (codec == nullptr)
    {
        state.SkipWithError("libavcodec has no adpcm_ms encoder");
        return;
    }
    for (auto _ : state)
    {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        // Format, rate and layout have to be set before avcodec_open2, which checks them and
        // derives frame_size from the block size.
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->sample_rate = 8000;
        av_channel_layout_default(&ctx->ch_layout, 1);
        ctx->block_align = 256;
        if (avcodec_open2(ctx, codec, nullptr) < 0)
        {
            avcodec_free_context(&ctx);
            state.SkipWithError("adpcm_ms does not open");
            return;
        }
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        // Valid only after opening: the number of samples that fill one ADPCM block.
        const size_t perFrame = static_cast<size_t>(ctx->frame_size);
        size_t bytes = 0;
        // Only full frames are sent; a remainder shorter than one frame is left out.
        for (size_t pos = 0; pos + perFrame <= pcm.size(); pos += perFrame)
        {
            frame->nb_samples = ctx->frame_size;
            frame->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            // The frame borrows the speech buffer without a reference-counted owner, so freeing
            // the frame leaves the samples alone. The cast is needed because data is not const;
            // the encoder only reads it.
            frame->data[0] = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(pcm.data() + pos));
            frame->linesize[0] = static_cast<int>(perFrame * 2);
            avcodec_send_frame(ctx, frame);
            // Takes out the packets that are ready; a non-zero return here normally means that the
            // encoder wants more input.
            while (avcodec_receive_packet(ctx, packet) == 0)
            {
                bytes += static_cast<size_t>(packet->size);
                av_packet_unref(packet);
            }
        }
        benchmark::DoNotOptimize(bytes);
        // The frame, packet and context are made and freed inside the timed loop, once per pass.
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    setBytes(state, pcm.size() * 2);
}

// --- G.722 decode --------------------------------------------------------------------------

const Bytes& g722Stream()
{
    static const Bytes stream = []
    {
        Bytes out;
        const Samples& pcm = tenMinutes(16000);
        if (pcm.empty())
            return out;
        g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
        // G.722 at 64 kbit/s codes two 16 kHz samples in one byte, so half the sample count is
        // enough. The second resize trims the buffer to the length the encoder reports.
        out.resize(pcm.size() / 2);
        out.resize(
            static_cast<size_t>(g722_encode(enc, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
        g722_encode_free(enc);
        return out;
    }();
    return stream;
}

// 4000 bytes of this stream decode to 8000 samples at 16 kHz. Both decoders are fed in pieces of
// this size.
constexpr uint32_t kG722Chunk = 4000; // a quarter second

void ours_g722_decode(benchmark::State& state)
{
    // With no speech this stream is empty as well, so the check that follows can look at the
    // speech itself.
    const Bytes& in = g722Stream();
    if (!haveSpeech(state, tenMinutes(16000)))
        return;
    Zor::Decoder* decoder = Zor::Decoder::getDecoder(Zor::AudioFormat(Zor::COMPRESSION_G722_64, 1));
    // The null test comes first, so open() is not called on a missing decoder. A decoder that
    // exists but does not open is released on the same path.
    if (decoder == nullptr || !decoder->open(Zor::AudioFormat(Zor::COMPRESSION_PCM16_16K, 1)))
    {
        Zor::Decoder::releaseDecoder(decoder);
        state.SkipWithError("no G.722 decoder");
        return;
    }
    // Sized by the decoder for a full piece; the last piece may be shorter and then needs less.
    // The buffer is reused for all pieces.
    Bytes out(decoder->getOutputSize(kG722Chunk));
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (size_t pos = 0; pos < in.size(); pos += kG722Chunk)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kG722Chunk, in.size() - pos));
            // The sum of the return values keeps the decode calls from being optimised away; it is
            // not checked.
            total += decoder->decode(in.data() + pos, out.data(), n);
        }
        benchmark::DoNotOptimize(total);
    }
    Zor::Decoder::releaseDecoder(decoder);
    setBytes(state, in.size());
}

void ref_g722_decode(benchmark::State& state)
{
    const Bytes& in = g722Stream();
    if (!haveSpeech(state, tenMinutes(16000)))
        return;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G722);
    if (codec == nullptr)
    {
        state.SkipWithError("libavcodec has no g722 decoder");
        return;
    }
    // libavcodec may read past the end of its input, so the buffer has
    // AV_INPUT_BUFFER_PADDING_SIZE extra bytes, zeroed by the vector. The stream itself has no
    // such margin at its end, hence the copy for each piece.
    Bytes padded(kG722Chunk + AV_INPUT_BUFFER_PADDING_SIZE);
    for (auto _ : state)
    {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_rate = 16000;
        av_channel_layout_default(&ctx->ch_layout, 1);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        uint64_t total = 0;
        for (size_t pos = 0; pos < in.size(); pos += kG722Chunk)
        {
            const size_t n = std::min<size_t>(kG722Chunk, in.size() - pos);
            std::memcpy(padded.data(), in.data() + pos, n);
            // The packet only points at the buffer and does not own it. libavcodec makes its own
            // copy of a packet without a reference-counted buffer, so padded can be refilled for
            // the next piece.
            packet->data = padded.data();
            packet->size = static_cast<int>(n);
            avcodec_send_packet(ctx, packet);
            while (avcodec_receive_frame(ctx, frame) == 0)
            {
                total += static_cast<uint64_t>(frame->nb_samples);
                // Drops the decoded samples before the next receive, so their buffers can be
                // reused.
                av_frame_unref(frame);
            }
        }
        benchmark::DoNotOptimize(total);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    setBytes(state, in.size());
}

// --- Opus decode ---------------------------------------------------------------------------

struct OpusData
{
    // The form that the codec class reads: for each packet a 16-bit length, low byte first, and
    // then the packet.
    Bytes stream;               // length-prefixed packets
    // The form that opus_decode takes: one packet per call, with its length passed separately.
    std::vector<Bytes> packets; // the same packets
};

const OpusData& opusData()
{
    static const OpusData data = []
    {
        OpusData d;
        const Samples& pcm = tenMinutes(16000);
        int error = 0;
        OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
        if (pcm.empty() || enc == nullptr)
            return d;
        opus_encoder_ctl(enc, OPUS_SET_BITRATE(16000));
        // 320 samples are 20 ms at 16 kHz, one of the frame lengths Opus allows; a shorter tail is
        // left out. At 16 kbit/s a packet averages about 40 bytes.
        for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320)
        {
            uint8_t packet[1500];
            const int n = opus_encode(enc, pcm.data() + pos, 320, packet, sizeof packet);
            // A failed packet is left out of both forms, so the two decoders still get the same
            // packets.
            if (n <= 0)
                continue;
            d.packets.emplace_back(packet, packet + n);
            // A length of 300 is written as 0x2C, 0x01.
            d.stream.push_back(static_cast<uint8_t>(n & 0xFF));
            d.stream.push_back(static_cast<uint8_t>(n >> 8));
            d.stream.insert(d.stream.end(), packet, packet + n);
        }
        opus_encoder_destroy(enc);
        return d;
    }();
    return data;
}

void ours_opus_decode(benchmark::State& state)
{
    const OpusData& d = opusData();
    if (!haveSpeech(state, tenMinutes(16000)))
        return;
    std::unique_ptr<Zor::Codec> codec(
        Zor::Codec::getCodec(Zor::AudioFormat(Zor::COMPRESSION_OPUS, 1), false));
    Bytes out(64000);
    for (auto _ : state)
    {
        // Called at the start of each pass because the same codec object goes through the stream
        // again from its first packet.
        codec->init();
        uint64_t total = 0;
        const unsigned char* p = d.stream.data();
        uint32_t left = static_cast<uint32_t>(d.stream.size());
        while (left > 0)
        {
            // Goes in as the number of bytes available and comes back as the number not used. If
            // 1000 were left and 958 come back, 42 bytes were consumed: p moves on by 42 and left
            // becomes 958.
            uint32_t length = left;
            const uint32_t written = codec->decode(p, length, out.data(), static_cast<uint32_t>(out.size()));
            // Ends the pass when a call yields no output; otherwise a call that also consumes
            // nothing would loop forever.
            if (written == 0)
                break;
            p += left - length;
            left = length;
            total += written;
        }
        benchmark::DoNotOptimize(total);
    }
    codec->close();
    setBytes(state, d.stream.size());
}

void ref_opus_decode(benchmark::State& state)
{
    const OpusData& d = opusData();
    if (!haveSpeech(state, tenMinutes(16000)))
        return;
    int error = 0;
    // Larger than the 5760 samples that opus_decode is told it may write. A 20 ms packet fills 320
    // of them, and the next packet overwrites them.
    Samples out(32000);
    for (auto _ : state)
    {
        OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
        uint64_t total = 0;
        for (const Bytes& packet : d.packets)
            total += static_cast<uint64_t>(
                opus_decode(dec, packet.data(), static_cast<opus_int32>(packet.size()), out.data(), 5760, 0));
        benchmark::DoNotOptimize(total);
        opus_decoder_destroy(dec);
    }
    // Counts the length prefixes too, although this side does not read them, so the byte total
    // matches the one above.
    setBytes(state, d.stream.size());
}

// --- G.729A decode -------------------------------------------------------------------------

#ifdef ZOR_WITH_G729
const Bytes& g729Frames()
{
    static const Bytes frames = []
    {
        Bytes out;
        const Samples& pcm = tenMinutes(8000);
        if (pcm.empty())
            return out;
        // 0 turns voice activity detection off. With it on, pauses would give shorter or empty
        // frames, and the fixed 10-byte step used here and in the reference decoder would no
        // longer fit.
        bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
        // G.729 codes 80 samples, 10 ms at 8 kHz, into 10 bytes. Ten minutes give 60,000 frames or
        // 600,000 bytes.
        for (size_t pos = 0; pos + 80 <= pcm.size(); pos += 80)
        {
            uint8_t frame[10];
            uint8_t length = 0;
            bcg729Encoder(enc, pcm.data() + pos, frame, &length);
            out.insert(out.end(), frame, frame + 10);
        }
        closeBcg729EncoderChannel(enc);
        return out;
    }();
    return frames;
}

// Must stay a multiple of 10, so that no frame is split between two calls: 2000 bytes are 200
// frames.
constexpr uint32_t kG729Chunk = 2000; // two seconds

void ours_g729a_decode(benchmark::State& state)
{
    const Bytes& in = g729Frames();
    if (!haveSpeech(state, tenMinutes(8000)))
        return;
    Zor::CodecVoiceAge codec;
    if (!codec.open(Zor::AudioFormat(Zor::COMPRESSION_G729A, 1), false))
    {
        state.SkipWithError("G.729A does not open");
        return;
    }
    // A 10-byte frame becomes 80 samples or 160 bytes, a factor of 16. A full piece fills these
    // 32,000 bytes exactly.
    Bytes out(16 * kG729Chunk);
    for (auto _ : state)
    {
        codec.init();
        uint64_t total = 0;
        for (size_t pos = 0; pos < in.size(); pos += kG729Chunk)
        {
            uint32_t length = static_cast<uint32_t>(std::min<size_t>(kG729Chunk, in.size() - pos));
            total += codec.decode(in.data() + pos, length, out.data(), static_cast<uint32_t>(out.size()));
        }
        benchmark::DoNotOptimize(total);
    }
    codec.close();
    setBytes(state, in.size());
}

void ref_g729a_decode(benchmark::State& state)
{
    const Bytes& in = g729Frames();
    if (!haveSpeech(state, tenMinutes(8000)))
        return;
    // Room for one decoded frame, overwritten by each call.
    Samples out(80);
    for (auto _ : state)
    {
        bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
        for (size_t pos = 0; pos + 10 <= in.size(); pos += 10)
            bcg729Decoder(dec, in.data() + pos, 10, 0, 0, 0, out.data());
        benchmark::DoNotOptimize(out.data());
        closeBcg729DecoderChannel(dec);
    }
    setBytes(state, in.size());
}
#endif

// --- A-law to mu-law -----------------------------------------------------------------------

const Bytes& alawStream()
{
    static const Bytes stream = []
    {
        Bytes out;
        // The codes come from spandsp's compressor and feed both sides. Without speech the loop
        // does nothing and the stream stays empty.
        for (int16_t v : tenMinutes(8000))
            out.push_back(linear_to_alaw(v));
        return out;
    }();
    return stream;
}

constexpr uint32_t kAlawChunk = 8000; // one second

void ours_alaw_to_ulaw(benchmark::State& state)
{
    const Bytes& in = alawStream();
    if (!haveSpeech(state, tenMinutes(8000)))
        return;
    Zor::TransCoder transcoder;
    if (!transcoder.open(Zor::AudioFormat(Zor::COMPRESSION_G711_ALAW, 1),
                         Zor::AudioFormat(Zor::COMPRESSION_G711_ULAW, 1)))
    {
        state.SkipWithError("the transcoder does not open");
        return;
    }
    // Both laws use one byte per sample, so the output of a piece is as long as its input.
    Bytes out(kAlawChunk);
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (size_t pos = 0; pos < in.size(); pos += kAlawChunk)
        {
            uint32_t length = static_cast<uint32_t>(std::min<size_t>(kAlawChunk, in.size() - pos));
            // The transcoder is opened once before timing. 4,800,000 bytes in pieces of 8000 make
            // 600 calls per pass.
            total += transcoder.transcode(in.data() + pos, length, out.data(), kAlawChunk);
        }
        benchmark::DoNotOptimize(total);
    }
    setBytes(state, in.size());
}

void ref_alaw_to_ulaw(benchmark::State& state)
{
    const Bytes& in = alawStream();
    if (!haveSpeech(state, tenMinutes(8000)))
        return;
    Bytes out(kAlawChunk);
    for (auto _ : state)
    {
        for (size_t pos = 0; pos < in.size(); pos += kAlawChunk)
        {
            // Same piece size as above, so both sides write into a buffer of the same size and
            // have similar cache behaviour.
            const size_t n = std::min<size_t>(kAlawChunk, in.size() - pos);
            for (size_t i = 0; i < n; ++i)
                out[i] = alaw_to_ulaw(in[pos + i]);
            // Placed after each piece and not once per pass, because the next piece overwrites out
            // and the compiler could otherwise treat the earlier results as unused.
            benchmark::DoNotOptimize(out.data());
        }
    }
    setBytes(state, in.size());
}

} // namespace

// The names pair up as ours/ and ref/ with the same ending, so a filter on the ending, such as
// msadpcm_encode, runs both sides of one comparison.
BENCHMARK(ours_msadpcm_encode)->Name("ours/msadpcm_encode")->Unit(benchmark::kMillisecond);
BENCHMARK(ref_msadpcm_encode)->Name("ref/msadpcm_encode")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_g722_decode)->Name("ours/g722_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ref_g722_decode)->Name("ref/g722_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_opus_decode)->Name("ours/opus_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ref_opus_decode)->Name("ref/opus_decode")->Unit(benchmark::kMillisecond);
#ifdef ZOR_WITH_G729
// Under the same condition as the functions themselves; a build without ZOR_WITH_G729 has no such
// benchmarks to register.
BENCHMARK(ours_g729a_decode)->Name("ours/g729a_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ref_g729a_decode)->Name("ref/g729a_decode")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(ours_alaw_to_ulaw)->Name("ours/alaw_to_ulaw")->Unit(benchmark::kMillisecond);
BENCHMARK(ref_alaw_to_ulaw)->Name("ref/alaw_to_ulaw")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
