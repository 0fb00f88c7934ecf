#include "ContentLoader.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace Zor::Vyr
{

namespace
{

// The wait for a thread whose run has just ended or that is asked to stop.
constexpr int s_nThreadWaitMs = 10000;

// One line of the file as the page shows it: without its line feed and a carriage return
// before it.
QString lineText(QByteArray& line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

ContentLoader::ContentLoader(QObject* In_pParent) : QThread(In_pParent) {}

ContentLoader::~ContentLoader()
{
    stop(s_nThreadWaitMs);
}

void ContentLoader::request(const Request& In_Request)
{
    QMutexLocker lock(&m_mutex);
    m_request = In_Request;
    m_restart.store(true, std::memory_order_release);
    if (m_busy)
        return; // the running thread takes it at its next line or before it ends
    m_busy = true;
    lock.unlock();
    // A thread that has just left its loop is still ending: start only once it has.
    wait(QDeadlineTimer(s_nThreadWaitMs));
    start();
}

bool ContentLoader::busy() const
{
    const QMutexLocker lock(&m_mutex);
    return m_busy;
}

bool ContentLoader::stop(int In_nWaitMs)
{
    requestInterruption();
    const bool ended = wait(QDeadlineTimer(In_nWaitMs));
    return ended;
}

namespace
{

// The longest line a page shows (the rest of it is passed over) and the most bytes one page
// read takes from the file: a file without line feeds must not fill the memory or hold the view.
constexpr qint64 s_nMaxLineBytes = qint64(1) << 20;
constexpr qint64 s_nMaxPageBytes = qint64(64) << 20;

// Reads the next line, keeping at most s_nMaxLineBytes of it (none when Out_pLine is null) and
// taking at most In_nBudget bytes (reduced by what was read). False when nothing was read.
bool readLine(QFile& In_File, QByteArray* Out_pLine, qint64& In_nBudget)
{
    char buffer[65536];
    bool any = false;
    while (In_nBudget > 0)
    {
        // readLine stores at most maxSize - 1 bytes.
        const qint64 maxSize = In_nBudget >= qint64(sizeof buffer) ? qint64(sizeof buffer) : In_nBudget + 1;
        const qint64 got = In_File.readLine(buffer, maxSize);
        if (got <= 0)
            break;
        any = true;
        In_nBudget -= got;
        if (Out_pLine && Out_pLine->size() < s_nMaxLineBytes)
            Out_pLine->append(buffer, std::min<qint64>(got, s_nMaxLineBytes - Out_pLine->size()));
        if (buffer[got - 1] == '\n')
            break;
    }
    return any;
}

} // namespace

ContentLoader::Page ContentLoader::readPage(const Request& In_Request,
                                            const std::function<bool()>& In_Interrupted)
{
    Page page;
    QFile file(In_Request.fileName);
    if (!file.open(QIODevice::ReadOnly))
        return page;
    page.opened = true;
    if (!file.seek(static_cast<qint64>(In_Request.offset)))
        return page;
    qint64 unlimited = std::numeric_limits<qint64>::max();
    // Lines between the index entry and the page (an index sparser than the pages).
    for (uint64_t skip =
             In_Request.firstLine > In_Request.offsetLine ? In_Request.firstLine - In_Request.offsetLine : 0;
         skip > 0; --skip)
    {
        if (In_Interrupted && In_Interrupted())
            return page;
        if (!readLine(file, nullptr, unlimited))
            break;
    }
    QStringList lines;
    qint64 budget = s_nMaxPageBytes;
    QByteArray line;
    while (page.lines < In_Request.lineCount)
    {
        if (In_Interrupted && In_Interrupted())
            return page;
        line.clear();
        if (!readLine(file, &line, budget))
            break;
        lines.append(lineText(line));
        ++page.lines;
    }
    page.text = lines.join(QLatin1Char('\n'));
    return page;
}

void ContentLoader::run()
{
    for (;;)
    {
        Request request;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_restart.load(std::memory_order_acquire) || isInterruptionRequested())
            {
                m_busy = false;
                m_restart.store(false, std::memory_order_release);
                return;
            }
            request = m_request;
            m_restart.store(false, std::memory_order_release);
        }
        const Page page =
            readPage(request, [this] { return restartRequested() || isInterruptionRequested(); });
        if (restartRequested() || isInterruptionRequested())
            continue; // a newer request (or the stop) replaces this one
        emit updateText(page.text, request.firstLine, request.requestedLine, request.sequence);
        emit finishedProcessing(request.sequence);
    }
}

} // namespace Zor::Vyr
