/*
 * Runs searches through a LogParser and compares the hits with the output of grep -n on the same
 * file. A SearchRecorder collects batches and ends in the parser's thread, and the test thread
 * polls it under the same mutex until the generation returned by search has finished. The
 * generation keeps the results of several searches on one parser apart. Only after that wait do
 * the tests look at batches, line totals and errors.
 */
#include "LogParser.h"
#include "LogFileFixture.h"

#include <QMutex>
#include <chrono>

namespace
{

using LogFileTest::Files;
using LogFileTest::tool;
using Zor::Vyr::LogParser;
using Zor::Vyr::LogSearchHits;

// What a parser hands over, taken in its thread (direct connections).
class SearchRecorder
{
public:
    // One parseUpdate. linesRead is the total since the start of the search, not the size of the
    // batch: 2500 lines in steps of 1000 give 1000, 2000, 2500.
    struct Batch
    {
        LogSearchHits hits;
        quint64 linesRead;
        quint64 generation;
    };
    explicit SearchRecorder(LogParser& In_Parser)
    {
        // Connected without a receiver object, the lambda runs in the thread that emits. The tests
        // therefore need no event loop, but each access to the lists needs the mutex.
        QObject::connect(&In_Parser, &LogParser::parseUpdate,
                         [this](const LogSearchHits& hits, quint64 lines, quint64 generation)
                         {
                             const QMutexLocker lock(&m_mutex);
                             m_batches.push_back({hits, lines, generation});
                         });
        QObject::connect(&In_Parser, &LogParser::parseFinished,
                         [this](quint64 generation, const QString& error)
                         {
                             const QMutexLocker lock(&m_mutex);
                             // Both lists grow under one lock, so the same position in each
                             // belongs to the same end.
                             m_finished.push_back(generation);
                             m_errors.push_back(error);
                         });
    }
    // Waits for the end of a search; false at the limit.
    bool waitFinished(quint64 In_nGeneration)
    {
        // The lock is held for one check only and released before the poll sleeps, so the parser's
        // thread can get in to record the end.
        return LogFileTest::pollUntil(
            [&]
            {
                const QMutexLocker lock(&m_mutex);
                return std::find(m_finished.begin(), m_finished.end(), In_nGeneration) != m_finished.end();
            });
    }
    // Returns copies, so the caller can walk through them without the lock while further batches
    // arrive.
    std::vector<Batch> batches(quint64 In_nGeneration)
    {
        const QMutexLocker lock(&m_mutex);
        std::vector<Batch> mine;
        for (const Batch& batch : m_batches)
            if (batch.generation == In_nGeneration)
                mine.push_back(batch);
        return mine;
    }
    // "NUMBER:TEXT" lines of a search, as grep -n prints them.
    QByteArray grepForm(quint64 In_nGeneration)
    {
        QByteArray out;
        // Hits are joined in the order they arrived, so comparing with grep also checks their
        // order. A last line without a line feed gets one here, as grep prints it.
        for (const Batch& batch : batches(In_nGeneration))
            for (const auto& hit : batch.hits)
                out += QByteArray::number(hit.line) + ':' + hit.text.toUtf8() + '\n';
        return out;
    }
    std::vector<quint64> finished()
    {
        const QMutexLocker lock(&m_mutex);
        return m_finished;
    }
    QStringList errors()
    {
        const QMutexLocker lock(&m_mutex);
        return m_errors;
    }

private:
    QMutex m_mutex;
    std::vector<Batch> m_batches;
    std::vector<quint64> m_finished;
    QStringList m_errors;
};

// -F takes the text literally and -- ends the options, so a text that begins with dashes is still
// searched for. The UTF-8 locale set by tool lets -i match ärger with Ärger.
QByteArray grep(const QString& In_File, const QString& In_Text)
{
    return tool(QStringLiteral("grep"), {QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-i"),
                                         QStringLiteral("-F"), QStringLiteral("--"), In_Text, In_File});
}

QByteArray mixedLog(int In_nLines)
{
    QByteArray text;
    for (int line = 1; line <= In_nLines; ++line)
    {
        text += "2026-12-15 10:00:" + QByteArray::number(line % 60) + " ";
        if (line % 97 == 0)
            text += "ERROR job: a: b failed";
        else if (line % 89 == 0)
            text += "Error in job Ärger";
        else if (line % 83 == 0)
            text += "an eRRor at the end of a long line " + QByteArray(line % 300, '.') + "error";
        else
            text += "INFO everything fine " + QByteArray(line % 50, '-');
        text += '\n';
    }
    return text + "no line feed after the last ERROR";
}

TEST(LogParser, ResultsEqualGrepNumbersAndTexts)
{
    Files files;
    const QString file = files.write(QStringLiteral("Zor.Ferrow.log"), mixedLog(20000));
    LogParser parser;
    SearchRecorder recorder(parser);
    // The last text has no match, since the dashes in mixedLog are followed by a line feed and not
    // a space. A search that trimmed it would find lines that grep does not.
    for (const QString& text : {QStringLiteral("error"), QStringLiteral("ERROR job: a"), QStringLiteral("e"),
                                QStringLiteral("ärger"), QStringLiteral("-- ")})
    {
        SCOPED_TRACE(text.toStdString());
        const quint64 generation = parser.search(file, text, 1000);
        ASSERT_TRUE(recorder.waitFinished(generation));
        EXPECT_EQ(recorder.grepForm(generation), grep(file, text));
    }
}

TEST(LogParser, BatchesComeEveryBatchLinesAndAtTheEnd)
{
    Files files;
    LogParser parser;
    SearchRecorder recorder(parser);
    struct Case
    {
        const char* name;
        QByteArray content;
        QString text;
        std::vector<quint64> linesRead;
    };
    // Batches come by lines read, not by hits, so a search without a match reports the same
    // totals. An empty file still gives one batch, with 0 lines.
    const Case cases[] = {
        {"2,500 lines", Files::numberedLines(2500), QStringLiteral("line 2"), {1000, 2000, 2500}},
        {"no match", Files::numberedLines(2500), QStringLiteral("nowhere"), {1000, 2000, 2500}},
        {"empty file", QByteArray(), QStringLiteral("x"), {0}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const QString file = files.write(QStringLiteral("log"), testCase.content);
        const quint64 generation = parser.search(file, testCase.text, 1000);
        ASSERT_TRUE(recorder.waitFinished(generation));
        std::vector<quint64> linesRead;
        for (const SearchRecorder::Batch& batch : recorder.batches(generation))
        {
            linesRead.push_back(batch.linesRead);
            // A hit may not run ahead of the lines its batch claims to have read.
            for (const auto& hit : batch.hits)
                EXPECT_LE(hit.line, batch.linesRead);
        }
        EXPECT_EQ(linesRead, testCase.linesRead);
        EXPECT_EQ(recorder.grepForm(generation), grep(file, testCase.text));
    }
}

TEST(LogParser, ANewSearchReplacesTheRunningPass)
{
    Files files;
    const QString big = files.write(QStringLiteral("big.log"), mixedLog(100000));
    const QString small = files.write(QStringLiteral("small.log"), mixedLog(3000));
    LogParser parser;
    SearchRecorder recorder(parser);
    // Each line of the file holds an e, and batches of 10 lines make the first pass report often,
    // which gives the second search a busy pass to replace.
    const quint64 first = parser.search(big, QStringLiteral("e"), 10);
    const quint64 second = parser.search(small, QStringLiteral("failed"), 1000);
    ASSERT_TRUE(recorder.waitFinished(second));
    EXPECT_EQ(recorder.grepForm(second), grep(small, QStringLiteral("failed")));
    // The parser's current generation is that of the latest search, by which results of a replaced
    // one can be told apart.
    EXPECT_EQ(parser.generation(), second);
    // The first pass either ended before the second came or was broken off without an end.
    if (!recorder.batches(first).empty())
    {
        const std::vector<quint64> ends = recorder.finished();
        EXPECT_TRUE(std::find(ends.begin(), ends.end(), first) == ends.end() ||
                    recorder.grepForm(first) == grep(big, QStringLiteral("e")));
    }
}

TEST(LogParser, AFileThatCannotBeOpenedStillEnds)
{
    Files files;
    LogParser parser;
    SearchRecorder recorder(parser);
    const quint64 generation =
        parser.search(files.path(QStringLiteral("missing.log")), QStringLiteral("x"), 1000);
    ASSERT_TRUE(recorder.waitFinished(generation));
    // A file that cannot be opened is still expected to bring a batch, one without hits, before
    // the end that carries the error.
    EXPECT_TRUE(recorder.batches(generation).front().hits.isEmpty());
    EXPECT_FALSE(recorder.errors().back().isEmpty());
}

} // namespace
