/*
 * Pins down what callers can observe of AudioFormat: its memory layout, the frame geometry for a
 * compression and channel count, and the unit conversions built on that geometry. The layout test
 * reads the object's raw bytes through a mirror struct, while the other tests mostly go through
 * the public methods. Geometry and conversions are table driven, so a new case is normally one
 * more row. Refused requests and the empty format run through the tests as the main edge cases,
 * together with results too large for their type. The tests share constant data only and can run
 * in any order.
 */
#include <Zor/AudioFormat.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using Zor::AudioFormat;
using Zor::CompressionType;

// How the export service's wave reader sees the object: the virtual table, then five fields.
struct FieldsByPosition
{
    // Only takes up the space of the hidden pointer that a polymorphic class carries at its start
    // on common ABIs. With 8-byte pointers the fields then fall at offsets 8, 12, 16, 20 and 24,
    // with two bytes of padding after channels.
    void* vtable;
    uint32_t samplesPerSecond;
    uint32_t bytesPerFrame;
    uint32_t samplesPerFrame;
    uint16_t channels;
    int32_t compression;
};

// Reads a field without going through its accessor, so that the two can be compared. Copying the
// bytes avoids dereferencing a pointer to an unrelated type. The caller must keep offset +
// sizeof(T) within the object.
template <typename T>
T fieldAt(const AudioFormat& format, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&format) + offset, sizeof(T));
    return value;
}

TEST(AudioFormatLayout, FieldsReadByPositionMatchTheAccessors)
{
    // Catches a field added to or widened in the class at compile time, unless padding absorbs it.
    // Two fields of equal size that swapped places would pass here, and are left to the
    // comparisons by value below.
    static_assert(sizeof(AudioFormat) == sizeof(FieldsByPosition));
    // The three formats have 0, 2 and 1 channels and differ in geometry, so a wrong offset is
    // unlikely to match by chance in all of them.
    for (const AudioFormat& format :
         {AudioFormat(), AudioFormat(Zor::COMPRESSION_MSADPCM, 2), AudioFormat(Zor::COMPRESSION_G722_64, 1)})
    {
        EXPECT_EQ(fieldAt<uint32_t>(format, offsetof(FieldsByPosition, samplesPerSecond)),
                  format.getSamplesPerSecond());
        EXPECT_EQ(fieldAt<uint32_t>(format, offsetof(FieldsByPosition, bytesPerFrame)),
                  format.getBytesPerFrame());
        EXPECT_EQ(fieldAt<uint32_t>(format, offsetof(FieldsByPosition, samplesPerFrame)),
                  format.getSamplesPerFrame());
        EXPECT_EQ(fieldAt<uint16_t>(format, offsetof(FieldsByPosition, channels)), format.getChannels());
        EXPECT_EQ(fieldAt<int32_t>(format, offsetof(FieldsByPosition, compression)), format.getCompression());
    }
}

// One request and the complete state expected after it. The compression is a plain int so that
// rows can hold numbers to be refused, such as 7 and -1. Geometry may depend on the channel count:
// 101 gives 500 samples per frame for one channel but 488 for two, while 100 keeps 16 bytes and 8
// samples for both.
struct GeometryCase
{
    int compression;
    uint16_t channels;
    bool accepted;
    uint32_t rate;
    uint32_t bytesPerFrame;
    uint32_t samplesPerFrame;
};

// Rejected pairs must leave the empty format: {8000, 0, 0, 0 channels, COMPRESSION_NONE}.
const GeometryCase kGeometry[] = {
    {1, 1, true, 8000, 8, 8},     {2, 2, true, 8000, 8, 8},       {3, 1, true, 8000, 5, 8},
    {4, 1, true, 8000, 4, 8},     {5, 1, true, 8000, 3, 8},       {6, 1, true, 8000, 2, 8},
    {13, 1, true, 8000, 5, 8},    {14, 2, true, 8000, 4, 8},      {15, 1, true, 8000, 3, 8},
    {16, 1, true, 8000, 2, 8},    {20, 1, true, 8000, 10, 80},    {30, 1, true, 8000, 18, 240},
    {40, 1, true, 8000, 18, 240}, {50, 1, true, 16000, 1, 2},     {51, 1, true, 16000, 1, 2},
    {52, 2, true, 16000, 1, 2},   {60, 1, true, 8000, 0, 160},    {61, 1, true, 8000, 0, 240},
    {62, 1, true, 8000, 0, 320},  {63, 1, true, 8000, 0, 480},    {64, 1, true, 16000, 0, 480},
    {65, 1, true, 16000, 0, 480}, {70, 1, true, 16000, 32, 16},   {100, 1, true, 8000, 16, 8},
    {100, 2, true, 8000, 16, 8},  {101, 1, true, 8000, 256, 500}, {101, 2, true, 8000, 256, 488},
    {102, 1, true, 8000, 8, 8},   {100, 0, false, 8000, 0, 0},    {100, 3, false, 8000, 0, 0},
    {0, 1, false, 8000, 0, 0},    {150, 1, false, 8000, 0, 0},    {152, 2, false, 8000, 0, 0},
    {200, 1, false, 8000, 0, 0},  {201, 1, false, 8000, 0, 0},    {7, 1, false, 8000, 0, 0},
    {-1, 1, false, 8000, 0, 0},
};

TEST(AudioFormat, SetFormatGivesTheTableGeometryOrTheEmptyFormat)
{
    for (const GeometryCase& c : kGeometry)
    {
        // All rows fail on the same source lines, so the trace is what tells which pair was wrong.
        SCOPED_TRACE("compression " + std::to_string(c.compression) + " channels " +
                     std::to_string(c.channels));
        // The object has been given another format first, so anything setFormat fails to overwrite
        // or clear shows up as a leftover.
        AudioFormat format(Zor::COMPRESSION_PCM8, 2);
        EXPECT_EQ(format.setFormat(static_cast<CompressionType>(c.compression), c.channels), c.accepted);
        EXPECT_EQ(format.getCompression(), c.accepted ? c.compression : Zor::COMPRESSION_NONE);
        EXPECT_EQ(format.getChannels(), c.accepted ? c.channels : 0);
        EXPECT_EQ(format.getSamplesPerSecond(), c.rate);
        EXPECT_EQ(format.getBytesPerFrame(), c.bytesPerFrame);
        EXPECT_EQ(format.getSamplesPerFrame(), c.samplesPerFrame);
        // Validity must not be derived from the bytes per frame: the rows for 60 to 65 are
        // accepted although theirs is 0.
        EXPECT_EQ(format.isValid(), c.accepted);

        // The constructor drops the result but leaves the same state.
        const AudioFormat constructed(static_cast<CompressionType>(c.compression), c.channels);
        // Read by position here, which also checks the layout for every row, refused ones
        // included.
        EXPECT_EQ(fieldAt<uint32_t>(constructed, offsetof(FieldsByPosition, bytesPerFrame)), c.bytesPerFrame);
        EXPECT_EQ(constructed.getCompression(), format.getCompression());
    }
}

TEST(AudioFormat, ClassificationOfCompressions)
{
    // Sweeps past both ends of each range, so an off-by-one at 59, 66, 149, 153, 199 or 202 is
    // caught. The static forms classify the bare number, whether or not setFormat would accept it.
    for (int value = -1; value <= 255; ++value)
    {
        const auto compression = static_cast<CompressionType>(value);
        EXPECT_EQ(AudioFormat::isMultiRateCompression(compression), value >= 60 && value <= 65) << value;
        EXPECT_EQ(AudioFormat::isNoCompression(compression), value == 0 || (value >= 150 && value <= 152))
            << value;
        EXPECT_EQ(AudioFormat::isScreenCompression(compression), value == 200 || value == 201) << value;
    }
    // The member forms take the compression stored in the object, which for a refused request is
    // COMPRESSION_NONE and not the value asked for.
    EXPECT_TRUE(AudioFormat(Zor::COMPRESSION_OPUS, 1).isMultiRateCompression());
    EXPECT_TRUE(AudioFormat().isNoCompression());
    // A raw coding counts as uncompressed, yet setFormat refuses it and leaves COMPRESSION_NONE.
    const AudioFormat raw(Zor::COMPRESSION_RAW_150, 1);
    EXPECT_EQ(raw.getCompression(), Zor::COMPRESSION_NONE);
    EXPECT_FALSE(raw.isScreenCompression());
}

// Changing the channel count scales the current bytes per frame by new / old instead of looking
// the geometry up again. PCM16 set up with one channel has 16 bytes, so two channels give 16 * 2 /
// 1 = 32, whereas PCM16 set up with two channels directly has 16.
TEST(AudioFormat, SetChannelsScalesBytesPerFrameOrRefuses)
{
    struct Case
    {
        AudioFormat start;
        uint16_t channels;
        bool result;
        uint16_t channelsAfter;
        uint32_t bytesPerFrameAfter;
    };
    // A refusal leaves the channels and bytes per frame as they were. Asking for the count already
    // present succeeds, which is why 0 is accepted on the empty format but refused on a mono one.
    // The last row starts from a refused constructor call, so it behaves like the empty format.
    const Case cases[] = {
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), 2, true, 2, 32},
        {AudioFormat(Zor::COMPRESSION_PCM16, 2), 1, true, 1, 8},
        {AudioFormat(Zor::COMPRESSION_PCM16, 2), 2, true, 2, 16},
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), 0, false, 1, 16},
        {AudioFormat(Zor::COMPRESSION_PCM16, 1), 3, false, 1, 16},
        // The empty format has no channels to scale from: no division by zero.
        {AudioFormat(), 1, false, 0, 0},
        {AudioFormat(), 0, true, 0, 0},
        {AudioFormat(Zor::COMPRESSION_PCM16, 9), 2, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Works on a copy, so c.start still holds the compression to compare with at the end.
        AudioFormat format = c.start;
        EXPECT_EQ(format.setChannels(c.channels), c.result);
        EXPECT_EQ(format.getChannels(), c.channelsAfter);
        EXPECT_EQ(format.getBytesPerFrame(), c.bytesPerFrameAfter);
        EXPECT_EQ(format.getCompression(), c.start.getCompression());
    }
}

TEST(AudioFormat, EqualityComparesCompressionAndChannelsOnly)
{
    AudioFormat scaled(Zor::COMPRESSION_PCM16, 1);
    ASSERT_TRUE(scaled.setChannels(2));
    const AudioFormat direct(Zor::COMPRESSION_PCM16, 2);
    // A precondition of the test: the sizes must differ (32 against 16), or the equality below
    // would not show that bytes per frame is ignored.
    ASSERT_NE(scaled.getBytesPerFrame(), direct.getBytesPerFrame());
    EXPECT_TRUE(scaled == direct);
    EXPECT_FALSE(direct == AudioFormat(Zor::COMPRESSION_PCM16, 1));
    EXPECT_FALSE(direct == AudioFormat(Zor::COMPRESSION_PCM8, 2));

    AudioFormat copy;
    copy = scaled;
    // Assignment has to carry the scaled 32 over; a copy rebuilt from compression and channels
    // would have 16.
    EXPECT_EQ(copy.getBytesPerFrame(), 32u);
    copy.clear();
    // Clearing goes back to the empty format, whose rate is 8000 and not 0.
    EXPECT_EQ(copy.getSamplesPerSecond(), 8000u);
    EXPECT_EQ(copy.getChannels(), 0);
    EXPECT_FALSE(copy.isValid());
}

// Names the conversion methods so that a table row can choose one as data. The aligned ones count
// whole frames only, while the unaligned ones scale in proportion and round down.
enum class Conversion
{
    BytesToSamples,
    BytesToSamplesUnaligned,
    SamplesToBytes,
    SamplesToBytesUnaligned,
    BytesToMs,
    BytesToMsUnaligned,
    MsToBytes,
};

// Brings all conversions to one 64-bit signature. The byte and sample conversions get the value
// cut to 32 bits, so their rows must not exceed kMax32; the millisecond conversions take it whole.
uint64_t convert(const AudioFormat& format, Conversion conversion, uint64_t value)
{
    const auto value32 = static_cast<uint32_t>(value);
    switch (conversion)
    {
    case Conversion::BytesToSamples:
        return format.bytesToSamples(value32);
    case Conversion::BytesToSamplesUnaligned:
        return format.bytesToSamplesUnaligned(value32);
    case Conversion::SamplesToBytes:
        return format.samplesToBytes(value32);
    case Conversion::SamplesToBytesUnaligned:
        return format.samplesToBytesUnaligned(value32);
    case Conversion::BytesToMs:
        return format.bytesToMilliseconds(value);
    case Conversion::BytesToMsUnaligned:
        return format.bytesToMillisecondsUnaligned(value);
    case Conversion::MsToBytes:
        return format.millisecondsToBytes(value);
    }
    // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
    // warn when an enumerator is added but not handled.
    return 0;
}

TEST(AudioFormat, ConversionsIncludingLongRecordings)
{
    using C = Conversion;
    constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
    constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
    const AudioFormat pcm16(Zor::COMPRESSION_PCM16, 1);
    const AudioFormat pcm16k(Zor::COMPRESSION_PCM16_16K, 1);
    const AudioFormat g729(Zor::COMPRESSION_G729A, 1);
    const AudioFormat alaw(Zor::COMPRESSION_G711_ALAW, 1);
    struct Case
    {
        const char* what;
        // A reference, so the formats declared above must outlive the table.
        const AudioFormat& format;
        C conversion;
        uint64_t input;
        uint64_t expected;
    };
    // PCM16 has 16 bytes per 8 samples: 17 bytes are one whole frame, so 8 samples, and 12 samples
    // are 16 bytes aligned but 12 * 16 / 8 = 24 unaligned. G.729A has 10 bytes per 80 samples: 15
    // bytes give 80 aligned and 120 unaligned, which is 15 ms at 8000 Hz. At one byte per
    // millisecond, 1 << 62 bytes is a representable answer although multiplying before dividing
    // would overflow 64 bits. Saturation is at the 32-bit maximum for samples and bytes, but at
    // the 64-bit one for milliseconds to bytes.
    const Case cases[] = {
        {"pcm16 bytes", pcm16, C::BytesToSamples, 16000, 8000},
        {"pcm16 ms", pcm16, C::BytesToMs, 16000, 1000},
        {"pcm16 ms->bytes", pcm16, C::MsToBytes, 1000, 16000},
        {"pcm16 partial frame", pcm16, C::BytesToSamples, 17, 8},
        {"pcm16 partial frame unaligned", pcm16, C::BytesToSamplesUnaligned, 17, 8},
        {"pcm16 samples", pcm16, C::SamplesToBytes, 12, 16},
        {"pcm16 samples unaligned", pcm16, C::SamplesToBytesUnaligned, 12, 24},
        {"g729 whole frame", g729, C::BytesToSamples, 15, 80},
        {"g729 unaligned", g729, C::BytesToSamplesUnaligned, 15, 120},
        {"g729 ms", g729, C::BytesToMs, 1000, 1000},
        {"g729 ms unaligned", g729, C::BytesToMsUnaligned, 15, 15},
        {"g729 ms->bytes", g729, C::MsToBytes, 15, 15},
        // Products past 32 bits: 24 h of 8 kHz PCM16, ~28 h of G.729A, ~3.5 h of 16 kHz PCM16.
        {"pcm16 day", pcm16, C::BytesToSamplesUnaligned, 16000ull * 86400, 8000ull * 86400},
        {"g729 long", g729, C::BytesToSamplesUnaligned, 100'000'000, 800'000'000},
        {"g729 long aligned", g729, C::BytesToSamples, 100'000'000, 800'000'000},
        {"pcm16k long", pcm16k, C::SamplesToBytesUnaligned, 200'000'000, 400'000'000},
        {"pcm16k long aligned", pcm16k, C::SamplesToBytes, 200'000'000, 400'000'000},
        {"alaw max", alaw, C::BytesToSamplesUnaligned, kMax32, kMax32},
        {"pcm16 max bytes", pcm16, C::BytesToSamplesUnaligned, kMax32, kMax32 / 2},
        // True answers beyond 32 bits saturate rather than wrap to small counts.
        {"g729 saturates", g729, C::BytesToSamplesUnaligned, kMax32, kMax32},
        {"g729 aligned saturates", g729, C::BytesToSamples, kMax32, kMax32},
        {"pcm16 bytes saturate", pcm16, C::SamplesToBytes, kMax32 - 7, kMax32},
        {"pcm16 ms of 4 GiB", pcm16, C::BytesToMs, 1ull << 32, (1ull << 32) / 16},
        {"pcm16 ms of a year", pcm16, C::MsToBytes, 365ull * 86'400'000, 365ull * 86'400'000 * 16},
        {"g729 ms huge", g729, C::BytesToMsUnaligned, 1ull << 62, 1ull << 62},
        {"pcm16 ms->bytes saturates", pcm16, C::MsToBytes, kMax64, kMax64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.format, c.conversion, c.input), c.expected) << c.what;
}

// Without a fixed number of bytes per frame there is no ratio to convert with, and the result has
// to be 0 rather than a division by zero. The input 48000 is a multiple of the 160, 240, 320 and
// 480 sample frames, so a 0 cannot come from rounding down a partial frame.
TEST(AudioFormat, VariableRateAndEmptyFormatsConvertToZero)
{
    const CompressionType compressions[] = {Zor::COMPRESSION_SILK_160, Zor::COMPRESSION_SILK_480,
                                            Zor::COMPRESSION_OPUS, Zor::COMPRESSION_AMR_WB,
                                            Zor::COMPRESSION_NONE};
    const Conversion conversions[] = {Conversion::BytesToSamples, Conversion::BytesToSamplesUnaligned,
                                      Conversion::SamplesToBytes, Conversion::SamplesToBytesUnaligned,
                                      Conversion::BytesToMs,      Conversion::BytesToMsUnaligned,
                                      Conversion::MsToBytes};
    for (CompressionType compression : compressions)
        for (Conversion conversion : conversions)
            EXPECT_EQ(convert(AudioFormat(compression, 1), conversion, 48000), 0u)
                << compression << " conversion " << static_cast<int>(conversion);
}

} // namespace
