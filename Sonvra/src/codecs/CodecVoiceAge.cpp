// The speech-codec kit's codecs over this build's engines (bcg729 for G.729A, the library's own
// G.722 coder, opencore-amrwb for AMR-WB). The room handed to an engine is counted in samples and
// shrinks with what was written.
#include "CodecEngines.h"
#include "CodecSupport.h"

#include <Zor/CodecVoiceAge.h>

#include <cstring>
#include <new>
#include <vector>

namespace Zor
{

namespace
{

constexpr uint32_t kIdG729A = 25;
constexpr uint32_t kIdG722 = 16;
constexpr uint32_t kIdAmrWb = 4;

// Samples of the local buffer that carries frames to and from unaligned caller buffers.
constexpr uint32_t kChunkSamples = 1920;

} // namespace

CodecVoiceAge::CodecVoiceAge() = default;

CodecVoiceAge::~CodecVoiceAge()
{
    releaseEngines();
}

// The three G.722 rates share one id, so init goes back to the compression type when it asks for
// an engine. 0 marks a format this class does not serve, and open refuses it.
uint32_t CodecVoiceAge::codecIdOf(CompressionType compression)
{
    switch (compression)
    {
    case COMPRESSION_G729A:
        return kIdG729A;
    case COMPRESSION_G722_64:
    case COMPRESSION_G722_56:
    case COMPRESSION_G722_48:
        return kIdG722;
    case COMPRESSION_AMR_WB:
        return kIdAmrWb;
    default:
        return 0;
    }
}

bool CodecVoiceAge::open(const AudioFormat& format, bool encoder)
{
    // Cleared first, so that after a refused format init finds no id and fails as well.
    m_nCodecId = 0;
    const CompressionType type = format.getCompression();
    const uint32_t id = codecIdOf(type);
    if (id == 0)
        return false;
    // Encoders exist for G.729A and G.722 at 64 kbit/s only.
    if (encoder && type != COMPRESSION_G729A && type != COMPRESSION_G722_64)
        return false;
    m_nCodecId = id;
    return Codec::open(format, encoder);
}

bool CodecVoiceAge::close()
{
    releaseEngines();
    return Codec::close();
}

// The partial buffer and its sample count go together: encode uses the count as an index into the
// buffer, so a count that outlived its buffer would misplace the next samples.
void CodecVoiceAge::releaseEngines()
{
    m_pFrameDecoder.reset();
    m_pFrameEncoder.reset();
    m_pPacketDecoder.reset();
    m_pPartial.reset();
    m_nPartialSamples = 0;
}

bool CodecVoiceAge::init()
{
    // Each init starts a new stream, dropping engine state and waiting samples of the previous
    // one. Afterwards at most one engine pointer is set, and decode and encode pick their path by
    // it.
    releaseEngines();
    Platform::CodecEngines& engines = Platform::CodecEngines::current();
    const CompressionType type = m_format.getCompression();
    if (m_nCodecId == kIdAmrWb)
    {
        if (!isDecoder())
            return false;
        m_pPacketDecoder = engines.createPacketDecoder(type);
        return m_pPacketDecoder != nullptr;
    }
    if (m_nCodecId != kIdG729A && m_nCodecId != kIdG722)
        return false;
    if (isEncoder())
    {
        m_pFrameEncoder = engines.createFrameEncoder(type);
        // encode divides by both frame sizes, so neither may be 0. A frame longer than the chunk
        // buffer would make the frames per chunk 0, and the copy loop would never advance.
        if (!m_pFrameEncoder || m_pFrameEncoder->frameSamples() == 0 || m_pFrameEncoder->frameBytes() == 0 ||
            m_pFrameEncoder->frameSamples() > kChunkSamples)
        {
            m_pFrameEncoder.reset();
            return false;
        }
        // Room for exactly one frame, enough because encode never leaves a complete frame waiting
        // when it takes all input.
        m_pPartial.reset(new (std::nothrow) int16_t[m_pFrameEncoder->frameSamples()]);
        return m_pPartial != nullptr;
    }
    m_pFrameDecoder = engines.createFrameDecoder(type);
    // The same limits as for the encoder, for the divisions and the chunk loop in decode.
    if (!m_pFrameDecoder || m_pFrameDecoder->frameSamples() == 0 || m_pFrameDecoder->frameBytes() == 0 ||
        m_pFrameDecoder->frameSamples() > kChunkSamples)
    {
        m_pFrameDecoder.reset();
        return false;
    }
    return true;
}

// AMR-WB comes as length-prefixed packets and goes through the shared packet walk; G.729A and
// G.722 come as bare frames of fixed size and are counted by division.
uint32_t CodecVoiceAge::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                               uint32_t outSize)
{
    if (m_pPacketDecoder)
    {
        Platform::PacketDecoderEngine& engine = *m_pPacketDecoder;
        std::vector<int16_t> scratch;
        return CodecSupport::decodeLengthPrefixed(
            in, inLength, out, outSize,
            [&engine, &scratch](const uint8_t* In_pPacket, uint32_t In_nLength, uint32_t In_nRoom,
                                unsigned char* Out_pDest) -> int32_t
            {
                // The sample count is asked for before decoding, so a packet that does not fit is
                // left for a later call without having gone through the engine.
                const int32_t samples = engine.packetSamples(In_pPacket, In_nLength);
                if (samples < 0 || static_cast<uint32_t>(samples) > In_nRoom)
                    return -1;
                int32_t n = 0;
                if (CodecSupport::sampleAligned(Out_pDest))
                {
                    n = engine.decode(In_pPacket, In_nLength, reinterpret_cast<int16_t*>(Out_pDest),
                                      static_cast<uint32_t>(samples));
                }
                else
                {
                    // An odd destination address cannot be written as int16_t, so the samples go
                    // through the scratch vector, which keeps its capacity for the next packets of
                    // this call.
                    scratch.resize(static_cast<size_t>(samples));
                    n = engine.decode(In_pPacket, In_nLength, scratch.data(), static_cast<uint32_t>(samples));
                    if (n > 0 && n <= samples)
                        std::memcpy(Out_pDest, scratch.data(), 2 * static_cast<size_t>(n));
                }
                // A count outside 0..samples becomes -1, which stops the walk with this packet
                // unconsumed.
                return (n < 0 || n > samples) ? -1 : n;
            });
    }

    if (!m_pFrameDecoder)
    {
        inLength = 0;
        return 0;
    }
    Platform::FrameDecoderEngine& engine = *m_pFrameDecoder;
    const uint32_t frameBytes = engine.frameBytes();
    const uint32_t frameSamples = engine.frameSamples();
    const uint32_t frames = inLength / frameBytes;
    const uint32_t room = (outSize / 2) / frameSamples;
    // Whole frames that both sides can hold. With frames of 10 bytes and 80 samples, 25 input
    // bytes hold 2 frames and 320 output bytes have room for 2, so 320 bytes are written.
    const uint32_t n = frames < room ? frames : room;
    if (CodecSupport::sampleAligned(out))
    {
        engine.decode(in, n, reinterpret_cast<int16_t*>(out));
    }
    else
    {
        int16_t chunk[kChunkSamples];
        // At 80 samples per frame a chunk carries 24 frames; init made sure that it carries at
        // least one.
        const uint32_t perChunk = kChunkSamples / frameSamples;
        for (uint32_t done = 0; done < n;)
        {
            const uint32_t k = n - done < perChunk ? n - done : perChunk;
            engine.decode(in + static_cast<size_t>(done) * frameBytes, k, chunk);
            std::memcpy(out + 2 * static_cast<size_t>(done) * frameSamples, chunk,
                        2 * static_cast<size_t>(k) * frameSamples);
            done += k;
        }
    }
    inLength = n * frameBytes; // a partial frame stays
    return 2 * n * frameSamples;
}

// Input may end anywhere in a frame: the samples left over wait in m_pPartial and are completed by
// the next call. Output consists of whole frames only.
uint32_t CodecVoiceAge::encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                               uint32_t outSize)
{
    if (!m_pFrameEncoder || !m_pPartial)
    {
        inLength = 0;
        return 0;
    }
    Platform::FrameEncoderEngine& engine = *m_pFrameEncoder;
    const uint32_t frameBytes = engine.frameBytes();
    const uint32_t frameSamples = engine.frameSamples();
    const uint32_t available = inLength / 2;
    const uint64_t total = static_cast<uint64_t>(m_nPartialSamples) + available;
    const uint64_t complete = total / frameSamples;
    const uint32_t room = outSize / frameBytes;
    const uint32_t frames = complete < room ? static_cast<uint32_t>(complete) : room;
    // Samples taken: all of them while the output has room (the rest of a frame waits in the
    // codec), else only those that complete the frames written.
    uint32_t consumed = available;
    if (frames < complete)
    {
        const uint64_t needed = static_cast<uint64_t>(frames) * frameSamples;
        // With 80-sample frames, 30 samples waiting and 200 new ones, 2 frames are complete. If
        // the output has room for only 1, then 80 are needed and 50 are taken from the input; with
        // no room nothing is taken and the waiting samples stay.
        consumed = needed > m_nPartialSamples ? static_cast<uint32_t>(needed - m_nPartialSamples) : 0;
    }

    uint32_t pos = 0; // samples of the input used
    uint32_t written = 0;
    uint32_t left = frames;
    if (left > 0 && m_nPartialSamples > 0)
    {
        // The waiting samples are older than the input, so their frame is encoded first. A frame
        // to write means that the input holds at least the missing samples, so the copy stays
        // inside it.
        const uint32_t fill = frameSamples - m_nPartialSamples;
        std::memcpy(m_pPartial.get() + m_nPartialSamples, in, 2 * static_cast<size_t>(fill));
        engine.encode(m_pPartial.get(), 1, out);
        // Must be 0 before the tail is stored below, which is appended at this index.
        m_nPartialSamples = 0;
        pos += fill;
        written += frameBytes;
        --left;
    }
    if (left > 0)
    {
        // The remaining frames are encoded straight from the input when its address allows it,
        // else through the chunk buffer.
        const unsigned char* src = in + 2 * static_cast<size_t>(pos);
        if (CodecSupport::sampleAligned(src))
        {
            engine.encode(reinterpret_cast<const int16_t*>(src), left, out + written);
        }
        else
        {
            int16_t chunk[kChunkSamples];
            const uint32_t perChunk = kChunkSamples / frameSamples;
            for (uint32_t done = 0; done < left;)
            {
                const uint32_t k = left - done < perChunk ? left - done : perChunk;
                std::memcpy(chunk, src + 2 * static_cast<size_t>(done) * frameSamples,
                            2 * static_cast<size_t>(k) * frameSamples);
                engine.encode(chunk, k, out + written + static_cast<size_t>(done) * frameBytes);
                done += k;
            }
        }
        pos += left * frameSamples;
        written += left * frameBytes;
    }
    // What is taken beyond the frames written starts the next frame.
    if (consumed > pos)
    {
        // This happens only when every complete frame was written, so the rest is shorter than a
        // frame and fits. Continuing the example with room for 2 frames: 50 samples fill the
        // first, 80 make the second, and 70 are kept. Input too short for a frame is added to what
        // already waits.
        std::memcpy(m_pPartial.get() + m_nPartialSamples, in + 2 * static_cast<size_t>(pos),
                    2 * static_cast<size_t>(consumed - pos));
        m_nPartialSamples += consumed - pos;
    }
    // Counted in whole samples: of 321 bytes at most 320 are reported as taken.
    inLength = 2 * consumed;
    return written;
}

} // namespace Zor
