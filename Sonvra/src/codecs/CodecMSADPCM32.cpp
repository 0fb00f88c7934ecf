/*
 * Encodes 16-bit PCM, mono or stereo, to MS ADPCM blocks of 256 bytes; decoding is not offered.
 * encode builds each block in m_Block, header first and then one byte per two samples, and a
 * partly filled block waits there between calls. After the last input, getPendingEncodedData pads
 * and delivers what is left. The channel states must follow what a decoder would compute, because
 * each sample is coded as a difference from that.
 */
#include "CodecSupport.h"

#include <Zor/CodecMSADPCM32.h>

#include <cstring>

namespace Zor
{

using CodecSupport::loadSample;

namespace
{

// In mono, 7 header bytes leave 249 for codes, so a block holds 498 + 2 = 500 samples; in stereo
// 242 remain, which makes 244 sample frames.
constexpr uint32_t kBlockBytes = 256;
constexpr uint16_t kMinDelta = 16;
constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

void putLe16(unsigned char* Out_p, int32_t In_nValue)
{
    Out_p[0] = static_cast<unsigned char>(In_nValue & 0xFF);
    Out_p[1] = static_cast<unsigned char>((In_nValue >> 8) & 0xFF);
}

} // namespace

bool CodecMSADPCM32::open(const AudioFormat& format, bool encoder)
{
    if (format.getCompression() != COMPRESSION_MSADPCM)
        return false;
    // Any channel count other than 2 is treated as mono.
    m_nChannels = format.getChannels() == 2 ? 2 : 1;
    return Codec::open(format, encoder);
}

bool CodecMSADPCM32::init()
{
    return true;
}

uint32_t CodecMSADPCM32::decode(const unsigned char*, uint32_t& inLength, unsigned char*, uint32_t)
{
    inLength = 0;
    return 0;
}

uint8_t CodecMSADPCM32::encodeSample(ChannelState& InOut_State, int16_t In_nSample)
{
    // Coefficients are in 1/256 units, so the header's pair 256 and 0 simply predicts the previous
    // sample.
    const int32_t predictor = (static_cast<int32_t>(InOut_State.sample1) * InOut_State.coefficient1 +
                               static_cast<int32_t>(InOut_State.sample2) * InOut_State.coefficient2) /
                              256;
    const int32_t delta = InOut_State.delta;
    const int32_t error = In_nSample - predictor;
    // Division rounds to nearest, away from zero on a tie. With delta 16 and error 40 this gives
    // 48 / 16 = 3.
    int32_t q = error >= 0 ? (error + delta / 2) / delta : (error - delta / 2) / delta;
    if (q < -8)
        q = -8;
    if (q > 7)
        q = 7;
    // Negative steps are stored in two's complement: -8 becomes 8 and -1 becomes 15, which is also
    // how kAdaptation is indexed.
    const uint8_t nibble = static_cast<uint8_t>(q & 0x0F);
    int32_t next = predictor + q * delta;
    if (next < -32768)
        next = -32768;
    if (next > 32767)
        next = 32767;
    // The history takes the rebuilt value, not the input sample; otherwise encoder and decoder
    // would drift apart.
    InOut_State.sample2 = InOut_State.sample1;
    InOut_State.sample1 = static_cast<int16_t>(next);
    uint16_t newDelta = static_cast<uint16_t>((kAdaptation[nibble] * delta) >> 8);
    // In the example above, 230 * 16 >> 8 is 14 and is raised to 16. The floor also keeps delta
    // from reaching 0, by which the next sample would divide.
    if (newDelta < kMinDelta)
        newDelta = kMinDelta;
    InOut_State.delta = newDelta;
    return nibble;
}

void CodecMSADPCM32::writeBlockHeader(const unsigned char* In_pFrames)
{
    const uint32_t ch = m_nChannels;
    unsigned char* p = m_Block;
    // Fields are grouped by kind, not by channel: every coefficient index, then the deltas, then
    // sample1, then sample2.
    for (uint32_t c = 0; c < ch; ++c)
    {
        *p++ = 0; // coefficient pair 0
        m_Channels[c].coefficient1 = 256;
        m_Channels[c].coefficient2 = 0;
    }
    for (uint32_t c = 0; c < ch; ++c)
    {
        // The delta carries over from the previous block; the floor matters when none has been set
        // yet.
        if (m_Channels[c].delta < kMinDelta)
            m_Channels[c].delta = kMinDelta;
        putLe16(p, m_Channels[c].delta);
        p += 2;
    }
    for (uint32_t c = 0; c < ch; ++c)
    {
        m_Channels[c].sample1 = loadSample(In_pFrames, ch + c); // second sample frame
        putLe16(p, m_Channels[c].sample1);
        p += 2;
    }
    for (uint32_t c = 0; c < ch; ++c)
    {
        m_Channels[c].sample2 = loadSample(In_pFrames, c); // first sample frame
        putLe16(p, m_Channels[c].sample2);
        p += 2;
    }
    m_nFill = 7 * ch;
}

uint32_t CodecMSADPCM32::encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                                uint32_t outSize)
{
    const uint32_t total = inLength / 2; // samples, channels interleaved
    const uint32_t second = m_nChannels == 2 ? 1 : 0;
    uint32_t pos = 0;
    uint32_t written = 0;
    for (;;)
    {
        if (m_nFill == kBlockBytes)
        {
            // A finished block that does not fit stays in m_Block, and no more input is taken
            // until it has been delivered.
            if (outSize - written < kBlockBytes)
                break;
            std::memcpy(out + written, m_Block, kBlockBytes);
            written += kBlockBytes;
            m_nFill = 0;
        }
        if (pos >= total)
            break;
        if (m_nFill == 0)
        {
            // A block starts with two whole sample frames; fewer stay for the next call.
            if (total - pos < 2u * m_nChannels)
                break;
            writeBlockHeader(in + 2 * static_cast<size_t>(pos));
            pos += 2u * m_nChannels;
        }
        // Each byte takes two samples: mono two in a row, stereo one left and one right.
        while (m_nFill < kBlockBytes && total - pos >= 2)
        {
            const uint8_t high = encodeSample(m_Channels[0], loadSample(in, pos));
            const uint8_t low = encodeSample(m_Channels[second], loadSample(in, pos + 1));
            m_Block[m_nFill++] = static_cast<unsigned char>((high << 4) | low);
            pos += 2;
        }
        // The input ran out before the block was full. In mono a single last sample is left
        // unconsumed.
        if (m_nFill < kBlockBytes)
            break;
    }
    inLength = 2 * pos;
    return written;
}

uint32_t CodecMSADPCM32::getPendingEncodedData(unsigned char* out, uint32_t outSize)
{
    // Without room for a whole block the block stays for a later call.
    if (m_nFill == 0 || outSize < kBlockBytes)
        return 0;
    const uint32_t second = m_nChannels == 2 ? 1 : 0;
    // The rest of the block is filled with codes for zero samples, so a decoder returns more
    // samples than were put in.
    while (m_nFill < kBlockBytes)
    {
        const uint8_t high = encodeSample(m_Channels[0], 0);
        const uint8_t low = encodeSample(m_Channels[second], 0);
        m_Block[m_nFill++] = static_cast<unsigned char>((high << 4) | low);
    }
    std::memcpy(out, m_Block, kBlockBytes);
    m_nFill = 0;
    return kBlockBytes;
}

uint32_t CodecMSADPCM32::hasPendingEncodedData()
{
    // Counts the bytes gathered so far, header included; a flush delivers 256 whatever this says.
    return m_nFill;
}

} // namespace Zor
