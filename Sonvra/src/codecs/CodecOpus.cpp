/*
 * Decodes a stream of length-prefixed Opus packets to 16-bit samples; encoding consumes nothing.
 * The shared helper walks the packets and calls back for each one, while the engine from the
 * platform layer decodes into a scratch array that is then copied out. Both the engine and the
 * scratch array must exist, so decode returns 0 after close.
 */
#include "CodecEngines.h"
#include "CodecSupport.h"

#include <Zor/CodecOpus.h>

#include <cstring>
#include <new>

namespace Zor
{

namespace
{
constexpr uint32_t kScratchSamples = 16000;
} // namespace

CodecOpus::CodecOpus() = default;

CodecOpus::~CodecOpus() = default;

bool CodecOpus::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_OPUS)
        return false;
    // close frees the scratch array, so it is allocated again here; reopening without a close
    // reuses it.
    if (!m_pScratch)
        m_pScratch.reset(new (std::nothrow) int16_t[kScratchSamples]);
    if (!m_pScratch)
        return false;
    return Codec::open(format, encoder);
}

bool CodecOpus::close()
{
    m_pEngine.reset();
    m_pScratch.reset();
    return Codec::close();
}

bool CodecOpus::init()
{
    // A new decoder replaces the previous one, which is released.
    m_pEngine = Platform::CodecEngines::current().createPacketDecoder(COMPRESSION_OPUS);
    return m_pEngine != nullptr;
}

uint32_t CodecOpus::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    if (!m_pEngine || !m_pScratch)
        return 0;
    int16_t* scratch = m_pScratch.get();
    Platform::PacketDecoderEngine& engine = *m_pEngine;
    return CodecSupport::decodeLengthPrefixed(
        in, inLength, out, outSize,
        [&engine, scratch](const uint8_t* In_pPacket, uint32_t In_nLength, uint32_t In_nRoom,
                           unsigned char* Out_pDest) -> int32_t
        {
            // The room is checked before decoding, so no decoded packet is dropped.
            const int32_t samples = engine.packetSamples(In_pPacket, In_nLength);
            // The negative test comes first, because an error code cast to unsigned would look
            // like a huge count.
            if (samples < 0 || static_cast<uint32_t>(samples) > In_nRoom ||
                static_cast<uint32_t>(samples) > kScratchSamples)
                return -1;
            const int32_t n = engine.decode(In_pPacket, In_nLength, scratch, kScratchSamples);
            if (n < 0 || static_cast<uint32_t>(n) > In_nRoom)
                return -1;
            // Room and results are counted in samples of two bytes, so 320 samples copy 640 bytes.
            // Copying bytes lets the destination have any alignment.
            std::memcpy(Out_pDest, scratch, 2 * static_cast<size_t>(n));
            return n;
        });
}

uint32_t CodecOpus::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
