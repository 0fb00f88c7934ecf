// Opus packets through libopus: a decoder for 16 kHz mono, forward error correction off.
#include "CodecEngines.h"

#include <opus.h>

namespace Zor::Platform
{

namespace
{

// Used both to create the decoder and to measure packets, so the two sample counts agree.
constexpr opus_int32 kRate = 16000;

class OpusDecoderEngine : public PacketDecoderEngine
{
public:
    explicit OpusDecoderEngine(OpusDecoder* In_pDecoder) : m_pDecoder(In_pDecoder) {}
    ~OpusDecoderEngine() override { opus_decoder_destroy(m_pDecoder); }

    int32_t packetSamples(const uint8_t* In_pPacket, uint32_t In_nLength) override
    {
        // Reads the duration from the packet's own header without touching decoder state: a 20 ms
        // packet gives 320. Malformed input gives a negative libopus error code.
        return opus_packet_get_nb_samples(In_pPacket, static_cast<opus_int32>(In_nLength), kRate);
    }

    int32_t decode(const uint8_t* In_pPacket, uint32_t In_nLength, int16_t* Out_pSamples,
                   uint32_t In_nRoom) override
    {
        // Keeps the room within int. The cap is one second, while an Opus packet lasts at most 120
        // ms, or 1920 samples, so it cuts nothing off.
        const int room = In_nRoom > 16000 ? 16000 : static_cast<int>(In_nRoom);
        return opus_decode(m_pDecoder, In_pPacket, static_cast<opus_int32>(In_nLength), Out_pSamples, room,
                           0);
    }

private:
    OpusDecoder* m_pDecoder;
};

} // namespace

std::unique_ptr<PacketDecoderEngine> createOpusDecoder()
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
    // Returns an engine only for a decoder that was created without error; the engine then owns
    // it.
    if (decoder == nullptr || error != OPUS_OK)
    {
        if (decoder != nullptr)
            opus_decoder_destroy(decoder);
        return nullptr;
    }
    return std::make_unique<OpusDecoderEngine>(decoder);
}

} // namespace Zor::Platform
