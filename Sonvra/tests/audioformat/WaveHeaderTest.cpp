/*
 * Checks the WAV headers that AudioFormat fills in for A-law, u-law, PCM and MS-ADPCM data.
 * Headers are first compared with expected values, either field by field or against a byte image
 * written out by hand. They are then saved in front of a body in a temporary directory and read
 * back by soxi, ffprobe and Python's wave module, whose answers must match the same expectations.
 * One table of formats feeds most tests, while MS-ADPCM has its own cases because its header is
 * longer and its blocks hold many samples. Refused formats and lengths must leave the caller's
 * header untouched.
 */
#include <Zor/AudioFormat.h>

#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

using Zor::AudioFormat;
using Zor::Testing::commandOutput;
using Zor::Testing::toolAvailable;

namespace fs = std::filesystem;

// Owns one directory for the length of a test and deletes it with its contents. An empty path
// means that creation failed, so each test asserts on it before writing files.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "zor-wav-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and pattern holds
        // the real name only after success.
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Writes the header object as it lies in memory, so its layout must be exactly the file layout.
// The stream is closed on return, which puts the whole file on disk before another program opens
// it.
template <typename Header>
fs::path writeWav(const fs::path& dir, const std::string& name, const Header& header,
                  const std::vector<uint8_t>& body)
{
    const fs::path file = dir / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    return file;
}

// The size is that of the whole object, so padding inside a header type would also make the
// comparison with the expected image fail.
template <typename Header>
std::vector<uint8_t> bytesOf(const Header& header)
{
    std::vector<uint8_t> bytes(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

// Little-endian byte image built field by field, to compare headers byte for byte.
class Bytes
{
public:
    // Reads exactly four characters, so short names need their padding, as in "fmt " with its
    // trailing space.
    Bytes& tag(const char* fourcc)
    {
        m_bytes.insert(m_bytes.end(), fourcc, fourcc + 4);
        return *this;
    }
    // Keeps the low 16 bits, low byte first: 256 becomes 00 01.
    Bytes& u16(uint32_t value)
    {
        for (int i = 0; i < 2; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Low byte first on any host: 8036 is 0x1F64 and becomes 64 1f 00 00.
    Bytes& u32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The compact format with p=0 and nk=1 prints bare values joined by '|', for example
// pcm_alaw|0x0006|8000|1.
std::string ffprobeStream(const fs::path& file)
{
    return commandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,codec_tag,sample_rate,channels "
        "-of compact=p=0:nk=1 '" +
        file.string() + "'");
}

TEST(WaveHeader, ByteExactForALawAndPcm16)
{
    Zor::WaveHeader header{};
    // The RIFF length leaves out its own tag and length field: the 44-byte header counts as 36,
    // and 36 + 8000 = 8036.
    ASSERT_TRUE(AudioFormat(Zor::COMPRESSION_G711_ALAW, 1).fillWaveHeader(header, 8000));
    Bytes alaw;
    alaw.tag("RIFF").u32(8036).tag("WAVE").tag("fmt ").u32(16);
    alaw.u16(6).u16(1).u32(8000).u32(8000).u16(1).u16(8);
    alaw.tag("data").u32(8000);
    EXPECT_EQ(bytesOf(header), alaw.bytes());

    // The header still holds the A-law values, so a field that is not written again would show.
    // The byte rate is 16000 samples of 2 bytes, 32000.
    ASSERT_TRUE(AudioFormat(Zor::COMPRESSION_PCM16_16K, 1).fillWaveHeader(header, 3200));
    Bytes pcm;
    pcm.tag("RIFF").u32(3236).tag("WAVE").tag("fmt ").u32(16);
    pcm.u16(1).u16(1).u32(16000).u32(32000).u16(2).u16(16);
    pcm.tag("data").u32(3200);
    EXPECT_EQ(bytesOf(header), pcm.bytes());
}

// One format with the header fields and tool answers expected for it. ffmpegCodec also serves as
// trace label and file name.
struct WavCase
{
    Zor::CompressionType compression;
    uint16_t channels;
    uint16_t tag;
    uint32_t rate;
    uint16_t blockAlign;
    uint16_t bits;
    const char* soxEncoding;
    const char* ffmpegCodec;
};

// blockAlign is channels * bits / 8, so stereo PCM16 gives 2 * 16 / 8 = 4. Two rows share the name
// pcm_s16le: the later one overwrites the earlier file, which has been checked by then.
const WavCase kWavCases[] = {
    {Zor::COMPRESSION_G711_ALAW, 1, 6, 8000, 1, 8, "A-law", "pcm_alaw"},
    {Zor::COMPRESSION_G711_ULAW, 2, 7, 8000, 2, 8, "u-law", "pcm_mulaw"},
    {Zor::COMPRESSION_PCM16_16K, 1, 1, 16000, 2, 16, "Signed Integer PCM", "pcm_s16le"},
    {Zor::COMPRESSION_PCM16, 2, 1, 8000, 4, 16, "Signed Integer PCM", "pcm_s16le"},
    {Zor::COMPRESSION_PCM8, 1, 1, 8000, 1, 8, "Unsigned Integer PCM", "pcm_u8"},
};

TEST(WaveHeader, FieldsPerFormat)
{
    for (const WavCase& c : kWavCases)
    {
        SCOPED_TRACE(c.ffmpegCodec);
        Zor::WaveHeader header{};
        // The data length 1600 is a multiple of each blockAlign in the table, so the frame counts
        // in the tests below come out whole.
        ASSERT_TRUE(AudioFormat(c.compression, c.channels).fillWaveHeader(header, 1600));
        EXPECT_EQ(header.formatTag, c.tag);
        EXPECT_EQ(header.channels, c.channels);
        EXPECT_EQ(header.samplesPerSec, c.rate);
        EXPECT_EQ(header.avgBytesPerSec, c.rate * c.blockAlign);
        EXPECT_EQ(header.blockAlign, c.blockAlign);
        EXPECT_EQ(header.bitsPerSample, c.bits);
        EXPECT_EQ(header.riffLength, 1636u);
        EXPECT_EQ(header.dataLength, 1600u);
    }
}

TEST(WaveHeader, SoxReadsTheWrittenFiles)
{
    // A missing tool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (!toolAvailable("soxi"))
        FAIL() << "soxi is not installed (scripts/bootstrap.sh installs it)";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const WavCase& c : kWavCases)
    {
        SCOPED_TRACE(c.ffmpegCodec);
        Zor::WaveHeader header{};
        ASSERT_TRUE(AudioFormat(c.compression, c.channels).fillWaveHeader(header, 1600));
        const fs::path file = writeWav(dir.path(), std::string(c.ffmpegCodec) + ".wav", header,
                                       std::vector<uint8_t>(1600, 0x55));
        // Error output is merged in, so a warning from soxi breaks the exact comparisons and
        // appears in the failure message.
        const std::string quoted = " '" + file.string() + "' 2>&1";
        EXPECT_EQ(commandOutput("soxi -r" + quoted), std::to_string(c.rate));
        EXPECT_EQ(commandOutput("soxi -c" + quoted), std::to_string(c.channels));
        // Only part of the answer has to match. The second run of soxi happens on failure alone,
        // to show the full text.
        EXPECT_NE(commandOutput("soxi -e" + quoted).find(c.soxEncoding), std::string::npos)
            << commandOutput("soxi -e" + quoted);
        // soxi -s counts frames per channel: 1600 bytes of stereo PCM16 are 1600 / 4 = 400.
        EXPECT_EQ(commandOutput("soxi -s" + quoted), std::to_string(1600 / c.blockAlign));
    }
}

TEST(WaveHeader, FfprobeReadsTheWrittenFiles)
{
    if (!toolAvailable("ffprobe"))
        FAIL() << "ffprobe is not installed (scripts/bootstrap.sh installs it)";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const WavCase& c : kWavCases)
    {
        SCOPED_TRACE(c.ffmpegCodec);
        Zor::WaveHeader header{};
        ASSERT_TRUE(AudioFormat(c.compression, c.channels).fillWaveHeader(header, 1600));
        const fs::path file = writeWav(dir.path(), std::string(c.ffmpegCodec) + ".wav", header,
                                       std::vector<uint8_t>(1600, 0x55));
        // "0x" plus four digits and the terminator take 7 bytes.
        char tag[8];
        std::snprintf(tag, sizeof(tag), "0x%04x", c.tag);
        EXPECT_EQ(ffprobeStream(file), std::string(c.ffmpegCodec) + "|" + tag + "|" + std::to_string(c.rate) +
                                           "|" + std::to_string(c.channels));
    }
}

TEST(WaveHeader, PythonWaveReadsThePcmFiles)
{
    if (!toolAvailable(ZorTest::systemPython()))
        FAIL() << "python3 is not installed (scripts/bootstrap.sh installs it)";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const WavCase& c : kWavCases)
    {
        // Python's wave module refuses the A-law and u-law tags, so only the PCM rows are tried.
        if (c.tag != 1)
            continue;
        SCOPED_TRACE(c.ffmpegCodec);
        Zor::WaveHeader header{};
        ASSERT_TRUE(AudioFormat(c.compression, c.channels).fillWaveHeader(header, 1600));
        const fs::path file = writeWav(dir.path(), std::string(c.ffmpegCodec) + ".wav", header,
                                       std::vector<uint8_t>(1600, 0x55));
        // The path is passed as an argument and not pasted into the script. Stereo PCM16 prints "2
        // 2 8000 400": channels, bytes per sample, rate, frames.
        const std::string params =
            commandOutput(ZorTest::systemPython() +
                          " -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())' '" +
                          file.string() + "' 2>&1");
        EXPECT_EQ(params, std::to_string(c.channels) + " " + std::to_string(c.bits / 8) + " " +
                              std::to_string(c.rate) + " " + std::to_string(1600 / c.blockAlign));
    }
}

TEST(WaveHeader, RefusedFormatsAndLengthsLeaveTheHeaderAlone)
{
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    // plain and adpcm are the results expected from the two fill functions; both are called for
    // each case.
    struct Case
    {
        AudioFormat format;
        uint32_t dataLength;
        bool plain;
        bool adpcm;
    };
    // The limits in numbers: 4294967259 + 36 is exactly the largest 32-bit value, and one byte
    // more would wrap to 0. The ADPCM header adds 82 instead of 36, so its limit lies 46 lower.
    const Case cases[] = {
        {AudioFormat(Zor::COMPRESSION_G729A, 1), 100, false, false},
        {AudioFormat(), 100, false, false},
        {AudioFormat(Zor::COMPRESSION_OPUS, 1), 100, false, false},
        // A 16-byte format chunk cannot carry the ADPCM coefficients; readers reject it.
        {AudioFormat(Zor::COMPRESSION_MSADPCM, 1), 256, false, true},
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), 100, true, false},
        // The RIFF length is the data length plus the header: it must not wrap.
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), kMax - 36, true, false},
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), kMax - 35, false, false},
        {AudioFormat(Zor::COMPRESSION_MSADPCM, 2), kMax - 82, false, true},
        {AudioFormat(Zor::COMPRESSION_MSADPCM, 2), kMax - 81, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format.getCompression()) + " length " + std::to_string(c.dataLength));
        // A fill of 0xAB makes any write visible, also one of zeros, when a refused call is
        // compared with the copy taken before it.
        Zor::WaveHeader plain;
        std::memset(&plain, 0xAB, sizeof(plain));
        const std::vector<uint8_t> untouchedPlain = bytesOf(plain);
        EXPECT_EQ(c.format.fillWaveHeader(plain, c.dataLength), c.plain);
        if (!c.plain)
            EXPECT_EQ(bytesOf(plain), untouchedPlain);
        else
            EXPECT_EQ(plain.riffLength, c.dataLength + 36);

        // The same check for the long header: 90 bytes, of which 82 count towards the RIFF length.
        Zor::WaveHeader_ADPCM32 adpcm;
        std::memset(&adpcm, 0xAB, sizeof(adpcm));
        const std::vector<uint8_t> untouchedAdpcm = bytesOf(adpcm);
        EXPECT_EQ(c.format.fillWaveHeaderMSADPCM32(adpcm, c.dataLength), c.adpcm);
        if (!c.adpcm)
            EXPECT_EQ(bytesOf(adpcm), untouchedAdpcm);
        else
            EXPECT_EQ(adpcm.riffLength, c.dataLength + 82);
    }
}

TEST(WaveHeader, WaveFormatOfMsAdpcmIsComplete)
{
    Zor::WaveFormatEx waveFormat;
    std::memset(&waveFormat, 0xAB, sizeof(waveFormat));
    ASSERT_TRUE(AudioFormat(Zor::COMPRESSION_MSADPCM, 2).getWaveFormat(waveFormat));
    EXPECT_EQ(waveFormat.formatTag, 2);
    EXPECT_EQ(waveFormat.channels, 2);
    EXPECT_EQ(waveFormat.samplesPerSec, 8000u);
    // 8000 frames per second in blocks of 256 bytes and 244 frames: 8000 * 256 / 244 = 8393.4,
    // rounded down.
    EXPECT_EQ(waveFormat.avgBytesPerSec, 8393u);
    EXPECT_EQ(waveFormat.blockAlign, 256);
    EXPECT_EQ(waveFormat.bitsPerSample, 4);
    // Two 16-bit numbers and seven coefficient pairs: 2 + 2 + 7 * 4 = 32.
    EXPECT_EQ(waveFormat.extraSize, 32);
    EXPECT_FALSE(AudioFormat(Zor::COMPRESSION_G726_32, 1).getWaveFormat(waveFormat));
}

// One MS-ADPCM block of silence: per channel a predictor index, an initial delta of 16 and two
// zero samples, then zero nibbles.
std::vector<uint8_t> adpcmBody(uint16_t channels, size_t wholeBlocks, size_t tailBytes)
{
    std::vector<uint8_t> block(256, 0);
    // The predictor bytes come first, then a 16-bit delta per channel, low byte first. The 16
    // lands at offset 1 for mono, and at 2 and 4 for stereo.
    for (uint16_t ch = 0; ch < channels; ++ch)
        block[channels + 2 * ch] = 16;
    std::vector<uint8_t> body;
    for (size_t i = 0; i < wholeBlocks; ++i)
        body.insert(body.end(), block.begin(), block.end());
    // The tail is the start of a block, with its block header, so it decodes as a short block.
    // tailBytes may be at most 256.
    body.insert(body.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(tailBytes));
    return body;
}

TEST(WaveHeader, MsAdpcmMonoAndStereo)
{
    struct Case
    {
        uint16_t channels;
        uint16_t samplesPerBlock;
        uint32_t avgBytesPerSec;
        // 3 whole blocks and a 100-byte tail: (100 - 7 * channels) * 2 / channels + 2 more frames.
        uint32_t sampleFrames;
    };
    // A block header takes 7 bytes per channel and yields 2 frames; each later byte holds two
    // samples. Mono: 249 * 2 + 2 = 500 frames per block, and a tail of 188, 1688 in all. Stereo:
    // 242 + 2 = 244, and a tail of 88, 820 in all.
    const Case cases[] = {{1, 500, 4096, 3 * 500 + 93 * 2 + 2}, {2, 244, 8393, 3 * 244 + 86 + 2}};
    // Here a missing tool only leaves out its own checks, because the byte comparison is worth
    // running without it.
    const bool haveSox = toolAvailable("soxi");
    const bool haveFfprobe = toolAvailable("ffprobe");
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE("channels " + std::to_string(c.channels));
        const AudioFormat format(Zor::COMPRESSION_MSADPCM, c.channels);
        // 3 * 256 + 100 = 868 bytes of data, so the RIFF length becomes 950.
        const std::vector<uint8_t> body = adpcmBody(c.channels, 3, 100);
        const auto dataLength = static_cast<uint32_t>(body.size());
        Zor::WaveHeader_ADPCM32 header{};
        ASSERT_TRUE(format.fillWaveHeaderMSADPCM32(header, dataLength));

        Bytes expected;
        // The format chunk is 50 bytes long: 18 for the basic fields with the extra size, and 32
        // extra.
        expected.tag("RIFF").u32(dataLength + 82).tag("WAVE").tag("fmt ").u32(50);
        expected.u16(2).u16(c.channels).u32(8000).u32(c.avgBytesPerSec).u16(256).u16(4);
        expected.u16(32).u16(c.samplesPerBlock).u16(7);
        // Negative coefficients go through uint16_t to keep their two's complement form: -256 is
        // written as 00 ff.
        for (int16_t coef : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
            expected.u16(static_cast<uint16_t>(coef));
        expected.tag("fact").u32(4).u32(c.sampleFrames).tag("data").u32(dataLength);
        EXPECT_EQ(bytesOf(header), expected.bytes());

        const fs::path file =
            writeWav(dir.path(), "adpcm" + std::to_string(c.channels) + ".wav", header, body);
        const std::string quoted = " '" + file.string() + "' 2>&1";
        if (haveSox)
        {
            EXPECT_EQ(commandOutput("soxi -r" + quoted), "8000");
            EXPECT_EQ(commandOutput("soxi -c" + quoted), std::to_string(c.channels));
            EXPECT_NE(commandOutput("soxi -e" + quoted).find("MS ADPCM"), std::string::npos);
            // sox counts the frames from the blocks themselves: the fact chunk must agree.
            EXPECT_EQ(commandOutput("soxi -s" + quoted), std::to_string(c.sampleFrames));
        }
        if (haveFfprobe)
        {
            EXPECT_EQ(ffprobeStream(file), "adpcm_ms|0x0002|8000|" + std::to_string(c.channels));
        }
    }
}

} // namespace
