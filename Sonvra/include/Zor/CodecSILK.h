#pragma once

#include <Zor/Codec.h>

#include <cstdint>
#include <memory>

namespace Zor
{

namespace Platform
{
class SilkDecoder;
}

// SILK decoder (types 60 to 63): length-prefixed packets of up to five 20 ms frames into 8 kHz
// samples. Opens only where the build has a SILK decoder; encode writes nothing.
class CodecSILK : public Codec
{
public:
    CodecSILK();
    ~CodecSILK() override;

    // Accepts the four SILK types; allocates the decoder state (of the size the decoder asks for)
    // and the PCM buffer.
    bool open(const AudioFormat& format, bool encoder) override;
    // Releases the decoder state and the PCM buffer.
    bool close() override;
    // Initialises the decoder state.
    bool init() override;
    // Whole packets while the output has room for five frames; inLength: the bytes not consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

    // The decoder's control record, five 32-bit fields.
    struct DecodeControl
    {
        int32_t outputSampleRate = 8000;
        int32_t frameSize = 0; // set by the decoder
        int32_t framesPerPacket = 1;
        int32_t moreInternalFrames = 0; // set by the decoder
        int32_t inBandFecOffset = 0;    // set by the decoder
    };

private:
    void releaseBuffers();

    Platform::SilkDecoder* m_pSilk = nullptr; // the decoder the state belongs to
    std::unique_ptr<unsigned char[]> m_pState;
    std::unique_ptr<int16_t[]> m_pPcm; // 2560 samples
    DecodeControl m_Control;
};

} // namespace Zor
