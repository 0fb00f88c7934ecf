#pragma once

#include <Zor/Codec.h>

#include <memory>

namespace Zor
{

namespace Tetra
{
struct TetraDecoderState;
}

// TETRA speech decoder (type 40): 18-byte frames into 240 samples. Opens only where a TETRA
// speech engine is registered; encode writes nothing.
class CodecTetra : public Codec
{
public:
    CodecTetra();
    ~CodecTetra() override;

    // Accepts TETRA.
    bool open(const AudioFormat& format, bool encoder) override;
    // Takes an engine and resets the decoder state.
    bool init() override;
    // Whole frames, as many as outSize holds; inLength: the bytes not consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

private:
    std::unique_ptr<Tetra::TetraDecoderState> m_pState;
};

} // namespace Zor
