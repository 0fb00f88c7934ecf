// G.729 Annex A through bcg729 (GPL-3+, linked only with the CMake option ZOR_WITH_G729).
#include "CodecEngines.h"

#ifdef ZOR_WITH_G729
// bcg729's headers declare C functions without saying so.
extern "C"
{
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#endif

namespace Zor::Platform
{

#ifdef ZOR_WITH_G729

namespace
{

// One frame is 10 ms of speech: 80 samples at G.729's 8 kHz, packed into 10 bytes at 8 kbit/s.
constexpr uint32_t kG729EngineFrameBytes = 10;
constexpr uint32_t kG729EngineFrameSamples = 80;

// Owns the bcg729 context it is given and closes it on destruction. The context carries the
// synthesis state from one frame to the next, so one instance serves one stream, with its frames
// passed in order.
class G729Decoder : public FrameDecoderEngine
{
public:
    explicit G729Decoder(bcg729DecoderChannelContextStruct* In_pContext) : m_pContext(In_pContext) {}
    ~G729Decoder() override { closeBcg729DecoderChannel(m_pContext); }

    uint32_t frameBytes() const override { return kG729EngineFrameBytes; }
    uint32_t frameSamples() const override { return kG729EngineFrameSamples; }

    // The caller provides 10 input bytes and room for 80 samples per frame. Frame 2, for example,
    // is read from byte 20 and written from sample 160.
    void decode(const uint8_t* In_pFrames, uint32_t In_nFrames, int16_t* Out_pSamples) override
    {
        // The three zeros tell bcg729 that the frame is neither erased, nor a silence descriptor,
        // nor an RFC 3389 payload, so the input is decoded as ordinary speech frames.
        for (uint32_t i = 0; i < In_nFrames; ++i)
            bcg729Decoder(m_pContext, In_pFrames + i * kG729EngineFrameBytes, kG729EngineFrameBytes, 0, 0, 0,
                          Out_pSamples + i * kG729EngineFrameSamples);
    }

private:
    bcg729DecoderChannelContextStruct* m_pContext;
};

class G729Encoder : public FrameEncoderEngine
{
public:
    explicit G729Encoder(bcg729EncoderChannelContextStruct* In_pContext) : m_pContext(In_pContext) {}
    ~G729Encoder() override { closeBcg729EncoderChannel(m_pContext); }

    uint32_t frameBytes() const override { return kG729EngineFrameBytes; }
    uint32_t frameSamples() const override { return kG729EngineFrameSamples; }

    // The mirror of decode: 80 samples in and 10 bytes out per frame, with encoder state kept in
    // the context between calls.
    void encode(const int16_t* In_pSamples, uint32_t In_nFrames, uint8_t* Out_pFrames) override
    {
        for (uint32_t i = 0; i < In_nFrames; ++i)
        {
            // Without voice activity detection every frame is a full 10-byte speech frame.
            uint8_t length = 0;
            bcg729Encoder(m_pContext, In_pSamples + i * kG729EngineFrameSamples,
                          Out_pFrames + i * kG729EngineFrameBytes, &length);
        }
    }

private:
    bcg729EncoderChannelContextStruct* m_pContext;
};

} // namespace

std::unique_ptr<FrameDecoderEngine> createG729Decoder()
{
    bcg729DecoderChannelContextStruct* context = initBcg729DecoderChannel();
    if (context == nullptr)
        return nullptr;
    return std::make_unique<G729Decoder>(context);
}

std::unique_ptr<FrameEncoderEngine> createG729Encoder()
{
    // The 0 switches voice activity detection off. encode depends on this: it ignores the reported
    // length and places frames at a fixed 10-byte stride, which shorter silence frames would
    // break.
    bcg729EncoderChannelContextStruct* context = initBcg729EncoderChannel(0);
    if (context == nullptr)
        return nullptr;
    return std::make_unique<G729Encoder>(context);
}

#else

// Without ZOR_WITH_G729 both factories still exist and return null, the same answer as a failed
// context creation, so callers need one check for both cases.
std::unique_ptr<FrameDecoderEngine> createG729Decoder()
{
    return nullptr;
}

std::unique_ptr<FrameEncoderEngine> createG729Encoder()
{
    return nullptr;
}

#endif

} // namespace Zor::Platform
