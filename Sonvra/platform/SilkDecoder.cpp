// The SILK decoder on this build: no Debian package carries a SILK decoder library, so the
// stand-in reports none and SILK codecs do not open.
#include "CodecEngines.h"

namespace Zor::Platform
{

namespace
{

class NoSilkDecoder : public SilkDecoder
{
public:
    int getDecoderSize(int32_t* Out_pSize) override
    {
        if (Out_pSize != nullptr)
            *Out_pSize = 0;
        return -1;
    }
    int initDecoder(void*) override { return -1; }
    int decode(void*, Control*, int, const uint8_t*, int32_t, int16_t*, int16_t* Out_pSampleCount) override
    {
        if (Out_pSampleCount != nullptr)
            *Out_pSampleCount = 0;
        return -1;
    }
};

} // namespace

SilkDecoder& builtinSilkDecoder()
{
    static NoSilkDecoder s_Decoder;
    return s_Decoder;
}

} // namespace Zor::Platform
