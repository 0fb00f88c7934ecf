// Jobs in the real main window: creating, copying, deleting and saving them, their tab colours, and
// the job widgets of a configuration that is replaced by another. Saved files are read back by the
// service's own reader (config-dump); job databases are made by the service's writer.

#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"

#include "config/ConfigurationFile.h"
#include "config/GuiSettings.h"
#include "jobs/JobOverviewPage.h"
#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"
#include "window/JobTabBar.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/JobStateFiles.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zor::Vyr;
using namespace ZorTest;

namespace
{

// The ids also serve as file names in the data folder (id + ".sqlite", a folder named by the id).
// The two share no long run of characters, so a plain search for one in a file's bytes cannot hit
// the other.
const char* const s_first = "aaaaaaaa-1111-4111-8111-111111111111";
const char* const s_second = "bbbbbbbb-2222-4222-8222-222222222222";

// Returns the jobs as the service's reader sees them, keyed by job id. The values of a job are
// flat: "ExportOptions/JobName" is one key with a slash in it, not a nested object. A dump that
// fails gives an empty object, in which a check that a job is absent would hold by itself; the
// exit code expectation makes the test fail all the same.
QJsonObject dumpedJobs(const QString& config)
{
    QProcess dump;
    dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), QStringList{config});
    EXPECT_TRUE(dump.waitForFinished(60000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).object().value("jobs").toObject();
}

// Writes in place, without a rename, so an existing file keeps its inode and no IN_MOVED_TO event
// arises; tests below count on both. The bytes are flushed when the QFile goes out of scope,
// before the caller goes on. A failed ASSERT leaves only this helper, not the test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one. Two reads of an absent
// file compare equal, so a before and after comparison also covers a file that did not exist and
// still does not.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs the statement in a process of its own, as a second user of the database beside the window.
// Trimming removes the line end sqlite3 prints. A SELECT that fails prints no row, and the empty
// text then matches neither "0" nor "1".
QString sqlite(const QString& database, const char* statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {database, QLatin1String(statement)});
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class JobManagement : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only the folder is made, not the file: a test that writes no configuration starts the
        // window without one and gets a first job from the program.
        QDir().mkpath(GuiTestEnvironment::dataFolder());
        config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    }

    // A configuration of jobs given as their XML elements.
    void writeJobs(const QByteArray& jobs)
    {
        // Replaces the whole file. Called before openMainWindow it is what the window reads;
        // called later it stands for another writer, as in the test of a job deleted elsewhere.
        writeFile(config, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><ExportOptions/>"
                          "<Connection Server=\"rec.example\"/><Jobs>" +
                              jobs + "</Jobs></Configuration>\n");
    }

    // With singleFinished the database starts with SingleFinished = 1, the mark of a run-once job
    // whose run is over; without it the tests set the mark themselves at the moment the run is to
    // end.
    void makeDatabase(const QString& id, bool singleFinished)
    {
        QStringList arguments{QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath(id + ".sqlite")};
        if (singleFinished)
            arguments << "--single-finished";
        QProcess fixture;
        fixture.start(QStringLiteral(ZOR_JOBDB_FIXTURE_PROGRAM), arguments);
        ASSERT_TRUE(fixture.waitForFinished(60000));
        ASSERT_EQ(fixture.exitCode(), 0) << fixture.readAllStandardError().constData();
    }

    QString dataFile(const QString& name) const
    {
        return QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath(name);
    }

    JobTabWidget* tabs(FerrowConfigGUI& window) { return window.findChild<JobTabWidget*>("JobTabs"); }
    // Looks the widget up at each call. A delete or the opening of a configuration destroys job
    // widgets, so a pointer kept across one of these must not be used again.
    JobWidget* job(FerrowConfigGUI& window, int index)
    {
        return qobject_cast<JobWidget*>(tabs(window)->widget(index));
    }
    QPushButton* button(FerrowConfigGUI& window, const char* name)
    {
        return window.findChild<QPushButton*>(QLatin1String(name));
    }

    // A value of a job as the configuration file holds it.
    QString storedJobValue(const char* id, const char* key)
    {
        Zor::Section document;
        // Parses the file directly instead of asking config-dump, so it shows what the file itself
        // holds under the job's own key, such as "JobName" without a prefix.
        EXPECT_TRUE(ConfigurationFile::parseTree(readFile(config), false, &document));
        const Zor::Section jobs = ConfigurationFile::fileJobList(document);
        for (unsigned int i = 0; i < jobs.getSectionCount(); ++i)
            if (ConfigurationFile::valueText(jobs.getSection(i), "JobID") == QLatin1String(id))
                return ConfigurationFile::valueText(jobs.getSection(i), key);
        // Keeps a job that is not in the file apart from one whose value is empty.
        return QStringLiteral("<no job>");
    }

    // Another writer's change of a stored job's value (a second window, an editor).
    void changeStoredJob(const QString& id, const char* key, const QString& value)
    {
        Zor::Section document;
        ASSERT_TRUE(ConfigurationFile::parseTree(readFile(config), false, &document));
        // A reference into the document: a change made to a copy of the list would be missing from
        // the text written at the end.
        Zor::Section& jobs = document["Configuration"]["Jobs"];
        bool found = false;
        for (unsigned int i = 0; i < jobs.getSectionCount(); ++i)
        {
            if (ConfigurationFile::valueText(jobs.getSection(i), "JobID") != id)
                continue;
            ConfigurationFile::setValueText(jobs.getSection(i), key, value);
            found = true;
        }
        // Without this a wrong id would rewrite the file with nothing changed, and a test that
        // expects the other writer's value would fail far from the cause.
        ASSERT_TRUE(found) << id.toStdString();
        writeFile(config, ConfigurationFile::treeText(document));
    }

    // Path of the main file. The secrets are in the side file next to it, at this path with
    // ".password" added.
    QString config;
};

TEST_F(JobManagement, CreatingAJobSavesOnlyThatJobAndQuietly)
{
    auto window = openMainWindow();
    // No configuration at start: the reading after the login made the first job.
    ASSERT_EQ(tabs(*window)->count(), 1);
    // One job from the start and four clicks make five, so the save counted below happens with
    // several jobs already open.
    for (int i = 0; i < 4; ++i)
        button(*window, "NewJob")->click();
    ASSERT_EQ(tabs(*window)->count(), 5);
    // Another writer renames the first job meanwhile.
    const QString first = job(*window, 0)->currentSettings().value("JobID").toString();
    changeStoredJob(first, "JobName", "Renamed elsewhere");

    // The watch starts after the clicks above, so it counts only the next one. Moving a finished
    // file onto Config.xml raises IN_MOVED_TO. Non-blocking, because the read loop has to end when
    // the queue is empty instead of waiting for another event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(GuiTestEnvironment::dataFolder()).constData(),
                                IN_MOVED_TO),
              0);
    button(*window, "NewJob")->click();
    int renames = 0;
    // Aligned for inotify_event, since the bytes are read through a pointer of that type.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    {
        // One read may return several events of different lengths: each is the fixed header plus
        // len bytes of name, padded with zeros. The step must therefore add len, and the name ends
        // at its first zero. Moves of other files in the folder are passed over by name.
        for (char* at = buffer; at < buffer + n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len && QLatin1String(event->name) == QLatin1String("Config.xml"))
                ++renames;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // Exactly one replacement of the file: a click that stored each of the six jobs by itself
    // would count more.
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    EXPECT_EQ(tabs(*window)->currentIndex(), 5);
    EXPECT_FALSE(button(*window, "SaveJob")->isEnabled());

    // Ids the service takes as job ids; each job stored once, the renamed one as renamed.
    const QJsonObject jobs = dumpedJobs(config);
    // The five jobs from before and the one just made. The dump is keyed by id, so two jobs with
    // the same id would make this number smaller.
    EXPECT_EQ(jobs.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const QString id = job(*window, i)->currentSettings().value("JobID").toString();
        EXPECT_TRUE(isCanonicalJobId(id)) << id.toStdString();
        EXPECT_TRUE(jobs.contains(id)) << id.toStdString();
    }
    // The window still held the old name when it saved, so this fails if a new job's save writes
    // back the other jobs as the window read them.
    EXPECT_EQ(jobs.value(first).toObject().value("ExportOptions/JobName").toString(), "Renamed elsewhere");
}

TEST_F(JobManagement, ACopyIsANewInactiveJobAndLeavesItsSourceAsItIs)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Source\" Status=\"Activate\" JobColor=\"#00ff00\"><ExportOptions "
              "ScheduleOccur=\"Once\" "
              "ScheduleStart=\"1700000000000\" ExportPath=\"/srv/out\"/></Job>");
    // The finished mark tells whether the source gets saved along with the copy: a successful save
    // of an active run-once job sets it back to 0, as AFailedSaveKeepsTheEditsAndTheJobsDatabase
    // shows.
    makeDatabase(s_first, true);
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 1);
    // The job shown is active, and an active job cannot be deleted. After the copy the button is
    // enabled, as the copy is inactive and becomes the job shown.
    EXPECT_FALSE(button(*window, "DeleteJob")->isEnabled());

    button(*window, "CopyJob")->click();
    ASSERT_EQ(tabs(*window)->count(), 2);
    JobWidget* copy = job(*window, 1);
    const QString id = copy->currentSettings().value("JobID").toString();
    EXPECT_TRUE(isCanonicalJobId(id)) << id.toStdString();
    EXPECT_NE(id, QLatin1String(s_first));
    // The copy is named by its new id, not by the source's name "Source"; the tab's caption
    // follows the name field.
    EXPECT_EQ(copy->jobNameField()->text(), id);
    EXPECT_EQ(tabs(*window)->tabText(1), id);
    EXPECT_EQ(copy->statusBox()->currentIndex(), 0);
    EXPECT_EQ(tabs(*window)->tabBar()->tabTextColor(1), QColor("#00ff00"));
    // Only the copy is stored: the source is neither saved nor re-armed.
    EXPECT_EQ(sqlite(dataFile(QLatin1String(s_first) + ".sqlite"), "SELECT SingleFinished FROM DBInfo;"),
              "1");
    EXPECT_TRUE(button(*window, "DeleteJob")->isEnabled());

    const QJsonObject jobs = dumpedJobs(config);
    ASSERT_EQ(jobs.size(), 2);
    // The copy is switched off in the file too, not just in its box, so the service does not start
    // a second run of the same export.
    EXPECT_EQ(jobs.value(id).toObject().value("ExportOptions/Status").toString(), "Deactivate");
    EXPECT_EQ(jobs.value(s_first).toObject().value("ExportOptions/Status").toString(), "Activate");
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(JobManagement, AnIncompleteJobIsNotCopied)
{
    // TTLOnly without any retention setting is the incomplete part. The refusal must show as one
    // message and no second tab, not as a copy that cannot be saved.
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"TTL\"><ExportOptions ExportItem=\"TTLOnly\"/></Job>");
    auto window = openMainWindow();
    button(*window, "CopyJob")->click();
    EXPECT_EQ(tabs(*window)->count(), 1);
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().text, labelText("messageFRWConfigurationNoTtlConfiguration"));
}

TEST_F(JobManagement, DeletingAsksAndTakesTheJobWithItsState)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Keep\" DriveType=\"Share\"/><Job JobID=\"" + s_second +
              "\" JobName=\"Gone\" DriveType=\"Share\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // The job's state is put in place by hand: database, journal, staging folder. The .notes file
    // starts with the same id but is not among the job's state files, so a delete that took
    // everything beginning with the id would be noticed at the end.
    makeDatabase(s_second, false);
    writeFile(dataFile(QLatin1String(s_second) + ".sqlite-journal"), "journal");
    QDir().mkpath(dataFile(QLatin1String(s_second) + "/staging"));
    writeFile(dataFile(QLatin1String(s_second) + ".notes"), "someone else's");
    tabs(*window)->setCurrentIndex(1);
    const QByteArray before = readFile(config);
    // If there is no side file yet, this is the "<missing>" marker, and the comparison after the
    // No then says that none was made.
    const QByteArray sideBefore = readFile(config + ".password");

    // No: nothing changes.
    MessageBoxSeam::reset();
    MessageBoxSeam::setNextAnswer(QMessageBox::No);
    button(*window, "DeleteJob")->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(tabs(*window)->count(), 2);
    EXPECT_EQ(readFile(config), before);
    EXPECT_EQ(readFile(config + ".password"), sideBefore);

    // Yes: out of the files, its database and staging folder removed.
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    // Taking a page out of a tab widget does not delete it. The QPointer turns null only on
    // deletion, so it shows that the widget is gone by the time the click returns.
    QPointer<JobWidget> gone = job(*window, 1);
    button(*window, "DeleteJob")->click();
    EXPECT_TRUE(gone.isNull());
    ASSERT_EQ(tabs(*window)->count(), 1);
    EXPECT_TRUE(button(*window, "DeleteJob")->isEnabled()) << "the job left is inactive";
    const QJsonObject jobs = dumpedJobs(config);
    EXPECT_TRUE(jobs.contains(s_first));
    EXPECT_FALSE(jobs.contains(s_second));
    EXPECT_FALSE(readFile(config).contains(s_second));
    // The side file is encrypted: a search in its raw bytes would find no id whether or not the
    // job was still there.
    EXPECT_FALSE(decryptFromFile(config + ".password").contains(s_second));
    for (const QString& name : jobStateFileNames(QLatin1String(s_second)))
        EXPECT_FALSE(QFile::exists(dataFile(name))) << name.toStdString();
    EXPECT_FALSE(QFile::exists(dataFile(QLatin1String(s_second))));
    EXPECT_TRUE(QFile::exists(dataFile(QLatin1String(s_second) + ".notes")));
    // The two questions since the reset and nothing else: a delete that works shows no result box.
    EXPECT_EQ(MessageBoxSeam::boxes().size(), 2);
}

TEST_F(JobManagement, ADeleteThatCannotBeSavedKeepsTheJob)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\"/><Job JobID=\"" + s_second + "\"/>");
    makeDatabase(s_second, false);
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // The side file cannot be written.
    QFile::remove(config + ".password");
    // A folder at the side file's path makes opening it for writing fail for every account. Taking
    // away write permission would not do, since root passes over it.
    QDir().mkpath(config + ".password");

    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    button(*window, "DeleteJob")->click();
    EXPECT_EQ(tabs(*window)->count(), 2);
    // Box 0 is the question, box 1 the failure. Of the failure text only the part before the first
    // "%1" is compared: from "Cannot save %1: why" that would be "Cannot save ".
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
    EXPECT_TRUE(MessageBoxSeam::boxes().at(1).text.startsWith(
        labelText("messageFRWConfigurationConfigurationSaveFailed").section("%1", 0, 0)));
    // The database must outlast the failed save. If the state were removed before the file is
    // written, the job kept would have lost its record of what it exported.
    EXPECT_TRUE(QFile::exists(dataFile(QLatin1String(s_second) + ".sqlite")));
    EXPECT_TRUE(dumpedJobs(config).contains(s_second));
}

TEST_F(JobManagement, TheDeleteButtonFollowsTheCurrentJobsStatus)
{
    auto window = openMainWindow();
    QPushButton* remove = button(*window, "DeleteJob");
    ASSERT_EQ(tabs(*window)->count(), 1);
    EXPECT_TRUE(remove->isEnabled()) << "a single inactive job";
    button(*window, "NewJob")->click();
    EXPECT_TRUE(remove->isEnabled());
    // Only an active job cannot be deleted.
    job(*window, 1)->statusBox()->setCurrentIndex(1);
    EXPECT_FALSE(remove->isEnabled());
    // Job 1 stays active in the background; the button has to go by the tab shown, here job 0,
    // which is inactive.
    tabs(*window)->setCurrentIndex(0);
    EXPECT_TRUE(remove->isEnabled());
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    // Deletes job 0, so the active job 1 moves to index 0 and becomes the one shown. The button
    // must be worked out anew after a delete, and not just when a status box changes.
    remove->click();
    ASSERT_EQ(tabs(*window)->count(), 1);
    EXPECT_FALSE(remove->isEnabled()) << "the job left is active";
    job(*window, 0)->statusBox()->setCurrentIndex(0);
    EXPECT_TRUE(remove->isEnabled());
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    remove->click();
    EXPECT_EQ(tabs(*window)->count(), 0);
    EXPECT_FALSE(remove->isEnabled()) << "no job, nothing to delete";
}

TEST_F(JobManagement, CopyJobIsOfferedOnlyWithAJobShown)
{
    // An empty job list is not the same as no file: here the window starts with no tab, while
    // without a configuration the program makes a first job.
    writeJobs("");
    auto window = openMainWindow();
    QPushButton* copy = button(*window, "CopyJob");
    ASSERT_EQ(tabs(*window)->count(), 0);
    EXPECT_FALSE(copy->isEnabled()) << "a configuration without jobs";
    button(*window, "NewJob")->click();
    ASSERT_EQ(tabs(*window)->count(), 1);
    EXPECT_TRUE(copy->isEnabled());
    // An active job may be copied (the copy starts inactive), unlike deleted.
    job(*window, 0)->statusBox()->setCurrentIndex(1);
    EXPECT_TRUE(copy->isEnabled());
    // Needed for the delete that follows, since the button is disabled for an active job.
    job(*window, 0)->statusBox()->setCurrentIndex(0);
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    button(*window, "DeleteJob")->click();
    ASSERT_EQ(tabs(*window)->count(), 0);
    EXPECT_FALSE(copy->isEnabled()) << "the last job deleted";
}

TEST_F(JobManagement, ATabColourIsAChangeAndIsSaved)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"Plain\"/><Job JobID=\"" + s_second +
              "\" JobName=\"Green\" JobColor=\"#00ff00\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // A job without JobColor has black text.
    EXPECT_EQ(tabs(*window)->tabBar()->tabTextColor(0), QColor(Qt::black));
    EXPECT_EQ(tabs(*window)->tabBar()->tabTextColor(1), QColor("#00ff00"));
    EXPECT_EQ(tabs(*window)->tabText(0), "Plain");
    QPushButton* save = button(*window, "SaveJob");
    EXPECT_FALSE(save->isEnabled());

    // A right click on a tab chooses the colour and shows that job.
    emit tabs(*window)->jobTabBar()->tabColorChanged(0, QStringLiteral("#ff0000"));
    // The save button stands for the job shown, so job 0 must be current before the button is
    // checked and clicked.
    tabs(*window)->setCurrentIndex(0);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(job(*window, 0)->hasChanges());
    // The colour belongs to one job: the neighbour's tab must not count as edited.
    EXPECT_FALSE(job(*window, 1)->hasChanges());
    save->click();
    EXPECT_FALSE(save->isEnabled());
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    EXPECT_EQ(storedJobValue(s_first, "JobColor"), "#ff0000");
    EXPECT_EQ(dumpedJobs(config).size(), 2);
}

TEST_F(JobManagement, EveryJobWhoseSaveFailedAtTheCloseIsReported)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"First\"/><Job JobID=\"" + s_second +
              "\" JobName=\"Second\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // Both jobs are changed without a save, which gives the close two saves that can fail.
    emit tabs(*window)->jobTabBar()->tabColorChanged(0, QStringLiteral("#ff0000"));
    emit tabs(*window)->jobTabBar()->tabColorChanged(1, QStringLiteral("#0000ff"));

    // The close saves every changed job; the side file's place is taken by a folder. The first
    // job's failure is its own box, the later ones are listed in one.
    QList<MessageBox::Shown> boxes;
    const QString side = config + ".password";
    QFile::remove(side);
    QDir().mkpath(side);
    const QString saveJobs = labelText("messageFRWConfigurationSaveJobs");
    // Questions are answered but not recorded: Save for the jobs, Discard for other questions such
    // as the one about the settings. What lands in boxes is therefore results only, and the count
    // below need not allow for questions.
    MessageBox::setAnswerer(
        [&boxes, saveJobs](const MessageBox::Shown& shown)
        {
            if (shown.icon == QMessageBox::Question)
                return shown.text == saveJobs ? QMessageBox::Save : QMessageBox::Discard;
            boxes.append(shown);
            return QMessageBox::Ok;
        });
    // The close is refused, as the edits would otherwise be lost with the window.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.at(1).icon, QMessageBox::Warning);
    // The second box names only the later failures. "First" was already reported in a box of its
    // own and must not be repeated.
    EXPECT_TRUE(boxes.at(1).text.contains("Second")) << boxes.at(1).text.toStdString();
    EXPECT_FALSE(boxes.at(1).text.contains("First")) << boxes.at(1).text.toStdString();
    // The answerer refers to boxes, a local declared after window and so destroyed before it. It
    // has to be dropped here, so that no box shown while the window goes down calls into it.
    MessageBoxSeam::reset();
}

TEST_F(JobManagement, AFailedSaveKeepsTheEditsAndTheJobsDatabase)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Once\" Status=\"Activate\"><ExportOptions ScheduleOccur=\"Once\" "
              "ScheduleStart=\"1700000000000\"/></Job>");
    // The job starts with its run over, SingleFinished = 1, so the test can tell the two outcomes
    // apart: still 1 after a failed save, 0 after one that worked.
    makeDatabase(s_first, true);
    const QString database = dataFile(QLatin1String(s_first) + ".sqlite");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 1);
    job(*window, 0)->jobNameField()->setText("Edited");
    QPushButton* save = button(*window, "SaveJob");
    ASSERT_TRUE(save->isEnabled());
    // The side file cannot be written.
    QFile::remove(config + ".password");
    QDir().mkpath(config + ".password");

    MessageBoxSeam::reset();
    save->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Warning);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(job(*window, 0)->hasChanges());
    // The re-arming may come only after the files are written. Done earlier, the mark would be 0
    // here and the service could run the job again with its old settings.
    EXPECT_EQ(sqlite(database, "SELECT SingleFinished FROM DBInfo;"), "1");
    EXPECT_EQ(storedJobValue(s_first, "JobName"), "Once");

    // The close asks about the jobs (after the settings the login filled in); a save that fails
    // again keeps the window with its edits.
    const QString saveJobs = labelText("messageFRWConfigurationSaveJobs");
    QStringList asked;
    // Records each text and answers by it, because the close may ask about the settings before it
    // asks about the jobs. Just the jobs question gets Save, which leads into the failing write
    // again.
    MessageBox::setAnswerer(
        [&asked, saveJobs](const MessageBox::Shown& box)
        {
            asked.append(box.text);
            if (box.icon != QMessageBox::Question)
                return QMessageBox::Ok;
            return box.text == saveJobs ? QMessageBox::Save : QMessageBox::Discard;
        });
    EXPECT_FALSE(window->close());
    // Drops the answerer before the checks: it refers to asked, and the save further down is to be
    // counted from zero.
    MessageBoxSeam::reset();
    EXPECT_TRUE(asked.contains(saveJobs)) << asked.join('\n').toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(job(*window, 0)->jobNameField()->text(), "Edited");
    EXPECT_EQ(sqlite(database, "SELECT SingleFinished FROM DBInfo;"), "1");

    // Once the file can be written, the save stores the edits and re-arms the job.
    QDir().rmdir(config + ".password");
    MessageBoxSeam::reset();
    save->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(storedJobValue(s_first, "JobName"), "Edited");
    // The same mark is now 0: the edit is stored and the run-once job is due again.
    EXPECT_EQ(sqlite(database, "SELECT SingleFinished FROM DBInfo;"), "0");
    MessageBoxSeam::reset();
    MessageBoxSeam::setNextAnswer(QMessageBox::Discard);
    // Discard answers whatever question the settings still raise. The jobs question must not come
    // at all, since the save left no job changed.
    EXPECT_TRUE(window->close());
    for (const MessageBox::Shown& box : MessageBoxSeam::boxes())
        EXPECT_NE(box.text, saveJobs);
}

// The service runs a re-armed run-once job as soon as the file changes, and may end the run (a
// search with nothing new) while the save's result box is still open: that end is kept, so the
// job is switched off as after any run.
TEST_F(JobManagement, ARunThatEndsWhileTheSavesBoxIsOpenKeepsItsEnd)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Once\" Status=\"Activate\"><ExportOptions ScheduleOccur=\"Once\" "
              "ScheduleStart=\"1700000000000\"/></Job>");
    // Starts with SingleFinished = 0, so a 1 at the end can only come from the run simulated
    // below.
    makeDatabase(s_first, false);
    const QString database = dataFile(QLatin1String(s_first) + ".sqlite");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 1);
    job(*window, 0)->jobNameField()->setText("Edited");

    QString flagWhileShown;
    // Runs while the save is still inside its result box, between the writing of the file and the
    // return of the click. A window that re-armed the job after the box would set the mark from 1
    // back to 0 and wipe out the end of the run.
    MessageBox::setAnswerer(
        [&](const MessageBox::Shown& shown)
        {
            if (shown.icon == QMessageBox::Information)
            {
                // The file is written: the service's run starts and ends here.
                EXPECT_EQ(storedJobValue(s_first, "JobName"), "Edited");
                // Both statements go in one call. The UPDATE prints nothing, so the text returned
                // is the row of the SELECT.
                flagWhileShown = sqlite(database, "UPDATE DBInfo SET SingleFinished=1; "
                                                  "SELECT SingleFinished FROM DBInfo;");
            }
            return QMessageBox::Ok;
        });
    button(*window, "SaveJob")->click();
    // The answerer captures this test's locals by reference, so it is dropped as soon as the click
    // is over.
    MessageBoxSeam::reset();
    // Also shows that the information box came up: without it the text would be empty and the next
    // check would prove nothing.
    EXPECT_EQ(flagWhileShown, "1");
    EXPECT_EQ(sqlite(database, "SELECT SingleFinished FROM DBInfo;"), "1");
    EXPECT_FALSE(job(*window, 0)->hasChanges());
}

TEST_F(JobManagement, APendingResetSurvivesTheSavesOfOtherJobs)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Reset\"><ExportOptions ResetLastExport=\"true\" ResetMode=\"Requested\"/></Job>"
              "<Job JobID=\"" +
              s_second + "\" JobName=\"Other\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // Reads the file again at each call through the service's reader. A job without the value
    // gives an empty text, which differs from both "Requested" and "Resetted".
    const auto resetMode = [this](const char* id)
    {
        return dumpedJobs(config)
            .value(QLatin1String(id))
            .toObject()
            .value("ExportOptions/ResetMode")
            .toString();
    };

    button(*window, "NewJob")->click();
    EXPECT_EQ(resetMode(s_first), "Requested") << "a new job";
    tabs(*window)->setCurrentIndex(1);
    button(*window, "CopyJob")->click();
    EXPECT_EQ(resetMode(s_first), "Requested") << "a copy of another job";
    tabs(*window)->setCurrentIndex(0);
    button(*window, "CopyJob")->click();
    EXPECT_EQ(resetMode(s_first), "Requested") << "a copy of the job itself";
    // Two jobs read, one new and two copies; the jobs added went to the end, so the second job is
    // still at index 1.
    ASSERT_EQ(tabs(*window)->count(), 5);
    // The job saved with its change asks for its own reset; the unchanged one keeps its request.
    emit tabs(*window)->jobTabBar()->tabColorChanged(1, QStringLiteral("#ff0000"));
    tabs(*window)->setCurrentIndex(1);
    button(*window, "SaveJob")->click();
    EXPECT_EQ(resetMode(s_first), "Requested") << "another job's save";
    // The file held no reset request for this job. It appears because the job was saved with a
    // change, while the request of the unchanged first job is just carried along.
    EXPECT_EQ(resetMode(s_second), "Requested");

    // Once the service took the request, the next save keeps its answer.
    QProcess dump;
    // Here config-dump plays the service and writes its answer into the file. The window still
    // holds "Requested" from its own reading, so a save that wrote its old view of the job would
    // ask for the same reset twice.
    dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), {config, "--reset-mode", "Resetted", s_first});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    button(*window, "NewJob")->click();
    EXPECT_EQ(resetMode(s_first), "Resetted");
    EXPECT_EQ(dumpedJobs(config).size(), 6);
}

// Another writer (the service, a second window, an editor under the lock) changed the file since
// the window read it: a save of one job keeps the others as the file holds them, read back by the
// service's own reader.
TEST_F(JobManagement, ASaveWritesOnlyTheJobSavedIntoTheFileAsItStands)
{
    // The second job starts as "Second", Activate and Requested. Each of the three is changed in
    // the file behind the window's back, so any value the window writes back from its own reading
    // can be recognised.
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"First\"/><Job JobID=\"" + s_second +
              "\" JobName=\"Second\" Status=\"Activate\"><ExportOptions ResetMode=\"Requested\" "
              "ResetLastExport=\"true\"/></Job>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);

    // The service records its reset; a second window renames and deactivates the second job.
    QProcess dump;
    dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), {config, "--reset-mode", "Resetted", s_second});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    // Each call reads the file anew and alters one value, so the reset recorded just before and
    // both changes add up.
    changeStoredJob(s_second, "JobName", "Renamed elsewhere");
    changeStoredJob(s_second, "Status", "Deactivate");

    // The first job is edited here and saved.
    tabs(*window)->setCurrentIndex(0);
    job(*window, 0)->jobNameField()->setText("First edited");
    MessageBoxSeam::reset();
    button(*window, "SaveJob")->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    QJsonObject jobs = dumpedJobs(config);
    // The counterpart of the three changes: the edited job is stored from the window, the other is
    // taken from the file as it stands at the save.
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs.value(s_first).toObject().value("ExportOptions/JobName").toString(), "First edited");
    const QJsonObject second = jobs.value(s_second).toObject();
    EXPECT_EQ(second.value("ExportOptions/JobName").toString(), "Renamed elsewhere");
    EXPECT_EQ(second.value("ExportOptions/Status").toString(), "Deactivate");
    EXPECT_EQ(second.value("ExportOptions/ResetMode").toString(), "Resetted");

    // An edit of the second job not saved: another job's save leaves it out of the file.
    job(*window, 1)->jobNameField()->setText("Unsaved here");
    // Moves away from the job just edited: the save button must go by the job shown, and the edit
    // in the background tab must not enable it.
    tabs(*window)->setCurrentIndex(0);
    EXPECT_FALSE(button(*window, "SaveJob")->isEnabled()) << "the job shown has no edit";
    job(*window, 0)->jobNameField()->setText("First again");
    button(*window, "SaveJob")->click();
    jobs = dumpedJobs(config);
    EXPECT_EQ(jobs.value(s_first).toObject().value("ExportOptions/JobName").toString(), "First again");
    EXPECT_EQ(jobs.value(s_second).toObject().value("ExportOptions/JobName").toString(), "Renamed elsewhere");
    // The edit is neither stored nor dropped by the other job's save; it goes on waiting for its
    // own.
    EXPECT_TRUE(job(*window, 1)->hasChanges());

    // Where the files cannot be written, the one job saved reports it, and only that job.
    QFile::remove(config + ".password");
    QDir().mkpath(config + ".password");
    job(*window, 0)->jobNameField()->setText("First once more");
    MessageBoxSeam::reset();
    button(*window, "SaveJob")->click();
    // One box for the one job saved. The other job has an edit too, but nobody tried to save it,
    // so its name must not appear.
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Warning);
    EXPECT_FALSE(MessageBoxSeam::boxes().first().text.contains("Unsaved here"));
    EXPECT_TRUE(job(*window, 0)->hasChanges());
}

// The service ends a run-once job's single run while the window is open: the window switches the
// job off and stores that status alone, not what it holds of the job or of the others; then, and
// after reading the file again, it writes nothing by itself.
TEST_F(JobManagement, TheEndOfASingleRunStoresOnlyTheStatusAndAReloadWritesNothing)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Once\" Status=\"Activate\"><ExportOptions ScheduleOccur=\"Once\" "
              "ScheduleStart=\"1700000000000\" ExportPath=\"/srv/out\"/></Job><Job JobID=\"" +
              s_second + "\" JobName=\"Second\"/>");
    makeDatabase(s_first, false);
    const QString database = dataFile(QLatin1String(s_first) + ".sqlite");
    // Set before the window is made, so that its jobs start with this interval. The end of the run
    // is noticed by a poll of the database, and the test waits for several polls.
    guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 50);
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    JobWidget* once = job(*window, 0);
    // Unsaved edits of both jobs, and another writer's rename of the first.
    once->findChild<QLineEdit*>("ExportPath")->setText("/srv/edited");
    job(*window, 1)->jobNameField()->setText("Second edited");
    changeStoredJob(s_first, "JobName", "Renamed elsewhere");

    // A save that replaces the file gives it another inode even if the bytes are the same, so this
    // notices a needless rewrite that comparing contents would miss. Gives 0 when the file cannot
    // be examined.
    const auto inode = [this]
    {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(config).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    // Waits until the page has reported the given number of polls from now on, running the event
    // loop meanwhile. False means that none came within 30 seconds, so a window that stopped
    // polling cannot pass as one that writes nothing.
    const auto polls = [](JobWidget* widget, int count)
    {
        QSignalSpy polled(widget->overviewPage(), &JobOverviewPage::downloadStatisticChanged);
        while (polled.count() < count)
            if (!polled.wait(30000))
                return false;
        return true;
    };

    // Stands for the service ending the run. The window gets no signal of it and has to find the
    // mark at its next poll.
    ASSERT_EQ(sqlite(database, "UPDATE DBInfo SET SingleFinished=1; SELECT SingleFinished FROM DBInfo;"),
              "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return once->statusBox()->currentIndex() == 0; }, 30000));
    // The window takes the mark back once it has dealt with it; left at 1, it would end the job's
    // next run at once.
    EXPECT_EQ(sqlite(database, "SELECT SingleFinished FROM DBInfo;"), "0");
    QJsonObject jobs = dumpedJobs(config);
    const QJsonObject first = jobs.value(s_first).toObject();
    EXPECT_EQ(first.value("ExportOptions/Status").toString(), "Deactivate");
    EXPECT_EQ(first.value("ExportOptions/JobName").toString(), "Renamed elsewhere");
    // The path as first read, not "/srv/edited": only the status goes into the file. The name
    // likewise stays as the other writer left it.
    EXPECT_EQ(first.value("ExportOptions/ExportPath").toString(), "/srv/out");
    EXPECT_EQ(jobs.value(s_second).toObject().value("ExportOptions/JobName").toString(), "Second");
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    // The status is stored; the edits are not, and still count.
    EXPECT_TRUE(once->hasChanges());
    // The status itself is no longer a pending change. What still counts is the edited path, so a
    // later save has just that to add.
    EXPECT_EQ(once->savedSettings().value("Status"), once->currentSettings().value("Status"));

    // Later polls write nothing.
    const QByteArray stored = readFile(config);
    const ino_t storedInode = inode();
    ASSERT_TRUE(polls(once, 3));
    EXPECT_EQ(readFile(config), stored);
    EXPECT_EQ(inode(), storedInode);

    // Another writer changes the file; the window reads it again and then writes nothing.
    changeStoredJob(s_second, "JobName", "Second elsewhere");
    // Taken after the other writer's change, so the comparison below covers the reading of the
    // file and the polls after it.
    const QByteArray file = readFile(config);
    const ino_t otherInode = inode();
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    FileDialogSeam::setNextPath(config);
    button(*window, "OpenConfiguration")->click();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // The widget is looked up again, as opening a configuration deletes the old ones and once no
    // longer points to a job.
    ASSERT_TRUE(polls(job(*window, 0), 3));
    EXPECT_EQ(readFile(config), file);
    EXPECT_EQ(inode(), otherInode);
    EXPECT_EQ(job(*window, 0)->statusBox()->currentIndex(), 0);
    EXPECT_EQ(tabs(*window)->tabText(1), "Second elsewhere");
}

// The single run of a job that another window deleted from the file ends: nothing is stored, so
// the switched-off status stays a change that the save button offers, and the file keeps only the
// jobs it held.
TEST_F(JobManagement, TheEndOfASingleRunOfAJobDeletedElsewhereStaysUnsaved)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" JobName=\"Once\" Status=\"Activate\"><ExportOptions ScheduleOccur=\"Once\" "
              "ScheduleStart=\"1700000000000\" ExportPath=\"/srv/out\"/></Job><Job JobID=\"" +
              s_second + "\" JobName=\"Second\"/>");
    makeDatabase(s_first, false);
    const QString database = dataFile(QLatin1String(s_first) + ".sqlite");
    guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 50);
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // The save button follows the job shown, so the first job has to be current for the last check
    // to speak about it.
    tabs(*window)->setCurrentIndex(0);
    JobWidget* once = job(*window, 0);
    ASSERT_FALSE(once->hasChanges());
    // Rewrites the file without the first job while its widget stays open, as another window's
    // delete would.
    writeJobs(QByteArray("<Job JobID=\"") + s_second + "\" JobName=\"Second\"/>");
    const QByteArray file = readFile(config);

    ASSERT_EQ(sqlite(database, "UPDATE DBInfo SET SingleFinished=1; SELECT SingleFinished FROM DBInfo;"),
              "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return once->statusBox()->currentIndex() == 0; }, 30000));
    // The status has no job in the file to go to. Adding the job again to hold it would undo the
    // other window's delete.
    EXPECT_EQ(readFile(config), file);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    EXPECT_TRUE(once->hasChanges());
    // The saved side keeps the old status because nothing was stored; that difference makes the
    // job count as changed and enables the save button. Compare the test before, where both sides
    // agree.
    EXPECT_NE(once->savedSettings().value("Status").toString(),
              once->currentSettings().value("Status").toString());
    EXPECT_TRUE(button(*window, "SaveJob")->isEnabled());
}

// The close's questions offer Save, Discard and Cancel; Cancel keeps the window and its edits.
TEST_F(JobManagement, TheCloseQuestionsCancelKeepsTheWindowAndItsEdits)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"First\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 1);
    auto* username = window->findChild<QLineEdit*>("Username");
    // The user name belongs to the settings and the job name to a job, so the close has a reason
    // for each of its two questions.
    username->setText("someone-else");
    job(*window, 0)->jobNameField()->setText("Edited");
    const QByteArray before = readFile(config);
    const QString saveSettings = labelText("messageFRWConfigurationSaveConfiguration");
    const QString saveJobs = labelText("messageFRWConfigurationSaveJobs");

    // Cancel at the first question (as Escape does), then at the second.
    for (const QString& cancelled : {saveSettings, saveJobs})
    {
        MessageBoxSeam::reset();
        MessageBox::setAnswerer(
            [&cancelled](const MessageBox::Shown& box)
            {
                EXPECT_EQ(box.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
                return box.text == cancelled ? QMessageBox::Cancel : QMessageBox::Discard;
            });
        EXPECT_FALSE(window->close()) << cancelled.toStdString();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(username->text(), "someone-else");
        EXPECT_EQ(job(*window, 0)->jobNameField()->text(), "Edited");
        EXPECT_TRUE(job(*window, 0)->hasChanges());
        EXPECT_EQ(readFile(config), before);
    }

    // Discard the settings, save the jobs: the window closes with the job stored.
    QStringList asked;
    // Every text is recorded, results included, so that the exact list of boxes can be compared
    // after the close.
    MessageBox::setAnswerer(
        [&asked, &saveJobs](const MessageBox::Shown& box)
        {
            asked.append(box.text);
            if (box.icon != QMessageBox::Question)
                return QMessageBox::Ok;
            return box.text == saveJobs ? QMessageBox::Save : QMessageBox::Discard;
        });
    EXPECT_TRUE(window->close());
    MessageBoxSeam::reset();
    // No "Saved" box holds the close.
    EXPECT_EQ(asked, (QStringList{saveSettings, saveJobs}));
    EXPECT_EQ(storedJobValue(s_first, "JobName"), "Edited");
    // Saving the jobs during the close must not carry along the settings that were discarded one
    // question earlier.
    EXPECT_FALSE(readFile(config).contains("someone-else"));
}

TEST_F(JobManagement, OpeningAnotherConfigurationDeletesTheOldJobWidgets)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\"/><Job JobID=\"" + s_second + "\"/>");
    makeDatabase(s_first, false);
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 2);
    QPointer<JobWidget> first = job(*window, 0);
    QPointer<JobWidget> second = job(*window, 1);
    // With the database open, the replacement has to cope with a job widget that is still using
    // its file, not just with an idle one.
    ASSERT_TRUE(first->database().open());

    const QString other = QDir(GuiTestEnvironment::testFolder()).absoluteFilePath("Other.xml");
    writeFile(other,
              "<?xml version=\"1.0\"?>\n<Configuration><ExportOptions/><Connection/><Jobs><Job "
              "JobID=\"cccccccc-3333-4333-8333-333333333333\" JobName=\"Other\"/></Jobs></Configuration>\n");
    FileDialogSeam::setNextPath(other);
    button(*window, "OpenConfiguration")->click();
    // Both pointers are null as soon as the click returns, so no old widget is left to poll or
    // save into the configuration that replaced its own.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(tabs(*window)->count(), 1);
    EXPECT_EQ(tabs(*window)->tabText(0), "Other");
}

} // namespace

namespace
{

TEST_F(JobManagement, SecretsOfSavedJobsLiveOnlyInTheSideFile)
{
    // A third kind of job: it exports locally, but its CSV file is on a share, so it needs the
    // share's password although its DriveType is Local.
    const char* const local = "cccccccc-3333-4333-8333-333333333333";
    writeJobs(QByteArray("<Job JobID=\"") + s_first +
              "\" DriveType=\"Share\"><Connection ShareServer=\"srv\" ShareName=\"exp\" "
              "ShareUsername=\"u\"/></Job><Job JobID=\"" +
              s_second +
              "\" DriveType=\"Azure\"><Connection AzureAccountName=\"acc\" AzureContainer=\"c\"/></Job><Job "
              "JobID=\"" +
              local +
              "\" DriveType=\"Local\"><ExportOptions MetadataFormat=\"CsvSingleFile\" "
              "CsvFileName=\"//srv/exp/calls.csv\"/><Connection ShareServer=\"srv\" ShareName=\"exp\" "
              "ShareUsername=\"u\"/></Job>");
    // The secrets as a save leaves them: in the side file.
    QString error;
    // Has to be there before the window opens, as the secrets are read along with the
    // configuration. Each entry is tied to its job by the JobID alone.
    ASSERT_TRUE(
        encryptToFile(config + ".password",
                      QByteArray("<?xml version=\"1.0\"?><Configuration><Connection><Jobs><Job JobID=\"") +
                          s_first + "\" SharePassword=\"share-pw\"/><Job JobID=\"" + s_second +
                          "\" AzureAccountKey=\"azure-key\"/><Job JobID=\"" + local +
                          "\" SharePassword=\"csv-pw\"/></Jobs></Connection></Configuration>",
                      &error))
        << error.toStdString();
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 3);
    // Shows that the side file was read. Without it the checks below could not tell a lost secret
    // from one that was never loaded.
    EXPECT_EQ(job(*window, 1)->currentSettings().value("AzureAccountKey"), "azure-key");
    // Any save will do: it writes both files anew, and the secrets of the three jobs nobody
    // touched have to get into the new side file and not into Config.xml.
    button(*window, "NewJob")->click();

    const QByteArray file = readFile(config);
    for (const char* secret : {"share-pw", "azure-key", "csv-pw"})
        EXPECT_FALSE(file.contains(secret)) << secret;
    const QJsonObject jobs = dumpedJobs(config);
    // Collects all values of a job whatever their keys, so the check needs only the secret's text.
    // The dump shows the secrets although Config.xml does not hold them.
    const auto values = [&jobs](const char* id)
    {
        const QJsonObject job = jobs.value(QLatin1String(id)).toObject();
        QStringList texts;
        for (auto it = job.begin(); it != job.end(); ++it)
            texts.append(it.value().toString());
        return texts;
    };
    EXPECT_TRUE(values(s_first).contains("share-pw"));
    EXPECT_TRUE(values(s_second).contains("azure-key"));
    EXPECT_TRUE(values(local).contains("csv-pw"));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(JobManagement, TheDeleteQuestionNamesTheJobUnderTheProgramsName)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"Keep\"/><Job JobID=\"" + s_second +
              "\" JobName=\"Old calls\"/>");
    auto window = openMainWindow();
    tabs(*window)->setCurrentIndex(1);
    MessageBoxSeam::reset();
    // No keeps both jobs, so the test is about the question alone.
    MessageBoxSeam::setNextAnswer(QMessageBox::No);
    button(*window, "DeleteJob")->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.title, labelText("labelFRWConfigurationApplicationName"));
    // If the label had no text, both sides of the comparison above would be empty and equal.
    EXPECT_FALSE(box.title.isEmpty());
    EXPECT_EQ(box.text, labelText("messageFRWConfigurationDeleteJob").arg("Old calls"));
    // If the message had no "%1", arg would leave it as it is and the comparison above would still
    // hold; this makes sure that the name really is in the text.
    EXPECT_TRUE(box.text.contains("Old calls")) << box.text.toStdString();
    EXPECT_EQ(tabs(*window)->count(), 2);
}

TEST_F(JobManagement, ANewJobThatCannotBeSavedSaysWhyAndStaysUnsaved)
{
    writeJobs(QByteArray("<Job JobID=\"") + s_first + "\" JobName=\"First\"/>");
    auto window = openMainWindow();
    ASSERT_EQ(tabs(*window)->count(), 1);
    // The side file cannot be read nor written.
    QFile::remove(config + ".password");
    QDir().mkpath(config + ".password");
    MessageBoxSeam::reset();
    button(*window, "NewJob")->click();
    ASSERT_EQ(tabs(*window)->count(), 2);
    // The id is chosen by the program, so it is taken from the new tab to find the job's line in
    // the message.
    const QString id = job(*window, 1)->currentSettings().value("JobID").toString();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    const QStringList lines = box.text.split('\n');
    // A first line with the configuration's path, then one line for each job that failed, here
    // just the new one.
    ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
    EXPECT_EQ(lines.at(0), labelText("messageFRWConfigurationConfigurationSaveFailed").arg(config));
    // The job with the reason, never its name alone; the job nobody touched is not named.
    const QString line = lines.filter(id + ": ").value(0);
    // Beyond the id and ": " there must be a reason: with a 36-character id the line needs at
    // least 39 characters. If no line starts the job's entry, value(0) is empty and this fails as
    // well.
    EXPECT_GT(line.size(), id.size() + 2) << box.text.toStdString();
    EXPECT_TRUE(line.contains(".password")) << line.toStdString();
    EXPECT_FALSE(box.text.contains("First")) << box.text.toStdString();
    // Not in the file: its save is still offered.
    EXPECT_TRUE(job(*window, 1)->hasChanges());
    EXPECT_TRUE(button(*window, "SaveJob")->isEnabled());
}

} // namespace
