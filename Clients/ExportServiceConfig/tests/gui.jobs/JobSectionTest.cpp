// A job's section: what a new job gets, what loading and building keep, the schedule and
// retention values, the refusals, and the single-run re-arm against a real job database.

#include "GuiTestEnvironment.h"
#include "JobTestSupport.h"
#include "KeyTexts.h"
#include "MessageBoxSeam.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

using namespace Zor::Vyr;
using namespace ZorTest;
using ConfigurationFile::setValueText;
using ConfigurationFile::valueText;

namespace
{

// "Key" for the job's own values, "Child/Key" for those of its children; "SearchItems" holds the
// criteria as "Field op name values" lines.
std::map<std::string, std::string> flatten(const Zor::Section& job)
{
    // Being a map, the result compares without regard to the order of values or child sections. A
    // key that is missing and a key with an empty text stay different, which the tests on absent
    // values rely on.
    std::map<std::string, std::string> values;
    for (unsigned int i = 0; i < job.getValueCount(); ++i)
        values[job.getValue(i).getKey().c_str()] = job.getValue(i).getString().c_str();
    for (unsigned int s = 0; s < job.getSectionCount(); ++s)
    {
        const Zor::Section& child = job.getSection(s);
        // Only element sections carry values of the job, so children of another type are passed
        // over.
        if (child.getSectionType() != Zor::Section::Element)
            continue;
        const std::string name = child.getSectionName().c_str();
        if (name == "SearchItems")
        {
            // The items all share one section name and would overwrite each other as "Child/Key"
            // entries. Collected as lines they all survive, and their order becomes part of the
            // comparison.
            std::string lines;
            for (unsigned int c = 0; c < child.getSectionCount(); ++c)
            {
                const Zor::Section& item = child.getSection(c);
                lines += (valueText(item, "Field") + " " + valueText(item, "OperatorIndex") + " [" +
                          valueText(item, "OperatorName") + "] " + valueText(item, "Values") + "\n")
                             .toStdString();
            }
            values[name] = lines;
            continue;
        }
        // Goes one level deep: a value of ExportOptions becomes "ExportOptions/Compression", while
        // sections nested further down are not looked at.
        for (unsigned int i = 0; i < child.getValueCount(); ++i)
            values[name + "/" + child.getValue(i).getKey().c_str()] = child.getValue(i).getString().c_str();
    }
    return values;
}

// Gives each test the shipped texts in English and two helpers, one that builds a section and one
// that loads it into a widget. A test reads the outcome back by flattening the section the widget
// builds.
class JobSection : public testing::Test
{
protected:
    void SetUp() override
    {
        dataFolderPath();
        // The texts must be in place before a widget is built, because the default export folder
        // takes its name from a label.
        installShippedTexts();
    }

    // The first field map handed to the widget is always empty. The metadata and file-name maps
    // are empty too unless a test passes them, so no offered field adds itself to those lists.
    std::unique_ptr<JobWidget> widgetFor(const Zor::Section& job, const FieldDefinitionMap& metadata = {},
                                         const FieldDefinitionMap& filename = {})
    {
        // The widget's id is read from the section, so a test that needs another id has to set
        // JobID before calling this.
        return std::make_unique<JobWidget>(valueText(job, "JobID"), job, FieldDefinitionMap(), metadata,
                                           filename);
    }

    // A section with the values given as "Key" or "ExportOptions/Key".
    static Zor::Section jobWith(const std::map<std::string, std::string>& values)
    {
        // Starts with nothing but the JobID; whatever the caller does not name is left for the
        // widget to fill with its default.
        Zor::Section job = newJob();
        Zor::Section options("ExportOptions");
        for (const auto& [key, value] : values)
        {
            const QString text = QString::fromStdString(value);
            // rfind with position 0 tests for a prefix. "ExportOptions/" has 14 characters, so
            // "ExportOptions/Compression" is stored under "Compression" in the child section.
            if (key.rfind("ExportOptions/", 0) == 0)
                setValueText(options, key.substr(14).c_str(), text);
            else
                setValueText(job, key.c_str(), text);
        }
        // Added once all its values are set, so the job receives the complete section.
        job.add(options);
        return job;
    }
};

// The section holds only a JobID, so every other value in the result comes from the widget.
// Comparing whole maps also catches a value that should not be written, such as a ScheduleStart
// for a job that runs immediately.
TEST_F(JobSection, ANewJobGetsTheDefaultOfEveryValue)
{
    auto widget = widgetFor(newJob());
    // Built the same way as the expected default: the documents folder plus the program's name
    // from the language table.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                               .filePath(labelText(QStringLiteral("labelFRWConfigurationApplicationName")));
    // The job's name falls back to its id. The default criterion "StartTime 16 [] 3" is the
    // period-of-time operator with the choice for today, and its operator name is still empty.
    const std::map<std::string, std::string> expected{
        {"JobName", s_jobId},
        {"JobID", s_jobId},
        {"SaveJob", "true"},
        {"Status", "Deactivate"},
        {"JobColor", "#000000"},
        {"DriveType", "Local"},
        {"ExportOptions/CsvDelimiter", "Semikolon"},
        {"ExportOptions/ScheduleOccur", "Immediately"},
        {"ExportOptions/Compression", "PCM16"},
        {"ExportOptions/WithAudio", "false"},
        {"ExportOptions/ExportItem", "WaveAndMetadata"},
        {"ExportOptions/MetadataFormat", "Flat"},
        {"ExportOptions/ExportFormat", "Wave"},
        {"ExportOptions/CsvFileName", (folder + "/default.csv").toStdString()},
        {"ExportOptions/ForceMono", "false"},
        {"ExportOptions/ResetLastExport", "true"},
        {"ExportOptions/ExportPath", folder.toStdString()},
        {"ExportOptions/SubDirectory", ""},
        {"ExportOptions/ExportSMS", "false"},
        {"ExportOptions/ExportChat", "false"},
        {"ExportOptions/ExportTranscriptions", "false"},
        {"ExportOptions/ResetMode", "Resetted"},
        {"Connection/ShareServer", ""},
        {"Connection/ShareName", ""},
        {"Connection/ShareUsername", ""},
        {"Connection/SharePassword", ""},
        {"Connection/AzureAccountName", ""},
        {"Connection/AzureContainer", ""},
        {"Connection/AzureAccountKey", ""},
        {"SearchItems", "StartTime 16 [] 3\n"},
        {"Metadata/Values", ""},
        {"Filename/Values", ""},
    };
    // The first argument asks for a section to be saved, with the checks that can refuse it; the
    // second asks for the job to be re-armed.
    EXPECT_EQ(flatten(widget->jobSection(true, false)), expected);
    // The default folder is not only named in the job but also exists on disk by now.
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // Every control's key is in the job's map from the start, so an edit of a new job counts.
    for (const char* key :
         {"JobID",         "JobName",          "Status",      "JobColor",   "DriveType",
          "ScheduleOccur", "CsvDelimiter",     "SearchItems", "ExportPath", "CsvFileName",
          "SubDirectory",  "Compression",      "WithAudio",   "ExportItem", "MetadataFormat",
          "ExportFormat",  "DeleteRecordings", "ExportSMS",   "ExportChat", "ExportTranscriptions",
          "ForceMono",     "ResetLastExport",  "Years",       "Months",     "Days",
          "Hours",         "Minutes",          "Metadata",    "Filename"})
        EXPECT_TRUE(widget->currentSettings().contains(QLatin1String(key))) << key;
    // Filling in defaults must not count as an edit, or a new job would show unsaved changes
    // before the user touched it.
    EXPECT_FALSE(widget->hasChanges());
}

// Values such as MLAW, Tabulator and MetadataOnly differ from a new job's defaults. A value lost
// on loading would therefore come back as its default and break the comparison.
TEST_F(JobSection, LoadingAndBuildingKeepsEveryValue)
{
    Zor::Section job = newJob();
    const std::map<std::string, std::string> input{
        {"JobName", "Calls of the sales team"},
        {"JobID", s_jobId},
        {"Status", "Activate"},
        {"JobColor", "#12ab34"},
        {"DriveType", "Share"},
        {"ExportOptions/CsvDelimiter", "Tabulator"},
        {"ExportOptions/ScheduleOccur", "Every"},
        {"ExportOptions/ScheduleEver", "Minutes_30"},
        {"ExportOptions/ScheduleStart", "1700000000000"},
        {"ExportOptions/Compression", "MLAW"},
        {"ExportOptions/WithAudio", "true"},
        {"ExportOptions/ExportItem", "MetadataOnly"},
        {"ExportOptions/MetadataFormat", "CsvSingleFile"},
        {"ExportOptions/ExportFormat", "MP3"},
        {"ExportOptions/CsvFileName", "/srv/out/calls.csv"},
        {"ExportOptions/ForceMono", "true"},
        {"ExportOptions/ResetLastExport", "false"},
        {"ExportOptions/ExportPath", "//server/share"},
        {"ExportOptions/SubDirectory", "ILYMDH"},
        {"ExportOptions/ExportSMS", "true"},
        {"ExportOptions/ExportChat", "true"},
        {"ExportOptions/ExportTranscriptions", "true"},
        {"ExportOptions/ResetMode", "Resetted"},
        {"ExportOptions/DeleteRecordingsItem", "1;6;0;12;30"},
        {"ExportOptions/DeleteRecordings", "After"},
        {"Connection/ShareServer", "server"},
        {"Connection/ShareName", "share"},
        {"Connection/ShareUsername", "user"},
        {"Connection/SharePassword", "share-pw"},
        {"Connection/AzureAccountName", "account"},
        {"Connection/AzureContainer", "container"},
        {"Connection/AzureAccountKey", "azure-key"},
        {"SearchItems",
         "Participants 7 [is in list] alice,bob\nStartTime 9 [between] 1700000000000,1700003600000\n"},
        {"Metadata/Values", "Participants,StartTime"},
        {"Filename/Values", "StartTime,Participants"},
    };
    // Each child section collects the entries that start with its name. "Connection/ShareName"
    // loses the 11 characters of "Connection/" and is stored as ShareName.
    for (const char* child : {"ExportOptions", "Connection", "Metadata", "Filename"})
    {
        Zor::Section section(child);
        const std::string prefix = std::string(child) + "/";
        for (const auto& [key, value] : input)
            if (key.rfind(prefix, 0) == 0)
                setValueText(section, key.substr(prefix.size()).c_str(), QString::fromStdString(value));
        job.add(section);
    }
    // The job's own values have no prefix and are set one by one. JobID is already there from
    // newJob.
    for (const char* key : {"JobName", "Status", "JobColor", "DriveType"})
        setValueText(job, key, QString::fromStdString(input.at(key)));
    Zor::Section items("SearchItems");
    // StartTime is put in first, yet the expected text lists Participants first: the criteria come
    // back ordered by field name, not in the order of the file.
    for (const auto& [field, op, name, values] :
         {std::tuple{"StartTime", "9", "between", "1700000000000,1700003600000"},
          std::tuple{"Participants", "7", "is in list", "alice,bob"}})
    {
        Zor::Section item("SearchItem");
        setValueText(item, "Field", QLatin1String(field));
        setValueText(item, "OperatorIndex", QLatin1String(op));
        setValueText(item, "OperatorName", QLatin1String(name));
        setValueText(item, "Values", QLatin1String(values));
        items.add(item);
    }
    job.add(items);

    auto widget = widgetFor(job);
    std::map<std::string, std::string> expected = input;
    // SaveJob is not in the loaded section; building the section for saving adds it.
    expected["SaveJob"] = "true";
    EXPECT_EQ(flatten(widget->jobSection(true, false)), expected);
    // Loaded as the list's value, not as the shown text.
    EXPECT_EQ(widget->currentSettings().value("Compression"), QVariant(2));
    // Neither loading a job nor building its section may leave the job marked as changed.
    EXPECT_FALSE(widget->hasChanges());
}

// Each row gives the text in the file, the export format and the list value expected from them.
// ALAW gives 1 for both Wave and MP3, while G729 in a Wave job ends at PCM16's 0, just as H264
// does there.
TEST_F(JobSection, CompressionIsKeptAsTheListsValue)
{
    // H264 belongs to MP4; a Wave job's video compression falls back to PCM16.
    const std::tuple<const char*, const char*, int> rows[] = {
        {"PCM16", "Wave", 0}, {"ALAW", "Wave", 1}, {"MLAW", "Wave", 2}, {"H264", "MP4", 4},
        {"H264", "Wave", 0},  {"G729", "Wave", 0}, {"ALAW", "MP3", 1}};
    for (const auto& [key, format, value] : rows)
    {
        auto widget =
            widgetFor(jobWith({{"ExportOptions/Compression", key}, {"ExportOptions/ExportFormat", format}}));
        EXPECT_EQ(widget->currentSettings().value("Compression"), QVariant(value)) << key << " " << format;
    }
}

// All rows load the same interval and start, so a key absent from the result was left out when the
// section was built. Only "Every" keeps the interval. "Undefined" keeps a start, but the unknown
// "Sometimes" keeps neither.
TEST_F(JobSection, TheScheduleWritesItsStartAndInterval)
{
    // The two flags say whether ScheduleEver and ScheduleStart are expected in the written section
    // for that kind of schedule.
    struct Row
    {
        const char* occur;
        bool ever;
        bool start;
    };
    const Row rows[] = {{"Immediately", false, false}, {"Once", false, true},      {"Every", true, true},
                        {"Daily", false, true},        {"Weekly", false, true},    {"Monthly", false, true},
                        {"Undefined", false, true},    {"Sometimes", false, false}};
    for (const Row& row : rows)
    {
        auto widget = widgetFor(jobWith({{"ExportOptions/ScheduleOccur", row.occur},
                                         {"ExportOptions/ScheduleEver", "Minutes_10"},
                                         {"ExportOptions/ScheduleStart", "1700000000000"}}));
        const auto values = flatten(widget->jobSection(true, false));
        EXPECT_EQ(values.at("ExportOptions/ScheduleOccur"), row.occur);
        // count tells a missing key from an empty one; at would throw for the rows that expect no
        // such key.
        EXPECT_EQ(values.count("ExportOptions/ScheduleEver"), row.ever ? 1u : 0u) << row.occur;
        EXPECT_EQ(values.count("ExportOptions/ScheduleStart"), row.start ? 1u : 0u) << row.occur;
        // A start that was loaded is written back as it was and not replaced by the current time.
        if (row.start)
            EXPECT_EQ(values.at("ExportOptions/ScheduleStart"), "1700000000000") << row.occur;
    }

    // A hand-written file without a start: the time of saving.
    auto widget = widgetFor(jobWith({{"ExportOptions/ScheduleOccur", "Daily"}}));
    // The clock is read before the section is built and once more after it. The written start has
    // to lie between the two readings, so no tolerance is needed.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 start =
        std::stoll(flatten(widget->jobSection(true, false)).at("ExportOptions/ScheduleStart"));
    EXPECT_GE(start, before);
    EXPECT_LE(start, QDateTime::currentMSecsSinceEpoch());
}

// The written period always has five numbers. "1;2" is filled up to "1;2;0;0;0". In "x;3;;4;5;9"
// the unreadable and the empty part become 0 and the sixth part is dropped, which gives
// "0;3;0;4;5".
TEST_F(JobSection, TheRetentionPeriodIsWrittenOnlyAfterAPeriod)
{
    // A null "written" means that neither the period nor the DeleteRecordings value may appear in
    // the section.
    struct Row
    {
        const char* deleteRecordings;
        const char* item;
        const char* written;
    };
    const Row rows[] = {{"After", "0;6;0;0;0", "0;6;0;0;0"},
                        {"After", "1;2", "1;2;0;0;0"},
                        {"After", "x;3;;4;5;9", "0;3;0;4;5"},
                        {"Never", "0;6;0;0;0", nullptr}};
    for (const Row& row : rows)
    {
        auto widget = widgetFor(jobWith({{"ExportOptions/DeleteRecordings", row.deleteRecordings},
                                         {"ExportOptions/DeleteRecordingsItem", row.item},
                                         {"ExportOptions/ExportItem", "TTLOnly"}}));
        // Built without the checks on purpose: a TTLOnly job with "Never" is refused when it is
        // saved, and the last row would then have no section to look at.
        const auto values = flatten(widget->jobSection(false, false));
        if (row.written)
        {
            EXPECT_EQ(values.at("ExportOptions/DeleteRecordingsItem"), row.written) << row.item;
            EXPECT_EQ(values.at("ExportOptions/DeleteRecordings"), "After");
        }
        else
        {
            // "Never" is expressed by leaving both keys out, not by writing the word.
            EXPECT_EQ(values.count("ExportOptions/DeleteRecordingsItem"), 0u);
            EXPECT_EQ(values.count("ExportOptions/DeleteRecordings"), 0u);
        }
    }
}

// Two jobs that must not be saved: one whose only criterion has no values, and one that only
// deletes recordings but has no retention period. Each must bring up exactly one message and leave
// the saved state alone.
TEST_F(JobSection, AnIncompleteJobIsRefusedAndStaysUnsaved)
{
    Zor::Section withoutCriterion = newJob();
    Zor::Section items("SearchItems");
    // The item names a field and an operator but has no values. Leaving out SearchItems altogether
    // would not do, because such a job gets the default StartTime criterion and passes.
    Zor::Section empty("SearchItem");
    setValueText(empty, "Field", QStringLiteral("StartTime"));
    setValueText(empty, "OperatorIndex", QStringLiteral("16"));
    items.add(empty);
    withoutCriterion.add(items);
    const std::pair<Zor::Section, const char*> rows[] = {
        {withoutCriterion, "messageFRWConfigurationNoJobConfiguration"},
        {jobWith({{"ExportOptions/ExportItem", "TTLOnly"}, {"ExportOptions/DeleteRecordings", "Never"}}),
         "messageFRWConfigurationNoTtlConfiguration"}};
    for (const auto& [job, message] : rows)
    {
        // The recorded boxes outlive a widget, so they are cleared for each row; otherwise the
        // count of one would fail on the second row.
        MessageBoxSeam::reset();
        auto widget = widgetFor(job);
        // An edit made before the attempt gives the job an unsaved change, which the refusal must
        // not lose.
        widget->setJobColor(QStringLiteral("#ff0000"));
        // Kept as a copy from before the attempt, to compare with the settings afterwards.
        const QSettingsMap saved = widget->savedSettings();
        // A refusal shows in the returned section: it has no JobID. Callers can tell it from a
        // usable section by that.
        EXPECT_FALSE(widget->jobSection(true, true).hasValue("JobID")) << message;
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 1) << message;
        EXPECT_EQ(MessageBoxSeam::boxes().first().text, labelText(QLatin1String(message)));
        EXPECT_EQ(widget->savedSettings(), saved);
        EXPECT_TRUE(widget->hasChanges());
        // Deleting needs no check.
        EXPECT_TRUE(widget->jobSection(false, false).hasValue("JobID"));
    }
}

// An unknown text selects nothing in its list, yet it has to survive a save, so that opening and
// saving a job does not replace a value this program cannot show.
TEST_F(JobSection, EnumTextsTheProgramDoesNotKnowAreWrittenBackUnchanged)
{
    auto widget = widgetFor(jobWith({{"Status", "Paused"},
                                     {"ExportOptions/CsvDelimiter", "Pipe"},
                                     {"ExportOptions/ScheduleOccur", "Fortnightly"},
                                     {"ExportOptions/ScheduleStart", "1700000000000"},
                                     {"ExportOptions/ExportItem", "Everything"},
                                     {"ExportOptions/MetadataFormat", "Json"},
                                     {"ExportOptions/ExportFormat", "Ogg"},
                                     {"ExportOptions/CsvDelimiter", "Pipe"}}));
    const auto values = flatten(widget->jobSection(true, false));
    EXPECT_EQ(values.at("Status"), "Paused");
    EXPECT_EQ(values.at("ExportOptions/CsvDelimiter"), "Pipe");
    EXPECT_EQ(values.at("ExportOptions/ScheduleOccur"), "Fortnightly");
    EXPECT_EQ(values.at("ExportOptions/ExportItem"), "Everything");
    EXPECT_EQ(values.at("ExportOptions/MetadataFormat"), "Json");
    EXPECT_EQ(values.at("ExportOptions/ExportFormat"), "Ogg");
    // The loaded start is dropped, because a schedule the program does not know is written without
    // start or interval.
    EXPECT_EQ(values.count("ExportOptions/ScheduleStart"), 0u);
    EXPECT_EQ(values.count("ExportOptions/ScheduleEver"), 0u);
    // -1 stands for no selected entry. "Pipe" was still written above, so the written text cannot
    // come from the selection alone.
    EXPECT_EQ(widget->currentSettings().value("CsvDelimiter"), QVariant(-1));
    EXPECT_EQ(widget->statusBox()->currentIndex(), -1);
}

// Only an empty text, "0" and "false" in any case count as false. Everything else is true, even
// "no". Saving then writes plain "true" or "false", so "1" comes back as "true".
TEST_F(JobSection, BooleansAreReadAsTheServiceReadsThem)
{
    const std::pair<const char*, bool> rows[] = {{"1", true}, {"TRUE", true}, {"no", true},
                                                 {"", false}, {"0", false},   {"False", false}};
    for (const auto& [text, checked] : rows)
    {
        auto widget = widgetFor(jobWith({{"ExportOptions/ExportSMS", text}}));
        // The box and the written value are both checked, since a wrong reading could show in
        // either of them.
        EXPECT_EQ(widget->findChild<QCheckBox*>("ExportSMS")->isChecked(), checked) << text;
        EXPECT_EQ(flatten(widget->jobSection(true, false)).at("ExportOptions/ExportSMS"),
                  checked ? "true" : "false")
            << text;
    }
}

// For the lists, "A,B,,A" becomes "A,B": the empty part and the second A go, and the order of
// first appearance stays.
TEST_F(JobSection, ListsLoseTheirDuplicatesAndCriteriaTheirEmptyParts)
{
    Zor::Section job = newJob();
    Zor::Section metadata("Metadata");
    setValueText(metadata, "Values", QStringLiteral("A,B,,A"));
    job.add(metadata);
    Zor::Section items("SearchItems");
    // Each row is field, operator and values. Comment goes for its empty values and the fourth
    // item replaces the first, as both name Participants. The item without a field goes too.
    // Duration stays, with its unreadable operator "x" read as 0.
    const char* const rows[][3] = {{"Participants", "7", "a,,b"},
                                   {"Comment", "1", ""},
                                   {"", "1", "x"},
                                   {"Participants", "8", "c"},
                                   {"Duration", "x", "5"}};
    for (const auto& row : rows)
    {
        Zor::Section item("SearchItem");
        setValueText(item, "Field", QLatin1String(row[0]));
        setValueText(item, "OperatorIndex", QLatin1String(row[1]));
        setValueText(item, "Values", QLatin1String(row[2]));
        items.add(item);
    }
    job.add(items);
    auto widget = widgetFor(job);
    const auto values = flatten(widget->jobSection(true, false));
    EXPECT_EQ(values.at("Metadata/Values"), "A,B");
    EXPECT_EQ(widget->metadataSelection(), QStringList({"A", "B"}));
    // The brackets are empty because no item was given an OperatorName. Duration comes before
    // Participants although it was added last.
    EXPECT_EQ(values.at("SearchItems"), "Duration 0 [] 5\nParticipants 8 [] c\n");
}

// The job names no fields and the maps offer ConversationID and A. Only ConversationID is selected
// by itself, in both lists, and this does not count as a change. With empty maps, as in the test
// of a new job, the lists stay empty.
TEST_F(JobSection, TheConversationIdIsAlwaysChosen)
{
    const FieldDefinitionMap fields{
        {"labelGroup", {{"ConversationID", "labelId", 7, true}, {"A", "labelA", 0, true}}}};
    auto widget = widgetFor(newJob(), fields, fields);
    EXPECT_EQ(widget->metadataSelection(), QStringList({"ConversationID"}));
    EXPECT_EQ(widget->filenameSelection(), QStringList({"ConversationID"}));
    EXPECT_FALSE(widget->hasChanges());
}

// The single-run flag of a job database as the service wrote it, read with the sqlite3 program.
QString singleFinished(const QString& database)
{
    // A separate process reads the file, so the answer does not depend on the widget's own
    // connection. The sqlite3 program has to be on the search path; if it cannot be started, the
    // expectation fails and the result is an empty text.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {database, QStringLiteral("SELECT SingleFinished FROM DBInfo;")});
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(sqlite.waitForFinished(60000));
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

// Two results are checked for each row: the ResetMode written to the section and the flag in the
// database. They follow different conditions, so one can change without the other.
TEST_F(JobSection, ReArmingClearsTheSingleRunFlagOfAnActiveRunOnceJob)
{
    // "rearm" is passed on as the second argument of jobSection. "resetMode" is the text expected
    // in the section, and "cleared" tells whether the flag should go from 1 to 0.
    struct Row
    {
        bool rearm;
        const char* status;
        const char* occur;
        const char* resetLastExport;
        const char* resetMode;
        bool cleared;
    };
    // With re-arming, ResetMode is "Requested" or "None" depending on ResetLastExport alone, even
    // for an inactive job. The flag is cleared only if the job is also active and runs immediately
    // or once. Without re-arming the mode is "Resetted" and the flag stays.
    const Row rows[] = {
        {true, "Activate", "Immediately", "true", "Requested", true},
        {true, "Activate", "Once", "false", "None", true},
        {true, "Activate", "Every", "true", "Requested", false},
        {true, "Activate", "Daily", "true", "Requested", false},
        {true, "Deactivate", "Once", "true", "Requested", false},
        {false, "Activate", "Once", "true", "Resetted", false},
        {false, "Activate", "Immediately", "false", "Resetted", false},
    };
    const QString folder = dataFolderPath();
    for (const Row& row : rows)
    {
        // A fresh id gives every row its own database file, so no row sees a flag that an earlier
        // one cleared.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString database = QDir(folder).absoluteFilePath(id + ".sqlite");
        QProcess fixture;
        // The fixture program creates the database with the single-run flag set, under the job's
        // id in the data folder.
        fixture.start(QStringLiteral(ZOR_JOBDB_FIXTURE_PROGRAM), {database, "--single-finished"});
        ASSERT_TRUE(fixture.waitForFinished(60000));
        ASSERT_EQ(fixture.exitCode(), 0) << fixture.readAllStandardError().constData();
        // Confirms the starting value, so that a 0 read later can only come from building the
        // section.
        ASSERT_EQ(singleFinished(database), "1");

        Zor::Section job = jobWith({{"Status", row.status},
                                    {"ExportOptions/ScheduleOccur", row.occur},
                                    {"ExportOptions/ScheduleStart", "1700000000000"},
                                    {"ExportOptions/ResetLastExport", row.resetLastExport}});
        // Replaces the fixed id before the widget is built, so that the job's id and the name of
        // the database file agree.
        setValueText(job, "JobID", id);
        auto widget = widgetFor(job);
        // No statistics poll has opened the database yet.
        ASSERT_FALSE(widget->database().isOpen());
        // As the database is not open at this point, clearing the flag also shows that re-arming
        // opens it without waiting for a poll.
        const auto values = flatten(widget->jobSection(true, row.rearm));
        EXPECT_EQ(values.at("ExportOptions/ResetMode"), row.resetMode) << row.occur << " " << row.status;
        EXPECT_EQ(singleFinished(database), row.cleared ? "0" : "1") << row.occur << " " << row.status;
    }

    // A job the service never ran has no database, and re-arming makes none.
    Zor::Section job = jobWith({{"Status", "Activate"}, {"ExportOptions/ScheduleOccur", "Once"}});
    auto widget = widgetFor(job);
    // Active and run once, so this job meets every condition for clearing the flag except that its
    // database does not exist.
    widget->jobSection(true, true);
    EXPECT_FALSE(QFile::exists(QDir(folder).absoluteFilePath(QLatin1String(s_jobId) + ".sqlite")));
}

} // namespace

namespace
{

// Each slash in the program's name becomes an underscore, while the dots stay. Used as it is, the
// name would be read as a path whose ".." leads to a different folder, Config directly under the
// documents folder.
TEST_F(JobSection, TheProgramsNameIsOneFolderOfTheDefaultExportPath)
{
    // Takes the place of the shipped texts from SetUp, and has to happen before the widget is
    // built, since the default path is made from the label then.
    setLanguageTable(
        {{QStringLiteral("en_US"),
          {{QStringLiteral("labelFRWConfigurationApplicationName"), QStringLiteral("Ferrow/../Config")}}}});
    setCurrentLanguage(QStringLiteral("en_US"));
    auto widget = widgetFor(newJob());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(widget->findChild<QLineEdit*>("ExportPath")->text(), documents + "/Ferrow_.._Config");
    EXPECT_TRUE(QDir(documents + "/Ferrow_.._Config").exists());
}

} // namespace
