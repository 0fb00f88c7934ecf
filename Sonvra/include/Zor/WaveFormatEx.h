#pragma once

#include <cstdint>

namespace Zor
{

// The wave-format description of the RIFF "fmt " chunk, laid out like the Windows
// WAVEFORMATEX structure (packed, 18 bytes, little-endian fields).
#pragma pack(push, 1)
struct WaveFormatEx
{
    uint16_t formatTag;      // WAVE format tag (1 PCM, 2 MS-ADPCM, 6 A-law, 7 mu-law)
    uint16_t channels;       // channel count
    uint32_t samplesPerSec;  // sample frames per second
    uint32_t avgBytesPerSec; // average data rate
    uint16_t blockAlign;     // bytes of one block (sample frame or codec block)
    uint16_t bitsPerSample;  // bits of one sample of one channel
    uint16_t extraSize;      // bytes of format-specific data after this structure
};
#pragma pack(pop)

static_assert(sizeof(WaveFormatEx) == 18, "WaveFormatEx must keep the WAVEFORMATEX layout");

} // namespace Zor
