#pragma once

#include <Zor/Codec.h>

#include <cstdint>
#include <memory>

namespace Zor
{

namespace Platform
{
class FrameDecoderEngine;
class FrameEncoderEngine;
class PacketDecoderEngine;
} // namespace Platform

// The speech-codec kit's codecs: G.729A (type 20, both directions), G.722 at 64, 56 and 48 kbit/s
// (types 50 to 52; 64 kbit/s also as encoder) and AMR-WB (type 65, length-prefixed packets,
// decoder only).
class CodecVoiceAge : public Codec
{
public:
    CodecVoiceAge();
    ~CodecVoiceAge() override;

    // Accepts the five types; an encoder only for 20 and 50.
    bool open(const AudioFormat& format, bool encoder) override;
    // Releases the engine.
    bool close() override;
    // Replaces the engine by a new one for the opened type and direction.
    bool init() override;
    // G.729A and G.722: whole frames as many as outSize holds, inLength the bytes consumed.
    // AMR-WB: whole packets whose samples fit, inLength the bytes not consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // G.729A and G.722 64 kbit/s: whole samples as far as the output has room for the frames they
    // complete (a partial frame is kept for the next call); inLength: the bytes consumed.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

    // The kit's codec id of a compression type (25 G.729A, 16 G.722, 4 AMR-WB), 0 for others.
    static uint32_t codecIdOf(CompressionType compression);

private:
    void releaseEngines();

    uint32_t m_nCodecId = 0;
    std::unique_ptr<Platform::FrameDecoderEngine> m_pFrameDecoder;
    std::unique_ptr<Platform::FrameEncoderEngine> m_pFrameEncoder;
    std::unique_ptr<Platform::PacketDecoderEngine> m_pPacketDecoder;
    std::unique_ptr<int16_t[]> m_pPartial; // samples of an encoder frame not yet complete
    uint32_t m_nPartialSamples = 0;
};

} // namespace Zor
