#pragma once

#include <Zor/Codec.h>

namespace Zor
{

// G.711 A-law (type 1) and mu-law (type 2), one byte per sample, both directions.
class CodecG711 : public Codec
{
public:
    CodecG711() = default;

    // Accepts A-law and mu-law.
    bool open(const AudioFormat& format, bool encoder) override;
    // Nothing to reset.
    bool init() override;
    // One sample per byte, as many as outSize holds; inLength: the bytes consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // One byte per whole sample, as many as outSize holds; inLength: the bytes consumed (an odd
    // last byte stays).
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
};

} // namespace Zor
