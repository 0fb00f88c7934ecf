/*
 * Converts between unsigned 8-bit PCM and signed 16-bit samples, one sample at a time with no
 * state between calls. Both directions stop at the shorter of input and room.
 */
#include "CodecSupport.h"

#include <Zor/CodecPCMLinear.h>

namespace Zor
{

using CodecSupport::loadSample;
using CodecSupport::storeSample;

bool CodecPCMLinear::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_PCM8)
        return false;
    return Codec::open(format, encoder);
}

bool CodecPCMLinear::init()
{
    return true;
}

uint32_t CodecPCMLinear::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                                uint32_t outSize)
{
    const uint32_t n = inLength < outSize / 2 ? inLength : outSize / 2;
    // The midpoint 128 becomes 0, while 0 becomes -32768 and 255 becomes 32512.
    for (uint32_t i = 0; i < n; ++i)
        storeSample(out, i, static_cast<int16_t>((static_cast<int32_t>(in[i]) - 128) * 256));
    inLength = n;
    return 2 * n;
}

uint32_t CodecPCMLinear::encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                                uint32_t outSize)
{
    const uint32_t samples = inLength / 2;
    const uint32_t n = samples < outSize ? samples : outSize;
    // Adding 32768 first makes the value non-negative, so -32768 gives 0, 0 gives 128 and 32767
    // gives 255.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((static_cast<int32_t>(loadSample(in, i)) + 32768) >> 8);
    inLength = 2 * n; // an odd last byte stays
    return n;
}

} // namespace Zor
