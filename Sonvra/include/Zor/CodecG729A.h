#pragma once

#include <Zor/Codec.h>

#include <memory>

namespace Zor
{

namespace Platform
{
class FrameDecoderEngine;
}

// G.729 Annex A decoder (type 20): 10-byte frames, read most significant bit first, into 80
// samples. Not made by Codec::getCodec, only constructed directly; encode writes nothing.
class CodecG729A : public Codec
{
public:
    CodecG729A();
    ~CodecG729A() override;

    // Accepts G.729A (only where the build has a G.729A decoder).
    bool open(const AudioFormat& format, bool encoder) override;
    // Starts a new decoder state.
    bool init() override;
    // Whole frames, as many as outSize holds; inLength: the bytes consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

private:
    std::unique_ptr<Platform::FrameDecoderEngine> m_pEngine;
};

} // namespace Zor
