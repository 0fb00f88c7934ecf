/*
 * Describes an audio coding by compression, channel count, sample rate and frame geometry,
 * converts between bytes, samples and milliseconds, and fills WAV headers. setFormat looks a
 * coding up and stores its rate, bytes per frame and samples per frame, which the conversions then
 * read. Codings without a fixed frame size store zero bytes per frame, and the conversions answer
 * 0 for them. Both header fillers take their fields from getWaveFormat, which knows the G.711, PCM
 * and MS-ADPCM codings and refuses the others.
 */
#include <Zor/AudioFormat.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

namespace Zor
{

static_assert(std::endian::native == std::endian::little, "WAV headers are written as host integers");

namespace
{

// The rate an empty format reports, and also the rate setFormat gives MS-ADPCM.
constexpr uint32_t kDefaultRate = 8000;
constexpr uint16_t kMsAdpcmBlockAlign = 256;
constexpr uint16_t kMsAdpcmBitsPerSample = 4;
// Bytes that follow the extra-size field in the format chunk: samples per block (2), coefficient
// count (2) and seven pairs of 16-bit coefficients (28).
constexpr uint16_t kMsAdpcmExtraSize = 32;
// Predictor pairs copied as they stand into the MS-ADPCM header; their order matters because each
// block names its pair by index.
constexpr int16_t kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

struct Geometry
{
    uint32_t rate;
    // Zero marks a coding whose frames vary in size, which makes a conversion from bytes
    // impossible.
    uint32_t bytesPerFrame;
    uint32_t samplesPerFrame;
};

// Rate and frame geometry of every coding that setFormat accepts; MS-ADPCM is handled apart
// because its samples per frame depend on the channel count.
bool lookUpGeometry(CompressionType compression, Geometry& geometry)
{
    // The frame is the smallest unit with whole numbers of bytes and samples. Eight G.726 samples
    // of 5 bits are 40 bits, hence 5 bytes; at 4, 3 and 2 bits they take 4, 3 and 2 bytes.
    switch (compression)
    {
    case COMPRESSION_G711_ALAW:
    case COMPRESSION_G711_ULAW:
        geometry = {8000, 8, 8};
        return true;
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_40_LSB:
        geometry = {8000, 5, 8};
        return true;
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_32_LSB:
        geometry = {8000, 4, 8};
        return true;
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_24_LSB:
        geometry = {8000, 3, 8};
        return true;
    case COMPRESSION_G726_16:
    case COMPRESSION_G726_16_LSB:
        geometry = {8000, 2, 8};
        return true;
    case COMPRESSION_G729A:
        geometry = {8000, 10, 80};
        return true;
    case COMPRESSION_ICELP48:
    case COMPRESSION_TETRA:
        geometry = {8000, 18, 240};
        return true;
    case COMPRESSION_G722_64:
    case COMPRESSION_G722_56:
    case COMPRESSION_G722_48:
        // The three G.722 modes share one geometry: one byte carries two samples, whatever the
        // mode.
        geometry = {16000, 1, 2};
        return true;
    // The SILK, Opus and AMR-WB entries give samples per frame but no byte size.
    case COMPRESSION_SILK_160:
        geometry = {8000, 0, 160};
        return true;
    case COMPRESSION_SILK_240:
        geometry = {8000, 0, 240};
        return true;
    case COMPRESSION_SILK_320:
        geometry = {8000, 0, 320};
        return true;
    case COMPRESSION_SILK_480:
        geometry = {8000, 0, 480};
        return true;
    case COMPRESSION_OPUS:
    case COMPRESSION_AMR_WB:
        geometry = {16000, 0, 480};
        return true;
    case COMPRESSION_PCM16_16K:
        geometry = {16000, 32, 16};
        return true;
    case COMPRESSION_PCM16:
        geometry = {8000, 16, 8};
        return true;
    case COMPRESSION_PCM8:
        geometry = {8000, 8, 8};
        return true;
    default:
        return false;
    }
}

// Sample frames of one MS-ADPCM block: two from the block header, two per data byte and channel.
uint32_t msAdpcmSamplesPerBlock(uint16_t channels)
{
    // The block header takes 7 bytes per channel, and the rest holds 4-bit samples. Mono: (256 -
    // 7) * 8 / 4 + 2 = 500. Stereo: (256 - 14) * 8 / 8 + 2 = 244 per channel.
    return (kMsAdpcmBlockAlign - 7u * channels) * 8u / (kMsAdpcmBitsPerSample * channels) + 2u;
}

// Answers that do not fit the result type saturate instead of wrapping to a small wrong count.
uint32_t saturate32(unsigned __int128 value)
{
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

uint64_t saturate64(unsigned __int128 value)
{
    return value > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(value);
}

} // namespace

AudioFormat::AudioFormat()
    : m_samplesPerSecond(kDefaultRate), m_bytesPerFrame(0), m_samplesPerFrame(0), m_channels(0),
      m_compression(COMPRESSION_NONE)
{
}

// A constructor cannot return setFormat's result: an unsupported coding or channel count leaves
// the object empty, with COMPRESSION_NONE.
AudioFormat::AudioFormat(CompressionType compression, uint16_t channels) : AudioFormat()
{
    setFormat(compression, channels);
}

// Compares the coding and channel count only; rate and frame geometry do not take part.
bool AudioFormat::operator==(const AudioFormat& other) const
{
    return m_compression == other.m_compression && m_channels == other.m_channels;
}

bool AudioFormat::setFormat(CompressionType compression, uint16_t channels)
{
    Geometry geometry{};
    // The MS-ADPCM test comes first, so the table is not asked for a coding it lacks; the geometry
    // stays zero until it is filled below.
    const bool known = compression == COMPRESSION_MSADPCM || lookUpGeometry(compression, geometry);
    if (!known || (channels != 1 && channels != 2))
    {
        // A refused format erases the earlier one, so a caller that ignores the result does not go
        // on with old geometry.
        clear();
        return false;
    }
    if (compression == COMPRESSION_MSADPCM)
        geometry = {kDefaultRate, kMsAdpcmBlockAlign, 512u - 12u * channels};
    m_compression = compression;
    m_channels = channels;
    m_samplesPerSecond = geometry.rate;
    m_bytesPerFrame = geometry.bytesPerFrame;
    m_samplesPerFrame = geometry.samplesPerFrame;
    return true;
}

bool AudioFormat::setChannels(uint16_t channels)
{
    if (channels == m_channels)
        return true;
    // A format without channels has no geometry to scale.
    if ((channels != 1 && channels != 2) || m_channels == 0)
        return false;
    m_bytesPerFrame = m_bytesPerFrame / m_channels * channels;
    m_channels = channels;
    return true;
}

void AudioFormat::clear()
{
    m_compression = COMPRESSION_NONE;
    m_samplesPerSecond = kDefaultRate;
    m_bytesPerFrame = 0;
    m_samplesPerFrame = 0;
    m_channels = 0;
}

// A range test on the enumeration: the answer depends on the numeric order of the enumerators, so
// inserting one between these two bounds makes it multi-rate as well.
bool AudioFormat::isMultiRateCompression(CompressionType compression)
{
    return compression >= COMPRESSION_SILK_160 && compression <= COMPRESSION_AMR_WB;
}

// Like the multi-rate test, this relies on the raw values being numbered consecutively.
bool AudioFormat::isNoCompression(CompressionType compression)
{
    return compression == COMPRESSION_NONE ||
           (compression >= COMPRESSION_RAW_150 && compression <= COMPRESSION_RAW_152);
}

bool AudioFormat::isScreenCompression(CompressionType compression)
{
    return compression == COMPRESSION_SCREEN_200 || compression == COMPRESSION_SCREEN_201;
}

// All conversions widen before multiplying: long recordings exceed 32 bits in the products.

uint32_t AudioFormat::bytesToSamples(uint32_t bytes) const
{
    // Covers the empty format and the codings with varying frames, and keeps the division defined.
    if (m_bytesPerFrame == 0)
        return 0;
    // Dividing first drops a partial frame. With G.729A, 25 bytes are two whole frames, so 160
    // samples.
    return saturate32(static_cast<unsigned __int128>(bytes / m_bytesPerFrame) * m_samplesPerFrame);
}

uint32_t AudioFormat::bytesToSamplesUnaligned(uint32_t bytes) const
{
    if (m_bytesPerFrame == 0)
        return 0;
    // Multiplying first keeps the partial frame's share: 25 G.729A bytes give 25 * 80 / 10 = 200
    // samples.
    return saturate32(static_cast<unsigned __int128>(bytes) * m_samplesPerFrame / m_bytesPerFrame);
}

uint32_t AudioFormat::samplesToBytes(uint32_t samples) const
{
    if (m_bytesPerFrame == 0 || m_samplesPerFrame == 0)
        return 0;
    // Rounds down to whole frames: 200 G.729A samples contain two frames of 80, so the answer is
    // 20 bytes.
    return saturate32(static_cast<unsigned __int128>(samples / m_samplesPerFrame) * m_bytesPerFrame);
}

uint32_t AudioFormat::samplesToBytesUnaligned(uint32_t samples) const
{
    if (m_bytesPerFrame == 0 || m_samplesPerFrame == 0)
        return 0;
    // The same 200 samples give 200 * 10 / 80 = 25 bytes here, which may end inside a frame.
    return saturate32(static_cast<unsigned __int128>(samples) * m_bytesPerFrame / m_samplesPerFrame);
}

uint64_t AudioFormat::bytesToMilliseconds(uint64_t bytes) const
{
    // The stored rates are 8000 and 16000, so this is exactly 8 or 16.
    const uint32_t samplesPerMs = m_samplesPerSecond / 1000;
    if (m_bytesPerFrame == 0 || samplesPerMs == 0)
        return 0;
    // Whole frames only: 25 G.729A bytes give 2 * 80 / 8 = 20 ms.
    return saturate64(static_cast<unsigned __int128>(bytes / m_bytesPerFrame) * m_samplesPerFrame /
                      samplesPerMs);
}

uint64_t AudioFormat::bytesToMillisecondsUnaligned(uint64_t bytes) const
{
    const uint32_t samplesPerMs = m_samplesPerSecond / 1000;
    if (m_bytesPerFrame == 0 || samplesPerMs == 0)
        return 0;
    // Counts the partial frame too: 25 G.729A bytes are 200 samples, or 25 ms.
    return saturate64(static_cast<unsigned __int128>(bytes) * m_samplesPerFrame / m_bytesPerFrame /
                      samplesPerMs);
}

uint64_t AudioFormat::millisecondsToBytes(uint64_t milliseconds) const
{
    if (m_bytesPerFrame == 0 || m_samplesPerFrame == 0)
        return 0;
    // The result is not rounded to a frame: 25 ms of G.729A give 8 * 10 * 25 / 80 = 25 bytes, two
    // and a half frames. A caller that needs a frame boundary must align it.
    return saturate64(static_cast<unsigned __int128>(m_samplesPerSecond / 1000) * m_bytesPerFrame *
                      milliseconds / m_samplesPerFrame);
}

// Channels and rate are written before the coding is checked, so they change even when the result
// is false; the other fields are set only on success.
bool AudioFormat::getWaveFormat(WaveFormatEx& waveFormat) const
{
    const uint16_t channels = m_channels;
    const uint32_t rate = m_samplesPerSecond;
    waveFormat.channels = channels;
    waveFormat.samplesPerSec = rate;
    switch (m_compression)
    {
    case COMPRESSION_G711_ALAW:
    case COMPRESSION_G711_ULAW:
        // 6 and 7 are the registered WAVE tags for A-law and mu-law; below, 1 is PCM and 2 is
        // MS-ADPCM.
        waveFormat.formatTag = m_compression == COMPRESSION_G711_ALAW ? 6 : 7;
        waveFormat.bitsPerSample = 8;
        waveFormat.blockAlign = channels;
        waveFormat.avgBytesPerSec = uint32_t{channels} * rate;
        waveFormat.extraSize = 0;
        return true;
    case COMPRESSION_PCM16:
    case COMPRESSION_PCM16_16K:
        waveFormat.formatTag = 1;
        waveFormat.bitsPerSample = 16;
        // One block is one sample for each channel. Mono at 8000 Hz gives a block of 2 bytes and
        // 16000 bytes per second.
        waveFormat.blockAlign = static_cast<uint16_t>(2u * channels);
        waveFormat.avgBytesPerSec = 2u * channels * rate;
        waveFormat.extraSize = 0;
        return true;
    case COMPRESSION_PCM8:
        waveFormat.formatTag = 1;
        waveFormat.bitsPerSample = 8;
        waveFormat.blockAlign = channels;
        waveFormat.avgBytesPerSec = uint32_t{channels} * rate;
        waveFormat.extraSize = 0;
        return true;
    case COMPRESSION_MSADPCM:
        waveFormat.formatTag = 2;
        waveFormat.bitsPerSample = kMsAdpcmBitsPerSample;
        waveFormat.blockAlign = kMsAdpcmBlockAlign;
        waveFormat.extraSize = kMsAdpcmExtraSize;
        // Filled here too so that no field of the description is left undefined.
        waveFormat.avgBytesPerSec = kMsAdpcmBlockAlign * rate / msAdpcmSamplesPerBlock(channels);
        return true;
    default:
        return false;
    }
}

// Each check runs before the first write, so a false result leaves the header untouched.
bool AudioFormat::fillWaveHeader(WaveHeader& header, uint32_t dataLength) const
{
    WaveFormatEx waveFormat{};
    if (!getWaveFormat(waveFormat))
        return false;
    // MS-ADPCM needs its coefficient table, which a 16-byte format chunk cannot carry.
    if (m_compression == COMPRESSION_MSADPCM)
        return false;
    // Keeps riffLength from wrapping.
    if (dataLength > std::numeric_limits<uint32_t>::max() - 36u)
        return false;

    std::memcpy(header.riffId, "RIFF", 4);
    // A RIFF length leaves out its own first 8 bytes: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data chunk's head make 36.
    header.riffLength = dataLength + 36u;
    std::memcpy(header.waveId, "WAVE", 4);
    std::memcpy(header.fmtId, "fmt ", 4);
    header.fmtLength = 16;
    header.formatTag = waveFormat.formatTag;
    header.channels = waveFormat.channels;
    header.samplesPerSec = waveFormat.samplesPerSec;
    header.avgBytesPerSec = waveFormat.avgBytesPerSec;
    header.blockAlign = waveFormat.blockAlign;
    header.bitsPerSample = waveFormat.bitsPerSample;
    std::memcpy(header.dataId, "data", 4);
    header.dataLength = dataLength;
    return true;
}

bool AudioFormat::fillWaveHeaderMSADPCM32(WaveHeader_ADPCM32& header, uint32_t dataLength) const
{
    WaveFormatEx waveFormat{};
    if (m_compression != COMPRESSION_MSADPCM || !getWaveFormat(waveFormat))
        return false;
    // 82 is 4 for "WAVE", 8 + 50 for the format chunk, 8 + 4 for the fact chunk and 8 for the data
    // chunk's head.
    if (dataLength > std::numeric_limits<uint32_t>::max() - 82u)
        return false;

    const uint32_t samplesPerBlock = msAdpcmSamplesPerBlock(waveFormat.channels);
    // Sample frames in the data: whole blocks, then what a trailing partial block holds.
    const uint32_t blockHeaderBytes = 7u * waveFormat.channels;
    // A tail shorter than a block header holds no samples. For 300 mono bytes, one block gives 500
    // and the 44-byte tail (44 - 7) * 8 / 4 + 2 = 76, so 576 in all.
    const uint32_t tail = dataLength % waveFormat.blockAlign;
    unsigned __int128 sampleLength =
        static_cast<unsigned __int128>(dataLength / waveFormat.blockAlign) * samplesPerBlock;
    if (tail >= blockHeaderBytes)
        sampleLength +=
            (tail - blockHeaderBytes) * 8u / (waveFormat.bitsPerSample * waveFormat.channels) + 2u;

    std::memcpy(header.riffId, "RIFF", 4);
    header.riffLength = dataLength + 82u;
    std::memcpy(header.waveId, "WAVE", 4);
    std::memcpy(header.fmtId, "fmt ", 4);
    // 16 basic bytes, the 2-byte extra size and the 32 extra bytes it announces.
    header.fmtLength = 50;
    header.formatTag = waveFormat.formatTag;
    header.channels = waveFormat.channels;
    header.samplesPerSec = waveFormat.samplesPerSec;
    header.avgBytesPerSec = waveFormat.blockAlign * waveFormat.samplesPerSec / samplesPerBlock;
    header.blockAlign = waveFormat.blockAlign;
    header.bitsPerSample = waveFormat.bitsPerSample;
    header.extraSize = waveFormat.extraSize;
    header.samplesPerBlock = static_cast<uint16_t>(samplesPerBlock);
    header.numCoef = 7;
    // The header's array sets the copy size, so it must not be larger than the table's 28 bytes.
    std::memcpy(header.coef, kMsAdpcmCoefficients, sizeof(header.coef));
    std::memcpy(header.factId, "fact", 4);
    header.factLength = 4;
    header.sampleLength = saturate32(sampleLength);
    std::memcpy(header.dataId, "data", 4);
    header.dataLength = dataLength;
    return true;
}

} // namespace Zor
