/*
 * Checks page reading against sed, and how the loader's thread copes with bursts of requests.
 * requestFor turns an index built by a finished updater run into a file offset and a first line;
 * the page then comes straight from readPage or, through the loader's thread, into a recorder.
 * That thread and the test share the recorder's list, so a mutex guards it.
 */
#include "ContentLoader.h"
#include "LineIndexUpdater.h"
#include "LogFileFixture.h"

#include <QMutex>
#include <chrono>

#include <random>

namespace
{

using LogFileTest::Files;
using LogFileTest::sedLines;
using Zor::Vyr::ContentLoader;
using Zor::Vyr::LineIndex;
using Zor::Vyr::LineIndexUpdater;

// The pages a loader hands over, taken in its own thread (direct connection).
class PageRecorder
{
public:
    struct Page
    {
        QString text;
        quint64 firstLine;
        quint64 requestedLine;
        quint64 sequence;
    };
    // A lambda connected without a receiver object runs in the emitting thread, here the loader's,
    // so pages arrive without an event loop in the test.
    explicit PageRecorder(ContentLoader& In_Loader)
    {
        QObject::connect(&In_Loader, &ContentLoader::updateText,
                         [this](const QString& text, quint64 first, quint64 requested, quint64 sequence)
                         {
                             const QMutexLocker lock(&m_mutex);
                             m_pages.push_back({text, first, requested, sequence});
                         });
    }
    // Waits for the page of a request; false at the limit.
    bool waitFor(quint64 In_nSequence, Page* Out_pPage)
    {
        return LogFileTest::pollUntil(
            [&]
            {
                // Locked anew at each poll, so the loader's thread can add pages between two
                // looks.
                const QMutexLocker lock(&m_mutex);
                for (const Page& page : m_pages)
                    if (page.sequence == In_nSequence)
                    {
                        *Out_pPage = page;
                        return true;
                    }
                return false;
            });
    }
    std::vector<Page> pages()
    {
        const QMutexLocker lock(&m_mutex);
        return m_pages;
    }

private:
    QMutex m_mutex;
    std::vector<Page> m_pages;
};

LineIndex indexOf(const QString& In_File, uint64_t In_nEvery)
{
    LineIndexUpdater updater(In_File, In_nEvery, 4096);
    updater.start();
    // The updater publishes its index at the end of its run, so index() is read once the thread
    // has ended.
    EXPECT_TRUE(updater.wait(QDeadlineTimer(ZorTest::s_nWaitLimitMs)));
    return updater.index();
}

// The request the view makes for line In_nLine (counting from 0) with pages of In_nCount lines.
ContentLoader::Request requestFor(const QString& In_File, const LineIndex& In_Index, uint64_t In_nLine,
                                  uint64_t In_nCount, quint64 In_nSequence)
{
    const LineIndex::Start start = In_Index.lookup(In_nLine);
    ContentLoader::Request request;
    request.fileName = In_File;
    request.offset = start.offset;
    request.offsetLine = start.line;
    request.firstLine = start.line + (In_nLine - start.line) / In_nCount * In_nCount;
    request.lineCount = In_nCount;
    request.requestedLine = In_nLine;
    request.sequence = In_nSequence;
    return request;
}

TEST(ContentLoader, APageFromTheIndexHoldsTheLinesSedPrints)
{
    Files files;
    const QString file = files.write(QStringLiteral("log"), Files::numberedLines(25000));
    struct Case
    {
        const char* name;
        uint64_t every;
        uint64_t count;
    };
    // Page length and index spacing are independent of each other.
    const Case cases[] = {
        {"defaults", 1000, 1000}, {"sparser index", 3000, 1000}, {"denser index", 250, 1000}};
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const LineIndex index = indexOf(file, testCase.every);
        for (uint64_t line : {0u, 998u, 999u, 1000u, 12344u, 24999u})
        {
            SCOPED_TRACE(line);
            const ContentLoader::Request request = requestFor(file, index, line, testCase.count, 0);
            ASSERT_LE(request.firstLine, line);
            ASSERT_GT(request.firstLine + testCase.count, line);
            const ContentLoader::Page page = ContentLoader::readPage(request);
            EXPECT_TRUE(page.opened);
            const uint64_t last = std::min<uint64_t>(request.firstLine + testCase.count, 25000);
            EXPECT_EQ(page.lines, last - request.firstLine);
            // sed counts from 1 and includes its end line, so the 0-based first line needs + 1 and
            // the exclusive end none.
            EXPECT_EQ(page.text.toUtf8(), sedLines(file, request.firstLine + 1, last));
        }
    }
    ContentLoader::Request missing;
    missing.fileName = files.path(QStringLiteral("missing"));
    EXPECT_FALSE(ContentLoader::readPage(missing).opened);
}

TEST(ContentLoader, OnlyTheLatestOfManyRequestsIsAnsweredAndNoneIsLost)
{
    Files files;
    const QString file = files.write(QStringLiteral("log"), Files::numberedLines(30000));
    const LineIndex index = indexOf(file, 1000);
    ContentLoader loader;
    PageRecorder recorder(loader);
    std::mt19937 random(7);
    quint64 sequence = 0;
    for (int round = 0; round < 20; ++round)
    {
        // A burst of requests while pages are read, then the answer to its last one.
        uint64_t line = 0;
        for (int burst = 0; burst < 25; ++burst)
        {
            line = random() % 30000;
            loader.request(requestFor(file, index, line, 1000, ++sequence));
        }
        PageRecorder::Page page;
        // Waits just for the burst's last request, since a new request overwrites the one still
        // pending in the loader.
        ASSERT_TRUE(recorder.waitFor(sequence, &page)) << "request " << sequence << " was lost";
        EXPECT_EQ(page.requestedLine, line);
        EXPECT_EQ(page.text.toUtf8(),
                  sedLines(file, page.firstLine + 1, std::min<uint64_t>(page.firstLine + 1000, 30000)));
    }
    // Answers come in the order asked; a replaced request may go unanswered, never a later one
    // before an earlier.
    quint64 previous = 0;
    for (const PageRecorder::Page& page : recorder.pages())
    {
        // Strictly greater, so a page delivered twice fails too; sequences start at 1, above the
        // initial 0.
        EXPECT_GT(page.sequence, previous);
        previous = page.sequence;
    }
    // The recorder is destroyed before the loader and its handler writes to it, so the thread is
    // ended first.
    EXPECT_TRUE(loader.stop(ZorTest::s_nWaitLimitMs));
}

} // namespace
