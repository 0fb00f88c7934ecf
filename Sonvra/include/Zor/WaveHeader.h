#pragma once

#include <cstdint>

namespace Zor
{

#pragma pack(push, 1)

// The canonical 44-byte RIFF/WAVE file header: "fmt " chunk of 16 bytes and the "data" chunk
// header. All fields are little-endian.
struct WaveHeader
{
    char riffId[4];          // "RIFF"
    uint32_t riffLength;     // data length + 36
    char waveId[4];          // "WAVE"
    char fmtId[4];           // "fmt "
    uint32_t fmtLength;      // 16
    uint16_t formatTag;      // WAVE format tag
    uint16_t channels;       // channel count
    uint32_t samplesPerSec;  // sample frames per second
    uint32_t avgBytesPerSec; // average data rate
    uint16_t blockAlign;     // bytes of one sample frame
    uint16_t bitsPerSample;  // bits of one sample of one channel
    char dataId[4];          // "data"
    uint32_t dataLength;     // bytes of audio data that follow
};

// The 90-byte RIFF/WAVE header of Microsoft ADPCM: a 50-byte "fmt " chunk with the coefficient
// table, a "fact" chunk and the "data" chunk header. All fields are little-endian.
struct WaveHeader_ADPCM32
{
    char riffId[4];           // "RIFF"
    uint32_t riffLength;      // data length + 82
    char waveId[4];           // "WAVE"
    char fmtId[4];            // "fmt "
    uint32_t fmtLength;       // 50
    uint16_t formatTag;       // 2
    uint16_t channels;        // channel count
    uint32_t samplesPerSec;   // sample frames per second
    uint32_t avgBytesPerSec;  // average data rate
    uint16_t blockAlign;      // bytes of one ADPCM block
    uint16_t bitsPerSample;   // 4
    uint16_t extraSize;       // 32
    uint16_t samplesPerBlock; // sample frames of one block
    uint16_t numCoef;         // 7
    int16_t coef[7][2];       // the standard predictor coefficient pairs
    char factId[4];           // "fact"
    uint32_t factLength;      // 4
    uint32_t sampleLength;    // sample frames in the data chunk
    char dataId[4];           // "data"
    uint32_t dataLength;      // bytes of audio data that follow
};

#pragma pack(pop)

static_assert(sizeof(WaveHeader) == 44, "WaveHeader is the 44-byte canonical header");
static_assert(sizeof(WaveHeader_ADPCM32) == 90, "WaveHeader_ADPCM32 is the 90-byte ADPCM header");

} // namespace Zor
