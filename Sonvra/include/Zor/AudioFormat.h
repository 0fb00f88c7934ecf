#pragma once

#include <Zor/CompressionType.h>
#include <Zor/WaveFormatEx.h>
#include <Zor/WaveHeader.h>

#include <cstdint>

namespace Zor
{

// Describes one audio stream: compression, channels, sample rate and frame geometry, converts
// between byte, sample and millisecond counts and fills WAV headers.
// The five fields after the virtual table are read by position outside this library: keep
// their order and widths.
class AudioFormat
{
public:
    // The empty format: 8000 Hz, no frame geometry, 0 channels, COMPRESSION_NONE.
    AudioFormat();
    // The format of a coding with a channel count; an unsupported pair gives the empty format.
    AudioFormat(CompressionType compression, uint16_t channels);
    // Copies all five fields.
    AudioFormat(const AudioFormat& other) = default;
    // Copies all five fields.
    AudioFormat& operator=(const AudioFormat& other) = default;
    // Virtual so that derived descriptions can be deleted through the base.
    virtual ~AudioFormat() = default;

    // True when compression and channels are equal; rate and geometry are not compared.
    bool operator==(const AudioFormat& other) const;

    // Sets the coding and channel count from the table of codings; false (and the empty
    // format) for an unknown coding or a channel count other than 1 or 2.
    bool setFormat(CompressionType compression, uint16_t channels);
    // Scales the bytes per frame to a new channel count (1 or 2); false and no change otherwise.
    bool setChannels(uint16_t channels);
    // Resets to the empty format.
    void clear();

    // Sample frames per second.
    uint32_t getSamplesPerSecond() const { return m_samplesPerSecond; }
    // Bytes of one frame of the encoding; 0 for a variable bit rate.
    uint32_t getBytesPerFrame() const { return m_bytesPerFrame; }
    // Samples of one frame of the encoding.
    uint32_t getSamplesPerFrame() const { return m_samplesPerFrame; }
    // Channel count (0 for the empty format).
    uint16_t getChannels() const { return m_channels; }
    // The coding.
    CompressionType getCompression() const { return m_compression; }

    // True unless the compression is COMPRESSION_NONE.
    bool isValid() const { return m_compression != COMPRESSION_NONE; }

    // True for codings with a variable bit rate (SILK, Opus, AMR-WB).
    bool isMultiRateCompression() const { return isMultiRateCompression(m_compression); }
    // True for COMPRESSION_NONE and the raw codings 150 to 152.
    bool isNoCompression() const { return isNoCompression(m_compression); }
    // True for the screen codings 200 and 201.
    bool isScreenCompression() const { return isScreenCompression(m_compression); }
    // True for codings with a variable bit rate (SILK, Opus, AMR-WB).
    static bool isMultiRateCompression(CompressionType compression);
    // True for COMPRESSION_NONE and the raw codings 150 to 152.
    static bool isNoCompression(CompressionType compression);
    // True for the screen codings 200 and 201.
    static bool isScreenCompression(CompressionType compression);

    // Samples in the whole frames of a byte count; 0xFFFFFFFF when the answer exceeds 32 bits.
    uint32_t bytesToSamples(uint32_t bytes) const;
    // Samples in a byte count, partial frames included; 0xFFFFFFFF when it exceeds 32 bits.
    uint32_t bytesToSamplesUnaligned(uint32_t bytes) const;
    // Bytes of the whole frames of a sample count; 0xFFFFFFFF when it exceeds 32 bits.
    uint32_t samplesToBytes(uint32_t samples) const;
    // Bytes of a sample count, partial frames included; 0xFFFFFFFF when it exceeds 32 bits.
    uint32_t samplesToBytesUnaligned(uint32_t samples) const;
    // Milliseconds of the whole frames of a byte count.
    uint64_t bytesToMilliseconds(uint64_t bytes) const;
    // Milliseconds of a byte count, partial frames included.
    uint64_t bytesToMillisecondsUnaligned(uint64_t bytes) const;
    // Bytes of a number of milliseconds (not cut to whole frames).
    uint64_t millisecondsToBytes(uint64_t milliseconds) const;

    // Fills the wave-format description; false for codings that WAV files cannot hold.
    bool getWaveFormat(WaveFormatEx& waveFormat) const;
    // Fills a 44-byte WAV header for a data chunk of dataLength bytes; false (header untouched)
    // for codings without a 16-byte format chunk and for lengths the RIFF size cannot hold.
    bool fillWaveHeader(WaveHeader& header, uint32_t dataLength) const;
    // Fills a 90-byte MS-ADPCM WAV header for a data chunk of dataLength bytes; false (header
    // untouched) for other codings and for lengths the RIFF size cannot hold.
    bool fillWaveHeaderMSADPCM32(WaveHeader_ADPCM32& header, uint32_t dataLength) const;

private:
    uint32_t m_samplesPerSecond;
    uint32_t m_bytesPerFrame;
    uint32_t m_samplesPerFrame;
    uint16_t m_channels;
    CompressionType m_compression;
};

} // namespace Zor
