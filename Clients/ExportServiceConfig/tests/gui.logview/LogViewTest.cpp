/*
 * Drives the log view over files written for each test and compares its text with what sed prints
 * from the same file. A test usually writes the log, opens a LogPage and calls waitShown before it
 * reads the page, the cursor line or the line index, because loading and indexing go on while
 * events are processed. The view holds one page of the file at a time, and its file scroll bar
 * stands for the whole file, counting from 0 where lines count from 1. Several tests replace,
 * shorten or remove the log under an open window to check that the view notices.
 */
#include "LogPageFixture.h"
#include "MessageBoxSeam.h"
#include "config/GuiSettings.h"

#include <Zor/LogModule.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QComboBox>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace
{

using ZorTest::LogPage;
using ZorTest::MessageBoxSeam;
using ZorTest::sedLines;
using ZorTest::waitUntil;

// The page shown holds the file's lines from its first line on, as sed prints them.
void expectPageAsSed(const LogPage& In_Page, quint64 In_nLines)
{
    const quint64 first = In_Page.editor->pageFirstLine();
    // A page holds at most 1000 lines and the last one ends with the file: in a file of 25000
    // lines a page from 24501 ends at 25000, not at 25500.
    const quint64 last = std::min<quint64>(first + 999, In_nLines);
    EXPECT_EQ(In_Page.editor->toPlainText(), sedLines(LogPage::logFile(), first, last))
        << "page from " << first;
}

TEST(LogView, ASmallLogIsOnePageWithoutIndexEntries)
{
    LogPage::writeLog(LogPage::logLines(500));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    // The index gets an entry per 1000 lines, so 500 lines need none and the count has to come out
    // right without them.
    EXPECT_TRUE(page.editor->lineIndex().entries.empty());
    EXPECT_EQ(page.editor->lineIndex().lineCount(), 500u);
    EXPECT_EQ(page.editor->fileScrollBar()->maximum(), 499);
    EXPECT_TRUE(page.editor->fileScrollBar()->isEnabled());
    expectPageAsSed(page, 500);
    EXPECT_EQ(page.cursorLineNumber(), 1u);
    EXPECT_FALSE(page.editor->isReadOnly());
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST(LogView, GoToLineShowsThatLineOnItsPage)
{
    LogPage::writeLog(LogPage::logLines(25000));
    LogPage page;
    // The scroll bar waits for the index. The login runs beside the window, which may have
    // indexed the log meanwhile: a reload starts the index again.
    page.reloadButton->click();
    // Read right after the click, before events run, so the index started by the reload cannot be
    // complete yet.
    EXPECT_FALSE(page.editor->fileScrollBar()->isEnabled());
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.editor->lineIndex().entries.size(), 25u);
    EXPECT_TRUE(page.editor->fileScrollBar()->isEnabled());
    EXPECT_EQ(page.editor->fileScrollBar()->maximum(), 24999);
    for (qint64 line : {0, 999, 1000, 12345, 24999, 25000, 1, 99999})
    {
        SCOPED_TRACE(line);
        page.editor->goToLine(line);
        ASSERT_TRUE(page.waitShown());
        const quint64 shown = std::clamp<qint64>(line, 1, 25000);
        EXPECT_EQ(page.cursorLineNumber(), shown);
        EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), shown, shown));
        EXPECT_EQ(page.editor->fileScrollBar()->value(), static_cast<int>(shown - 1));
        expectPageAsSed(page, 25000);
    }
}

TEST(LogView, PageKeysAndTheWheelMoveThroughTheFile)
{
    // Forty steps must fit into the file, which holds for up to 124 visible lines; a taller view
    // would reach the end and break the sums below.
    LogPage::writeLog(LogPage::logLines(5000));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    QScrollBar* bar = page.editor->fileScrollBar();
    page.editor->setFocus();

    QTest::keyClick(page.editor, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0) << "Page Up at the top stays";

    const int step = page.editor->visibleLineCount();
    ASSERT_GT(step, 0);
    // There is no wait between the presses, so a press that comes while a page is being read must
    // still count.
    for (int press = 1; press <= 40; ++press)
        QTest::keyClick(page.editor, Qt::Key_PageDown);
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(bar->value(), 40 * step);
    EXPECT_EQ(page.cursorLineNumber(), static_cast<quint64>(40 * step + 1));
    EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), 40 * step + 1, 40 * step + 1));
    expectPageAsSed(page, 5000);

    // '$' and '%' are typed like any character.
    const QString before = page.editor->toPlainText();
    // Typing changes the text in the view but not the file, so the comparison with sed has to come
    // before this.
    QTest::keyClicks(page.editor, QStringLiteral("$%"));
    EXPECT_EQ(bar->value(), 40 * step);
    EXPECT_EQ(page.editor->toPlainText().size(), before.size() + 2);

    // A wheel turned sideways does nothing; turned up it moves the file scroll bar.
    const QPointF at(page.editor->viewport()->rect().center());
    // The event needs both positions, local and global. An angle of 120 is one notch of a usual
    // wheel.
    const QPointF global = page.editor->viewport()->mapToGlobal(at);
    QWheelEvent sideways(at, global, QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.editor->viewport(), &sideways);
    EXPECT_EQ(bar->value(), 40 * step);
    QWheelEvent up(at, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QApplication::sendEvent(page.editor->viewport(), &up);
    // How many lines a notch moves is left open; the direction is what counts.
    EXPECT_LT(bar->value(), 40 * step);
}

TEST(LogView, AReloadWhileIndexingStopsTheEarlierIndexer)
{
    // A sparse log of 16 GiB: indexing it takes far longer than the test.
    LogPage::writeLog(QByteArray("first line\n"));
    {
        // The block closes the file before the window opens it. Growing it leaves a hole that
        // reads as zero bytes, and the cast keeps the shift from overflowing an int.
        QFile huge(LogPage::logFile());
        ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
        ASSERT_TRUE(huge.resize(qint64(16) << 30));
    }
    LogPage page;
    // Waits for the indexing to begin; waitShown would wait for its end, which is out of reach for
    // this file.
    ASSERT_TRUE(waitUntil([&] { return page.editor->indexing(); }));
    // The first page is shown without the index, which is needed just for moving through the file.
    EXPECT_TRUE(page.editor->toPlainText().startsWith(QStringLiteral("first line\n")));
    EXPECT_FALSE(page.editor->fileScrollBar()->isEnabled());
    // Before the index is there the wheel moves nothing and the indexing goes on.
    const QPointF at(page.editor->viewport()->rect().center());
    QWheelEvent down(at, page.editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.editor->viewport(), &down);
    EXPECT_EQ(page.editor->fileScrollBar()->value(), 0);
    EXPECT_TRUE(page.editor->indexing());

    // The reload finds a new file in its place.
    ASSERT_TRUE(QFile::remove(LogPage::logFile()));
    // The lines are named from 7 to 3006 but are still 3000 lines, so counts and positions below
    // go by place in the file, not by the number in the text.
    LogPage::writeLog(LogPage::logLines(3000, 7));
    QTest::mouseClick(page.reloadButton, Qt::LeftButton);
    // Passes when the earlier indexer no longer holds the view busy, and the counts below show
    // that the index is that of the new file.
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.editor->lineIndex().lineCount(), 3000u);
    EXPECT_EQ(page.editor->lineIndex().entries.size(), 3u);
    EXPECT_TRUE(page.editor->fileScrollBar()->isEnabled());
    EXPECT_EQ(page.editor->fileScrollBar()->maximum(), 2999);
    expectPageAsSed(page, 3000);
}

TEST(LogView, ARotatedOrTruncatedLogIsIndexedAgainBeforeAPageIsRead)
{
    LogPage::writeLog(LogPage::logLines(6000));
    LogPage page;
    ASSERT_TRUE(page.waitShown());

    // The logging service renames the live file and starts a new one.
    ASSERT_TRUE(QFile::rename(LogPage::logFile(), LogPage::logFile() + QStringLiteral(".1")));
    LogPage::writeLog(LogPage::logLines(4000, 100000));
    // No reload is asked for; the move itself has to find that the file is a different one.
    page.editor->goToLine(3500);
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.editor->lineIndex().lineCount(), 4000u);
    EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), 3500, 3500));
    expectPageAsSed(page, 4000);

    // Cut short in place.
    ASSERT_TRUE(QFile(LogPage::logFile()).resize(LogPage::logLines(1500, 100000).size()));
    page.editor->goToLine(2500);
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.editor->lineIndex().lineCount(), 1500u);
    EXPECT_EQ(page.cursorLineNumber(), 1500u);
    EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), 1500, 1500));
}

TEST(LogView, TheLoggingServicesOwnLogAcrossARotation)
{
    // The export service's file sink writes the log with its real line format and renames it at
    // its size limit.
    QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
    // The name without its ending: the sink writes to the file that logFile() names with ".log".
    const QByteArray base =
        QFile::encodeName(ZorTest::GuiTestEnvironment::dataFolder() + QStringLiteral("/Zor.Ferrow"));
    Zor::LogModule::Start(Zor::LogModule::SINK_FILE, base.constData(), nullptr, "Export service");
    ASSERT_TRUE(Zor::LogModule::LogFileSize(256 * 1024, false));
    ASSERT_TRUE(Zor::LogModule::LogFileMode(1)); // rotation
    // The view and sed read the file while the sink still has it open, so the entries must have
    // reached it by then.
    ASSERT_TRUE(Zor::LogModule::LogFileFlush(true));
    // Counts on over all calls, so no two entries have the same number.
    int written = 0;
    const auto log = [&](int count)
    {
        for (int i = 0; i < count; ++i, ++written)
            Zor::LogModule::_LOG(Zor::LOG_TYPE_WARNING, __FILE__, __LINE__, Zor::LOG_ALWAYS,
                                 "entry %06d of the test", written);
    };
    log(1500);
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    const quint64 lines = page.editor->lineIndex().lineCount();
    // Not an exact count, so lines that the sink adds on its own do no harm.
    EXPECT_GE(lines, 1500u);
    page.editor->goToLine(static_cast<qint64>(lines));
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), lines, lines));

    // Until the live file is renamed.
    const auto inode = page.editor->lineIndex().inode;
    // Writes 100 entries a round until the name no longer leads to the indexed file. The missing
    // file is tested too, for the moment between renaming and the new start. After 200 rounds the
    // loop gives up and the assertion below reports it.
    for (int round = 0; round < 200 && QFileInfo(LogPage::logFile()).exists() &&
                        page.editor->lineIndex().describes(LogPage::logFile());
         ++round)
        log(100);
    // The sink is stopped before the comparison; a file still growing could differ between the
    // view's read and sed's.
    ASSERT_TRUE(Zor::LogModule::LogFilePrepareStop());
    Zor::LogModule::Stop(Zor::LogModule::SINK_FILE);
    ASSERT_FALSE(page.editor->lineIndex().describes(LogPage::logFile())) << "the log was not rotated";

    // The second move comes while the first may still be indexing the new file. The later target
    // has to win.
    page.editor->goToLine(1);
    page.editor->goToLine(2000);
    ASSERT_TRUE(page.waitShown());
    EXPECT_NE(page.editor->lineIndex().inode, inode);
    // The new log may be shorter than 2000 lines, and then the cursor stands on its last line.
    const quint64 now = std::min<quint64>(2000, page.editor->lineIndex().lineCount());
    EXPECT_EQ(page.cursorLine(), sedLines(LogPage::logFile(), now, now));
    expectPageAsSed(page, page.editor->lineIndex().lineCount());
}

TEST(LogView, PathologicalFilesShowTheirLines)
{
    QByteArray nuls = LogPage::logLines(1200);
    // Byte 30 is the "i" of the word "line" in the first line, so the NUL lies inside a line and
    // must not end it or the file.
    nuls[30] = '\0';
    const struct Case
    {
        const char* name;
        QByteArray content;
        quint64 lines;
        // The length expected for the last line in the view, or -1 where it is not checked because
        // of bytes that may be shown in another form.
        qint64 lastLineLength;
    } cases[] = {
        {"no line feed", QByteArray(3000, 'a'), 1, 3000},
        {"only line feeds", QByteArray(2500, '\n'), 2500, 0},
        {"CRLF", QByteArray("a\r\nb\r\n").repeated(1100), 2200, 1},
        {"NUL bytes", nuls, 1200, -1},
        {"invalid UTF-8", QByteArray("\xff\xfe\xc3\x28 x\n", 7).repeated(1500), 1500, -1},
        // The view shows the first MiB of a longer line.
        {"one 10 MB line", "head\n" + QByteArray(10 << 20, 'y') + "\n", 2, 1 << 20},
    };
    // The expected values say how lines are counted: text without a line feed is one line, a final
    // line feed starts no further line, and the CR of a CRLF is not part of the text, so "b" has
    // length 1.
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        LogPage::writeLog(testCase.content);
        LogPage page;
        ASSERT_TRUE(page.waitShown());
        EXPECT_EQ(page.editor->lineIndex().lineCount(), testCase.lines);
        // The last line depends on the count of all lines before it, so a miscount shows up here.
        page.editor->goToLine(static_cast<qint64>(testCase.lines));
        ASSERT_TRUE(page.waitShown());
        EXPECT_EQ(page.cursorLineNumber(), testCase.lines);
        if (testCase.lastLineLength >= 0)
        {
            EXPECT_EQ(page.cursorLine().size(), testCase.lastLineLength);
        }
    }
    // Checked once after the loop, for all the files together: odd content is no reason for an
    // error box.
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

// No box, and no empty view with a marked blank line: the view says where the log will be, in the
// language chosen, until the service has written it.
TEST(LogView, AServiceWithoutALogYetIsSaidInTheViewUntilTheLogIsThere)
{
    // Makes sure that no log from elsewhere is there when the window opens.
    QFile::remove(LogPage::logFile());
    LogPage page(true);
    // The queued first load has run once the events posted before this one have.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    EXPECT_TRUE(page.editor->toPlainText().isEmpty());
    // The line mark is made with an extra selection, so an empty list means that no blank line is
    // marked.
    EXPECT_TRUE(page.editor->extraSelections().isEmpty());
    const QString path = QDir::toNativeSeparators(LogPage::logFile());
    EXPECT_EQ(page.editor->placeholderText().toStdString(),
              "No log file yet at " + path.toStdString() + "; the service writes it when it starts");
    auto* language = page.window->findChild<QComboBox*>(QStringLiteral("Language"));
    // The entry is looked up by its label, so the test does not depend on the order of the
    // languages.
    language->setCurrentIndex(language->findText(Zor::Vyr::labelText(QStringLiteral("de_DE"))));
    EXPECT_EQ(
        page.editor->placeholderText().toStdString(),
        Zor::Vyr::labelText(QStringLiteral("messageFRWConfigurationNoLogFileYet")).arg(path).toStdString());
    // The comparison above takes both sides from the texts in use and would also hold if the
    // switch had failed; the fixed German beginning rules that out.
    EXPECT_TRUE(page.editor->placeholderText().startsWith(QStringLiteral("Noch keine")));

    LogPage::writeLog(LogPage::logLines(3));
    // Reload is not clicked: the view must find the new file by itself.
    ASSERT_TRUE(page.waitShown());
    EXPECT_TRUE(page.editor->placeholderText().isEmpty());
    EXPECT_EQ(page.editor->extraSelections().size(), 1) << "the line of the cursor is marked";
    // A switch after the log came says nothing of a missing one.
    language->setCurrentIndex(language->findText(Zor::Vyr::labelText(QStringLiteral("en_US"))));
    EXPECT_TRUE(page.editor->placeholderText().isEmpty());
}

TEST(LogView, ALogThatAppearsAfterTheStartIsShownWithoutAReload)
{
    QFile::remove(LogPage::logFile());
    LogPage page;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.editor->fileName().isEmpty());
    // The service creates its log, then writes its first lines.
    LogPage::writeLog(QByteArray());
    // A little longer than one check interval, so the view has had time to meet the file while it
    // is empty.
    QTest::qWait(Zor::Vyr::LogEditor::s_nAppearCheckMs + 200);
    EXPECT_TRUE(page.editor->fileName().isEmpty()) << "an empty log waits for its lines";
    LogPage::writeLog(LogPage::logLines(30));
    // This waits for a file name first, so it also covers the time until the next check finds the
    // lines.
    ASSERT_TRUE(page.waitShown());
    EXPECT_EQ(page.editor->fileName(), LogPage::logFile());
    EXPECT_EQ(page.editor->toPlainText(), sedLines(LogPage::logFile(), 1, 30));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST(LogView, ALogThatCannotBeOpenedShowsTheErrorBoxAndKeepsThePage)
{
    LogPage::writeLog(LogPage::logLines(10));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    // Kept before the file goes, as there is nothing left for sed to read afterwards.
    const QString shown = page.editor->toPlainText();
    ASSERT_TRUE(QFile::remove(LogPage::logFile()));
    QTest::mouseClick(page.reloadButton, Qt::LeftButton);
    // There is no wait after the click, so the failure has to be reported within the click itself.
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const MessageBoxSeam::Shown& box = MessageBoxSeam::boxes().front();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Error opening File"));
    EXPECT_EQ(box.text, QStringLiteral("Couldn't open file: ") + LogPage::logFile());
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    // The failed reload must not clear the view: the text read earlier stays.
    EXPECT_EQ(page.editor->toPlainText(), shown);
}

} // namespace
