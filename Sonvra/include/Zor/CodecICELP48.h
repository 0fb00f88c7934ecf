#pragma once

#include <Zor/Codec.h>

namespace Zor
{

namespace Icelp
{
struct IcelpDecoder;
}

// ICELP 4.8 kbit/s decoder (type 30): 18-byte frames into 240 samples. Decode only; opens only
// where the build has the codec's tables.
class CodecICELP48 : public Codec
{
public:
    CodecICELP48() = default;
    ~CodecICELP48() override;

    // Accepts ICELP as a decoder.
    bool open(const AudioFormat& format, bool encoder) override;
    // Releases the engine instance.
    bool close() override;
    // Replaces the engine instance by a new one with the default settings.
    bool init() override;
    // Only when outSize x 9 equals inLength x 240; then whole frames. inLength: the bytes consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Not an encoder: writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

private:
    void releaseEngine();

    Icelp::IcelpDecoder* m_pDecoder = nullptr;
};

} // namespace Zor
