#pragma once

#include "ContentLoader.h"
#include "LineIndex.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <cstdint>

class QScrollBar;

namespace Zor::Vyr
{

class LineIndexUpdater;

// Shows a log file of any size one page at a time, with a scroll bar of its own over every line
// of the file. A thread indexes the file; another reads the page that holds a line when the
// scroll bar leaves the shown page. Line numbers count from 1; the scroll bar's value v is the
// file's line v + 1.
class LogEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogEditor(QWidget* parent = nullptr);
    ~LogEditor() override;

    // Shows the first page of a file and starts indexing it; false (after the error box) when
    // it cannot be opened, and the view keeps what it showed.
    bool loadFile(const QString& fileName);
    // Shows the file as loadFile does as soon as it exists and holds a line (the log of a service
    // that starts after the window), checked every s_nAppearCheckMs; no box while it cannot be
    // read. A loadFile ends the watch.
    void loadFileWhenPresent(const QString& fileName);
    // What the empty view says while it waits for that file (where it is looked for).
    void setAwaitingText(const QString& text);
    // The interval of that check.
    static constexpr int s_nAppearCheckMs = 1000;
    // Shows the line with that number (counting from 1; 0 shows the first) and puts the text
    // cursor on it.
    void goToLine(qint64 line);
    // How many text lines fit in the view now.
    int visibleLineCount() const;

    // The file shown.
    const QString& fileName() const { return m_fileName; }
    // The number (counting from 1) of the page's first line.
    quint64 pageFirstLine() const { return m_pageStart + 1; }
    // True while a page is being read.
    bool loading() const { return m_loading; }
    // True while the file is being indexed (the scroll bar is disabled meanwhile).
    bool indexing() const { return m_updater != nullptr; }
    // The index of the file, complete once indexing has ended.
    const LineIndex& lineIndex() const { return m_index; }
    // The scroll bar over the whole file.
    QScrollBar* fileScrollBar() const { return m_fileScrollBar; }

signals:
    // A page read has ended and the page is shown.
    void loadFinished();
    // Indexing has ended and the scroll bar spans the file.
    void indexFinished();

public slots:
    void LineIndexUpdaterThreadTerminated();
    void contentLoaded(quint64 sequence);
    void scrollContent(int scrollNewValue, bool movecurs);
    void scrollContent(int scrollNewValue);
    void syncScrollBar(int scrollNewValue);
    void textUpdated(const QString& text, quint64 firstLine, quint64 requestedLine, quint64 sequence);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void highlightCurrentLine();

private:
    // Loads the awaited file once it is there and readable.
    void checkAwaitedFile();
    // Starts indexing the file anew and shows its first page; a line to show afterwards, or -1.
    void startIndexing(qint64 lineAfterwards);
    // Stops the indexing thread, if any (bounded wait).
    void stopIndexing();
    // The last line value of the file (counting from 0).
    uint64_t lastLine() const;
    // The text's own scroll position: the page line at the top of the view.
    void setTextScrollPosition(uint64_t pageLine);
    // Puts the text cursor at the start of a line of the page.
    void putCursorOnPageLine(uint64_t pageLine, bool center);

    bool m_loading = false;
    bool m_scrolling = false;
    uint64_t m_pageStart = 0;
    uint64_t m_pageEnd = 0;
    QScrollBar* m_fileScrollBar = nullptr;
    LineIndex m_index;
    QString m_fileName;
    ContentLoader m_loader;
    LineIndexUpdater* m_updater = nullptr;
    // The line (counting from 1) to show when the running page read or indexing ends; -1 none.
    qint64 m_pendingLine = -1;
    // The scroll value the page being read is for, and whether the cursor goes there.
    uint64_t m_targetLine = 0;
    bool m_moveCursorAfterLoad = false;
    // The sequence number of the latest page request; older answers are dropped.
    quint64 m_sequence = 0;
    // The file loadFileWhenPresent waits for, and its check.
    QString m_awaitedFile;
    QString m_awaitingText;
    QTimer m_awaitCheck;
};

} // namespace Zor::Vyr
