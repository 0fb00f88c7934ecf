/*
 * Converts between 16-bit linear samples and G.711 bytes, A-law or mu-law as the format says. Each
 * sample stands alone, so nothing is carried between calls. Both directions stop at the shorter of
 * input and room, and report the bytes consumed through inLength.
 */
#include "CodecSupport.h"
#include "g72x/G711.h"

#include <Zor/CodecG711.h>

namespace Zor
{

using CodecSupport::loadSample;
using CodecSupport::storeSample;

bool CodecG711::open(const AudioFormat& format, bool encoder)
{
    // Refused before the base class stores anything, so an earlier format stays in place.
    if (format.getCompression() != COMPRESSION_G711_ALAW && format.getCompression() != COMPRESSION_G711_ULAW)
        return false;
    return Codec::open(format, encoder);
}

bool CodecG711::init()
{
    return true;
}

uint32_t CodecG711::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    // With 100 input bytes and room for 150, n is 75: 150 bytes are written and inLength becomes
    // 75.
    const uint32_t n = inLength < outSize / 2 ? inLength : outSize / 2;
    if (m_format.getCompression() == COMPRESSION_G711_ALAW)
    {
        for (uint32_t i = 0; i < n; ++i)
            storeSample(out, i, G72x::alawToLinear(in[i]));
    }
    else
    {
        for (uint32_t i = 0; i < n; ++i)
            storeSample(out, i, G72x::ulawToLinear(in[i]));
    }
    inLength = n;
    return 2 * n;
}

uint32_t CodecG711::encode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    const uint32_t samples = inLength / 2;
    const uint32_t n = samples < outSize ? samples : outSize;
    if (m_format.getCompression() == COMPRESSION_G711_ALAW)
    {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = G72x::linearToAlaw(loadSample(in, i));
    }
    else
    {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = G72x::linearToUlaw(loadSample(in, i));
    }
    // Whole samples only: an odd last byte stays for the next call, so chunked PCM keeps its
    // sample boundaries.
    inLength = 2 * n;
    return n;
}

} // namespace Zor
