/*
 * Halves 16 kHz audio to 8 kHz by averaging sample pairs, and installs its factory as the default
 * from which TransCoder takes resamplers.
 */
#include "DefaultResampler.h"

#include <cstring>

namespace Zor
{

namespace
{
DefaultResamplerFactory s_BuiltinFactory;
} // namespace

IResamplerFactory* IResamplerFactory::s_DefaultFactory = &s_BuiltinFactory;

IResampler* DefaultResamplerFactory::create(uint32_t inRate, uint32_t outRate)
{
    return (inRate == 16000 && outRate == 8000) ? &m_Resampler : nullptr;
}

uint32_t DefaultResampler16to8::resample(const short* in, uint32_t inBytes, short* out, uint32_t& outBytes)
{
    // Four bytes make one output sample, and an incomplete pair is dropped: 10 bytes give 2
    // samples.
    const uint32_t pairs = inBytes / 4;
    const uint32_t room = outBytes / 2;
    const uint32_t n = pairs < room ? pairs : room;
    // The buffers come from byte pointers: read and write through memcpy, whatever the alignment.
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
    unsigned char* dst = reinterpret_cast<unsigned char*>(out);
    for (uint32_t j = 0; j < n; ++j)
    {
        int16_t pair[2];
        std::memcpy(pair, src + 4 * static_cast<size_t>(j), sizeof pair);
        // Summed in 32 bits, since 30000 + 30000 exceeds 16.
        const int16_t mean = static_cast<int16_t>((static_cast<int32_t>(pair[0]) + pair[1]) / 2);
        std::memcpy(dst + 2 * static_cast<size_t>(j), &mean, sizeof mean);
    }
    outBytes = 2 * n;
    return 0;
}

} // namespace Zor
