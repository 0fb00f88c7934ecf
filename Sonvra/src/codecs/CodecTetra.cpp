#include "tetra/TetraDecoder.h"

#include <Zor/CodecTetra.h>

#include <cstring>

namespace Zor
{

namespace
{
constexpr uint32_t kFrameBytes = Tetra::kTetraFrameBytes;
constexpr uint32_t kFrameSamples = Tetra::kTetraSamples;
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
    const uint32_t frames = inLength / kFrameBytes;
    const uint32_t room = outSize / (2 * kFrameSamples);
    const uint32_t n = frames < room ? frames : room;
    int16_t samples[kFrameSamples];
    for (uint32_t f = 0; f < n; ++f)
    {
        Tetra::tetraDecodeFrame(*m_pState, in + static_cast<size_t>(f) * kFrameBytes, samples);
        std::memcpy(out + static_cast<size_t>(f) * sizeof samples, samples, sizeof samples);
    }
    inLength -= n * kFrameBytes;
    return n * 2 * kFrameSamples;
}

uint32_t CodecTetra::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
