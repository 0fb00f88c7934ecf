#pragma once

// Helpers of the codec classes: samples in byte buffers that need not be aligned, and the walk
// over length-prefixed packets shared by Opus, SILK and AMR-WB.

#include <cstdint>
#include <cstring>

namespace Zor::CodecSupport
{

// Sample i of a byte buffer (host byte order, any alignment).
inline int16_t loadSample(const unsigned char* In_pBytes, uint32_t In_nIndex)
{
    int16_t v;
    std::memcpy(&v, In_pBytes + 2 * static_cast<size_t>(In_nIndex), sizeof v);
    return v;
}

inline void storeSample(unsigned char* Out_pBytes, uint32_t In_nIndex, int16_t In_nValue)
{
    std::memcpy(Out_pBytes + 2 * static_cast<size_t>(In_nIndex), &In_nValue, sizeof In_nValue);
}

// True when a byte buffer can be used as 16-bit samples directly.
inline bool sampleAligned(const void* In_p)
{
    return (reinterpret_cast<uintptr_t>(In_p) & 1u) == 0;
}

// Decodes length-prefixed packets (a 16-bit little-endian signed length, then the packet).
// In_Decode (packet, length, room in samples, destination bytes) writes the packet's samples and
// answers their count, or a negative value when the packet cannot be decoded or does not fit the
// room; then the walk stops with that packet and its prefix unconsumed. A cut-off packet and a
// negative length stop the walk too. inLength ends as the bytes not consumed; the result is the
// bytes written.
template <typename DecodeFn>
uint32_t decodeLengthPrefixed(const unsigned char* In_pIn, uint32_t& InOut_nLength, unsigned char* Out_pOut,
                              uint32_t In_nOutSize, DecodeFn&& In_Decode)
{
    if (In_nOutSize == 0)
        return 0;
    uint32_t pos = 0;
    uint32_t written = 0;
    const uint32_t length = InOut_nLength;
    while (written < In_nOutSize && length - pos >= 2)
    {
        const int16_t packetLength = static_cast<int16_t>(In_pIn[pos] | (In_pIn[pos + 1] << 8));
        if (packetLength < 0 || length - pos - 2 < static_cast<uint32_t>(packetLength))
            break;
        const uint32_t room = (In_nOutSize - written) / 2;
        // An empty packet carries no audio: it is passed over.
        if (packetLength > 0)
        {
            const int32_t n =
                In_Decode(In_pIn + pos + 2, static_cast<uint32_t>(packetLength), room, Out_pOut + written);
            if (n < 0 || static_cast<uint32_t>(n) > room)
                break;
            written += 2 * static_cast<uint32_t>(n);
        }
        pos += 2 + static_cast<uint32_t>(packetLength);
    }
    InOut_nLength = length - pos;
    return written;
}

} // namespace Zor::CodecSupport
