/*
 * Decodes fixed-size TETRA speech frames into 16-bit samples; there is no encoder, so encode
 * yields nothing. open checks the format, init prepares the decoder state, and decode returns 0
 * while that state has no engine. The same state serves successive decode calls, so frames must
 * arrive in stream order.
 */
#include "tetra/TetraDecoder.h"

#include <Zor/CodecTetra.h>

#include <cstring>

namespace Zor
{

namespace
{
constexpr uint32_t kTetraCodecFrameBytes = Tetra::kTetraFrameBytes;
constexpr uint32_t kTetraCodecFrameSamples = Tetra::kTetraSamples;
} // namespace

CodecTetra::CodecTetra() : m_pState(std::make_unique<Tetra::TetraDecoderState>()) {}

CodecTetra::~CodecTetra() = default;

bool CodecTetra::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_TETRA)
        return false;
    return Codec::open(format, encoder);
}

bool CodecTetra::init()
{
    return Tetra::tetraInit(*m_pState);
}

uint32_t CodecTetra::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    if (inLength == 0 || !m_pState->engine)
        return 0;
    // Whole frames only: counting 18 down to 0 would wrap on a partial frame.
    const uint32_t frames = inLength / kTetraCodecFrameBytes;
    const uint32_t room = outSize / (2 * kTetraCodecFrameSamples);
    const uint32_t n = frames < room ? frames : room;
    int16_t samples[kTetraCodecFrameSamples];
    for (uint32_t f = 0; f < n; ++f)
    {
        Tetra::tetraDecodeFrame(*m_pState, in + static_cast<size_t>(f) * kTetraCodecFrameBytes, samples);
        std::memcpy(out + static_cast<size_t>(f) * sizeof samples, samples, sizeof samples);
    }
    // inLength ends as the bytes not consumed. At 18 bytes per frame, 40 bytes with room for both
    // frames leave 4.
    inLength -= n * kTetraCodecFrameBytes;
    return n * 2 * kTetraCodecFrameSamples;
}

uint32_t CodecTetra::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
