/*
 * Decodes G.726 at four bit rates and in two bit orders to 16-bit samples; encoders are refused.
 * init turns the compression type into a decode function, a code width and a group size, and
 * decode runs on those alone. The adaptive state carries on from one code to the next and across
 * calls, so data must arrive in stream order.
 */
#include "CodecSupport.h"
#include "g72x/G726.h"

#include <Zor/CodecG72X.h>

namespace Zor
{

using CodecSupport::storeSample;

CodecG72X::CodecG72X() : m_pState(std::make_unique<G72x::G726State>()) {}

CodecG72X::~CodecG72X() = default;

bool CodecG72X::open(const AudioFormat& format, bool encoder)
{
    switch (format.getCompression())
    {
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_16:
    case COMPRESSION_G726_40_LSB:
    case COMPRESSION_G726_32_LSB:
    case COMPRESSION_G726_24_LSB:
    case COMPRESSION_G726_16_LSB:
        break;
    default:
        return false;
    }
    if (encoder)
        return false;
    return Codec::open(format, encoder);
}

bool CodecG72X::init()
{
    if (isEncoder())
        return false;
    const CompressionType type = m_format.getCompression();
    switch (type)
    {
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_40_LSB:
        m_pDecode = G72x::g726Decode40;
        m_nBitsPerCode = 5;
        // A group is the smallest run of whole bytes that holds whole codes: here 8 codes of 5
        // bits fill 40 bits, or 5 bytes. The other rates follow the same rule.
        m_nGroupBytes = 5;
        m_nCodesPerGroup = 8;
        break;
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_32_LSB:
        m_pDecode = G72x::g726Decode32;
        m_nBitsPerCode = 4;
        m_nGroupBytes = 1;
        m_nCodesPerGroup = 2;
        break;
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_24_LSB:
        m_pDecode = G72x::g726Decode24;
        m_nBitsPerCode = 3;
        m_nGroupBytes = 3;
        m_nCodesPerGroup = 8;
        break;
    case COMPRESSION_G726_16:
    case COMPRESSION_G726_16_LSB:
        m_pDecode = G72x::g726Decode16;
        m_nBitsPerCode = 2;
        m_nGroupBytes = 1;
        m_nCodesPerGroup = 4;
        break;
    default:
        // Sonvra throws nothing: a type outside the table is refused.
        m_pDecode = nullptr;
        return false;
    }
    // Five bits give 32 - 1 = 31, the low five bits set.
    m_nCodeMask = static_cast<uint8_t>((1u << m_nBitsPerCode) - 1);
    // This relies on the enum's order: the _LSB types must have values at or above
    // COMPRESSION_G726_40_LSB, and the other four below it.
    m_bLsbFirst = type >= COMPRESSION_G726_40_LSB;
    m_nOutCoding = G72x::G726_CODING_LINEAR;
    // Reopening starts a new stream, so nothing of the previous one may reach the predictor.
    G72x::g726Reset(*m_pState);
    return true;
}

uint32_t CodecG72X::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    // No decoder was chosen, as after a refused type; leaving here also avoids dividing by a group
    // size that was not set.
    if (m_pDecode == nullptr)
    {
        inLength = 0;
        return 0;
    }
    const uint32_t groupSamples = m_nCodesPerGroup;
    const uint32_t groups = inLength / m_nGroupBytes;
    const uint32_t roomGroups = (outSize / 2) / groupSamples;
    // For 5-bit codes, 12 input bytes and room for 40 give 2 groups on both sides: 32 bytes come
    // out and inLength becomes 10.
    const uint32_t n = groups < roomGroups ? groups : roomGroups;
    const uint32_t totalBits = m_nCodesPerGroup * m_nBitsPerCode;
    uint32_t sample = 0;
    for (uint32_t g = 0; g < n; ++g)
    {
        // A group is at most 40 bits: gather it into one word in its bit order.
        const unsigned char* group = in + static_cast<size_t>(g) * m_nGroupBytes;
        uint64_t bits = 0;
        if (m_bLsbFirst)
        {
            // Bytes are gathered from last to first, so the first byte ends up lowest and code c
            // starts at bit c * m_nBitsPerCode. With 4-bit codes, 0x21 yields 1, then 2.
            for (uint32_t b = m_nGroupBytes; b-- > 0;)
                bits = (bits << 8) | group[b];
            for (uint32_t c = 0; c < m_nCodesPerGroup; ++c)
                storeSample(out, sample++,
                            static_cast<int16_t>(
                                m_pDecode(static_cast<int>((bits >> (c * m_nBitsPerCode)) & m_nCodeMask),
                                          m_nOutCoding, *m_pState)));
        }
        else
        {
            // Here the first byte ends up highest and codes are taken from the top down: 0x21
            // yields 2, then 1.
            for (uint32_t b = 0; b < m_nGroupBytes; ++b)
                bits = (bits << 8) | group[b];
            for (uint32_t c = 0; c < m_nCodesPerGroup; ++c)
                storeSample(
                    out, sample++,
                    static_cast<int16_t>(m_pDecode(
                        static_cast<int>((bits >> (totalBits - (c + 1) * m_nBitsPerCode)) & m_nCodeMask),
                        m_nOutCoding, *m_pState)));
        }
    }
    // A trailing partial group stays unconsumed.
    inLength = n * m_nGroupBytes;
    return 2 * sample;
}

uint32_t CodecG72X::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
