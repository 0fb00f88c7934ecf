#pragma once

#include <Zor/Codec.h>

namespace Zor
{

// Unsigned 8-bit linear PCM (type 102), both directions.
class CodecPCMLinear : public Codec
{
public:
    CodecPCMLinear() = default;

    // Accepts 8-bit PCM.
    bool open(const AudioFormat& format, bool encoder) override;
    // Nothing to reset.
    bool init() override;
    // (byte - 128) x 256 per byte, as many as outSize holds; inLength: the bytes consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // The high byte with its top bit inverted per whole sample; inLength: the bytes consumed.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
};

} // namespace Zor
