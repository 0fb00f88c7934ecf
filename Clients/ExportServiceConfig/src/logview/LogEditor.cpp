/*
 * Pages through a log file while two background workers supply the line index and the page text.
 * Loading a file reads its first page directly and starts the indexer; pages beyond the first wait
 * for that index. Moving the file scroll bar then either scrolls the text within the page or
 * requests another page, whose answer fills the view and afterwards places the cursor. A sequence
 * number rejects answers to replaced requests, and m_scrolling keeps the view's own scrolling from
 * being taken for the user's.
 */
#include "logview/LogEditor.h"

#include "LineIndexUpdater.h"
#include "logview/LogViewSettings.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace Zor::Vyr
{

namespace
{

// The wait for an indexing thread that is asked to stop: it stops after its current read.
constexpr int s_nIndexerStopWaitMs = 10000;
// Width of the file scroll bar at the right edge.
constexpr int s_nFileScrollBarWidth = 20;

// Scroll bars hold int values, so lines from INT_MAX on share the last value instead of wrapping
// to a negative one.
int scrollValue(uint64_t line)
{
    return static_cast<int>(std::min<uint64_t>(line, INT_MAX));
}

} // namespace

LogEditor::LogEditor(QWidget* parent) : QPlainTextEdit(parent), m_loader(this)
{
    // The text's own vertical bar is hidden but still works: its value is the first shown line of
    // the page, and its changes drive syncScrollBar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setViewportMargins(0, 0, s_nFileScrollBarWidth, 0);
    m_fileScrollBar = new QScrollBar(Qt::Vertical, this);
    m_fileScrollBar->setObjectName(QStringLiteral("fileScrollBar"));
    m_fileScrollBar->setRange(0, 10000);
    m_fileScrollBar->setEnabled(false);

    connect(m_fileScrollBar, &QScrollBar::valueChanged, this, qOverload<int>(&LogEditor::scrollContent));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogEditor::syncScrollBar);
    connect(&m_loader, &ContentLoader::finishedProcessing, this, &LogEditor::contentLoaded);
    connect(&m_loader, &ContentLoader::updateText, this, &LogEditor::textUpdated);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &LogEditor::highlightCurrentLine);
    highlightCurrentLine();
    m_awaitCheck.setInterval(s_nAppearCheckMs);
    connect(&m_awaitCheck, &QTimer::timeout, this, &LogEditor::checkAwaitedFile);
}

// Both workers are stopped while the members they report to still exist.
LogEditor::~LogEditor()
{
    stopIndexing();
    m_loader.stop(s_nIndexerStopWaitMs);
}

bool LogEditor::loadFile(const QString& fileName)
{
    // The trial open comes before any state changes, so a failure leaves the shown file, its index
    // and a running watch as they were.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
    {
        MessageBox::critical(this, QStringLiteral("Error opening File"),
                             QStringLiteral("Couldn't open file: ") + fileName);
        return false;
    }
    file.close();
    m_awaitCheck.stop();
    setPlaceholderText(QString());
    m_fileName = fileName;
    startIndexing(-1);
    return true;
}

void LogEditor::loadFileWhenPresent(const QString& fileName)
{
    m_awaitedFile = fileName;
    m_awaitCheck.start();
    setPlaceholderText(m_awaitingText);
    highlightCurrentLine();
    // Checks at once, so a file that is already there does not wait for the first timer tick.
    checkAwaitedFile();
}

void LogEditor::setAwaitingText(const QString& text)
{
    m_awaitingText = text;
    if (m_awaitCheck.isActive())
        setPlaceholderText(text);
}

void LogEditor::checkAwaitedFile()
{
    // An empty file is not shown yet: its first lines follow in a moment.
    QFile file(m_awaitedFile);
    // The size is 0 for a missing file too. When the open fails the timer keeps running, and the
    // next tick tries again.
    if (file.size() > 0 && file.open(QIODevice::ReadOnly))
    {
        file.close();
        loadFile(m_awaitedFile);
    }
}

void LogEditor::startIndexing(qint64 lineAfterwards)
{
    stopIndexing();
    // Answers to earlier page requests are for the old file.
    ++m_sequence;
    // The answer to an abandoned request is dropped by its sequence number and would never clear
    // this flag, so it is cleared here.
    m_loading = false;
    m_moveCursorAfterLoad = false;
    m_pendingLine = lineAfterwards;
    m_index = LineIndex();
    {
        const QSignalBlocker blocker(m_fileScrollBar);
        m_fileScrollBar->setRange(0, 10000);
        m_fileScrollBar->setValue(0);
        m_fileScrollBar->setEnabled(false);
    }

    const int displayCount = LogViewSettings::displayCount();
    ContentLoader::Request first;
    first.fileName = m_fileName;
    first.lineCount = static_cast<uint64_t>(displayCount);
    // This read runs in the calling thread, so the first page shows without waiting for the index.
    const ContentLoader::Page page = ContentLoader::readPage(first);
    m_pageStart = 0;
    // Assumes a full page until the line count is known; LineIndexUpdaterThreadTerminated cuts it
    // to the real last line.
    m_pageEnd = static_cast<uint64_t>(displayCount) - 1;
    m_scrolling = true;
    setPlainText(page.text);
    setTextScrollPosition(0);
    m_scrolling = false;
    putCursorOnPageLine(0, false);
    highlightCurrentLine();

    m_updater = new LineIndexUpdater(m_fileName, static_cast<uint64_t>(LogViewSettings::indexEvery()),
                                     static_cast<uint64_t>(LogViewSettings::readBufferSize()), this);
    connect(m_updater, &QThread::finished, this, &LogEditor::LineIndexUpdaterThreadTerminated);
    m_updater->start(QThread::InheritPriority);
}

void LogEditor::stopIndexing()
{
    if (!m_updater)
        return;
    // Clearing m_updater first and disconnecting keeps a late finished signal from installing the
    // index of the old run.
    LineIndexUpdater* updater = std::exchange(m_updater, nullptr);
    disconnect(updater, nullptr, this, nullptr);
    // Destroying a QThread that still runs aborts the program, so the object is deleted here only
    // once the stop has succeeded.
    if (updater->stop(s_nIndexerStopWaitMs))
    {
        delete updater;
        return;
    }
    // Still in a read that does not return: it goes once it has ended.
    updater->setParent(nullptr);
    connect(updater, &QThread::finished, updater, &QObject::deleteLater);
}

void LogEditor::LineIndexUpdaterThreadTerminated()
{
    if (!m_updater || sender() != m_updater)
        return; // an indexer that was replaced
    // m_updater is cleared before the signal and goToLine below, since goToLine only stores the
    // line while an indexer is set.
    LineIndexUpdater* updater = std::exchange(m_updater, nullptr);
    m_index = updater->index();
    updater->deleteLater();

    const int displayCount = LogViewSettings::displayCount();
    {
        // The new range can clamp the value; unblocked, that would reach scrollContent before
        // m_pageEnd is right.
        const QSignalBlocker blocker(m_fileScrollBar);
        m_fileScrollBar->setRange(0, scrollValue(lastLine()));
        m_fileScrollBar->setPageStep(std::max(1, visibleLineCount()));
    }
    // With 1000 lines per page and a file of 250 lines, the end drops from 999 to 249.
    m_pageEnd = std::min<uint64_t>(m_pageStart + static_cast<uint64_t>(displayCount) - 1, lastLine());
    m_fileScrollBar->setEnabled(true);
    emit indexFinished();
    // If a page is still being read, contentLoaded takes up the pending line instead.
    if (m_pendingLine >= 0 && !m_loading)
        goToLine(std::exchange(m_pendingLine, -1));
}

uint64_t LogEditor::lastLine() const
{
    const uint64_t lines = m_index.lineCount();
    return lines == 0 ? 0 : lines - 1;
}

void LogEditor::setTextScrollPosition(uint64_t pageLine)
{
    verticalScrollBar()->setValue(scrollValue(pageLine));
}

// Does nothing when the page has no such line. The earlier m_scrolling value is put back, not
// false, so a caller that has set it keeps its guard.
void LogEditor::putCursorOnPageLine(uint64_t pageLine, bool center)
{
    const QTextBlock block = document()->findBlockByNumber(scrollValue(pageLine));
    if (!block.isValid())
        return;
    // The file scroll bar keeps the line asked for, wherever the text scrolls to show it.
    const bool scrolling = std::exchange(m_scrolling, true);
    setTextCursor(QTextCursor(block));
    if (center)
        centerCursor();
    m_scrolling = scrolling;
}

void LogEditor::scrollContent(int scrollNewValue)
{
    scrollContent(scrollNewValue, false);
}

void LogEditor::scrollContent(int scrollNewValue, bool movecurs)
{
    if (m_scrolling || scrollNewValue < 0)
        return;
    const uint64_t value = static_cast<uint64_t>(scrollNewValue);
    if (value >= m_pageStart && value <= m_pageEnd)
    {
        // The page bounds already name the requested page while the old text still shows, so only
        // the target moves. A wish to move the cursor, once made, is kept until the page arrives.
        if (m_loading)
        {
            m_targetLine = value;
            m_moveCursorAfterLoad = m_moveCursorAfterLoad || movecurs;
            return;
        }
        m_scrolling = true;
        setTextScrollPosition(value - m_pageStart);
        m_scrolling = false;
    }
    else
    {
        if (m_updater)
            return; // pages beyond the first wait for the index
        if (!m_index.describes(m_fileName))
        {
            // Rotated or truncated since it was indexed: the offsets no longer hold.
            startIndexing(static_cast<qint64>(value) + 1);
            return;
        }
        const uint64_t displayCount = static_cast<uint64_t>(LogViewSettings::displayCount());
        const LineIndex::Start start = m_index.lookup(value);
        ContentLoader::Request request;
        request.fileName = m_fileName;
        request.offset = start.offset;
        request.offsetLine = start.line;
        // Pages of DisplayCount lines from the index entry, whatever the entries' spacing.
        request.firstLine = start.line + (value - start.line) / displayCount * displayCount;
        request.lineCount = displayCount;
        request.requestedLine = value;
        request.sequence = ++m_sequence;
        m_pageStart = request.firstLine;
        m_pageEnd = std::min(request.firstLine + displayCount - 1, lastLine());
        m_targetLine = value;
        m_moveCursorAfterLoad = movecurs;
        m_loading = true;
        m_loader.request(request);
        return;
    }
    if (movecurs)
    {
        putCursorOnPageLine(value - m_pageStart, true);
        setFocus();
    }
}

void LogEditor::textUpdated(const QString& text, quint64 firstLine, quint64 requestedLine, quint64 sequence)
{
    Q_UNUSED(requestedLine);
    if (sequence != m_sequence || firstLine != m_pageStart)
        return; // a page that a later request replaced
    m_scrolling = true;
    setPlainText(text);
    // Uses m_targetLine rather than the requested line, because the user may have scrolled on
    // within the page during the read.
    setTextScrollPosition(m_targetLine - m_pageStart);
    m_scrolling = false;
}

void LogEditor::contentLoaded(quint64 sequence)
{
    if (sequence != m_sequence)
        return;
    m_loading = false;
    // A line asked for by goToLine takes precedence over the scroll target; goToLine may request
    // yet another page for it.
    if (m_pendingLine >= 0)
    {
        goToLine(std::exchange(m_pendingLine, -1));
    }
    else
    {
        putCursorOnPageLine(m_targetLine - m_pageStart, m_moveCursorAfterLoad);
        if (m_moveCursorAfterLoad)
            setFocus();
    }
    m_moveCursorAfterLoad = false;
    emit loadFinished();
}

void LogEditor::goToLine(qint64 line)
{
    if (m_updater)
    {
        // The scroll bar spans the file once the index is there.
        m_pendingLine = std::max<qint64>(line, 1);
        return;
    }
    // Turns the line number into a scroll value within the file: 0 and 1 both give 0, and a number
    // past the end gives the last line.
    const uint64_t value =
        std::min<uint64_t>(static_cast<uint64_t>(std::max<qint64>(line, 1) - 1), lastLine());
    // setValue emits nothing when the value is unchanged, so scrollContent is then called directly
    // to bring the line back into view.
    if (m_fileScrollBar->value() == scrollValue(value))
        scrollContent(scrollValue(value), false);
    else
        m_fileScrollBar->setValue(scrollValue(value));
    if (m_updater)
        return; // the file changed and is indexed again; the line follows then
    // The cursor can only be placed once the page's text is there, so contentLoaded calls back
    // with this line.
    if (m_loading)
    {
        m_pendingLine = static_cast<qint64>(value) + 1;
        return;
    }
    m_pendingLine = -1;
    putCursorOnPageLine(value - m_pageStart, true);
}

// Follows scrolling made by the text itself, such as cursor keys: with a page starting at 2000 and
// the text at 15, the file bar shows 2015. Its signal is blocked so that it does not scroll the
// text again.
void LogEditor::syncScrollBar(int scrollNewValue)
{
    if (m_scrolling)
        return;
    const QSignalBlocker blocker(m_fileScrollBar);
    m_fileScrollBar->setValue(scrollValue(static_cast<uint64_t>(std::max(0, scrollNewValue)) + m_pageStart));
}

void LogEditor::keyPressEvent(QKeyEvent* event)
{
    const bool pageDown = event->key() == Qt::Key_PageDown;
    const bool pageUp = event->key() == Qt::Key_PageUp;
    if ((pageDown || pageUp) && m_fileScrollBar->isEnabled())
    {
        const int step = visibleLineCount();
        const int current = m_fileScrollBar->value();
        // Compares before adding, so the step cannot overflow; setValue then limits the result to
        // the bar's range.
        const int wanted =
            pageDown ? (current > INT_MAX - step ? INT_MAX : current + step) : std::max(0, current - step);
        m_fileScrollBar->setValue(wanted);
        // The slot run by setValue leaves the cursor alone. This second call moves it, or, if a
        // page read has just begun, has it moved when the page arrives.
        scrollContent(m_fileScrollBar->value(), true);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    event->accept();
}

// Counts a line cut off at the lower edge too, as only blocks starting below the viewport end the
// loop.
int LogEditor::visibleLineCount() const
{
    int count = 0;
    QTextBlock block = firstVisibleBlock();
    const QRect area = viewport()->rect();
    while (block.isValid() && block.isVisible())
    {
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > area.bottom())
            break;
        ++count;
        block = block.next();
    }
    return count;
}

void LogEditor::wheelEvent(QWheelEvent* event)
{
    // Vertical turns go to the file bar, so the wheel can cross page borders; during indexing,
    // when that bar is disabled, they are ignored.
    if (event->angleDelta().x() == 0 && m_fileScrollBar->isEnabled())
        QApplication::sendEvent(m_fileScrollBar, event);
    else
        event->ignore();
}

void LogEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // QRect::right() is the last pixel inside, hence the + 1 below: with a right edge of 399 the
    // bar covers 380 to 399.
    const QRect area = contentsRect();
    // The file scroll bar sits in the right margin beside the text, above the horizontal bar.
    m_fileScrollBar->setGeometry(area.right() - s_nFileScrollBarWidth + 1, area.top(), s_nFileScrollBarWidth,
                                 viewport()->height());
}

void LogEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> selections;
    // An empty view (no file yet) has no line to mark.
    if (!isReadOnly() && !document()->isEmpty())
    {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(QColor(Qt::yellow).lighter(160));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        // A full-width selection marks the whole line only when its cursor selects no text.
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    setExtraSelections(selections);
}

} // namespace Zor::Vyr
