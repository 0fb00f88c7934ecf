#pragma once

#include <Zor/Codec.h>

#include <cstdint>

namespace Zor
{

// Microsoft ADPCM 4-bit encoder (type 101, mono or stereo) writing 256-byte blocks. A partly
// filled block stays in the codec until getPendingEncodedData; decode writes nothing.
class CodecMSADPCM32 : public Codec
{
public:
    CodecMSADPCM32() = default;

    // Accepts MS-ADPCM and keeps its channel count.
    bool open(const AudioFormat& format, bool encoder) override;
    // Nothing to reset: the partly filled block and the deltas carry over.
    bool init() override;
    // Writes nothing.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Whole blocks, as many as outSize holds; inLength: the bytes consumed.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Completes the partly filled block with silence and writes it (256 bytes of room needed).
    uint32_t getPendingEncodedData(unsigned char* out, uint32_t outSize) override;
    // The bytes of the current block written so far.
    uint32_t hasPendingEncodedData() override;

private:
    struct ChannelState
    {
        int16_t sample1 = 0; // newest reconstructed sample
        int16_t sample2 = 0; // the one before
        int16_t coefficient1 = 0;
        int16_t coefficient2 = 0;
        uint16_t delta = 0; // quantizer step
    };

    static uint8_t encodeSample(ChannelState& InOut_State, int16_t In_nSample);
    void writeBlockHeader(const unsigned char* In_pFrames);

    unsigned char m_Block[256] = {};
    ChannelState m_Channels[2];
    uint16_t m_nChannels = 1;
    uint32_t m_nFill = 0; // bytes of the current block written
};

} // namespace Zor
