/*
 * Turns an audio format into an opened codec and supplies the base behaviour that the codec
 * classes share. getCodec asks the override first, then the table by compression type, and opens
 * what it got, so a caller receives either a ready codec or null. Opening stores the format and
 * direction and then hands over to the class's own init.
 */
#include "CodecFactorySeam.h"

#include <Zor/Codec.h>
#include <Zor/CodecG711.h>
#include <Zor/CodecG72X.h>
#include <Zor/CodecICELP48.h>
#include <Zor/CodecMSADPCM32.h>
#include <Zor/CodecOpus.h>
#include <Zor/CodecPCMLinear.h>
#include <Zor/CodecSILK.h>
#include <Zor/CodecTetra.h>
#include <Zor/CodecVoiceAge.h>

#include <atomic>
#include <new>

namespace Zor
{

namespace
{

// Atomic, so the function can be swapped while other threads call getCodec.
std::atomic<CodecSupport::CodecFactoryFn> s_FactoryOverride{nullptr};

// The class of a compression type, not yet opened; null for types without a codec.
Codec* createCodec(CompressionType In_Compression)
{
    switch (In_Compression)
    {
    case COMPRESSION_G711_ALAW:
    case COMPRESSION_G711_ULAW:
        return new (std::nothrow) CodecG711;
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_16:
    case COMPRESSION_G726_40_LSB:
    case COMPRESSION_G726_32_LSB:
    case COMPRESSION_G726_24_LSB:
    case COMPRESSION_G726_16_LSB:
        return new (std::nothrow) CodecG72X;
    case COMPRESSION_G729A:
    case COMPRESSION_G722_64:
    case COMPRESSION_G722_56:
    case COMPRESSION_G722_48:
    case COMPRESSION_AMR_WB:
        return new (std::nothrow) CodecVoiceAge;
    case COMPRESSION_ICELP48:
        return new (std::nothrow) CodecICELP48;
    case COMPRESSION_TETRA:
        return new (std::nothrow) CodecTetra;
    case COMPRESSION_SILK_160:
    case COMPRESSION_SILK_240:
    case COMPRESSION_SILK_320:
    case COMPRESSION_SILK_480:
        return new (std::nothrow) CodecSILK;
    case COMPRESSION_OPUS:
        return new (std::nothrow) CodecOpus;
    case COMPRESSION_MSADPCM:
        return new (std::nothrow) CodecMSADPCM32;
    case COMPRESSION_PCM8:
        return new (std::nothrow) CodecPCMLinear;
    default:
        return nullptr;
    }
}

} // namespace

void CodecSupport::setCodecFactoryOverride(CodecFactoryFn In_Fn)
{
    s_FactoryOverride.store(In_Fn);
}

bool Codec::open(const AudioFormat& format, bool encoder)
{
    // Format and mode are stored before init runs, because a class's init may read them, as
    // CodecG72X does to pick its decoder.
    m_format = format;
    m_mode = encoder ? 1 : -1;
    return init();
}

bool Codec::close()
{
    // The mode is 1 for an encoder, -1 for a decoder and 0 once closed.
    m_mode = 0;
    return true;
}

// Default for codecs that hold nothing back between encode calls; CodecMSADPCM32 overrides both
// this and the next method.
uint32_t Codec::getPendingEncodedData(unsigned char*, uint32_t)
{
    return 0;
}

uint32_t Codec::hasPendingEncodedData()
{
    return 0;
}

Codec* Codec::getCodec(const AudioFormat& format, bool encoder)
{
    Codec* codec = nullptr;
    // The pointer is loaded once, so the function tested is the function called. Its codec must
    // come from new, since a failed open deletes it.
    if (CodecSupport::CodecFactoryFn override = s_FactoryOverride.load())
        codec = override(format, encoder);
    if (codec == nullptr)
        codec = createCodec(format.getCompression());
    // Null covers both an unknown type and a failed allocation.
    if (codec == nullptr)
        return nullptr;
    if (!codec->open(format, encoder))
    {
        // Never closed: the destructor releases whatever open acquired.
        delete codec;
        return nullptr;
    }
    return codec;
}

} // namespace Zor
