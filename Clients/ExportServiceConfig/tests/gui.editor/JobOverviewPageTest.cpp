// The job overview page polling job databases made by the service's own writer (jobdb-fixture),
// read back with the sqlite3 program.

#include "EditorTexts.h"
#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "MessageBoxSeam.h"
#include "SystemPython.h"

#include "config/GuiSettings.h"
#include "jobs/JobOverviewPage.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::FileDialogSeam;
using ZorTest::MessageBoxSeam;

namespace
{

// Tests the page against real SQLite files. A test makes or changes a database with the fixture
// program or sqlite3, both started by runProgram(), opens the page with openPage(), waits for its
// timed polls and compares the widgets with known numbers or with what sql() reads. The page works
// on the fixture's database object and asks for its active flag, so a page is always destroyed
// before its database. This limit bounds the waits for a poll; a wait ends as soon as its signal
// or condition is there.
constexpr int s_nLimitMs = 30000;

// Passes the input, closes the channel so that a program reading to its end can finish, and
// returns the standard output. A time-out or an exit code other than 0 fails the test and shows
// the program's error output, but the caller still goes on.
QString runProgram(const QString& program, const QStringList& arguments,
                   const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class JobOverviewPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::useShippedTexts();
        // Polls every 50 ms keep the tests short. The value has to be set before a page is built,
        // so a test that needs another one sets it before openPage().
        guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 50);
    }
    void TearDown() override
    {
        // The page was built over the database object, so it has to go first.
        page.reset();
        database.reset();
    }
    // A job database of the service with the fixture's options, in the data folder.
    QString makeDatabase(const QString& job, const QStringList& options)
    {
        // The job's name is also the file's name, which is how the page's database object finds
        // the file.
        const QString path = QDir::current().absoluteFilePath(job + ".sqlite");
        runProgram(ZOR_JOBDB_FIXTURE_PROGRAM, QStringList{path} + options);
        return path;
    }
    // Runs the statement in a process of its own, so it sees what is really stored in the file and
    // not the page's view of it. The options go before the file name, and the trimmed result
    // compares without its line end.
    QString sql(const QString& job, const QString& statement, const QStringList& options = {})
    {
        return runProgram("sqlite3", options + QStringList{QDir::current().absoluteFilePath(job + ".sqlite")},
                          statement.toUtf8())
            .trimmed();
    }
    // Builds the database object and then the page over it. A test that opens a second page resets
    // both first; otherwise the old database would be replaced under a page that still uses it.
    void openPage(const QString& job, int occur = ModelOccurMode::Daily)
    {
        settings.insert("ScheduleOccur", occur);
        database = std::make_unique<SQLiteDatabase>(job);
        page = std::make_unique<JobOverviewPage>(*database, settings);
        // The query reads the member whenever the page asks, so a test can change the flag while
        // the page is open.
        page->setJobActiveQuery([this] { return active; });
        page->resize(900, 700);
        page->show();
    }
    // Waits for the next poll (the statistics signal) to have run.
    void awaitPoll()
    {
        // The spy is new, so only a poll that reports after this point counts, not one that ran
        // before.
        QSignalSpy polled(page.get(), &JobOverviewPage::downloadStatisticChanged);
        ASSERT_TRUE(polled.wait(s_nLimitMs)) << "no poll";
    }
    // The message column holds labels as cell widgets, not plain items. Without a first row the
    // text is empty.
    QString topMessage() const
    {
        auto* label = qobject_cast<QLabel*>(page->errorTable->cellWidget(0, 1));
        return label ? label->text() : QString();
    }

    QSettingsMap settings;
    bool active = true;
    // Declared before the page and so destroyed after it, also without TearDown().
    std::unique_ptr<SQLiteDatabase> database;
    std::unique_ptr<JobOverviewPage> page;
};

TEST_F(JobOverviewPageTest, FirstPollOneIntervalAfterConstructionShowsTheStatistics)
{
    // Every count has its own place to show up, and DownloadCurrent is above DownloadCount on
    // purpose, to see the bar stop at its end.
    makeDatabase("job", {"--stat",
                         "CollectCount=8",
                         "--stat",
                         "CollectCurrent=5",
                         "--stat",
                         "DownloadCount=8",
                         "--stat",
                         "DownloadCurrent=9",
                         "--stat",
                         "DownloadSucceeds=6",
                         "--stat",
                         "DownloadErrors=2",
                         "--stat",
                         "MetadataFiles=3",
                         "--stat",
                         "CsvFiles=1",
                         "--stat",
                         "TTLChanges=4",
                         "--stat",
                         "ConnectionStatus=1",
                         "--exported",
                         "10",
                         "--exported-errors",
                         "3"});
    // Longer than the usual interval, so that the page can be looked at before its first poll.
    guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 400);
    QElapsedTimer sinceOpened;
    // Started before the page is built: time spent on opening can only make the measured span
    // longer, never too short.
    sinceOpened.start();
    openPage("job");
    QSignalSpy connection(page.get(), &JobOverviewPage::connectionStatusChanged);
    EXPECT_EQ(page->objectName(), "dialogHeadlineFRWConfigurationJobOverview");
    EXPECT_EQ(page->amount->text(), "0") << "nothing is read at construction";
    QSignalSpy polled(page.get(), &JobOverviewPage::downloadStatisticChanged);
    ASSERT_TRUE(polled.wait(s_nLimitMs));
    // However late it comes on a loaded machine; a coarse timer may fire up to 5 % early.
    EXPECT_GE(sinceOpened.elapsed(), 380) << "the first poll waits one interval";
    // 5 of 8 is 62.5 percent, cut to 62.
    EXPECT_EQ(page->collectBar->value(), 62);
    EXPECT_EQ(page->downloadBar->value(), 100) << "9 of 8";
    const std::pair<QLineEdit*, const char*> fields[] = {
        {page->totalAmount, "10"}, {page->totalErrors, "3"}, {page->amount, "8"},
        {page->succeeded, "6"},    {page->failed, "2"},      {page->metadataFiles, "3"},
        {page->csvFiles, "1"},     {page->ttlChanges, "4"}};
    for (const auto& [field, text] : fields)
        EXPECT_EQ(field->text(), text) << field->objectName().toStdString();
    EXPECT_EQ(page->nextRun->text(), labelText("labelFRWConfigurationNotYet")) << "no run planned";
    ASSERT_EQ(connection.count(), 1) << "an active job reports its connection";
    EXPECT_EQ(connection.first().first().toBool(), true);

    // An inactive job reports nothing.
    active = false;
    // The spy has been there since before the first poll, so this waits for a further one, which
    // already sees the inactive job.
    ASSERT_TRUE(polled.wait(s_nLimitMs));
    EXPECT_EQ(connection.count(), 1);

    // Only TTL changes: nothing counts as downloaded.
    page->setOnlyTtlQuery([] { return true; });
    ASSERT_TRUE(polled.wait(s_nLimitMs));
    // The database still has 10 exported conversations; the query alone turns the total into 0.
    EXPECT_EQ(page->totalAmount->text(), "0");
}

// Calls the slots directly with edge values. No event loop runs in between, so no poll can change
// the bars during the checks.
TEST_F(JobOverviewPageTest, ProgressBarsStayWithinTheirRange)
{
    makeDatabase("job", {});
    openPage("job");
    // current, count, value
    const int cases[][3] = {{0, 0, 0}, {5, 8, 62},  {9, 8, 100},         {5, 0, 0},
                            {0, 8, 0}, {-5, 8, 62}, {2147483647, 3, 100}};
    for (const auto& c : cases)
    {
        page->onCollectStatusChanged(c[0], c[1]);
        page->onDownloadStatusChanged(c[0], c[1]);
        EXPECT_EQ(page->collectBar->value(), c[2]) << c[0] << "/" << c[1];
        EXPECT_EQ(page->downloadBar->value(), c[2]) << c[0] << "/" << c[1];
    }
}

TEST_F(JobOverviewPageTest, NextExecutionInLocalTimeOrNotYet)
{
    const QString notYet = labelText("labelFRWConfigurationNotYet");
    ASSERT_FALSE(notYet.isEmpty());
    // A job that never ran has no database: no poll reads anything, and no date is made up.
    openPage("never");
    page->onDatetimeFormatChanged("MM/dd/yyyy");
    EXPECT_EQ(page->nextRun->text(), notYet);
    page.reset();
    database.reset();

    makeDatabase("job", {});
    openPage("job");
    page->onDatetimeFormatChanged("MM/dd/yyyy");
    awaitPoll();
    EXPECT_EQ(page->nextRun->text(), notYet) << "a database without a planned run";
    page->onNextExecutionChanged(1797163200000LL);
    // The expected time is converted here in the same way, so the test holds in any time zone.
    EXPECT_EQ(page->nextRun->dateTime(), QDateTime::fromMSecsSinceEpoch(1797163200000LL).toLocalTime());
    EXPECT_EQ(page->nextRun->text(),
              QDateTime::fromMSecsSinceEpoch(1797163200000LL).toLocalTime().toString("MM/dd/yyyy"));
    // 0 follows a valid date, so the field has to go back from a date to the text; a negative time
    // is treated the same.
    for (qlonglong time : {0LL, -5LL})
    {
        page->onNextExecutionChanged(time);
        EXPECT_EQ(page->nextRun->text(), notYet) << time;
    }
    page->onDatetimeFormatChanged("dd.MM.yyyy HH:mm");
    // The format is taken over even while the field shows no date.
    EXPECT_EQ(page->nextRun->displayFormat(), "dd.MM.yyyy HH:mm");
}

// A failing run tries its conversations again: each one that failed counts as failed, beside
// those that failed for good, while it waits and while a run tries it again, until it is exported.
TEST_F(JobOverviewPageTest, ConversationsWaitingForAnotherTryCountAsFailed)
{
    // Of the five that failed, none or four in work again (the service's state during the run).
    for (const int retrying : {0, 4})
    {
        SCOPED_TRACE(retrying);
        const QString job = QStringLiteral("job%1").arg(retrying);
        // The five that are tried again and the one that failed for good make 6, both for the run
        // (DownloadErrors=1) and in total (--exported-errors 1). The 2 exported ones stay apart.
        makeDatabase(job, {"--stat", "DownloadCount=9", "--stat", "DownloadErrors=1", "--exported", "2",
                           "--exported-errors", "1", "--retried", "5", "--retrying",
                           QString::number(retrying), "--errors", "6"});
        openPage(job);
        awaitPoll();
        EXPECT_EQ(page->totalErrors->text(), "6");
        EXPECT_EQ(page->failed->text(), "6");
        EXPECT_EQ(page->totalAmount->text(), "2") << "exported without an error";
        // Confirms that the fixture really left that many conversations in the state of being
        // tried again, so the two rounds do differ.
        EXPECT_EQ(sql(job, "SELECT count(*) FROM SearchResult WHERE Exported=2;"), QString::number(retrying));
        page.reset();
        database.reset();
    }
}

// All the databases say that a single run has finished. Only an active job that runs immediately
// or once may be switched off for it; a repeating or an inactive one keeps the flag.
TEST_F(JobOverviewPageTest, OnlyActiveRunOnceJobsAreSwitchedOff)
{
    const struct
    {
        int occur;
        bool active;
        bool switchedOff;
    } cases[] = {
        {ModelOccurMode::Immediately, true, true}, {ModelOccurMode::Immediately, false, false},
        {ModelOccurMode::Once, true, true},        {ModelOccurMode::Once, false, false},
        {ModelOccurMode::Every, true, false},      {ModelOccurMode::Every, false, false},
        {ModelOccurMode::Daily, true, false},      {ModelOccurMode::Daily, false, false},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const QString job = QStringLiteral("job%1").arg(n++);
        makeDatabase(job, {"--single-finished"});
        active = c.active;
        openPage(job, c.occur);
        int deactivated = 0;
        // Plays the part of the page's owner: once told, it makes the job inactive, which the next
        // poll then sees.
        QObject::connect(page.get(), &JobOverviewPage::deactivateJob,
                         [&]
                         {
                             ++deactivated;
                             active = false;
                         });
        QSignalSpy saved(page.get(), &JobOverviewPage::saveJobSettings);
        awaitPoll();
        // The second poll shows that the job is switched off once and not again at each poll.
        awaitPoll();
        EXPECT_EQ(deactivated, c.switchedOff ? 1 : 0) << c.occur << " " << c.active;
        EXPECT_EQ(saved.count(), c.switchedOff ? 1 : 0) << c.occur << " " << c.active;
        if (!saved.isEmpty())
        {
            EXPECT_EQ(saved.first().first().toBool(), false);
        }
        // Switching off also clears the flag in the database; in the other cases it has to remain
        // 1.
        EXPECT_EQ(sql(job, "SELECT SingleFinished FROM DBInfo;"), c.switchedOff ? "0" : "1");
        page.reset();
        database.reset();
    }
}

// Pages are cut from the oldest error on, and the newest stands at the top within a page. So 250
// errors give 0 to 99, 100 to 199 and 200 to 249, with 99, 199 and 249 in the first row.
TEST_F(JobOverviewPageTest, ErrorPagesNewestFirstWithPreviousAndNext)
{
    makeDatabase("job", {"--errors", "250"});
    openPage("job");
    EXPECT_TRUE(page->errorGroup->isHidden());
    QTest::mouseClick(page->showHideButton, Qt::LeftButton);
    EXPECT_FALSE(page->errorGroup->isHidden());
    EXPECT_EQ(page->showHideButton->text(), labelText("buttonFRWConfigurationHideErrorMessages"));
    awaitPoll();
    EXPECT_EQ(page->errorTable->rowCount(), 100);
    EXPECT_EQ(topMessage(), "message 99");
    EXPECT_FALSE(page->previousButton->isEnabled());
    EXPECT_TRUE(page->nextButton->isEnabled());
    EXPECT_TRUE(page->resetButton->isEnabled());
    QTest::mouseClick(page->nextButton, Qt::LeftButton);
    EXPECT_EQ(topMessage(), "message 199");
    EXPECT_EQ(page->errorTable->rowCount(), 100);
    QTest::mouseClick(page->nextButton, Qt::LeftButton);
    EXPECT_EQ(topMessage(), "message 249");
    EXPECT_EQ(page->errorTable->rowCount(), 50);
    // The last page holds the remaining 50 of 250, so there is nothing to go on to.
    EXPECT_FALSE(page->nextButton->isEnabled());
    EXPECT_TRUE(page->previousButton->isEnabled());
    awaitPoll();
    EXPECT_EQ(topMessage(), "message 249") << "a poll shows the page it is on";
    QTest::mouseClick(page->previousButton, Qt::LeftButton);
    EXPECT_EQ(topMessage(), "message 199");
    QTest::mouseClick(page->showHideButton, Qt::LeftButton);
    EXPECT_TRUE(page->errorGroup->isHidden());
}

// Walks through all pages with two page sizes: 50 gives five pages, 200 gives one of 200 and one
// of 50.
TEST_F(JobOverviewPageTest, DisplayCountIsPageSizeAndStep)
{
    makeDatabase("job", {"--errors", "250"});
    for (int count : {50, 200})
    {
        guiSettings().setValue("FerrowConfig/ErrorDisplayCount", count);
        openPage("job");
        awaitPoll();
        QStringList seen;
        // At most ten pages, so the loop ends even if the next button stayed enabled.
        for (int pages = 0; pages < 10; ++pages)
        {
            EXPECT_LE(page->errorTable->rowCount(), count);
            for (int row = 0; row < page->errorTable->rowCount(); ++row)
                seen.append(qobject_cast<QLabel*>(page->errorTable->cellWidget(row, 1))->text());
            if (!page->nextButton->isEnabled())
                break;
            QTest::mouseClick(page->nextButton, Qt::LeftButton);
        }
        EXPECT_EQ(seen.size(), 250) << count;
        // Together with the plain count this shows that no error is left out and none comes twice
        // where two pages meet.
        EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 250) << count;
        page.reset();
        database.reset();
    }
}

TEST_F(JobOverviewPageTest, NewErrorsComeAtTheNextPollAndResetKeepsTheOffset)
{
    makeDatabase("job", {"--errors", "150"});
    openPage("job");
    awaitPoll();
    QTest::mouseClick(page->nextButton, Qt::LeftButton);
    EXPECT_EQ(page->errorTable->rowCount(), 50);
    // The time is later than those of the fixture's errors, so the new one belongs to the last
    // page, which is open, and goes to its top.
    sql("job", "INSERT INTO ErrorMessages VALUES (900000, 'late <b>one</b>', 'x');");
    awaitPoll();
    awaitPoll();
    EXPECT_EQ(page->errorTable->rowCount(), 51);
    auto* label = qobject_cast<QLabel*>(page->errorTable->cellWidget(0, 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "late <b>one</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "texts of the recording system are no markup";

    QTest::mouseClick(page->resetButton, Qt::LeftButton);
    EXPECT_EQ(page->errorTable->rowCount(), 0);
    // The list is empty but the page stays the second one, which is why the previous button
    // remains enabled.
    EXPECT_EQ(page->errorOffset(), 100);
    EXPECT_FALSE(page->resetButton->isEnabled());
    EXPECT_FALSE(page->saveButton->isEnabled());
    EXPECT_TRUE(page->previousButton->isEnabled());
    EXPECT_EQ(sql("job", "SELECT count(*) FROM ErrorMessages;"), "0");
}

// A page offset can lie past the end once errors are deleted. The page then goes back to the last
// offset that has rows, but not before there are errors to show.
TEST_F(JobOverviewPageTest, AfterAResetPastTheEndTheLastPageThatExistsShowsTheNewErrors)
{
    makeDatabase("job", {"--errors", "450"});
    openPage("job");
    QTest::mouseClick(page->showHideButton, Qt::LeftButton);
    awaitPoll();
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(page->nextButton, Qt::LeftButton);
    // 450 errors have pages at 0, 100, 200, 300 and 400, so four clicks lead to the last.
    ASSERT_EQ(page->errorOffset(), 400);
    QTest::mouseClick(page->resetButton, Qt::LeftButton);
    ASSERT_EQ(sql("job", "SELECT count(*) FROM ErrorMessages;"), "0");
    EXPECT_EQ(page->errorOffset(), 400) << "the reset keeps the page";

    sql("job", "INSERT INTO ErrorMessages VALUES (1, 'new a', 'x'), (2, 'new b', 'x'), (3, 'new c', 'x');");
    // Waits for the result rather than for one poll, so it does not matter how many polls the way
    // back takes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page->errorTable->rowCount() == 3; }, s_nLimitMs))
        << "the new errors show at a poll";
    // Three errors fill only the page at 0, so that is the last one that exists.
    EXPECT_EQ(page->errorOffset(), 0);
    EXPECT_EQ(topMessage(), "new c");
    EXPECT_TRUE(page->resetButton->isEnabled());
    EXPECT_TRUE(page->saveButton->isEnabled());
    EXPECT_FALSE(page->previousButton->isEnabled());
    EXPECT_FALSE(page->nextButton->isEnabled());

    // With 250 errors again the page stays where one exists: the third, with the last 50.
    sql("job", "DELETE FROM ErrorMessages; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
               "WHERE i < 249) INSERT INTO ErrorMessages SELECT 1000 + i, 'm ' || i, 'x' FROM n;");
    ASSERT_TRUE(QTest::qWaitFor([this] { return page->errorTable->rowCount() == 100; }, s_nLimitMs));
    QTest::mouseClick(page->nextButton, Qt::LeftButton);
    QTest::mouseClick(page->nextButton, Qt::LeftButton);
    ASSERT_EQ(page->errorOffset(), 200);
    // Leaves the errors 0 to 149. The offset 200 is then past the end, and the last page that
    // exists starts at 100 with 50 rows.
    sql("job", "DELETE FROM ErrorMessages WHERE Occured >= 1150;");
    ASSERT_TRUE(QTest::qWaitFor([this] { return page->errorOffset() == 100; }, s_nLimitMs));
    EXPECT_EQ(page->errorTable->rowCount(), 50);
    EXPECT_EQ(topMessage(), "m 149");
    EXPECT_TRUE(page->previousButton->isEnabled());
}

// Compares the saved file line by line with the same rows read by sqlite3, so the expected text
// does not come from the page's own reading.
TEST_F(JobOverviewPageTest, SavedErrorsAreTheDatabasesRowsWithATab)
{
    makeDatabase("job", {});
    // The doubled and trailing spaces are there on purpose: 'message  7 ' has to be written as
    // "message 7".
    sql("job", "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24999) "
               "INSERT INTO ErrorMessages SELECT 1700000000000 + i * 1000, 'message  ' || i || ' ', "
               "'description ' || i FROM n;");
    // 25000 rows are two and a half times this count, so the file has to be complete well beyond
    // it.
    guiSettings().setValue("FerrowConfig/ErrorSaveCount", 10000);
    openPage("job");
    awaitPoll();
    page->onDatetimeFormatChanged("yyyy-MM-dd HH:mm:ss");
    const QString target = ZorTest::GuiTestEnvironment::testFolder() + "/errors.txt";
    // Sets the answer of the file dialog in advance; the request is recorded and checked below.
    FileDialogSeam::setNextPath(target);
    QTest::mouseClick(page->saveButton, Qt::LeftButton);
    ASSERT_EQ(FileDialogSeam::requests().size(), 1);
    EXPECT_EQ(FileDialogSeam::requests().first().kind, Zor::Vyr::FileDialog::Kind::Save);
    EXPECT_EQ(FileDialogSeam::requests().first().filter, "*.txt");
    EXPECT_EQ(FileDialogSeam::requests().first().dir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().text,
              labelText("messageFRWConfigurationConfigurationSaveSucceeded").arg(target));

    QStringList expected;
    // The tab between the columns allows splitting each line again, as the texts themselves
    // contain spaces but no tab.
    for (const QString& line : sql("job", "SELECT * FROM ErrorMessages ORDER BY 1;", {"-separator", "\t"})
                                   .split('\n', Qt::SkipEmptyParts))
    {
        const QStringList columns = line.split('\t');
        ASSERT_EQ(columns.size(), 3);
        // A line is the time in the page's format, a space, the message, a tab and the
        // description.
        expected.append(
            QDateTime::fromMSecsSinceEpoch(columns[0].toLongLong()).toString("yyyy-MM-dd HH:mm:ss") + " " +
            columns[1].simplified() + "\t" + columns[2].simplified());
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Checked before the whole list, because a wrong count says more than two long lists that
    // differ.
    EXPECT_EQ(written.size(), 25000);
    EXPECT_EQ(written, expected);
}

TEST_F(JobOverviewPageTest, SaveFailureAndEmptyList)
{
    makeDatabase("job", {"--errors", "3"});
    openPage("job");
    awaitPoll();
    // A folder cannot be written as a file: the box names it and says why.
    FileDialogSeam::setNextPath(ZorTest::GuiTestEnvironment::testFolder());
    QTest::mouseClick(page->saveButton, Qt::LeftButton);
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    // The text has two lines: the message with the path, then the reason, whose wording is left
    // open.
    const QStringList failure = MessageBoxSeam::boxes().last().text.split('\n');
    ASSERT_EQ(failure.size(), 2) << MessageBoxSeam::boxes().last().text.toStdString();
    EXPECT_EQ(failure.first(), labelText("messageFRWConfigurationConfigurationSaveFailed")
                                   .arg(ZorTest::GuiTestEnvironment::testFolder()));
    EXPECT_FALSE(failure.last().trimmed().isEmpty()) << "the reason";

    // Cancelled: nothing.
    QTest::mouseClick(page->saveButton, Qt::LeftButton);
    // No path was set for this request, so the dialog counts as cancelled and the number of boxes
    // stays at one.
    EXPECT_EQ(MessageBoxSeam::boxes().size(), 1);

    sql("job", "DELETE FROM ErrorMessages;");
    const QString target = ZorTest::GuiTestEnvironment::testFolder() + "/none.txt";
    FileDialogSeam::setNextPath(target);
    // Calls the slot itself, since the save button need not be enabled when there are no errors.
    // An empty list still gives a file, of 0 bytes, and a success message.
    page->onSaveErrorMessages();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
    EXPECT_EQ(MessageBoxSeam::boxes().last().text,
              labelText("messageFRWConfigurationConfigurationSaveSucceeded").arg(target));
    EXPECT_TRUE(MessageBoxSeam::boxes().last().text.contains(target)) << "the shipped text names the file";
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(QFile(target).size(), 0);
}

TEST_F(JobOverviewPageTest, MissingDatabaseAndOlderSchemaShowZeros)
{
    openPage("later");
    QSignalSpy collect(page.get(), &JobOverviewPage::collectStatusChanged);
    // Long enough for several polls at 50 ms, so the missing signal is not just a poll that was
    // still to come.
    QTest::qWait(200);
    EXPECT_EQ(collect.count(), 0) << "no database, nothing read";
    EXPECT_EQ(page->amount->text(), "0");
    EXPECT_FALSE(QFile::exists("later.sqlite")) << "the reader creates no database";
    // The poll goes on: a database made now is read.
    makeDatabase("later", {"--stat", "DownloadCount=7"});
    // The same page is still open here: it finds the database without being opened again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->amount->text() == "7"; }, s_nLimitMs));
    page.reset();
    database.reset();

    // A database of an older schema: what its tables lack reads as 0.
    sql("old", "CREATE TABLE DBInfo (SchemaVersion INT NOT NULL DEFAULT 0); INSERT INTO DBInfo VALUES (1);"
               "CREATE TABLE Statistics (CollectCount INT, CollectCurrent INT); INSERT INTO Statistics "
               "VALUES (4, 2);"
               "CREATE TABLE ErrorMessages (Occured BIGINT NOT NULL, ErrorMessage VARCHAR(200));");
    openPage("old");
    // Sets the bar to 50 by hand, so that the 0 expected below has to come from a poll. The old
    // table's 2 of 4 does not count either, as the table lacks the other columns.
    page->onCollectStatusChanged(1, 2);
    awaitPoll();
    awaitPoll();
    EXPECT_EQ(page->collectBar->value(), 0);
    EXPECT_EQ(page->amount->text(), "0");
    EXPECT_EQ(page->errorTable->rowCount(), 0);
}

// While another process holds the database, a poll must neither clear the fields nor show a box,
// and a reset that fails must not empty the table.
TEST_F(JobOverviewPageTest, LockedDatabaseSkipsThePollAndKeepsItsErrors)
{
    makeDatabase("job", {"--stat", "DownloadCount=7", "--errors", "5"});
    // The service's database is in WAL mode, where a writer never blocks a reader; a file in the
    // older rollback-journal mode can still be locked against one.
    ASSERT_EQ(sql("job", "PRAGMA journal_mode=DELETE;"), "delete");
    openPage("job");
    awaitPoll();
    ASSERT_EQ(page->amount->text(), "7");
    ASSERT_EQ(page->errorTable->rowCount(), 5);

    // Another process holds the database past the reader's busy time-out.
    QProcess holder;
    // Takes an exclusive lock and keeps it until its standard input is closed, so the test decides
    // when the lock ends.
    holder.start(QString::fromStdString(ZorTest::systemPython()),
                 {"-c",
                  "import sqlite3, sys\n"
                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                  "c.execute('BEGIN EXCLUSIVE')\n"
                  "print('locked', flush=True)\n"
                  "sys.stdin.read()\n",
                  QDir::current().absoluteFilePath("job.sqlite")});
    ASSERT_TRUE(holder.waitForReadyRead(s_nLimitMs));
    // The word is printed after the lock was taken, so from here on the database is certain to be
    // locked.
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "locked");

    // Made after the lock is in place, so polls that ran before are not counted.
    QSignalSpy statistics(page.get(), &JobOverviewPage::downloadStatisticChanged);
    QSignalSpy collect(page.get(), &JobOverviewPage::collectStatusChanged);
    // A poll waits out the busy time-out (5 s) and then shows nothing new.
    QTest::qWait(7000);
    EXPECT_EQ(statistics.count(), 0);
    EXPECT_EQ(collect.count(), 0);
    EXPECT_EQ(page->amount->text(), "7") << "the fields keep what they showed";
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // Emptying the list fails: the rows stay, and so does the table.
    page->onErrorMessagesReset();
    // The rows may go from the table only after they are gone from the database, so all five are
    // still shown and can still be reset.
    EXPECT_EQ(page->errorTable->rowCount(), 5);
    EXPECT_TRUE(page->resetButton->isEnabled());

    // Ends the holder's read; its process then exits, which drops the lock.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(s_nLimitMs));
    // Has to wait for the holder's end, since sqlite3 would find the database locked as well.
    EXPECT_EQ(sql("job", "SELECT count(*) FROM ErrorMessages;"), "5");
    ASSERT_TRUE(statistics.wait(s_nLimitMs)) << "the poll goes on once the lock is gone";
    EXPECT_EQ(page->amount->text(), "7");
}

} // namespace
