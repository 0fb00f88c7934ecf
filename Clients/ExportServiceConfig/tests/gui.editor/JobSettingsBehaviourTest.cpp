// The job settings page's reactions in the real main window: which controls apply, the
// compression rules, change tracking, the destination, schedule and metadata controls, the search
// criteria, a language switch and the customer fields. Saved files are read back as trees.

#include "EditorTexts.h"
#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/ConfigurationFile.h"
#include "config/FieldFiles.h"
#include "config/GuiSettings.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/ConfigureCustomerFieldsDialog.h"
#include "dialogs/NetworkShareDialog.h"
#include "dialogs/ScheduleDialog.h"
#include "dialogs/SubDirectoryDialog.h"
#include "jobs/JobOverviewPage.h"
#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using namespace ZorTest;

namespace
{

// Each id doubles as the job's name, see job(), and s_first also names the SQLite file of the
// overview test. A test that expects s_first in JobName therefore sees either the untouched name
// or the id put in for an empty one.
const char* const s_first = "aaaaaaaa-1111-4111-8111-111111111111";
const char* const s_second = "bbbbbbbb-2222-4222-8222-222222222222";
const char* const s_third = "cccccccc-3333-4333-8333-333333333333";
// A criterion, so that a job can be saved.
const char* const s_criterion = "<SearchItems><SearchItem Field=\"Direction\" OperatorIndex=\"1\" "
                                "OperatorName=\"x\" Values=\"1\"/></SearchItems>";
// Export options of a job whose metadata goes into one CSV file.
const char* const s_singleCsvFile =
    "<ExportOptions CsvFileName=\"/data/calls.csv\" MetadataFormat=\"CsvSingleFile\"/>";

// The ASSERT ends only this helper, so a test goes on after a failed open with the failure
// recorded. Truncate replaces an older file of the same path whole, and the bytes are flushed when
// the QFile is destroyed at the end.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The share the CSV tests put their file on.
void enterShare(NetworkShareDialog* shown)
{
    // Server and share become the path \\srv\exp that the tests expect in front of the file name.
    // User name and password are there to be found again in the job's settings.
    shown->server->setText("srv");
    shown->share->setText("exp");
    shown->username->setText("user");
    shown->password->setText("secret");
}

// A file that cannot be opened gives an empty array, just like an empty file, so the caller has to
// notice the difference through its own checks.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills a translated text by the placeholders it has, as a language may leave the start out: "%1
// from %2" takes both values, "%1" only the first, and a text without either comes back as it is.
QString withArguments(const QString& text, const QString& first, const QString& second)
{
    // Both values go in with one call, so a percent sign and digit inside the first value is not
    // taken for the second placeholder.
    if (text.contains(QLatin1String("%2")))
        return text.arg(first, second);
    return text.contains(QLatin1String("%1")) ? text.arg(first) : text;
}

// A test writes its files with writeJobs() or writeFile() first and calls open() afterwards, then
// works on the live widgets and reads the saved file back with storedJob(). GoogleTest builds a
// new fixture for each test, so the window does not outlive its test.
class JobSettingsBehaviour : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkpath() also succeeds when the folder exists already, so it can run before each test.
        // Without the folder writeFile() could not create its file.
        QDir().mkpath(GuiTestEnvironment::dataFolder());
        config = dataFile("Config.xml");
    }

    QString dataFile(const QString& name) const
    {
        return QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath(name);
    }

    // The jobs are pasted in as they are, so callers must pass well-formed XML with its special
    // characters already escaped. The file is replaced whole, and an open window is not told of
    // it.
    void writeJobs(const QByteArray& jobs)
    {
        writeFile(config, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><ExportOptions/>"
                          "<Connection Server=\"rec.example\"/><Jobs>" +
                              jobs + "</Jobs></Configuration>\n");
    }

    // For s_first the start tag becomes JobID="aaaaaaaa-..." JobName="aaaaaaaa-..." followed by
    // the extra attributes, such as DriveType="Azure". Child sections go in inner, again
    // unescaped. Starting from a QByteArray makes each + join text instead of adding to a pointer.
    static QByteArray job(const char* id, const QByteArray& inner, const QByteArray& attributes = {})
    {
        return QByteArray("<Job JobID=\"") + id + "\" JobName=\"" + id + "\" " + attributes + ">" + inner +
               "</Job>";
    }

    void open()
    {
        // The new window is built before the assignment destroys an old one. Tests that open a
        // second time therefore call window.reset() first, so that two windows never share the
        // data folder.
        window = openMainWindow();
        ASSERT_NE(tabs(), nullptr);
    }

    // Looked up anew at each call, so the result is right after a second open() too. It needs an
    // open window.
    JobTabWidget* tabs() const { return window->findChild<JobTabWidget*>("JobTabs"); }
    // Gives null when the page at the index is not a JobWidget. Callers use the result at once, so
    // the index has to be that of an existing job.
    JobWidget* jobAt(int index) const { return qobject_cast<JobWidget*>(tabs()->widget(index)); }
    // A wrong name gives null here without a recorded failure, unlike child().
    QPushButton* mainButton(const char* name) const { return window->findChild<QPushButton*>(name); }

    // Searches all levels below the job's widget by type and object name. It returns a value, so
    // it can only use EXPECT: a missing control is reported by name and null is still returned to
    // the caller.
    template <class T>
    static T* child(JobWidget* widget, const char* name)
    {
        T* found = widget->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The stored job's child section (empty name: the job itself).
    Zor::Section storedJob(const char* id)
    {
        // The file is parsed afresh at each call, so the result is what the last save wrote and
        // not what the widgets hold. The whole job comes back, and callers pick a section such as
        // ExportOptions from it themselves.
        Zor::Section document;
        EXPECT_TRUE(ConfigurationFile::parseTree(readFile(config), false, &document));
        const Zor::Section jobs = ConfigurationFile::fileJobList(document);
        for (unsigned int i = 0; i < jobs.getSectionCount(); ++i)
            if (ConfigurationFile::valueText(jobs.getSection(i), "JobID") == QLatin1String(id))
                return jobs.getSection(i);
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded and an empty section lets the test run on to its own comparisons.
        ADD_FAILURE() << "no stored job " << id;
        return Zor::Section();
    }

    QString config;
    std::unique_ptr<FerrowConfigGUI> window;
};

// Walks all 48 combinations of four export items, four metadata formats and three export formats
// on one widget. Each row therefore starts from the state the row before it left, which also shows
// that nothing sticks from an earlier choice.
TEST_F(JobSettingsBehaviour, ControlsFollowExportItemMetadataFormatAndExportFormat)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    // The field pages are otherwise built only when one of them is first shown. Building them here
    // means the table is checked against the finished job page.
    widget->ensureFieldPages();
    auto* item = child<ComboBox>(widget, "ExportItem");
    auto* metadata = child<ComboBox>(widget, "MetadataFormat");
    auto* format = child<ComboBox>(widget, "ExportFormat");
    // Finds the page by its object name instead of its position. A name that no page has counts as
    // not enabled.
    const auto tabEnabled = [widget](const char* page)
    {
        for (int i = 0; i < widget->count(); ++i)
            if (widget->widget(i)->objectName() == QLatin1String(page))
                return widget->isTabEnabled(i);
        return false;
    };
    // Columns: metadata tab and select-all, transcriptions, CSV file row, CSV options, file-name
    // tab, export path and sub-directory rows, compression, with-audio, export format, metadata
    // format, mono, SMS, chat.
    struct Row
    {
        // These are positions in the three boxes, passed to setCurrentIndex() as they are. The
        // text holds one digit for each group below, in the same order.
        int item, metadata, format;
        const char* shown;
    };
    // Reading {0, 0, 2, "1100111111111"}: only the CSV file row and the CSV options are hidden.
    // For items 0 and 1, format 0 shows compression without the audio box, format 1 shows neither
    // and format 2 both, while for items 2 and 3 the format changes nothing. Metadata format 1
    // turns the metadata tab off and format 3 the file-name tab, whatever the item.
    const Row rows[] = {
        {0, 0, 0, "1100111011111"}, {0, 0, 1, "1100110011111"}, {0, 0, 2, "1100111111111"},
        {0, 1, 0, "0100111011111"}, {0, 1, 1, "0100110011111"}, {0, 1, 2, "0100111111111"},
        {0, 2, 0, "1101111011111"}, {0, 2, 1, "1101110011111"}, {0, 2, 2, "1101111111111"},
        {0, 3, 0, "1111011011111"}, {0, 3, 1, "1111010011111"}, {0, 3, 2, "1111011111111"},
        {1, 0, 0, "1000111010111"}, {1, 0, 1, "1000110010111"}, {1, 0, 2, "1000111110111"},
        {1, 1, 0, "0000111010111"}, {1, 1, 1, "0000110010111"}, {1, 1, 2, "0000111110111"},
        {1, 2, 0, "1000111010111"}, {1, 2, 1, "1000110010111"}, {1, 2, 2, "1000111110111"},
        {1, 3, 0, "1000011010111"}, {1, 3, 1, "1000010010111"}, {1, 3, 2, "1000011110111"},
        {2, 0, 0, "1100110001011"}, {2, 0, 1, "1100110001011"}, {2, 0, 2, "1100110001011"},
        {2, 1, 0, "0100110001011"}, {2, 1, 1, "0100110001011"}, {2, 1, 2, "0100110001011"},
        {2, 2, 0, "1101110001011"}, {2, 2, 1, "1101110001011"}, {2, 2, 2, "1101110001011"},
        {2, 3, 0, "1111000001011"}, {2, 3, 1, "1111000001011"}, {2, 3, 2, "1111000001011"},
        {3, 0, 0, "1000100000000"}, {3, 0, 1, "1000100000000"}, {3, 0, 2, "1000100000000"},
        {3, 1, 0, "0000100000000"}, {3, 1, 1, "0000100000000"}, {3, 1, 2, "0000100000000"},
        {3, 2, 0, "1000100000000"}, {3, 2, 1, "1000100000000"}, {3, 2, 2, "1000100000000"},
        {3, 3, 0, "1000000000000"}, {3, 3, 1, "1000000000000"}, {3, 3, 2, "1000000000000"},
    };
    for (const Row& row : rows)
    {
        // Whatever box changes last, the result is the same: here the format comes last.
        item->setCurrentIndex(row.item);
        metadata->setCurrentIndex(row.metadata);
        // Setting a box to the index it already has emits no signal. Going through another format
        // first, 0 before 2 for example, makes the next line a real change in each row.
        format->setCurrentIndex((row.format + 1) % 3);
        format->setCurrentIndex(row.format);
        // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
        // for a control that merely lies on a tab not in front.
        const auto shown = [](QWidget* w) { return !w->isHidden(); };
        // A group of several controls counts as shown only when each of them is. The order must
        // stay that of the digits in the table, as the loop below pairs them by position.
        const QList<std::pair<const char*, bool>> groups{
            {"metadata tab and select-all", tabEnabled("dialogHeadlineFRWConfigurationMetadata") &&
                                                shown(child<QCheckBox>(widget, "SelectAllMetadataBox"))},
            {"transcriptions", shown(child<QCheckBox>(widget, "ExportTranscriptions"))},
            {"CSV file row", shown(child<QLineEdit>(widget, "CsvFileName")) &&
                                 shown(child<QPushButton>(widget, "SaveCsvAsButton")) &&
                                 shown(child<QPushButton>(widget, "CsvShareButton")) &&
                                 shown(child<QLabel>(widget, "labelFRWConfigurationCsvFileName"))},
            {"CSV options", shown(child<QPushButton>(widget, "CsvExportOptionsButton"))},
            {"file-name tab", tabEnabled("dialogHeadlineFRWConfigurationFilename")},
            {"export path", shown(child<QLineEdit>(widget, "ExportPath")) &&
                                shown(child<QPushButton>(widget, "SelectExportPathButton")) &&
                                shown(child<QPushButton>(widget, "ExportShareButton")) &&
                                shown(child<QPushButton>(widget, "ExportAzureButton")) &&
                                shown(child<QLabel>(widget, "SubDirectoryExample")) &&
                                shown(child<QPushButton>(widget, "SelectSubDirectoryButton"))},
            {"compression", shown(child<QComboBox>(widget, "Compression")) &&
                                shown(child<QLabel>(widget, "labelFRWConfigurationCompression"))},
            {"with audio", shown(child<QCheckBox>(widget, "WithAudio"))},
            {"export format",
             shown(format) && shown(child<QLabel>(widget, "labelFRWConfigurationExportFormat"))},
            {"metadata format",
             shown(metadata) && shown(child<QLabel>(widget, "labelFRWConfigurationMetadataFormat"))},
            {"mono", shown(child<QCheckBox>(widget, "ForceMono"))},
            {"SMS", shown(child<QCheckBox>(widget, "ExportSMS"))},
            {"chat", shown(child<QCheckBox>(widget, "ExportChat"))},
        };
        // The loop uses the group's position as an index into a text of 13 digits, so a group
        // added here needs a digit in each row as well.
        ASSERT_EQ(groups.size(), 13);
        for (int g = 0; g < groups.size(); ++g)
        {
            EXPECT_EQ(groups[g].second, row.shown[g] == '1')
                << groups[g].first << " for item " << row.item << ", metadata " << row.metadata << ", format "
                << row.format;
        }
    }
}

// The compression box is driven only through the export format. What it returns to depends on what
// the job holds at that moment: ALAW survives the way over MP3, but MP4 overwrites it.
TEST_F(JobSettingsBehaviour, Mp4OffersOnlyH264AndWaveTakesTheStoredCompressionBack)
{
    writeJobs(job(s_first,
                  QByteArray("<ExportOptions Compression=\"ALAW\" ExportFormat=\"Wave\"/>") + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    auto* format = child<ComboBox>(widget, "ExportFormat");
    auto* compression = child<ComboBox>(widget, "Compression");
    // The enabled state of a single entry is kept in the item model and the hidden state of a row
    // in the list view, so both are needed to check one entry.
    auto* model = qobject_cast<QStandardItemModel*>(compression->model());
    auto* view = qobject_cast<QListView*>(compression->view());
    ASSERT_TRUE(model && view);
    EXPECT_EQ(compression->currentText(), labelText("labelFRWConfigurationG711alaw"));

    // MP3 and back: the stored ALAW (1) comes back.
    format->setCurrentIndex(ModelExportFormat::MP3);
    format->setCurrentIndex(ModelExportFormat::Wave);
    EXPECT_EQ(compression->currentData().toInt(), int(ModelWaveCompression::ALAW));

    format->setCurrentIndex(ModelExportFormat::MP4);
    // Nobody picks H264 here: choosing MP4 has to select it, as the old ALAW entry is no longer on
    // offer.
    EXPECT_EQ(compression->currentData().toInt(), int(ModelWaveCompression::H264));
    for (int row = 0; row < model->rowCount(); ++row)
    {
        // The entry is recognised by the value stored with it, the same role that currentData()
        // reads, so its row and its translated text do not matter.
        const bool h264 = model->item(row)->data(Qt::UserRole).toInt() == ModelWaveCompression::H264;
        EXPECT_EQ(model->item(row)->isEnabled(), h264) << row;
        EXPECT_EQ(view->isRowHidden(row), !h264) << row;
    }
    EXPECT_FALSE(child<QCheckBox>(widget, "WithAudio")->isHidden());

    // Back to Wave with H264 (above 2) in the job: PCM16, and the audio rows again.
    format->setCurrentIndex(ModelExportFormat::Wave);
    EXPECT_EQ(compression->currentData().toInt(), int(ModelWaveCompression::PCM16));
    // Rows 0 to 2 are the choices for Wave and must be enabled again, while H264 and whatever else
    // follows stay disabled.
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->item(row)->isEnabled(), row < 3) << row;
    EXPECT_TRUE(child<QCheckBox>(widget, "WithAudio")->isHidden());
}

// Filling the controls from a job must not count as an edit, and saving must not write back a
// value that the controls changed on the way. The period 400 is the value that a two-digit box
// would cut.
TEST_F(JobSettingsBehaviour, AnAlawJobIsUnchangedWhenOpenedAndStaysAlawWhenSaved)
{
    writeJobs(job(s_first, QByteArray("<ExportOptions Compression=\"ALAW\" ExportFormat=\"Wave\" "
                                      "DeleteRecordings=\"After\" DeleteRecordingsItem=\"0;6;400;0;0\"/>") +
                               s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    tabs()->setCurrentIndex(0);
    // Bringing another page to the front must leave the job unchanged as well, so this happens
    // before the check.
    widget->setCurrentIndex(2);
    EXPECT_FALSE(widget->hasChanges());
    EXPECT_FALSE(mainButton("SaveJob")->isEnabled());

    // One typed letter changes the name and nothing else. Any other difference in the saved
    // options would then come from loading or saving.
    QTest::keyClicks(child<QLineEdit>(widget, "JobName"), "x");
    ASSERT_TRUE(mainButton("SaveJob")->isEnabled());
    mainButton("SaveJob")->click();
    EXPECT_FALSE(mainButton("SaveJob")->isEnabled());
    const Zor::Section options = storedJob(s_first).getSection("ExportOptions");
    EXPECT_EQ(ConfigurationFile::valueText(options, "Compression"), "ALAW");
    // A retention period longer than two digits is kept.
    EXPECT_EQ(ConfigurationFile::valueText(options, "DeleteRecordingsItem"), "0;6;400;0;0");
}

// Of the five numbers, -1 is below zero and 3000000000 is above 2147483647, the largest value a
// QSpinBox can hold. Saving after an edit elsewhere must write the stored text back instead of
// what the boxes show.
TEST_F(JobSettingsBehaviour, RetentionPeriodsTheBoxesCannotShowAreKeptUntilEdited)
{
    writeJobs(job(s_first, QByteArray("<ExportOptions DeleteRecordings=\"After\" "
                                      "DeleteRecordingsItem=\"-1;0;3000000000;2;0\"/>") +
                               s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    EXPECT_FALSE(child<QSpinBox>(widget, "Days")->isHidden());
    QTest::keyClicks(child<QLineEdit>(widget, "JobName"), "x");
    mainButton("SaveJob")->click();
    EXPECT_EQ(
        ConfigurationFile::valueText(storedJob(s_first).getSection("ExportOptions"), "DeleteRecordingsItem"),
        "-1;0;3000000000;2;0");

    // Editing one box makes the boxes the source of the whole text. The values they could not show
    // become 0, the stored 2 is replaced by 5 in the fourth place, and "-1;0;3000000000;2;0" turns
    // into "0;0;0;5;0".
    child<QSpinBox>(widget, "Hours")->setValue(5);
    mainButton("SaveJob")->click();
    EXPECT_EQ(
        ConfigurationFile::valueText(storedJob(s_first).getSection("ExportOptions"), "DeleteRecordingsItem"),
        "0;0;0;5;0");
}

// Tries one edit of each kind of control, a text, a check box, and two selection boxes, since each
// reports its change by a signal of its own.
TEST_F(JobSettingsBehaviour, EditingANewJobEnablesSave)
{
    open();
    mainButton("NewJob")->click();
    // A new job's tab is added at the end, so the last index is the one just created.
    JobWidget* widget = jobAt(tabs()->count() - 1);
    EXPECT_FALSE(mainButton("SaveJob")->isEnabled());
    // The lambdas capture the widget variable by reference. They must do so, because the loop
    // points it at another job before each edit.
    const std::function<void()> edits[] = {
        [&] { QTest::keyClicks(child<QLineEdit>(widget, "JobName"), "n"); },
        [&] { child<QCheckBox>(widget, "ForceMono")->click(); },
        [&] { child<ComboBox>(widget, "DeleteRecordings")->setCurrentIndex(1); },
        [&] { child<ComboBox>(widget, "Status")->setCurrentIndex(1); },
    };
    for (const auto& edit : edits)
    {
        // Each edit gets a job of its own. On a job changed by an earlier edit, Save would be
        // enabled already and the check would prove nothing.
        mainButton("NewJob")->click();
        widget = jobAt(tabs()->count() - 1);
        ASSERT_FALSE(widget->hasChanges());
        edit();
        EXPECT_TRUE(widget->hasChanges());
        EXPECT_TRUE(mainButton("SaveJob")->isEnabled());
    }
}

// Opens a first window only to learn which fields it shows, then writes a job from them and opens
// a second one. Building the boxes one after the other must not rewrite the list the job came
// with.
TEST_F(JobSettingsBehaviour, OpeningAJobWithItsLastMetadataBoxCheckedKeepsItsList)
{
    open();
    QStringList all;
    for (const QList<FieldDefinition>& group : window->metadataFieldMap())
        for (const FieldDefinition& definition : group)
            if (definition.visible && !all.contains(definition.field))
                all.append(definition.field);
    // With at least three fields, the last and the second one are different, so the stored list
    // holds no duplicate of them.
    ASSERT_GE(all.size(), 3);
    // The first window is closed before the file is written, so the job is read by the second one
    // only.
    window.reset();
    // The last field comes first on purpose. A list put together again from the boxes in their
    // order on the page would begin with the second field and fail the comparison below.
    const QStringList stored{all.last(), all.at(1), "ConversationID"};
    writeJobs(job(s_first, "<Metadata Values=\"" + stored.join(',').toUtf8() + "\"/>" + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    widget->setCurrentIndex(3);
    ASSERT_TRUE(widget->fieldPagesBuilt());
    // Compares the order as well as the content.
    EXPECT_EQ(widget->metadataSelection(), stored);
    EXPECT_FALSE(widget->hasChanges());
    EXPECT_EQ(child<QCheckBox>(widget, "SelectAllMetadataBox")->checkState(), Qt::PartiallyChecked);
}

// The select-all box tells what the shown fields hold when the job opens, follows every field's
// box, and changes only what the administrator changes.
TEST_F(JobSettingsBehaviour, AJobWithEveryShownFieldChosenOpensTickedAndSavesTheSameFields)
{
    open();
    // ConversationID leads the list and is not added again if the field map contains it too.
    QStringList stored{"ConversationID"};
    for (const QList<FieldDefinition>& group : window->metadataFieldMap())
        for (const FieldDefinition& definition : group)
            if (definition.visible && !stored.contains(definition.field))
                stored.append(definition.field);
    ASSERT_GE(stored.size(), 3);
    window.reset();
    writeJobs(job(s_first, "<Metadata Values=\"" + stored.join(',').toUtf8() + "\"/>" + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    auto* all = child<QCheckBox>(widget, "SelectAllMetadataBox");
    // Read before the test has the field pages built, so the state must be right from the job's
    // list alone.
    EXPECT_EQ(all->checkState(), Qt::Checked);
    child<QLineEdit>(widget, "JobName")->setText("renamed");
    mainButton("SaveJob")->click();
    // The saved text must equal the stored one character for character. A select-all box that set
    // itself to ticked by choosing the fields anew could change their order.
    EXPECT_EQ(ConfigurationFile::valueText(storedJob(s_first).getSection("Metadata"), "Values"),
              stored.join(','));

    // One field unticked: partly; a click ticks every shown field again, the next unticks them.
    widget->ensureFieldPages();
    // Searching inside the metadata page keeps a box of the same name on another page from being
    // taken instead.
    auto* field = widget->findChild<QWidget*>("dialogHeadlineFRWConfigurationMetadata")
                      ->findChild<QCheckBox*>(stored.last());
    ASSERT_NE(field, nullptr);
    field->click();
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(widget->metadataSelection().contains(stored.last()));
    // A click on a partly ticked box must tick and not clear. Here that adds just the one field
    // unticked before.
    all->click();
    EXPECT_EQ(all->checkState(), Qt::Checked);
    EXPECT_EQ(QSet<QString>(widget->metadataSelection().begin(), widget->metadataSelection().end()),
              QSet<QString>(stored.begin(), stored.end()));
    all->click();
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    // Clearing takes away every field but ConversationID, which stays in the list although the box
    // itself reads unticked.
    EXPECT_EQ(widget->metadataSelection(), QStringList{"ConversationID"});
    // The first field ticked after clearing has to move the select-all box from unticked to
    // partly.
    field->click();
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
}

// Unlike the test before, the job has no stored metadata list and its field pages are not asked
// for, so select-all must work on the job's list directly. The settings must follow the selection
// in both directions.
TEST_F(JobSettingsBehaviour, UncheckingSelectAllKeepsTheConversationId)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    auto* all = child<QCheckBox>(widget, "SelectAllMetadataBox");
    all->click();
    ASSERT_TRUE(all->isChecked());
    EXPECT_GT(widget->metadataSelection().size(), 3);
    EXPECT_EQ(widget->currentSettings().value("Metadata").toStringList(), widget->metadataSelection());
    all->click();
    EXPECT_EQ(widget->metadataSelection(), QStringList{"ConversationID"});
    EXPECT_EQ(widget->currentSettings().value("Metadata").toStringList(), QStringList{"ConversationID"});
}

// The job starts with share and Azure values at once, so one click can show that choosing a local
// folder clears both groups.
TEST_F(JobSettingsBehaviour, TheFolderButtonEmptiesTheShareAndAzureValues)
{
    writeJobs(job(s_first,
                  QByteArray("<ExportOptions ExportPath=\"Azure Blob storage\"/>"
                             "<Connection ShareServer=\"srv\" ShareName=\"exp\" ShareUsername=\"u\" "
                             "AzureAccountName=\"acct\" AzureContainer=\"box\"/>") +
                      s_criterion,
                  "DriveType=\"Azure\""));
    open();
    JobWidget* widget = jobAt(0);
    ASSERT_EQ(widget->currentSettings().value("AzureAccountName").toString(), "acct");
    const QString folder = QDir(GuiTestEnvironment::testFolder()).absoluteFilePath("out");
    FileDialogSeam::setNextPath(folder);
    child<QPushButton>(widget, "SelectExportPathButton")->click();
    ASSERT_EQ(FileDialogSeam::requests().size(), 1);
    EXPECT_EQ(FileDialogSeam::requests().first().caption,
              labelText("dialogHeadlineFRWConfigurationSelectFolder"));
    // The chooser starts at whatever the path field holds, even the Azure text that is no folder.
    EXPECT_EQ(FileDialogSeam::requests().first().dir, "Azure Blob storage");
    EXPECT_EQ(child<QLineEdit>(widget, "ExportPath")->text(), folder);
    const QSettingsMap& settings = widget->currentSettings();
    EXPECT_EQ(settings.value("DriveType").toString(), "Local");
    EXPECT_EQ(settings.value("ExportPath").toString(), folder);
    // SharePassword and AzureAccountKey were not in the stored job, but they must be empty
    // afterwards like the others.
    for (const char* key : {"ShareServer", "ShareName", "ShareUsername", "SharePassword", "AzureAccountName",
                            "AzureContainer", "AzureAccountKey"})
        EXPECT_TRUE(settings.value(key).toString().isEmpty()) << key;
    EXPECT_TRUE(mainButton("SaveJob")->isEnabled());

    // A cancelled chooser changes nothing.
    FileDialogSeam::setNextPath(QString());
    // A null path stands for a chooser closed without a choice. The field must keep the folder
    // instead of becoming empty.
    child<QPushButton>(widget, "SelectExportPathButton")->click();
    EXPECT_EQ(child<QLineEdit>(widget, "ExportPath")->text(), folder);
}

// The CSV file's share is entered apart from the export destination, so its values go into the job
// while DriveType goes on describing the export folder.
TEST_F(JobSettingsBehaviour, TheCsvShareGivesTheSharesFileAndKeepsTheDriveType)
{
    writeJobs(job(s_first, QByteArray(s_singleCsvFile) + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    // The spy is created before the dialog opens, so it counts from the first change on. Taking
    // over the path and the share's values together must still emit the signal once.
    QSignalSpy settingsChanged(widget, &JobWidget::settingsChanged);
    // The dialog accepts only after its live test (tested against Samba on its own); here the
    // test's success is taken for granted.
    ModalDriver::whenShown<NetworkShareDialog>(
        [](NetworkShareDialog* shown)
        {
            EXPECT_EQ(shown->windowTitle(), labelText("labelFRWConfigurationExportShare"));
            EXPECT_TRUE(shown->server->text().isEmpty());
            enterShare(shown);
            shown->accept();
        });
    // click() returns only after the modal dialog has closed. The handler must therefore be
    // registered before it, and the checks after it see the finished result.
    child<QPushButton>(widget, "CsvShareButton")->click();
    // Only the file name survives: /data/calls.csv loses its folder and becomes
    // \\srv\exp\calls.csv.
    EXPECT_EQ(child<QLineEdit>(widget, "CsvFileName")->text(), "\\\\srv\\exp\\calls.csv");
    const QSettingsMap& settings = widget->currentSettings();
    EXPECT_EQ(settings.value("CsvFileName").toString(), "\\\\srv\\exp\\calls.csv");
    EXPECT_EQ(settings.value("DriveType").toString(), "Local");
    EXPECT_EQ(settings.value("ShareServer").toString(), "srv");
    EXPECT_EQ(settings.value("SharePassword").toString(), "secret");
    EXPECT_EQ(settingsChanged.count(), 1);

    // A Windows path's folders go as well; a cancelled dialog changes nothing.
    child<QLineEdit>(widget, "CsvFileName")->setText("C:\\Data\\calls.csv");
    ModalDriver::whenShown<NetworkShareDialog>(
        [](NetworkShareDialog* shown)
        {
            // The second time the dialog must open on the values the job took over from the first,
            // the password included.
            EXPECT_EQ(shown->server->text(), "srv");
            EXPECT_EQ(shown->password->text(), "secret");
            shown->accept();
        });
    child<QPushButton>(widget, "CsvShareButton")->click();
    EXPECT_EQ(child<QLineEdit>(widget, "CsvFileName")->text(), "\\\\srv\\exp\\calls.csv");
    ModalDriver::whenShown<NetworkShareDialog>([](NetworkShareDialog* shown) { shown->reject(); });
    // Had the rejected dialog been applied all the same, this path would have turned into
    // \\srv\exp\y.csv.
    child<QLineEdit>(widget, "CsvFileName")->setText("/x/y.csv");
    child<QPushButton>(widget, "CsvShareButton")->click();
    EXPECT_EQ(child<QLineEdit>(widget, "CsvFileName")->text(), "/x/y.csv");
}

// Runs the schedule dialog seven times on one job, each time from the state left by the run
// before. The last row goes back to immediately, so the summary must also lose a start it showed
// earlier.
TEST_F(JobSettingsBehaviour, TheScheduleSummaryFollowsTheDialog)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    auto* summary = child<QLabel>(widget, "ScheduleText");
    EXPECT_EQ(summary->text(), labelText("labelFRWConfigurationImmediately"));
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 0));
    // In the window's date-time format: the shipped English one is the US form.
    const QString format = window->findChild<QLineEdit*>("DateTimeFormat")->text();
    ASSERT_EQ(format, labelText("datetimepattern"));
    const QString startText = start.toString(format);
    // The fixed text makes sure of month before day: 4 March 2026 must not appear as 04/03/2026.
    EXPECT_TRUE(startText.startsWith("03/04/2026")) << startText.toStdString();
    // Two texts are in use: this one for a repeated interval, where the interval's label is filled
    // in, and the next one for once, daily, weekly and monthly.
    const QString every = labelText("labelFRWConfigurationRecurrencePatternEvery");
    const QString other = labelText("labelFRWConfigurationRecurrencePatternElse");
    // The first number picks the radio button and is also the stored ScheduleOccur value. The
    // second is the position in the list of intervals, where 1 is ten minutes and 4 is sixty, and
    // it matters only with occur 2.
    const struct
    {
        int occur;
        int ever;
        QString expected;
    } rows[] = {
        {1, 0, withArguments(other, labelText("labelFRWConfigurationOnce"), startText)},
        {2, 1, withArguments(every, labelText("labelFRWConfigurationMinutes_10"), startText)},
        {2, 4, withArguments(every, labelText("labelFRWConfigurationMinutes_60"), startText)},
        {3, 0, withArguments(other, labelText("labelFRWConfigurationDaily"), startText)},
        {4, 0, withArguments(other, labelText("labelFRWConfigurationWeekly"), startText)},
        {5, 0, withArguments(other, labelText("labelFRWConfigurationMonthly"), startText)},
        {0, 0, labelText("labelFRWConfigurationImmediately")},
    };
    for (const auto& row : rows)
    {
        ModalDriver::whenShown<ScheduleDialog>(
            [&row, &start](ScheduleDialog* shown)
            {
                EXPECT_EQ(shown->windowTitle(), labelText("dialogHeadlineFRWConfigurationSchedule"));
                shown->occurButtons.at(row.occur)->click();
                shown->startDate->setDate(start.date());
                shown->startTime->setTime(start.time());
                // The interval list is left alone while it is disabled, as an administrator could
                // not use it then either.
                if (shown->minutes->isEnabled())
                    shown->minutes->setCurrentIndex(row.ever);
                QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
            });
        child<QPushButton>(widget, "ScheduleButton")->click();
        EXPECT_EQ(summary->text(), row.expected) << row.occur;
        // The shipped texts name the interval and the start.
        if (row.occur != ModelOccurMode::Immediately)
            EXPECT_TRUE(summary->text().contains(startText)) << summary->text().toStdString();
        if (row.occur == ModelOccurMode::Every)
            EXPECT_TRUE(summary->text().contains(labelText(
                row.ever == 1 ? "labelFRWConfigurationMinutes_10" : "labelFRWConfigurationMinutes_60")))
                << summary->text().toStdString();
        EXPECT_EQ(widget->currentSettings().value("ScheduleOccur").toInt(), row.occur);
        // The interval is compared only where the row chose one. For the other kinds of schedule
        // the test makes no demand on the stored number.
        if (row.occur == ModelOccurMode::Every)
            EXPECT_EQ(widget->currentSettings().value("ScheduleEver").toInt(), row.ever);
        // The start is stored for each row, the immediate one included, although its summary does
        // not show it.
        EXPECT_EQ(widget->currentSettings().value("ScheduleStart").toDateTime(), start);
    }
    // The dialog opens on what the job holds; Cancel keeps it.
    ModalDriver::whenShown<ScheduleDialog>(
        [](ScheduleDialog* shown)
        {
            // The last row left the job on immediately, so the first button must be the one
            // checked.
            EXPECT_TRUE(shown->occurButtons.at(0)->isChecked());
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
        });
    child<QPushButton>(widget, "ScheduleButton")->click();
    EXPECT_EQ(summary->text(), labelText("labelFRWConfigurationImmediately"));
}

// Here the summaries come from stored jobs without the dialog being opened. The first job has an
// interval but no start, the second a start in milliseconds since the epoch.
TEST_F(JobSettingsBehaviour, TheScheduleSummaryEndsWithoutAStartAndFollowsTheWindowsFormat)
{
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 0));
    writeJobs(job(s_first, "<ExportOptions ScheduleOccur=\"Every\" ScheduleEver=\"Minutes_5\"/>") +
              job(s_second, "<ExportOptions ScheduleOccur=\"Daily\" ScheduleStart=\"" +
                                QByteArray::number(start.toMSecsSinceEpoch()) + "\"/>"));
    open();
    const QString fiveMinutes = labelText("labelFRWConfigurationMinutes_5");
    const struct
    {
        int job;
        QString summary;
    } rows[] = {
        {0, withArguments(labelText("labelFRWConfigurationRecurrencePatternEveryNoStart"), fiveMinutes, {})},
        {1, withArguments(labelText("labelFRWConfigurationRecurrencePatternElse"),
                          labelText("labelFRWConfigurationDaily"),
                          start.toString(labelText("datetimepattern")))},
    };
    for (const auto& row : rows)
        EXPECT_EQ(child<QLabel>(jobAt(row.job), "ScheduleText")->text(), row.summary) << row.job;
    // The rows above build their expectation from the same label table as the window. This fixed
    // sentence shows that the table's text itself reads properly when the start is left out.
    EXPECT_EQ(child<QLabel>(jobAt(0), "ScheduleText")->text(), QStringLiteral("Every 5 minutes"));

    // Another format on the Settings page: the summary shows the start in it.
    window->findChild<QLineEdit*>("DateTimeFormat")->setText("yyyy-MM-dd HH:mm");
    // The start was made from local time, so 4 March 2026, 5:06 must come out as 2026-03-04 05:06
    // in whatever time zone the test runs.
    EXPECT_TRUE(child<QLabel>(jobAt(1), "ScheduleText")->text().endsWith("2026-03-04 05:06"))
        << child<QLabel>(jobAt(1), "ScheduleText")->text().toStdString();
}

// The job starts with code "D", so the dialog has one part to remove and three to add. The result
// must be the code "IYM" and an example path built from it.
TEST_F(JobSettingsBehaviour, TheSubDirectoryDialogSetsTheCodeAndTheExample)
{
    writeJobs(job(s_first,
                  QByteArray("<ExportOptions ExportPath=\"/srv/out\" SubDirectory=\"D\"/>") + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    const auto exampleFor = [](const QDateTime& time)
    {
        // The expected levels carry their names: under /srv/out, March 2026 gives
        // YEAR_2026/MONTH_03.
        return labelText("labelFRWConfigurationExampleSubdirectory")
            .arg("/srv/out/YEAR_" + time.toString("yyyy") + "/MONTH_" + time.toString("MM"));
    };
    ModalDriver::whenShown<SubDirectoryDialog>(
        [](SubDirectoryDialog* shown)
        {
            EXPECT_EQ(shown->windowTitle(), labelText("dialogHeadlineFRWConfigurationSelectSubdirectory"));
            EXPECT_EQ(shown->basePath, "/srv/out");
            EXPECT_TRUE(shown->day->isChecked());
            // The day is ticked when the dialog opens, so this click clears it, while the three
            // after it tick their boxes.
            shown->day->click();
            shown->year->click();
            shown->month->click();
            shown->includeDatePart->click();
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
        });
    // The example shows the current date in UTC. Taking the time before and after the dialog and
    // accepting either keeps the test from failing when the month changes in between.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    child<QPushButton>(widget, "SelectSubDirectoryButton")->click();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(widget->currentSettings().value("SubDirectory").toString(), "IYM");
    const QString example = child<QLabel>(widget, "SubDirectoryExample")->text();
    EXPECT_TRUE(example == exampleFor(before) || example == exampleFor(after)) << example.toStdString();
    EXPECT_TRUE(widget->hasChanges());
}

// The steps build on each other and start from the one stored criterion, Direction. An item with
// operator 0 or without values means that its field has no criterion, whether it was there before
// or not.
TEST_F(JobSettingsBehaviour, CriteriaAreInsertedReplacedAndRemoved)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    QSignalSpy changed(widget, &JobWidget::jobSettingsChanged);
    const struct
    {
        SearchCriteriaItem item;
        QStringList expected; // "field:operator:values" of the criteria
    } steps[] = {
        {{"Agent", 0, "", {"a"}}, {"Direction:1:1"}},                       // inactive, not there: nothing
        {{"Agent", 3, "op", {}}, {"Direction:1:1"}},                        // no values, not there: nothing
        {{"Agent", 3, "op", {"a"}}, {"Agent:3:a", "Direction:1:1"}},        // inserted
        {{"Agent", 4, "op", {"b", "c"}}, {"Agent:4:b,c", "Direction:1:1"}}, // replaced
        {{"Agent", 4, "op", {}}, {"Direction:1:1"}},                        // values cleared: removed
        {{"Direction", 0, "", {"1"}}, {}},                                  // set inactive: removed
    };
    for (const auto& step : steps)
    {
        const int before = changed.count();
        widget->onValueChanged(step.item);
        QStringList criteria;
        for (const SearchCriteriaItem& item : widget->criteria())
            criteria.append(item.field + ":" + QString::number(item.operatorIndex) + ":" +
                            item.values.join(','));
        EXPECT_EQ(criteria, step.expected);
        // The signal comes exactly once for each call, also in the first two steps, where the
        // criteria stay as they are.
        EXPECT_EQ(changed.count(), before + 1);
        // The settings hold the criteria a second time, as the text of their section. Both must be
        // brought up to date by the same call.
        EXPECT_EQ(widget->currentSettings().value("SearchItems").toString(),
                  QString::fromUtf8(ConfigurationFile::treeText(widget->searchItemsSection())));
    }
}

// The stored job picks values away from the defaults in many boxes, so that a box refilled with
// translated entries and left on its first one would be noticed.
TEST_F(JobSettingsBehaviour, ALanguageSwitchKeepsEverySelection)
{
    writeJobs(job(
        s_first,
        QByteArray("<ExportOptions ExportItem=\"MetadataOnly\" MetadataFormat=\"Csv\" ExportFormat=\"MP3\" "
                   "Compression=\"MLAW\" DeleteRecordings=\"After\" DeleteRecordingsItem=\"1;2;3;4;5\" "
                   "ExportSMS=\"true\" ScheduleOccur=\"Daily\" ScheduleStart=\"1700000000000\"/>"
                   "<Metadata Values=\"ConversationID,Direction\"/>") +
            s_criterion,
        "Status=\"Activate\""));
    open();
    JobWidget* widget = jobAt(0);
    // Showing a field page builds its controls, so their boxes take part in the comparison as
    // well.
    widget->setCurrentIndex(1);
    ASSERT_TRUE(widget->fieldPagesBuilt());
    // This has to be a copy. A reference would follow the widget's settings, and the comparison
    // after the switch would hold the map against itself.
    const QSettingsMap before = widget->currentSettings();
    QStringList indexes;
    // Name and position are recorded together, so a failure tells which box moved. The texts are
    // left out because they are meant to change.
    for (const QComboBox* box : widget->findChildren<QComboBox*>())
        indexes.append(box->objectName() + "=" + QString::number(box->currentIndex()));
    const QString scheduleEnglish = child<QLabel>(widget, "ScheduleText")->text();

    setCurrentLanguage("de_DE");
    // Setting the language changes the label table, and the signal makes the open window take its
    // texts from it. The test needs both steps in this order.
    emit window->languageChanged();
    QStringList after;
    for (const QComboBox* box : widget->findChildren<QComboBox*>())
        after.append(box->objectName() + "=" + QString::number(box->currentIndex()));
    EXPECT_EQ(after, indexes);
    EXPECT_EQ(widget->currentSettings(), before);
    EXPECT_FALSE(widget->hasChanges());
    // The label is looked up after the switch, so this asks for the German text at the same
    // position.
    EXPECT_EQ(child<ComboBox>(widget, "Status")->currentText(),
              labelText("labelFRWConfigurationActivateJob"));
    EXPECT_NE(child<QLabel>(widget, "ScheduleText")->text(), scheduleEnglish);
    // The language belongs to the whole process and would stay German for the tests that follow.
    // Going back also shows that the first summary returns unchanged.
    setCurrentLanguage("en_US");
    emit window->languageChanged();
    EXPECT_EQ(child<QLabel>(widget, "ScheduleText")->text(), scheduleEnglish);
    EXPECT_FALSE(widget->hasChanges());
}

// One job has its criterion rows built and the other has not, since hiding a field must reach both
// the widgets and the job that exists only as data. Neither may be left with unsaved changes.
TEST_F(JobSettingsBehaviour, HidingACustomerFieldMakesItsCriterionInactiveInEveryJob)
{
    QByteArray global = readFile(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml");
    // replace() changes each place where the text occurs, so the field is shown in all lists that
    // describe it this way. If nothing matched, the check of the display box in the dialog would
    // fail.
    global.replace("Field=\"CustomCP01\" Label=\"labelAppCustParam_CUSTOMCP01\" Type=\"6\" Visible=\"false\"",
                   "Field=\"CustomCP01\" Label=\"labelAppCustParam_CUSTOMCP01\" Type=\"6\" Visible=\"true\"");
    writeFile(dataFile("Global.xml"), global);
    const QByteArray criteria =
        "<SearchItems><SearchItem Field=\"CustomCP01\" OperatorIndex=\"1\" OperatorName=\"x\" "
        "Values=\"42\"/><SearchItem Field=\"Direction\" OperatorIndex=\"1\" "
        "OperatorName=\"x\" Values=\"1\"/></SearchItems>";
    writeJobs(job(s_first, criteria) + job(s_second, criteria));
    open();
    ASSERT_EQ(tabs()->count(), 2);
    // The job shown last has its rows, the other not yet.
    JobWidget* const built = jobAt(1);
    JobWidget* const unbuilt = jobAt(0);
    tabs()->setCurrentWidget(built);
    built->setCurrentIndex(1);
    ASSERT_TRUE(built->fieldPagesBuilt());
    // The unbuilt job matters as much as the built one, so the test stops if opening the window
    // built both.
    ASSERT_FALSE(unbuilt->fieldPagesBuilt());
    ASSERT_TRUE(built->criteria().contains("CustomCP01"));
    ASSERT_TRUE(unbuilt->criteria().contains("CustomCP01"));

    ModalDriver::whenShown<ConfigureCustomerFieldsDialog>(
        [](ConfigureCustomerFieldsDialog* shown)
        {
            shown->fieldSelector->setCurrentText("CustomCP01");
            ASSERT_TRUE(shown->displayBox->isChecked());
            shown->nameEditor->setText("Kunde");
            // This click clears the display box just found ticked, which is the change the rest of
            // the test is about.
            clickIndicator(shown->displayBox);
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
        });
    mainButton("ConfigureCustomerFields")->click();

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(jobAt(i)->criteria().contains("CustomCP01")) << i;
        EXPECT_TRUE(jobAt(i)->criteria().contains("Direction")) << i;
        // The criterion disappears from the file together with the widget, as the next loop shows,
        // so there is nothing left to save.
        EXPECT_FALSE(jobAt(i)->hasChanges()) << i;
    }
    for (const char* id : {s_first, s_second})
    {
        // The section is compared as text, so the field must not appear in it in any attribute.
        // Direction has to survive, which rules out that the section was simply emptied.
        const QByteArray stored = ConfigurationFile::treeText(storedJob(id).getSection("SearchItems"));
        EXPECT_FALSE(stored.contains("CustomCP01")) << id;
        EXPECT_TRUE(stored.contains("Direction")) << id;
    }
    // The flag reached Global.xml in all three lists.
    Zor::Section root;
    ASSERT_TRUE(ConfigurationFile::parseTree(readFile(dataFile("Global.xml")), true, &root));
    const FieldLists lists = readFieldLists(root);
    for (const FieldDefinitionMap* map : {&lists.searchFields, &lists.metadataFields, &lists.filenameFields})
        for (const QList<FieldDefinition>& group : *map)
            for (const FieldDefinition& definition : group)
                if (definition.field == "CustomCP01")
                    EXPECT_FALSE(definition.visible);
    // The other job's row is made hidden and inactive when it is first shown.
    tabs()->setCurrentWidget(unbuilt);
    // The rows are built only now, after the field was hidden. Building them must not bring the
    // criterion back or mark the job as changed.
    unbuilt->setCurrentIndex(1);
    ASSERT_TRUE(unbuilt->fieldPagesBuilt());
    EXPECT_FALSE(unbuilt->criteria().contains("CustomCP01"));
    EXPECT_FALSE(unbuilt->hasChanges());
}

TEST_F(JobSettingsBehaviour, TheOverviewTabHoldsTheJobsStatistics)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    JobOverviewPage* page = widget->overviewPage();
    ASSERT_NE(page, nullptr);
    // The overview is the fifth tab, and the layout test further down relies on the same page
    // being found through overviewPage().
    EXPECT_EQ(widget->indexOf(page), 4);
    EXPECT_EQ(widget->tabText(4), labelText("dialogHeadlineFRWConfigurationJobOverview"));
    // One poller: the page's own timer.
    EXPECT_EQ(widget->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    // The new format must be passed on to the page, while the editor for the next run keeps the
    // pattern of the language, as the last line checks.
    widget->onDatetimeFormatChanged("yyyy");
    EXPECT_EQ(page->dateTimeFormat(), "yyyy");
    EXPECT_EQ(page->nextRun->displayFormat(), labelText("datetimepattern"));
}

// Three jobs, one for each kind of destination, are checked right after opening and again in
// German, without a dialog having been used. The example must therefore come from the stored
// values alone.
TEST_F(JobSettingsBehaviour, TheSubDirectoryExampleStandsOnTheDestinationFromTheStart)
{
    writeJobs(job(s_first,
                  QByteArray("<ExportOptions ExportPath=\"/srv/out\" SubDirectory=\"IYM\"/>") + s_criterion) +
              job(s_second,
                  QByteArray("<ExportOptions ExportPath=\"\\\\srv\\exp\" SubDirectory=\"YM\"/>"
                             "<Connection ShareServer=\"srv\" ShareName=\"exp\"/>") +
                      s_criterion,
                  "DriveType=\"Share\"") +
              job(s_third,
                  QByteArray("<ExportOptions ExportPath=\"Azure Blob storage\" SubDirectory=\"YM\"/>"
                             "<Connection AzureAccountName=\"acct\" AzureContainer=\"box\"/>") +
                      s_criterion,
                  "DriveType=\"Azure\""));
    // Taken around the opening of the window, as this is when the examples are first made. Either
    // time is accepted, so a change of month between the two does no harm.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    open();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // The folder of a conversation exported now: levels under a local folder, a share's path in
    // its own form, an Azure job's container (the service names blobs without folders).
    const std::function<QString(const QDateTime&)> paths[] = {
        [](const QDateTime& t)
        { return "/srv/out/YEAR_" + t.toString("yyyy") + "/MONTH_" + t.toString("MM"); },
        [](const QDateTime& t) { return "\\\\srv\\exp\\" + t.toString("yyyy") + "\\" + t.toString("MM"); },
        [](const QDateTime&) { return QStringLiteral("Azure Blob storage/box"); },
    };
    auto* language = window->findChild<QComboBox*>("Language");
    ASSERT_NE(language, nullptr);
    for (const char* code : {"en_US", "de_DE"})
    {
        // The switch goes through the language box as the administrator would make it. The window
        // starts in English, so the first round needs no switch.
        if (QLatin1String(code) == QLatin1String("de_DE"))
            language->setCurrentIndex(language->findText(labelText("de_DE")));
        ASSERT_EQ(currentLanguage(), QLatin1String(code));
        for (int i = 0; i < 3; ++i)
        {
            const QString shown = child<QLabel>(jobAt(i), "SubDirectoryExample")->text();
            const QString text = labelText("labelFRWConfigurationExampleSubdirectory");
            EXPECT_TRUE(shown == text.arg(paths[i](before)) || shown == text.arg(paths[i](after)))
                << code << " " << i << ": " << shown.toStdString();
        }
    }
    // Puts the process-wide language back for the tests after this one.
    setCurrentLanguage("en_US");
}

// Share values have two possible users, the export destination and the CSV file. They may go only
// when neither lies on the share, so the test moves the destination twice and the CSV file last.
TEST_F(JobSettingsBehaviour, TheSharesValuesStayWhileTheCsvFileLiesOnIt)
{
    writeJobs(job(s_first, QByteArray(s_singleCsvFile) + s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    // Bound once before the first change. The checks below rely on the reference showing the
    // widget's current settings after each click.
    const QSettingsMap& settings = widget->currentSettings();
    ModalDriver::whenShown<NetworkShareDialog>(
        [](NetworkShareDialog* shown)
        {
            enterShare(shown);
            shown->accept();
        });
    child<QPushButton>(widget, "CsvShareButton")->click();
    ASSERT_EQ(settings.value("CsvFileName").toString(), "\\\\srv\\exp\\calls.csv");
    const auto shareKept = [&settings]
    {
        return settings.value("ShareServer").toString() == "srv" &&
               settings.value("ShareName").toString() == "exp" &&
               settings.value("ShareUsername").toString() == "user" &&
               settings.value("SharePassword").toString() == "secret";
    };

    // A local export folder, then Azure: the CSV file still lies on the share.
    FileDialogSeam::setNextPath(QDir(GuiTestEnvironment::testFolder()).absoluteFilePath("out"));
    child<QPushButton>(widget, "SelectExportPathButton")->click();
    EXPECT_EQ(settings.value("DriveType").toString(), "Local");
    // The same folder button empties the share values when the export path was their only user.
    // Here CsvFileName still reads \\srv\exp\calls.csv, so they stay.
    EXPECT_TRUE(shareKept());
    ModalDriver::whenShown<AzureStorageDialog>(
        [](AzureStorageDialog* shown)
        {
            shown->accountName->setText("acct");
            shown->accountKey->setText("a2V5");
            shown->container->setText("box");
            shown->accept();
        });
    child<QPushButton>(widget, "ExportAzureButton")->click();
    EXPECT_EQ(settings.value("DriveType").toString(), "Azure");
    EXPECT_EQ(settings.value("AzureAccountName").toString(), "acct");
    EXPECT_TRUE(shareKept());

    // Once nothing names the share, its values go.
    FileDialogSeam::setNextPath(QDir(GuiTestEnvironment::testFolder()).absoluteFilePath("calls.csv"));
    // Saving the CSV file to a local path takes the last reference to the share away. The Azure
    // values must stay, as the export destination still uses them.
    child<QPushButton>(widget, "SaveCsvAsButton")->click();
    for (const char* key : {"ShareServer", "ShareName", "ShareUsername", "SharePassword"})
        EXPECT_TRUE(settings.value(key).toString().isEmpty()) << key;
    EXPECT_EQ(settings.value("AzureAccountName").toString(), "acct");
}

// Ticks select-all first and has the pages built afterwards, so the boxes must be created in line
// with a choice made before they existed.
TEST_F(JobSettingsBehaviour, SelectAllTicksOnlyTheFieldsShown)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    child<QCheckBox>(widget, "SelectAllMetadataBox")->click();
    widget->ensureFieldPages();
    QStringList shown;
    QStringList hidden;
    // Sorts each field of the map into one of the two lists by its visible flag.
    for (const QList<FieldDefinition>& group : window->metadataFieldMap())
        for (const FieldDefinition& definition : group)
            (definition.visible ? shown : hidden).append(definition.field);
    ASSERT_FALSE(hidden.isEmpty()) << "the shipped field list hides the customer fields";
    for (const QString& field : hidden)
    {
        EXPECT_FALSE(widget->metadataSelection().contains(field)) << field.toStdString();
        auto* box = widget->findChild<QCheckBox*>(field);
        // A hidden field still has its box, which is why the box's state can and must be checked
        // too.
        ASSERT_NE(box, nullptr) << field.toStdString();
        EXPECT_FALSE(box->isChecked()) << field.toStdString();
    }
    for (const QString& field : shown)
        EXPECT_TRUE(widget->metadataSelection().contains(field)) << field.toStdString();
}

// Clearing the name is itself an edit and enables Save. The job is then stored under its id, and
// the name field must show the same, or it would differ from the file at once.
TEST_F(JobSettingsBehaviour, SavingWithAnEmptyNameSavesTheIdAsTheName)
{
    writeJobs(job(s_first, s_criterion));
    open();
    JobWidget* widget = jobAt(0);
    child<QLineEdit>(widget, "JobName")->clear();
    ASSERT_TRUE(mainButton("SaveJob")->isEnabled());
    mainButton("SaveJob")->click();
    EXPECT_EQ(child<QLineEdit>(widget, "JobName")->text(), s_first);
    EXPECT_FALSE(widget->hasChanges());
    EXPECT_FALSE(mainButton("SaveJob")->isEnabled());
    EXPECT_EQ(ConfigurationFile::valueText(storedJob(s_first), "JobName"), s_first);
}

// Resizes the real window to two sizes and scrolls to each control in turn. Each must fit into the
// visible part of the scroll area whole, and the error table must still show a useful number of
// rows.
TEST_F(JobSettingsBehaviour, TheOverviewKeepsItsCountersInReachAndGivesTheErrorsTheRoomLeft)
{
    writeJobs(job(s_first, s_criterion));
    QProcess fixture;
    // A helper program writes the job's database with 40 errors. The file is named after the job's
    // id and lies in the data folder, and it must be complete before the window opens.
    fixture.start(QStringLiteral(ZOR_JOBDB_FIXTURE_PROGRAM),
                  {dataFile(QLatin1String(s_first) + ".sqlite"), "--errors", "40"});
    ASSERT_TRUE(fixture.waitForFinished(60000));
    ASSERT_EQ(fixture.exitCode(), 0) << fixture.readAllStandardError().constData();
    // A short interval makes the page fetch its statistics soon, so the wait below need not last.
    // It is set before the window is opened.
    guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 50);
    open();
    JobWidget* widget = jobAt(0);
    JobOverviewPage* page = widget->overviewPage();
    widget->setCurrentWidget(page);
    QTest::mouseClick(page->showHideButton, Qt::LeftButton);
    // Keeps the event loop running while it waits, up to 30 seconds, so that the page can fill the
    // table. The layout is measured only with all 40 rows in place.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->errorTable->rowCount() == 40; }, 30000));
    auto* scroll = page->findChild<QScrollArea*>("OverviewScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* const counters[] = {
        page->nextRun,       page->collectBar, page->downloadBar,    page->totalAmount,
        page->totalErrors,   page->amount,     page->succeeded,      page->failed,
        page->metadataFiles, page->csvFiles,   page->ttlChanges,     page->showHideButton,
        page->resetButton,   page->saveButton, page->previousButton, page->nextButton};
    // The rows of the error list a window of the size shows whole.
    const auto wholeRows = [page]
    {
        int rows = 0;
        for (int row = 0; row < page->errorTable->rowCount(); ++row)
        {
            const int top = page->errorTable->rowViewportPosition(row);
            // A row counts only when its top and its bottom both lie inside the viewport. With a
            // viewport 100 high and rows of 30, the rows at 0, 30 and 60 count and the one at 90,
            // ending at 120, does not: three rows.
            if (top >= 0 && top + page->errorTable->rowHeight(row) <= page->errorTable->viewport()->height())
                ++rows;
        }
        return rows;
    };
    for (const QSize size : {QSize(1000, 750), QSize(800, 600)})
    {
        window->resize(size);
        // The new size reaches the nested layouts through events, so the positions below would be
        // out of date without this.
        QApplication::processEvents();
        ASSERT_EQ(window->size(), size) << "the page does not grow the window";
        // The scroll area's viewport in the window's coordinates. The controls are converted to
        // the same coordinates, so the rectangles can be compared directly.
        const QRect visible(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
        EXPECT_TRUE(window->rect().contains(visible)) << size.width();
        for (QWidget* counter : counters)
        {
            // With margins of 0 the area scrolls no further than needed, so a control that fits is
            // brought in exactly to the edge.
            scroll->ensureWidgetVisible(counter, 0, 0);
            QApplication::processEvents();
            const QRect where(counter->mapTo(window.get(), QPoint()), counter->size());
            // Asks for the whole control: one that is taller or wider than the viewport fails here
            // however far the area is scrolled.
            EXPECT_TRUE(visible.contains(where))
                << size.width() << " " << counter->objectName().toStdString() << " at " << where.y() << "+"
                << where.height() << " in " << visible.y() << "+" << visible.height();
        }
        // The error list has the height the counters leave, and some rows also in a small window.
        scroll->ensureWidgetVisible(page->errorTable, 0, 0);
        QApplication::processEvents();
        // The large window must show at least 8 whole rows and the small one 5. The table has 40,
        // so a lower count means too little height and not too few errors.
        EXPECT_GE(wholeRows(), size.width() == 1000 ? 8 : 5) << size.width();
    }
}

} // namespace
