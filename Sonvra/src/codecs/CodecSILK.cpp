#include "CodecEngines.h"
#include "CodecSupport.h"

#include <Zor/CodecSILK.h>

#include <cstring>
#include <new>

namespace Zor
{

namespace
{

constexpr uint32_t kPcmSamples = 2560;
constexpr uint32_t kSilkFrameSamples = 160; // 20 ms at the 8 kHz output rate
constexpr uint32_t kMaxFramesPerPacket = 5;

} // namespace

CodecSILK::CodecSILK() = default;

CodecSILK::~CodecSILK()
{
    releaseBuffers();
}

void CodecSILK::releaseBuffers()
{
    m_pState.reset();
    m_pPcm.reset();
    m_pSilk = nullptr;
}

bool CodecSILK::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() < COMPRESSION_SILK_160 || format.getCompression() > COMPRESSION_SILK_480)
        return false;
    releaseBuffers();
    Platform::SilkDecoder& silk = Platform::CodecEngines::current().silkDecoder();
    int32_t size = 0;
    if (silk.getDecoderSize(&size) != 0 || size <= 0)
        return false;
    m_pState.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
    m_pPcm.reset(new (std::nothrow) int16_t[kPcmSamples]);
    if (!m_pState || !m_pPcm)
    {
        releaseBuffers();
        return false;
    }
    m_pSilk = &silk;
    m_Control = DecodeControl{};
    return Codec::open(format, encoder);
}

bool CodecSILK::close()
{
    releaseBuffers();
    return Codec::close();
}

bool CodecSILK::init()
{
    return m_pSilk != nullptr && m_pSilk->initDecoder(m_pState.get()) == 0;
}

uint32_t CodecSILK::decode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize)
{
    if (m_pSilk == nullptr || !m_pState || !m_pPcm)
        return 0;
    int16_t* pcm = m_pPcm.get();
    return CodecSupport::decodeLengthPrefixed(
        in, inLength, out, outSize,
        [this, pcm](const uint8_t* In_pPacket, uint32_t In_nLength, uint32_t In_nRoom,
                    unsigned char* Out_pDest) -> int32_t
        {
            // A packet holds up to five 20 ms frames: without room for them it waits.
            if (In_nRoom < kMaxFramesPerPacket * kSilkFrameSamples)
                return -1;
            uint32_t used = 0;
            uint32_t calls = 0;
            do
            {
                int16_t count = 0;
                m_pSilk->decode(m_pState.get(), &m_Control, 0, In_pPacket, static_cast<int32_t>(In_nLength),
                                pcm + used, &count);
                ++calls;
                if (count > 0)
                    used += static_cast<uint32_t>(count) < kPcmSamples - used ? static_cast<uint32_t>(count)
                                                                              : kPcmSamples - used;
                // The loop ends with the packet or at the end of the PCM buffer.
            } while (m_Control.moreInternalFrames != 0 && kPcmSamples - used >= kSilkFrameSamples);
            if (m_Control.moreInternalFrames != 0)
            {
                // Cut off inside a packet: the next packet starts from a fresh state, not in the
                // middle of this one.
                m_pSilk->initDecoder(m_pState.get());
                m_Control.moreInternalFrames = 0;
            }
            // More than five frames is no SILK packet: its audio is not used.
            if (calls > kMaxFramesPerPacket)
                return 0;
            if (used > In_nRoom)
                return -1;
            std::memcpy(Out_pDest, pcm, 2 * static_cast<size_t>(used));
            return static_cast<int32_t>(used);
        });
}

uint32_t CodecSILK::encode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

} // namespace Zor
