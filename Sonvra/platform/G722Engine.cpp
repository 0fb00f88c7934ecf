// G.722 through spandsp: one 8-bit code word per two 16 kHz samples at every rate (at 56 and
// 48 kbit/s the low bits of the word that the rate does not carry are ignored).
#include "CodecEngines.h"

#include <spandsp.h>

#include <climits>

namespace Zor::Platform
{

namespace
{

// spandsp takes int counts: large calls go in slices.
constexpr uint32_t kSliceBytes = 1u << 24;

class G722Decoder : public FrameDecoderEngine
{
public:
    explicit G722Decoder(g722_decode_state_t* In_pState) : m_pState(In_pState) {}
    ~G722Decoder() override { g722_decode_free(m_pState); }

    uint32_t frameBytes() const override { return 1; }
    uint32_t frameSamples() const override { return 2; }

    void decode(const uint8_t* In_pFrames, uint32_t In_nFrames, int16_t* Out_pSamples) override
    {
        while (In_nFrames > 0)
        {
            const uint32_t n = In_nFrames < kSliceBytes ? In_nFrames : kSliceBytes;
            g722_decode(m_pState, Out_pSamples, In_pFrames, static_cast<int>(n));
            In_pFrames += n;
            Out_pSamples += 2 * n;
            In_nFrames -= n;
        }
    }

private:
    g722_decode_state_t* m_pState;
};

class G722Encoder : public FrameEncoderEngine
{
public:
    explicit G722Encoder(g722_encode_state_t* In_pState) : m_pState(In_pState) {}
    ~G722Encoder() override { g722_encode_free(m_pState); }

    uint32_t frameBytes() const override { return 1; }
    uint32_t frameSamples() const override { return 2; }

    void encode(const int16_t* In_pSamples, uint32_t In_nFrames, uint8_t* Out_pFrames) override
    {
        while (In_nFrames > 0)
        {
            const uint32_t n = In_nFrames < kSliceBytes ? In_nFrames : kSliceBytes;
            g722_encode(m_pState, Out_pFrames, In_pSamples, static_cast<int>(2 * n));
            In_pSamples += 2 * n;
            Out_pFrames += n;
            In_nFrames -= n;
        }
    }

private:
    g722_encode_state_t* m_pState;
};

} // namespace

std::unique_ptr<FrameDecoderEngine> createG722Decoder(int In_nBitRate)
{
    g722_decode_state_t* state = g722_decode_init(nullptr, In_nBitRate, 0);
    if (state == nullptr)
        return nullptr;
    return std::make_unique<G722Decoder>(state);
}

std::unique_ptr<FrameEncoderEngine> createG722Encoder()
{
    g722_encode_state_t* state = g722_encode_init(nullptr, 64000, 0);
    if (state == nullptr)
        return nullptr;
    return std::make_unique<G722Encoder>(state);
}

} // namespace Zor::Platform
