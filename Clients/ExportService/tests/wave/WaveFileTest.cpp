// The RIFF/WAVE reader on crafted files and on files made by sox.
#include "output/WaveFile.h"
#include "RiffBuilder.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using FerrowTest::Chunk;
using FerrowTest::riffFile;
using Zor::Vyr::WaveFile;

namespace
{

// Checks the wave file reader on bytes built in memory and on files written by sox. Crafted cases
// go through writeTemp, then a WaveFile is made on the returned path, and openForReading has to
// succeed before format fields, positions or chunks are asked for. The cases of a test share one
// temporary folder and one file name: opening with WriteOnly truncates what the previous case
// left, and returning from writeTemp closes the file, so its bytes are on disk before the reader
// opens it.
QString writeTemp(const QTemporaryDir& dir, const QByteArray& bytes,
                  const QString& name = QStringLiteral("t.wav"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(WaveFile, FormatTagsGiveTheCompressionType)
{
    // For tag 1 the expected code also depends on the bits per sample: 16 gives 100 and 8 gives
    // 102, while a second channel leaves it at 100. The rows for tags 308 and 85 state 0 bits, and
    // those files must open as well.
    struct Case
    {
        uint16_t tag;
        uint16_t bits;
        uint16_t channels;
        int compression;
    } cases[] = {
        {1, 16, 1, 100}, {1, 8, 1, 102},  {1, 16, 2, 100}, {6, 8, 1, 1},
        {7, 8, 1, 2},    {308, 0, 1, 20}, {85, 0, 1, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        WaveFile wave(writeTemp(
            dir, riffFile({FerrowTest::fmtChunk(c.tag, c.channels, 8000, c.bits), {"data", "abcd"}})));
        ASSERT_TRUE(wave.openForReading());
        EXPECT_EQ(wave.formatTag(), c.tag);
        EXPECT_EQ(wave.channels(), c.channels);
        EXPECT_EQ(wave.sampleRate(), 8000u);
        EXPECT_EQ(wave.bitsPerSample(), c.bits);
        EXPECT_EQ(WaveFile::compressionOfTag(c.tag, c.bits), c.compression);
        EXPECT_TRUE(wave.audioFormat() == Zor::AudioFormat(Zor::CompressionType(c.compression), c.channels));
        EXPECT_EQ(wave.dataSize(), 4u);
    }
}

TEST(WaveFile, HeaderCasesFromCraftedFiles)
{
    const Chunk fmt = FerrowTest::fmtChunk(1, 1, 8000, 16);
    Chunk fmt18 = fmt;
    // The two added bytes stand where the extension size belongs and read as 0x7F7F = 32639, far
    // more than the file holds. Data is still expected at 12 + 26 + 8 = 46, so the chunk's own
    // size has to decide where the next chunk starts.
    fmt18.bytes += QByteArray(2, '\x7f');
    Chunk fmt14 = fmt;
    // Fourteen bytes end just before the bits per sample, so the format is incomplete and opening
    // has to fail.
    fmt14.bytes.truncate(14);
    struct Case
    {
        const char* what;
        // In the huge-size case the LIST payload starts at 44, and 44 + 0xFFFFFFF0 in 32 bits
        // wraps to 28, back inside the fmt chunk.
        QByteArray file;
        bool opens;
        // Offset of the first data byte, compared only when the file opens. An odd chunk counts
        // with its pad byte: LIST takes 8 + 3 + 1 = 12 and junk 8 + 1 + 1 = 10, which makes 66 for
        // that case.
        qint64 dataPosition;
    } cases[] = {
        {"plain", riffFile({fmt, {"data", "abcd"}}), true, 12 + 24 + 8},
        {"fmt of 18 bytes", riffFile({fmt18, {"data", "abcd"}}), true, 12 + 26 + 8},
        {"fmt of 14 bytes", riffFile({fmt14, {"data", "abcd"}}), false, 0},
        {"odd chunk with pad byte before fmt and data",
         riffFile({{"LIST", "abc"}, fmt, {"junk", "x"}, {"data", "abcd"}}), true, 12 + 12 + 24 + 10 + 8},
        {"no data chunk", riffFile({fmt, {"LIST", "abcd"}}), false, 0},
        {"no fmt chunk", riffFile({{"data", "abcd"}}), false, 0},
        {"not RIFF", QByteArray("RIFX") + riffFile({fmt, {"data", "abcd"}}).mid(4), false, 0},
        {"not WAVE", riffFile({fmt, {"data", "abcd"}}).replace(8, 4, "AVI "), false, 0},
        {"huge chunk size before data", riffFile({fmt, {"LIST", "ab", 0xFFFFFFF0u}, {"data", "abcd"}}), false,
         0},
        {"too short", QByteArray("RIFF"), false, 0},
        {"empty", QByteArray(), false, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WaveFile wave(writeTemp(dir, c.file));
        EXPECT_EQ(wave.openForReading(), c.opens);
        if (c.opens)
        {
            EXPECT_EQ(wave.dataPosition(), c.dataPosition);
        }
    }
    WaveFile missing(dir.filePath(QStringLiteral("none.wav")));
    EXPECT_FALSE(missing.openForReading());
}

// Meta may stand on either side of data, so a search starting at data would miss the first case.
// In the second, the pad byte after three data bytes must be skipped, or the next header is read
// one byte early.
TEST(WaveFile, ChunksAreFoundFromTheEndOfFmt)
{
    const Chunk fmt = FerrowTest::fmtChunk(1, 1, 8000, 16);
    QTemporaryDir dir;
    struct Case
    {
        const char* what;
        QByteArray file;
        // Expected result of seekChunk: 0 is a chunk that exists but is empty, -1 is none.
        // 0x90000000 does not fit into int32_t and counts as none.
        int32_t size;
    } cases[] = {
        {"meta before data", riffFile({fmt, {"meta", "<m/>"}, {"data", "abcd"}}), 4},
        {"meta after data of odd size", riffFile({fmt, {"data", "abc"}, {"meta", "<m>x</m>"}}), 8},
        {"meta of size 0", riffFile({fmt, {"data", "abcd"}, {"meta", ""}}), 0},
        {"no meta", riffFile({fmt, {"data", "abcd"}}), -1},
        {"meta larger than 2 GiB", riffFile({fmt, {"data", "abcd"}, {"meta", "<m/>", 0x90000000u}}), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WaveFile wave(writeTemp(dir, c.file));
        ASSERT_TRUE(wave.openForReading());
        EXPECT_EQ(wave.seekChunk("meta", true), c.size);
        // Again: the search does not depend on where the last one ended.
        EXPECT_EQ(wave.seekChunk("meta", true), c.size);
    }
}

// seekChunk passes on the size stated in the header even when the file is shorter, so it is
// readChunk that has to refuse: meta states 2147483632 bytes and holds four.
TEST(WaveFile, ChunkLargerThanTheFileIsNotRead)
{
    QTemporaryDir dir;
    WaveFile wave(writeTemp(
        dir,
        riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "abcd"}, {"meta", "<m/>", 0x7FFFFFF0u}})));
    ASSERT_TRUE(wave.openForReading());
    const int32_t size = wave.seekChunk("meta", true);
    ASSERT_EQ(size, 0x7FFFFFF0);
    QByteArray bytes;
    // The cast is needed because shifting a 32-bit int by 40 is undefined; 2^40 lies far above the
    // size asked for.
    EXPECT_FALSE(wave.readChunk(size, qint64(1) << 40, bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

// sox writes the files; soxi tells what they hold.
TEST(WaveFile, FilesMadeBySox)
{
    struct Case
    {
        QStringList format;
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint32_t bits;
        uint32_t bytesPerSample;
    } cases[] = {
        {{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
          QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer")},
         1,
         1,
         8000,
         16,
         2},
        {{QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("2"),
          QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-e"),
          QStringLiteral("unsigned-integer")},
         1,
         2,
         16000,
         8,
         2},
        {{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
          QStringLiteral("-e"), QStringLiteral("a-law")},
         6,
         1,
         8000,
         8,
         1},
        {{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
          QStringLiteral("-e"), QStringLiteral("u-law")},
         7,
         1,
         8000,
         8,
         1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format.join(QLatin1Char(' ')).toStdString());
        const QString path = dir.filePath(QStringLiteral("sox.wav"));
        // Keeps a file of the previous case from being taken for this one's.
        QFile::remove(path);
        QStringList arguments{QStringLiteral("-n")};
        // Options placed before the path describe the output file; -n stands for no input, and
        // synth generates the tone.
        arguments << c.format << path << QStringLiteral("synth") << QStringLiteral("0.25")
                  << QStringLiteral("sine") << QStringLiteral("440");
        QString output;
        ASSERT_EQ(FerrowTest::run(QStringLiteral("sox"), arguments, output), 0) << output.toStdString();
        ASSERT_EQ(FerrowTest::run(QStringLiteral("soxi"), {QStringLiteral("-s"), path}, output), 0)
            << output.toStdString();
        // soxi -s counts samples per channel: 0.25 s at 16000 Hz gives 4000, and two channels of 8
        // bits make 8000 data bytes.
        const uint32_t samples = output.trimmed().toUInt();
        WaveFile wave(path);
        ASSERT_TRUE(wave.openForReading());
        EXPECT_EQ(wave.formatTag(), c.tag);
        EXPECT_EQ(wave.channels(), c.channels);
        EXPECT_EQ(wave.sampleRate(), c.rate);
        EXPECT_EQ(wave.bitsPerSample(), c.bits);
        EXPECT_EQ(wave.dataSize(), samples * c.channels * (c.bits / 8));
        // Holds because data is the last chunk and has an even size, so not even a pad byte
        // follows it.
        EXPECT_EQ(wave.dataPosition() + wave.dataSize(), QFileInfo(path).size());
    }
}

} // namespace
