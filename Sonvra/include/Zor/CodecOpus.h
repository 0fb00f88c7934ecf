#pragma once

#include <Zor/Codec.h>

#include <cstdint>
#include <memory>

namespace Zor
{

namespace Platform
{
class PacketDecoderEngine;
}

// Opus decoder (type 64): length-prefixed packets into 16 kHz mono samples; encode writes nothing.
class CodecOpus : public Codec
{
public:
    CodecOpus();
    ~CodecOpus() override;

    // Accepts Opus and allocates the scratch buffer.
    bool open(const AudioFormat& format, bool encoder) override;
    // Releases the decoder and the scratch buffer.
    bool close() override;
    // Replaces the decoder by a new one.
    bool init() override;
    // Whole packets whose samples fit into outSize; inLength: the bytes not consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

private:
    std::unique_ptr<Platform::PacketDecoderEngine> m_pEngine;
    std::unique_ptr<int16_t[]> m_pScratch; // 16000 samples
};

} // namespace Zor
