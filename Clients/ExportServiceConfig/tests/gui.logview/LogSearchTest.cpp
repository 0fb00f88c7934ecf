/*
 * Searches the log through the window's search field and checks the result list against grep run
 * over the same file. A test writes the log, opens a LogPage, waits until the view is loaded and
 * indexed, and then spies on parseFinished, which marks the end of a pass. Results are compared in
 * grep's own output form, and a clicked result has to bring the text cursor to its line. The
 * page's mouse cursor shows whether a pass is running.
 */
#include "LogPageFixture.h"
#include "MessageBoxSeam.h"
#include "Screenshot.h"
#include "config/GuiSettings.h"

#include <QSignalSpy>
#include <QTest>

namespace
{

using ZorTest::LogPage;
using ZorTest::tool;
using ZorTest::waitUntil;

// The result list's items as grep -n prints its lines ("NUMBER:TEXT").
QByteArray grepForm(const QListWidget& In_List)
{
    QByteArray out;
    for (int i = 0; i < In_List.count(); ++i)
    {
        QString text = In_List.item(i)->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Line "))) << text.toStdString();
        out += text.mid(5).toUtf8() + '\n';
    }
    return out;
}

QByteArray grep(const QString& In_Text)
{
    // The options set the rules the search must follow: any bytes count as text, case is ignored
    // and the text is taken literally, not as a pattern. The "--" lets a search text begin with a
    // dash.
    return tool(QStringLiteral("grep"),
                {QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-i"), QStringLiteral("-F"),
                 QStringLiteral("--"), In_Text, LogPage::logFile()});
}

// Types the text into the search field and presses Return, as a user does.
void searchFor(LogPage& In_Page, const QString& In_Text)
{
    // Without this the keys would be appended to the previous search text.
    In_Page.search->clear();
    QTest::keyClicks(In_Page.search, In_Text);
    QTest::keyClick(In_Page.search, Qt::Key_Return);
}

TEST(LogSearch, ResultsEqualGrepAndTheArrowComesBack)
{
    LogPage::writeLog(LogPage::logLines(25000));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    QSignalSpy finished(page.results, &Zor::Vyr::ParseList::parseFinished);
    for (const QString& text :
         {QStringLiteral("error"), QStringLiteral("LINE 1234"), QStringLiteral("no such text")})
    {
        SCOPED_TRACE(text.toStdString());
        finished.clear();
        searchFor(page, text);
        // Checked before the wait lets events run, while the pass cannot have reported its end
        // yet.
        EXPECT_EQ(page.page->cursor().shape(), Qt::BusyCursor);
        ASSERT_TRUE(finished.wait(ZorTest::s_nWaitLimitMs));
        EXPECT_EQ(grepForm(*page.results), grep(text));
        EXPECT_EQ(page.page->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(page.results->count(), 0);
    EXPECT_EQ(page.results->item(0), nullptr);
}

TEST(LogSearch, ABlankTextStartsNothing)
{
    LogPage::writeLog(LogPage::logLines(100));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    QSignalSpy finished(page.results, &Zor::Vyr::ParseList::parseFinished);
    searchFor(page, QStringLiteral("line 42"));
    ASSERT_TRUE(finished.wait(ZorTest::s_nWaitLimitMs));
    ASSERT_EQ(page.results->count(), 1);

    // A shape that a search sets neither at its start nor at its end, so a pass started by mistake
    // would show.
    page.page->setCursor(Qt::CrossCursor);
    searchFor(page, QStringLiteral("   "));
    EXPECT_FALSE(finished.wait(200));
    EXPECT_EQ(page.results->count(), 1);
    EXPECT_EQ(page.page->cursor().shape(), Qt::CrossCursor);
}

TEST(LogSearch, ASecondSearchDuringAPassShowsOnlyItsOwnResults)
{
    // A big log and small batches: the first pass is still running when the second comes.
    Zor::Vyr::guiSettings().setValue(QStringLiteral("Logfile/ParseDisplayCount"), 10);
    LogPage::writeLog(LogPage::logLines(100000));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    QSignalSpy finished(page.results, &Zor::Vyr::ParseList::parseFinished);
    // Matches nearly all of the lines, so this pass has many batches to deliver when the next
    // search replaces it.
    searchFor(page, QStringLiteral("info"));
    searchFor(page, QStringLiteral("line 39999 "));
    ASSERT_TRUE(finished.wait(ZorTest::s_nWaitLimitMs));
    // Batches of the first search that were on their way are dropped too.
    QTest::qWait(100);
    // The spy was there for both searches, so one signal means that the replaced pass did not
    // report an end.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(grepForm(*page.results), grep(QStringLiteral("line 39999 ")));
}

TEST(LogSearch, ClickingAResultShowsItsLine)
{
    LogPage::writeLog(LogPage::logLines(30000));
    LogPage page;
    ASSERT_TRUE(page.waitShown());
    QSignalSpy finished(page.results, &Zor::Vyr::ParseList::parseFinished);
    searchFor(page, QStringLiteral("error job"));
    ASSERT_TRUE(finished.wait(ZorTest::s_nWaitLimitMs));
    for (int row : {0, 1, 500, page.results->count() - 1})
    {
        QListWidgetItem* item = page.results->item(row);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->text().toStdString());
        // "Line 42: ... job: a: b ..." holds further colons.
        const quint64 line = item->text().section(QLatin1Char(':'), 0, 0).mid(5).toULongLong();
        // The click needs a point inside the viewport, and a row scrolled out of sight has none.
        page.results->scrollToItem(item);
        QTest::mouseClick(page.results->viewport(), Qt::LeftButton, {},
                          page.results->visualItemRect(item).center());
        // The line may be on another page, which has to be read before the cursor can be checked.
        ASSERT_TRUE(page.waitShown());
        EXPECT_EQ(page.cursorLineNumber(), line);
        EXPECT_EQ(page.cursorLine(), item->text().section(QLatin1Char(':'), 1));
    }
}

TEST(LogSearch, Screenshot)
{
    // The log settings of the other pages' pictures.
    ZorTest::writeInstalledConfiguration();
    LogPage::writeLog(LogPage::logLines(25000));
    LogPage page(true);
    ASSERT_TRUE(page.waitShown());
    QSignalSpy finished(page.results, &Zor::Vyr::ParseList::parseFinished);
    searchFor(page, QStringLiteral("error"));
    ASSERT_TRUE(finished.wait(ZorTest::s_nWaitLimitMs));
    page.results->setCurrentRow(2);
    QTest::mouseClick(page.results->viewport(), Qt::LeftButton, {},
                      page.results->visualItemRect(page.results->item(2)).center());
    ASSERT_TRUE(page.waitShown());
    EXPECT_TRUE(ZorTest::saveScreenshot(page.window.get(), QStringLiteral("main-logfile")));
}

} // namespace
