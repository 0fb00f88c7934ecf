// AMR-WB through opencore-amrwb: a packet holds storage-format frames (a table-of-contents byte,
// then the speech bytes, RFC 4867) decoded one after another into 320 samples each.
#include "CodecEngines.h"

#include <opencore-amrwb/dec_if.h>

#include <cstring>

namespace Zor::Platform
{

namespace
{

constexpr uint32_t kAmrWbFrameSamples = 320;
constexpr uint32_t kMaxFrameBytes = 61;

// Bytes of a storage frame by frame type: the nine speech modes, SID, four reserved types (no
// speech bytes), speech lost and no data.
constexpr uint8_t kAmrWbFrameBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

// The table-of-contents byte of a "no data" frame, which the decoder conceals.
constexpr uint8_t kNoDataToc = (15 << 3) | 0x04;

class AmrWbDecoderEngine : public PacketDecoderEngine
{
public:
    explicit AmrWbDecoderEngine(void* In_pState) : m_pState(In_pState) {}
    ~AmrWbDecoderEngine() override { D_IF_exit(m_pState); }

    int32_t packetSamples(const uint8_t* In_pPacket, uint32_t In_nLength) override
    {
        uint32_t frames = 0;
        for (uint32_t pos = 0; pos < In_nLength;)
        {
            const uint32_t size = amrWbFrameBytes(In_pPacket[pos]);
            if (size > In_nLength - pos)
                break; // a cut-off last frame carries no decodable speech
            ++frames;
            pos += size;
        }
        return static_cast<int32_t>(frames * kAmrWbFrameSamples);
    }

    int32_t decode(const uint8_t* In_pPacket, uint32_t In_nLength, int16_t* Out_pSamples,
                   uint32_t In_nRoom) override
    {
        uint32_t written = 0;
        for (uint32_t pos = 0; pos < In_nLength && In_nRoom - written >= kAmrWbFrameSamples;)
        {
            const uint32_t size = amrWbFrameBytes(In_pPacket[pos]);
            if (size > In_nLength - pos)
                break;
            // The decoder reads by the frame type alone: hand it a copy padded to the largest
            // frame, and reserved types as "no data".
            uint8_t frame[kMaxFrameBytes + 3] = {};
            std::memcpy(frame, In_pPacket + pos, size);
            const uint8_t type = (frame[0] >> 3) & 0x0F;
            if (type >= 10 && type <= 13)
                frame[0] = kNoDataToc;
            D_IF_decode(m_pState, frame, Out_pSamples + written, _good_frame);
            written += kAmrWbFrameSamples;
            pos += size;
        }
        return static_cast<int32_t>(written);
    }

private:
    void* m_pState;
};

} // namespace

uint32_t amrWbFrameBytes(uint8_t In_nTocByte)
{
    return kAmrWbFrameBytes[(In_nTocByte >> 3) & 0x0F];
}

std::unique_ptr<PacketDecoderEngine> createAmrWbDecoder()
{
    void* state = D_IF_init();
    if (state == nullptr)
        return nullptr;
    return std::make_unique<AmrWbDecoderEngine>(state);
}

} // namespace Zor::Platform
