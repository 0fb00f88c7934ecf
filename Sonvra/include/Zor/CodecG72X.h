#pragma once

#include <Zor/Codec.h>

#include <cstdint>
#include <memory>

namespace Zor
{

namespace G72x
{
struct G726State;
}

// G.726 ADPCM decoder at 40, 32, 24 and 16 kbit/s in two bit orders: types 3 to 6 pack the code
// words most significant first, types 13 to 16 least significant first. Decode only.
class CodecG72X : public Codec
{
public:
    CodecG72X();
    ~CodecG72X() override;

    // Accepts the eight G.726 types as a decoder.
    bool open(const AudioFormat& format, bool encoder) override;
    // Chooses rate and bit order and resets the G.726 state; false for an encoder or a type
    // outside the G.726 table.
    bool init() override;
    // Whole code-word groups, as many as outSize holds; inLength: the bytes consumed.
    uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;
    // Not an encoder: writes nothing.
    uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                    uint32_t outSize) override;

private:
    using DecodeFn = int (*)(int, int, G72x::G726State&);

    std::unique_ptr<G72x::G726State> m_pState;
    DecodeFn m_pDecode = nullptr;
    bool m_bLsbFirst = false;
    uint32_t m_nGroupBytes = 0;
    uint8_t m_nCodeMask = 0;
    uint32_t m_nCodesPerGroup = 0;
    uint32_t m_nBitsPerCode = 0;
    int32_t m_nOutCoding = 3; // always 16-bit linear
};

} // namespace Zor
