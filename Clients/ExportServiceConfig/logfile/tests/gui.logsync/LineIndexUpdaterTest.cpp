#include "LineIndexUpdater.h"
#include "LineIndexer.h"
#include "LogFileFixture.h"

#include <QElapsedTimer>

#include <algorithm>

#include <unistd.h>

namespace
{

using LogFileTest::Files;
using LogFileTest::tool;
using Zor::Vyr::LineIndex;
using Zor::Vyr::LineIndexUpdater;

LineIndex indexOf(const QString& In_File, uint64_t In_nEvery, uint64_t In_nBuffer)
{
    LineIndexUpdater updater(In_File, In_nEvery, In_nBuffer);
    updater.start();
    EXPECT_TRUE(updater.wait(QDeadlineTimer(ZorTest::s_nWaitLimitMs)));
    EXPECT_TRUE(updater.complete());
    return updater.index();
}

// The byte offset at which each line begins, counting lines from 1, as `grep -b` reports it.
std::vector<uint64_t> lineStarts(const QString& In_File)
{
    // The empty pattern matches each line, so grep prints it as OFFSET:TEXT. Without -a, grep
    // would take a file with NUL bytes for binary and not list its lines.
    const QByteArray out =
        tool(QStringLiteral("grep"), {QStringLiteral("-a"), QStringLiteral("-b"), QString(), In_File});
    std::vector<uint64_t> starts{0}; // line numbers count from 1
    // The output ends with a line feed, so split leaves an empty last piece to skip. A blank line
    // of the file still prints its offset and colon and is kept.
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            starts.push_back(line.left(line.indexOf(':')).toULongLong());
    return starts;
}

// wc -l counts line feeds, not lines: a file of 3000 letters gives 0 here, while the index counts
// one line.
uint64_t lineFeedsOf(const QString& In_File)
{
    return tool(QStringLiteral("wc"), {QStringLiteral("-l"), In_File}).split(' ').first().toULongLong();
}

// Every entry begins a line: the one grep -b names for its number.
void expectEntriesAtLineStarts(const LineIndex& In_Index, const QString& In_File, uint64_t In_nEvery)
{
    const std::vector<uint64_t> starts = lineStarts(In_File);
    uint64_t expectedLine = 0;
    for (const LineIndex::Entry& entry : In_Index.entries)
    {
        // Every 7 lines expects 7, 14, 21; every line expects 2, 3, 4.
        expectedLine += In_nEvery;
        if (expectedLine == 1)
            expectedLine += In_nEvery; // line 1 begins at 0 and needs no entry
        ASSERT_EQ(entry.line, expectedLine);
        if (entry.line < starts.size())
            EXPECT_EQ(entry.offset, starts[entry.line]) << "line " << entry.line;
        else
            EXPECT_EQ(entry.offset, In_Index.size) << "an entry after the last line feed";
    }
}

TEST(LineIndexUpdater, EntriesLieAtTheLineStartsGrepReports)
{
    Files files;
    struct Case
    {
        const char* name;
        int lines;
        uint64_t every;
        uint64_t buffer;
        size_t entries;
    };
    // The expected entries are the multiples of the step up to the line after the last line feed:
    // 3000 lines at a step of 7 give 428, as 428 * 7 = 2996 and the next, 3003, is past 3001.
    const Case cases[] = {
        {"fewer lines than a page", 500, 1000, 4096, 0},
        {"defaults", 25000, 1000, 4096, 25},
        {"one byte per read", 2500, 1000, 1, 2},
        {"several entries in one read", 3000, 7, 1 << 20, 428},
        {"an entry every line", 50, 1, 4096, 50},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const QString file = files.write(QStringLiteral("log"), Files::numberedLines(testCase.lines));
        const LineIndex index = indexOf(file, testCase.every, testCase.buffer);
        EXPECT_EQ(index.entries.size(), testCase.entries);
        EXPECT_EQ(index.lineFeeds, lineFeedsOf(file));
        EXPECT_EQ(index.lineCount(), static_cast<uint64_t>(testCase.lines));
        expectEntriesAtLineStarts(index, file, testCase.every);
    }
}

TEST(LineIndexUpdater, PathologicalFilesKeepTheLineCountOfWc)
{
    Files files;
    QByteArray nuls = Files::numberedLines(1200);
    // Both bytes replace text inside a line, not a line feed, so the size and the 1200 lines stay
    // as they were.
    nuls[100] = '\0';
    nuls[5000] = '\0';
    const struct Case
    {
        const char* name;
        QByteArray content;
        uint64_t lines;
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"no line feed", QByteArray(3000, 'a'), 1},
        {"only line feeds", QByteArray(2500, '\n'), 2500},
        {"CRLF", Files::numberedLines(2100, "\r\n"), 2100},
        {"NUL bytes", nuls, 1200},
        {"invalid UTF-8", QByteArray("\xff\xfe\xc3\x28\n", 5).repeated(1500) + "end", 1501},
        {"one 10 MB line", QByteArray(10 << 20, 'y') + "\nnext\n", 2},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const QString file = files.write(QStringLiteral("log"), testCase.content);
        const LineIndex index = indexOf(file, 1000, 4096);
        EXPECT_EQ(index.lineFeeds, lineFeedsOf(file));
        EXPECT_EQ(index.lineCount(), testCase.lines);
        EXPECT_EQ(index.size, static_cast<uint64_t>(testCase.content.size()));
        expectEntriesAtLineStarts(index, file, 1000);
    }
}

TEST(LineIndexer, OffsetsBeyondFourGibibytesStayExact)
{
    // 4 GiB without a line feed (fed from memory: the file reading is the same for any size),
    // then lines; the offsets and counts need more than 32 bits.
    Zor::Vyr::LineIndexer indexer(1000);
    indexer.feed("first\n", 6);
    const std::vector<char> zeros(1 << 20, '\0');
    for (int chunk = 0; chunk < 4096; ++chunk)
        indexer.feed(zeros.data(), zeros.size());
    const uint64_t before = 6 + (uint64_t(1) << 32);
    const QByteArray numbered = "\n" + Files::numberedLines(2100);
    indexer.feed(numbered.constData(), static_cast<size_t>(numbered.size()));
    const LineIndex index = indexer.take();
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.lineFeeds, 2102u);
    EXPECT_EQ(index.size, before + static_cast<uint64_t>(numbered.size()));
    // Line 1000 begins after the 999th line feed: the 998th of the numbered block's.
    qint64 at = 0;
    for (int lineFeed = 1; lineFeed <= 998; ++lineFeed)
        at = numbered.indexOf('\n', at) + 1;
    EXPECT_EQ(index.entries[0].line, 1000u);
    EXPECT_EQ(index.entries[0].offset, before + static_cast<uint64_t>(at));
    EXPECT_EQ(index.lookup(999).offset, index.entries[0].offset);
}

TEST(LineIndexUpdater, StopEndsALongIndexingEarly)
{
    Files files;
    const QString file = files.write(QStringLiteral("huge"), QByteArray());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_TRUE(out.resize(qint64(64) << 30)); // sparse: reading it all would take minutes
    }
    // At 4096 bytes a read, the whole file would need 2^24 reads, so the stop comes long before
    // the end.
    LineIndexUpdater updater(file, 1000, 4096);
    updater.start();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(updater.stop(ZorTest::s_nWaitLimitMs));
    EXPECT_LT(timer.elapsed(), ZorTest::s_nWaitLimitMs);
    // An index that was cut short must not pass for a whole one.
    EXPECT_FALSE(updater.complete());
}

TEST(LineIndexUpdater, ARotatedOrTruncatedFileIsNoLongerTheIndexedOne)
{
    Files files;
    const QString file = files.write(QStringLiteral("Zor.Ferrow.log"), Files::numberedLines(3000));
    const LineIndex index = indexOf(file, 1000, 4096);
    EXPECT_TRUE(index.describes(file));
    {
        // The inner scope closes the file, which flushes the appended line before the index looks
        // at it again.
        QFile grown(file);
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write("one more line\n");
    }
    EXPECT_TRUE(index.describes(file)) << "a live log grows";

    QFile truncated(file);
    ASSERT_TRUE(truncated.resize(100));
    EXPECT_FALSE(index.describes(file));

    // This index covers only the 100 bytes left. The new file below is larger, just as a grown log
    // would be, so its size alone cannot give it away.
    const LineIndex again = indexOf(file, 1000, 4096);
    // The old file lives on under the new name, so the file system cannot reuse its inode for the
    // next one.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
    files.write(QStringLiteral("Zor.Ferrow.log"), Files::numberedLines(3000));
    EXPECT_FALSE(again.describes(file)) << "a rotated log is another file of the same name";
    EXPECT_FALSE(again.describes(files.path(QStringLiteral("missing"))));
}

TEST(LineIndexLookup, TheLastEntryNotAfterTheLineGivesTheStart)
{
    LineIndex index;
    index.entries = {{1000, 5000}, {2000, 11000}};
    struct Case
    {
        uint64_t line;
        uint64_t startLine;
        uint64_t offset;
    };
    const Case cases[] = {{0, 0, 0},         {998, 0, 0},         {999, 999, 5000},
                          {1998, 999, 5000}, {1999, 1999, 11000}, {99999, 1999, 11000}};
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.line);
        EXPECT_EQ(index.lookup(testCase.line).line, testCase.startLine);
        EXPECT_EQ(index.lookup(testCase.line).offset, testCase.offset);
    }
    // Without entries, the start of the file is the answer for whatever line is asked.
    EXPECT_EQ(LineIndex().lookup(12345).offset, 0u);
}

} // namespace
