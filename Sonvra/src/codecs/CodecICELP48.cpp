/*
 * Decodes ICELP frames of 18 bytes to 240 samples each, using a decoder handle from the platform
 * layer; encoding is refused at open. The object owns the handle: init replaces it, while close
 * and the destructor release it.
 */
#include "CodecEngines.h"
#include "icelp/Icelp.h"

#include <Zor/CodecICELP48.h>

#include <cstring>

namespace Zor
{

namespace
{
constexpr uint32_t kIcelpCodecFrameBytes = 18;
constexpr uint32_t kIcelpCodecFrameSamples = 240;
} // namespace

CodecICELP48::~CodecICELP48()
{
    releaseEngine();
}

bool CodecICELP48::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_ICELP48 || encoder)
        return false;
    return Codec::open(format, encoder);
}

bool CodecICELP48::close()
{
    releaseEngine();
    return Codec::close();
}

bool CodecICELP48::init()
{
    // Opening twice without a close must not leak the first decoder.
    releaseEngine();
    m_pDecoder = Platform::CodecEngines::current().createIcelpDecoder();
    return m_pDecoder != nullptr;
}

void CodecICELP48::releaseEngine()
{
    Icelp::icelpFree(m_pDecoder);
    // A null handle makes decode refuse and keeps a later release from freeing the same decoder
    // twice.
    m_pDecoder = nullptr;
}

uint32_t CodecICELP48::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                              uint32_t outSize)
{
    // Exactly 480 output bytes for every 18 input bytes, compared in 64 bits.
    if (m_pDecoder == nullptr || static_cast<uint64_t>(outSize) * 9 != static_cast<uint64_t>(inLength) * 240)
    {
        // For 36 input bytes the room must be 960, as 960 * 9 = 36 * 240 = 8640; more room is
        // refused just like less.
        inLength = 0;
        return 0;
    }
    const uint32_t frames = inLength / kIcelpCodecFrameBytes;
    int16_t samples[kIcelpCodecFrameSamples];
    for (uint32_t f = 0; f < frames; ++f)
    {
        Icelp::icelpDecodeFrame(m_pDecoder, in + static_cast<size_t>(f) * kIcelpCodecFrameBytes, samples);
        // Going through a local array lets the output start at any address.
        std::memcpy(out + static_cast<size_t>(f) * sizeof samples, samples, sizeof samples);
    }
    inLength = frames * kIcelpCodecFrameBytes; // a partial frame stays
    return frames * 2 * kIcelpCodecFrameSamples;
}

uint32_t CodecICELP48::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
