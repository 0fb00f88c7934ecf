/*
 * Decodes G.729A frames to 16-bit samples through an engine obtained from the platform layer;
 * encoding is not offered and consumes nothing. Opening leads to init, which creates the engine.
 * Only whole frames are decoded, each turning 10 bytes into 160.
 */
#include "CodecEngines.h"
#include "CodecSupport.h"

#include <Zor/CodecG729A.h>

#include <cstring>

namespace Zor
{

namespace
{
constexpr uint32_t kG729aFrameBytes = 10;
constexpr uint32_t kG729aFrameSamples = 80;
} // namespace

CodecG729A::CodecG729A() = default;

CodecG729A::~CodecG729A() = default;

bool CodecG729A::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_G729A)
        return false;
    return Codec::open(format, encoder);
}

bool CodecG729A::init()
{
    m_pEngine.reset();
    m_pEngine = Platform::CodecEngines::current().createFrameDecoder(COMPRESSION_G729A);
    // The buffer arithmetic in decode rests on these constants, so an engine with other frame
    // sizes makes open fail.
    return m_pEngine != nullptr && m_pEngine->frameBytes() == kG729aFrameBytes &&
           m_pEngine->frameSamples() == kG729aFrameSamples;
}

uint32_t CodecG729A::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    if (m_pEngine == nullptr)
    {
        inLength = 0;
        return 0;
    }
    const uint32_t frames = inLength / kG729aFrameBytes;
    const uint32_t room = outSize / (2 * kG729aFrameSamples);
    // With 25 input bytes and room for 400, both limits are 2 frames: 320 bytes come out and
    // inLength becomes 20.
    const uint32_t n = frames < room ? frames : room;
    // The frames are handed over as they are stored: ten bytes, most significant bit first.
    if (CodecSupport::sampleAligned(out))
    {
        m_pEngine->decode(in, n, reinterpret_cast<int16_t*>(out));
    }
    else
    {
        // An odd output address cannot be written through an int16_t pointer, so each frame is
        // decoded here and copied as bytes.
        int16_t samples[kG729aFrameSamples];
        for (uint32_t f = 0; f < n; ++f)
        {
            m_pEngine->decode(in + f * kG729aFrameBytes, 1, samples);
            std::memcpy(out + static_cast<size_t>(f) * sizeof samples, samples, sizeof samples);
        }
    }
    inLength = n * kG729aFrameBytes; // a partial frame stays
    return n * 2 * kG729aFrameSamples;
}

uint32_t CodecG729A::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
