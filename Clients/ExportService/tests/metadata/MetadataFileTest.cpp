/*
 * Checks the metadata files written for a conversation: content, names, counting, and what happens
 * when nothing can or should be written. Most tests fill a Harness with settings, let it build a
 * ConversationOutput, and hand a MetadataInput with the sample record to writeMetadataFile; two
 * call the MetadataXml builders directly. The golden files are tested from both sides: XPath
 * compares them with the record's values, and the writer's output is compared with them byte for
 * byte. Changing a layout therefore means changing the golden file and the XPath table together.
 */
#include "OutputFixtures.h"
#include "SystemPython.h"
#include "TestSupport.h"
#include "output/ConversationOutput.h"
#include "output/MetadataXml.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Zor::Vyr;
using FerrowTest::RecordArena;

namespace
{

// The sample conversation's own id. File names end with it, so it is also part of the expected
// paths.
const QString Id = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

// ZOR_TEST_DATA_DIR is a string literal set at build time, so it joins the folder name at compile
// time and the tests can run from any working directory.
QString golden(const char* name)
{
    return QStringLiteral(ZOR_TEST_DATA_DIR "/metadata/") + QString::fromLatin1(name);
}

// The flat layout's field list of the golden file: every kind of field, an empty piece between
// two keys, a custom parameter.
const QString FlatFields = QStringLiteral(
    "ConversationID,ConversationDirection,ConversationType,Participants,StartTime,EndTime,DeleteTime,"
    "Duration,,Archived,Comment,CallerLastName,CallerFirstName,CalledPhone,HoldDuration,CustomCP07,"
    "CustomCP02");

// One comparison with all its members set and one with only a package id, so the layout's defaults
// for the rest can be checked. The vector holds plain pointers to records made in the arena, so
// use it only while the arena lives.
std::vector<zor__checksumComparison*> checksums(RecordArena& arena)
{
    auto* match = arena.make<zor__checksumComparison>();
    match->calculatedChecksum = arena.text("abc");
    match->checksumAlgorithm = arena.text("SHA-256");
    match->comparisonResult = arena.make(zor__comparisonResult::MATCH);
    match->originalChecksum = arena.text("abc");
    match->packageID = arena.text("pkg-1");
    auto* unknown = arena.make<zor__checksumComparison>();
    unknown->packageID = arena.text("pkg-2");
    return {match, unknown};
}

// Settings of the service as lookups over maps.
struct Settings
{
    // The three sources are kept apart so that a test can put an option at one level only, as the
    // structured test does with the time zone in the global map.
    QMap<QString, QString> global;
    QMap<QString, QString> ini;
    QMap<QString, QString> job;

    // The returned lookup refers to the map and does not copy it. Later inserts are visible
    // through it, and the map has to outlive it, so never pass a temporary.
    static OutputSettingLookup lookup(const QMap<QString, QString>& map)
    {
        return [&map](const QString& name, const QString& fallback) { return map.value(name, fallback); };
    }
};

// Holds everything a ConversationOutput needs, with defaults that write a flat file. A test
// changes settings after construction and before make(). The callbacks from make() keep a pointer
// to this object, so it must stay in place and outlive the output it made.
struct Harness
{
    explicit Harness(const QString& exportPath, const char* format = "Flat",
                     const char* item = "WaveAndMetadata")
    {
        // The options go into the job's map; a test that needs another value inserts the same key
        // again, which replaces it.
        settings.job.insert(QStringLiteral("ExportOptions/ExportPath"), exportPath);
        settings.job.insert(QStringLiteral("ExportOptions/MetadataFormat"), QString::fromLatin1(format));
        settings.job.insert(QStringLiteral("ExportOptions/ExportItem"), QString::fromLatin1(item));
        settings.job.insert(QStringLiteral("ExportOptions/Metadata"), FlatFields);
        // The name part of the file comes from this field, so with the sample's caller the file is
        // "Miller_" plus the id plus a suffix.
        settings.job.insert(QStringLiteral("ExportOptions/Filename"), QStringLiteral("CallerLastName"));
    }

    ConversationOutput make()
    {
        // The error callback collects the messages in errors. The Azure question is answered from
        // the flag when it is asked, not when the output is made.
        OutputServices services;
        services.global = Settings::lookup(settings.global);
        services.ini = Settings::lookup(settings.ini);
        services.labelText = FerrowTest::testLabel;
        services.errorOccured = [this](const QString& error) { errors.append(error); };
        services.isAzureDestination = [this] { return azure; };
        // The job is read at this point, from the job's own map and the global one. An option
        // inserted after make() may therefore come too late.
        return ConversationOutput(
            OutputJob::read(Settings::lookup(settings.job), Settings::lookup(settings.global)), services);
    }

    Settings settings;
    QStringList errors;
    bool azure = false;
};

// Evaluates XPath 1.0 expressions on a file in one run of the batch evaluator (python3 with
// lxml): one text per expression, a node-set's items joined by "|".
QStringList xpathBatch(const QString& path, const QStringList& expressions)
{
    // Collects what the tool prints: the results or, when it fails, the text for the message
    // below.
    QByteArray output;
    const int code = FerrowTest::runTool(
        QString::fromStdString(ZorTest::systemPython()),
        QStringList{QStringLiteral(ZOR_SOURCE_DIR "/Clients/ExportService/tests/search/xpath_batch.py"),
                    path} +
            expressions,
        &output);
    // An EXPECT, since an ASSERT can't be used in a function that returns a value. The function
    // goes on after a failure, so the list below must be usable even then.
    EXPECT_EQ(code, 0) << output.toStdString();
    // The script prints one result per line. A final line break would add an empty item and a
    // failed run may print too few, so the list is cut or filled with empty texts to one item per
    // expression. That keeps the index in expectXPath in range.
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    lines.resize(expressions.size());
    return lines;
}

// Checks each expression of the table on the file; the expected texts join a node-set's items
// with "|".
void expectXPath(const QString& path, const std::vector<std::pair<QString, QString>>& table)
{
    // All expressions are gathered first so that Python starts once for the whole table and not
    // once per row.
    QStringList expressions;
    for (const auto& row : table)
        expressions.append(row.first);
    const QStringList results = xpathBatch(path, expressions);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(results[static_cast<qsizetype>(i)], table[i].second) << table[i].first;
}

} // namespace

// The golden files are compared byte for byte with what the writer makes; here they are read
// the other way, with XPath, against the fields of the sample conversation as the layouts define
// them, so that a golden file cannot just repeat the writer's output.
TEST(MetadataXml, FlatGoldenFileHoldsTheChosenFieldsWithLabelsAndValues)
{
    // The file is read from the test data and nothing is written here. Expected names, labels and
    // values are three lists in the order of FlatFields, each joined with "|" like the evaluator's
    // results.
    const QString path = golden("flat.xml");
    const QByteArray bytes = FerrowTest::fileBytes(path);
    // XPath can't see the declaration, the indentation or the end of the file, so these are
    // checked on the raw bytes.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Metadata>\n    <"));
    EXPECT_TRUE(bytes.endsWith("</Metadata>")) << "no line break after the root's end tag";
    // The field list without its empty piece, one element per key, in the list's order.
    const QStringList keys = FlatFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Custom parameters have their own label prefix and an upper-case key: CustomCP07 gives
    // "T(labelAppCustParam_CUSTOMCP07)", while Duration gives "T(labelFRWConfigurationDuration)".
    QStringList labels;
    for (const QString& key : keys)
        labels.append(key.contains(QStringLiteral("customcp"), Qt::CaseInsensitive)
                          ? QStringLiteral("T(labelAppCustParam_%1)").arg(key.toUpper())
                          : QStringLiteral("T(labelFRWConfiguration%1)").arg(key));
    // The sample conversation's fields in UTC with the default date-time and duration formats.
    const QStringList values = {
        Id,
        QStringLiteral("T(labelFRWConfigurationConversationDirectionInbound)"),
        QStringLiteral("T(labelFRWConfigurationConversationTypeCall)"),
        QStringLiteral("3"),                   // participants
        QStringLiteral("2024-05-31T16:00:00"), // start
        QStringLiteral("2024-05-31T17:01:01"), // start + 3661 s
        QStringLiteral("2025-01-15T08:00:00"), // delete time
        QStringLiteral("01:01:01.001"),        // 3661001 ms
        QStringLiteral("T(labelFRWConfigurationSearchArchived)"),
        QStringLiteral("first note,second; \"quoted\""), // the views' comments, the empty one dropped
        QStringLiteral("Miller"),                        // caller "Miller, Anna"
        QStringLiteral("Anna"),
        QStringLiteral("+4930222"),     // the called participant's phone
        QStringLiteral("25:00:00.000"), // hold duration of 25 hours
        QStringLiteral("seven"),        // parameter "customcp07", any case
        QString(),                      // no such parameter
    };
    // Stops early when a field was added to one list only; the joined texts would then differ in a
    // way that is hard to read. Both hold 16 items now.
    ASSERT_EQ(values.size(), keys.size());
    // The count expression looks for elements that break the shape, meaning not exactly two
    // attributes, a child or a text, and must find none. The last field has an empty value, so the
    // joined values end in "seven|".
    expectXPath(
        path, {
                  {QStringLiteral("name:/*"), QStringLiteral("Metadata")},
                  {QStringLiteral("name:/Metadata/*"), keys.join(QLatin1Char('|'))},
                  {QStringLiteral("count(/Metadata/*[count(@*) != 2 or * or text()])"), QStringLiteral("0")},
                  {QStringLiteral("/Metadata/*/@Label"), labels.join(QLatin1Char('|'))},
                  {QStringLiteral("/Metadata/*/@Value"), values.join(QLatin1Char('|'))},
              });
}

// Besides the values this pins which elements are left out and which stay empty. A participant
// view without times has no starttime and endtime elements at all, while the second recording
// keeps two empty ones after its start, seen as the "||" at the end. Repeated elements such as
// participants stand side by side without a wrapper, but each recording sits inside recordings.
TEST(MetadataXml, StructuredGoldenFileHoldsTheWholeRecordInItsOrder)
{
    const QString path = golden("structured.xml");
    const QByteArray bytes = FerrowTest::fileBytes(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<conversation>\n    <id>"));
    EXPECT_TRUE(bytes.endsWith("</conversation>"));
    // The root step that the expressions below share. "name:" in front of an expression asks for
    // element names instead of texts.
    const QString c = QStringLiteral("/conversation");
    // Local time of Europe/Berlin in ISO 8601 with the offset; durations as hh:mm:ss.zzz;
    // enumeration keys in upper case.
    expectXPath(
        path,
        {
            {QStringLiteral("name:") + c + QStringLiteral("/*"),
             QStringLiteral(
                 "id|direction|starttime|endtime|deletetime|duration|conversationFileName|"
                 "hasWaveOutput|callerNumber|calledNumber|firstConnectedNumber|"
                 "participants|participants|participants|"
                 "conversationParticipantView|conversationParticipantView|conversationParticipantView|"
                 "conversationParameters|conversationParameters|recordings|checksumComparisons")},
            {c + QStringLiteral("/id"), Id},
            {c + QStringLiteral("/direction"), QStringLiteral("INBOUND")},
            {c + QStringLiteral("/starttime"), QStringLiteral("2024-05-31T18:00:00+02:00")},
            {c + QStringLiteral("/endtime"), QStringLiteral("2024-05-31T19:01:01+02:00")},
            {c + QStringLiteral("/deletetime"), QStringLiteral("2025-01-15T09:00:00+01:00")},
            {c + QStringLiteral("/duration"), QStringLiteral("01:01:01.001")},
            // The downloaded package's own name (it came as .mp3).
            {c + QStringLiteral("/conversationFileName"),
             QStringLiteral("Miller_") + Id + QStringLiteral(".mp3")},
            {c + QStringLiteral("/hasWaveOutput"), QStringLiteral("true")},
            // The phones of the participants whose ids the conversation names as caller, called
            // and first connected.
            {c + QStringLiteral("/callerNumber"), QStringLiteral("+4930111")},
            {c + QStringLiteral("/calledNumber"), QStringLiteral("+4930222")},
            {c + QStringLiteral("/firstConnectedNumber"), QStringLiteral("+4930333")},
            {QStringLiteral("name:") + c + QStringLiteral("/participants[1]/*"),
             QStringLiteral("id|participantName|participantTyp|phonenumber|extension")},
            {c + QStringLiteral("/participants/id"), QStringLiteral("p1|p2|p3")},
            {c + QStringLiteral("/participants/participantName"),
             QStringLiteral("Miller, Anna|Schmidt, Jan, Peter|Operator")},
            {c + QStringLiteral("/participants/participantTyp"),
             QStringLiteral("EXTERNAL|EXTERNAL|EXTERNAL")},
            {c + QStringLiteral("/participants/phonenumber"), QStringLiteral("+4930111|+4930222|+4930333")},
            // Only the participants with PBX data have an extension.
            {QStringLiteral("count(") + c + QStringLiteral("/participants[3]/extension)"),
             QStringLiteral("0")},
            {QStringLiteral("name:") + c + QStringLiteral("/participants[2]/extension/*"),
             QStringLiteral("id|number|pbxId|pbxName|pbxAgentId")},
            {c + QStringLiteral("/participants[2]/extension/*"),
             QStringLiteral("phone-p2|ext-p2|pbx-p2|Main PBX|agent-p2")},
            // Start and end only for the view that has them.
            {QStringLiteral("name:") + c + QStringLiteral("/conversationParticipantView[1]/*"),
             QStringLiteral(
                 "participantViewId|conversationParticipantId|comment|duration|starttime|endtime")},
            {QStringLiteral("name:") + c + QStringLiteral("/conversationParticipantView[2]/*"),
             QStringLiteral("participantViewId|conversationParticipantId|comment|duration")},
            {c + QStringLiteral("/conversationParticipantView[1]/*"),
             QStringLiteral(
                 "v1|p1|first note|00:01:01.000|2024-05-31T18:00:00+02:00|2024-05-31T18:01:01+02:00")},
            {c + QStringLiteral("/conversationParticipantView[3]/*"),
             QStringLiteral("v3||second; \"quoted\"|00:00:00.000")},
            {c + QStringLiteral("/conversationParameters/*"),
             QStringLiteral("customcp07|seven|CustomCP01|one")},
            {QStringLiteral("name:") + c + QStringLiteral("/recordings/*"),
             QStringLiteral("recording|recording")},
            {c + QStringLiteral("/recordings/recording[1]/*"),
             QStringLiteral("rec-voice|VOICE|2024-05-31T18:00:00+02:00|2024-05-31T19:01:01+02:00|"
                            "2025-01-15T09:00:00+01:00")},
            {c + QStringLiteral("/recordings/recording[2]/*"),
             QStringLiteral("rec-screen|SCREEN|2024-05-31T18:00:05+02:00||")},
            {QStringLiteral("name:") + c + QStringLiteral("/checksumComparisons/checksumComparison[1]/*"),
             QStringLiteral(
                 "calculatedChecksum|checksumAlgorithm|comparisonResult|originalChecksum|packageID")},
            {c + QStringLiteral("/checksumComparisons/checksumComparison[1]/*"),
             QStringLiteral("abc|SHA-256|MATCH|abc|pkg-1")},
            // A comparison without result reads as UNKNOWN.
            {c + QStringLiteral("/checksumComparisons/checksumComparison[2]/*"),
             QStringLiteral("||UNKNOWN||pkg-2")},
        });
}

// Writes the sample record with the harness's defaults. No time zone is set, and the golden file
// holds UTC times, so the machine zone is UTC as well.
TEST(MetadataXml, FlatLayoutMatchesItsGoldenFile)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path());
    ConversationOutput output = harness.make();
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.currentId = Id;
    const MetadataFileResult result = output.writeMetadataFile(input);
    ASSERT_EQ(result.outcome, MetadataFileResult::Written) << result.error;
    // The flat file takes its name from the caller's last name and the id, and lands directly in
    // the export folder.
    EXPECT_EQ(result.path,
              QDir(dir.path()).absoluteFilePath(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    EXPECT_EQ(FerrowTest::fileBytes(result.path), FerrowTest::fileBytes(golden("flat.xml")));
    // An empty text means that xmllint had nothing to report.
    EXPECT_EQ(FerrowTest::xmllintProblems(result.path), QString());
    EXPECT_TRUE(result.countMetadataFile);
    struct stat info;
    // An ASSERT, because info has no values when stat fails. The mask removes the file type bits
    // and leaves the permissions: read and write for owner and group, nothing for others.
    ASSERT_EQ(::stat(QFile::encodeName(result.path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST(MetadataXml, StructuredLayoutMatchesItsGoldenFile)
{
    FerrowTest::ScopedTimeZone zone("Europe/Berlin");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "Structured");
    // LC makes the times follow the machine's zone, Berlin here, so the golden file has offsets of
    // +02:00 and +01:00. The option is in the global map only, and has to be there before make().
    harness.settings.global.insert(QStringLiteral("ExportOptions/TimeZone"), QStringLiteral("LC"));
    ConversationOutput output = harness.make();
    // The input keeps a pointer to this vector, so it must live until the file is written.
    const std::vector<zor__checksumComparison*> comparisons = checksums(arena);
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.checksumComparisons = &comparisons;
    input.currentId = Id;
    // The package came with its own suffix: the metadata names that file.
    input.downloadedFile = QDir(dir.path()).filePath(QStringLiteral("Miller_") + Id + QStringLiteral(".mp3"));
    const MetadataFileResult result = output.writeMetadataFile(input);
    ASSERT_EQ(result.outcome, MetadataFileResult::Written) << result.error;
    // The comparison also covers the file name inside the document, which must end in .mp3
    // although the metadata file itself ends in .xml.
    EXPECT_EQ(FerrowTest::fileBytes(result.path), FerrowTest::fileBytes(golden("structured.xml")));
    EXPECT_EQ(FerrowTest::xmllintProblems(result.path), QString());
}

// Builds a nearly empty record to see how the layout treats what is missing: some elements get a
// default, some stay empty and others disappear. It calls the builder directly, so no file is
// involved.
TEST(MetadataXml, StructuredLayoutOfASparseRecord)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    RecordArena arena;
    zor__conversation& c = *arena.make<zor__conversation>();
    c.participants = {FerrowTest::participant(arena, "p1", "Solo", "1", false)};
    // The participant is there but has no type, which must read as UNKNOWN and must not follow a
    // null pointer.
    c.participants[0]->participantType = nullptr;
    // A view with an end but no start, to show that the two are written independently.
    auto* view = arena.make<zor__conversationParticipantView>();
    view->endTime = arena.time(FerrowTest::SummerStart);
    c.participantViews = {view};
    XmlTextGuard guard;
    // Only the file name is set. The rest keeps its initial values, which is why hasWaveOutput is
    // expected as false and no checksum comparisons appear.
    MetadataXml::StructuredExtras extras;
    extras.conversationFileName = QStringLiteral("x.wav");
    // Default TimeSettings on a UTC machine give ISO times with Z, as the endtime check expects.
    const QByteArray xml = MetadataXml::structuredDocument(c, TimeSettings(), extras, guard);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<direction>UNKNOWN</direction>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<participantTyp>UNKNOWN</participantTyp>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<extension>")));
    EXPECT_FALSE(text.contains(QStringLiteral("callerNumber")));
    // The search includes the start of the year, so it rejects a start time with a value but says
    // nothing about an empty element.
    EXPECT_FALSE(text.contains(QStringLiteral("<starttime>2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("<endtime>2024-05-31T16:00:00Z</endtime>")));
    // The two lists differ when empty: recordings stays as an empty element, while
    // checksumComparisons is left out when no list was given.
    EXPECT_TRUE(text.contains(QStringLiteral("<recordings/>")));
    EXPECT_FALSE(text.contains(QStringLiteral("checksumComparisons")));
    EXPECT_TRUE(text.contains(QStringLiteral("<hasWaveOutput>false</hasWaveOutput>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</conversation>")));
}

TEST(MetadataXml, CharactersXmlCannotCarryBecomeReplacementCharactersWithOneWarning)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *FerrowTest::sampleConversation(arena);
    // The space after \x07 matters: a hex escape takes in every hex digit that follows, and the
    // "a" of "and" is one.
    c.participantViews[0]->comment = arena.text("bell\x07 and escape\x1B");
    // The flat Comment field joins the comments of all views. Without this one the first comment
    // stands alone, so one expected text fits both layouts.
    c.participantViews[2]->comment = nullptr;
    // Valid UTF-8, but XML 1.0 does not allow this code point, so checking the encoding alone
    // would let it through.
    c.conversationParameters[0]->value = arena.text("\xEF\xBF\xBF"); // U+FFFF
    // The length is given because a plain C string would end at the NUL: 3 letters, the NUL and 6
    // letters make 10.
    c.conversationParameters[1]->value = arena.text(std::string("nul\0inside", 10));
    // Tab and line feed are allowed in XML and must survive. In the flat layout the value is an
    // attribute, where a parser turns raw ones into spaces, so they have to be written as
    // character references.
    c.participants[0]->participantName = arena.text("Miller, Anna\ttab\nline");
    for (const char* format : {"Flat", "Structured"})
    {
        Harness harness(dir.path(), format);
        // Replaces the default field list with the four fields that carry the changed texts.
        harness.settings.job.insert(QStringLiteral("ExportOptions/Metadata"),
                                    QStringLiteral("Comment,CustomCP07,CustomCP01,CallerFirstName"));
        ConversationOutput output = harness.make();
        // Made anew for each format, so that the counts below belong to one document.
        FerrowTest::LogCapture log;
        MetadataInput input;
        input.conversation = &c;
        input.currentId = Id;
        const MetadataFileResult result = output.writeMetadataFile(input);
        ASSERT_EQ(result.outcome, MetadataFileResult::Written) << format << ": " << result.error;
        EXPECT_EQ(FerrowTest::xmllintProblems(result.path), QString()) << format;
        QFile file(result.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        // Gathers attribute values and element texts in one list, since the flat layout keeps its
        // values in attributes and the structured one in elements. Text that is only white space
        // is indentation and is skipped.
        QStringList texts;
        while (!reader.atEnd())
        {
            reader.readNext();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                texts.append(attribute.value().toString());
            if (reader.isCharacters() && !reader.isWhitespace())
                texts.append(reader.text().toString());
        }
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        // CallerFirstName holds just the part of the name after the comma, while the structured
        // layout writes the whole name.
        const bool flat = QLatin1String(format) == QLatin1String("Flat");
        for (const QString& expected :
             {QStringLiteral("bell\uFFFD and escape\uFFFD"), QStringLiteral("\uFFFD"),
              QStringLiteral("nul\uFFFDinside"),
              flat ? QStringLiteral("Anna\ttab\nline") : QStringLiteral("Miller, Anna\ttab\nline")})
            EXPECT_TRUE(texts.contains(expected))
                << format << ": " << expected << " in " << texts.join(QLatin1Char('|'));
        // One warning per document, however many texts were changed. The four characters are the
        // bell, the escape, U+FFFF and the NUL.
        EXPECT_EQ(log.linesWith(QStringLiteral("characters that XML cannot carry")).size(), 1) << format;
        EXPECT_EQ(log.linesWith(QStringLiteral("held 4 characters")).size(), 1) << format;
    }
}

TEST(MetadataXml, FlatFieldsThatAreNoXmlNamesAreLeftOut)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    RecordArena arena;
    const zor__conversation& c = *FerrowTest::sampleConversation(arena);
    const FieldValues values(c, TimeSettings(), QStringLiteral("yyyy"), FerrowTest::testLabel);
    XmlTextGuard guard;
    FerrowTest::LogCapture log;
    // The keys are split at the commas and not trimmed, so " StartTime" is no name because of its
    // leading space. "1abc" starts with a digit and "a<b" holds a forbidden character. "Unknown"
    // is a good name without a field behind it and is still written.
    const QByteArray xml = MetadataXml::flatDocument(
        values, QStringLiteral("ConversationID, StartTime,1abc,a<b,,Unknown"), FerrowTest::testLabel, guard);
    QXmlStreamReader reader(xml);
    QStringList elements;
    while (!reader.atEnd())
    {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            elements.append(reader.name().toString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(elements, (QStringList{QStringLiteral("Metadata"), QStringLiteral("ConversationID"),
                                     QStringLiteral("Unknown")}));
    // The rejected keys share one log line.
    EXPECT_EQ(log.linesWith(QStringLiteral("no XML names")).size(), 1);
}

// Covers when a file is written, what suffix it gets and when it counts. The tests share one
// folder and one record, so the order of the steps matters.
TEST(MetadataFile, NamesCountsAndItemsThatWriteNothing)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *FerrowTest::sampleConversation(arena);
    MetadataInput input;
    input.conversation = &c;
    input.currentId = Id;
    // The path without its suffix, since the suffix is what the cases below vary.
    const QString base = QDir(dir.path()).absoluteFilePath(QStringLiteral("Miller_") + Id);

    // These export items contain no metadata. That is reported as Skipped, which is not a failure.
    for (const char* item : {"WaveOnly", "TTLOnly"})
    {
        Harness harness(dir.path(), "Flat", item);
        EXPECT_EQ(harness.make().writeMetadataFile(input).outcome, MetadataFileResult::Skipped) << item;
    }
    {
        Harness harness(dir.path());
        // A copy, so that the input used further down keeps its conversation.
        MetadataInput none = input;
        none.conversation = nullptr;
        EXPECT_EQ(harness.make().writeMetadataFile(none).outcome, MetadataFileResult::Skipped);
    }

    struct Case
    {
        zor__conversationType type;
        const char* format;
        const char* suffix;
    };
    // Chat and text conversations get an extra part in front of .xml, in the flat and the
    // structured format alike; e-mail does not. For Csv the type makes no difference. Each row
    // needs a suffix of its own, because a file that already exists is not counted.
    const Case cases[] = {
        {zor__conversationType::CT_USCORECHAT, "Flat", ".chat.xml"},
        {zor__conversationType::CT_USCORETEXT, "Structured", ".sms.xml"},
        {zor__conversationType::CT_USCOREEMAIL, "Flat", ".xml"},
        {zor__conversationType::CT_USCORECHAT, "Csv", ".csv"},
    };
    for (const Case& test : cases)
    {
        // The input points at this record, so the new type reaches the output without changing the
        // input.
        c.conversationType = arena.make(test.type);
        Harness harness(dir.path(), test.format, "MetadataOnly");
        ConversationOutput output = harness.make();
        MetadataFileResult first = output.writeMetadataFile(input);
        EXPECT_EQ(first.outcome, MetadataFileResult::Written) << test.format;
        EXPECT_EQ(first.path, base + QString::fromLatin1(test.suffix));
        EXPECT_TRUE(first.countMetadataFile) << test.suffix;
        // Written again: replaced, not counted again.
        MetadataFileResult second = output.writeMetadataFile(input);
        EXPECT_EQ(second.outcome, MetadataFileResult::Written);
        EXPECT_FALSE(second.countMetadataFile) << test.suffix;
        // The output remembers the path of the file it wrote last, and for Csv offers it as the
        // CSV path too.
        EXPECT_EQ(output.metadataFilePath(), first.path);
        if (QString::fromLatin1(test.format) == QLatin1String("Csv"))
        {
            EXPECT_EQ(output.csvFilePath(), first.path);
        }
    }

    // With Azure the XML file is counted by its upload, the CSV file here.
    c.conversationType = arena.make(zor__conversationType::CT_USCOREPHONE);
    // A fresh folder, so that a false count can only come from the Azure flag and not from a file
    // left by the cases above.
    QTemporaryDir azureDir;
    for (const char* format : {"Flat", "Csv"})
    {
        Harness harness(azureDir.path(), format);
        harness.azure = true;
        EXPECT_EQ(harness.make().writeMetadataFile(input).countMetadataFile,
                  QLatin1String(format) == QLatin1String("Csv"))
            << format;
    }
}

// Follows one conversation through a failed write and a second try with the same
// ConversationOutput, to show that the failure leaves nothing behind that blocks the retry.
TEST(MetadataFile, AFileThatCannotBeWrittenFailsTheConversation)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.currentId = Id;
    // Records whether the transcription export was asked for. It should follow only a written
    // metadata file.
    bool transcription = false;
    input.exportTranscriptions = [&](const QString&) { transcription = true; };
    Harness harness(dir.path());
    // The callback alone is not enough for the test: the job must also want transcriptions, or the
    // flag would stay false for the wrong reason.
    harness.settings.job.insert(QStringLiteral("ExportOptions/ExportTranscriptions"), QStringLiteral("true"));
    ConversationOutput output = harness.make();
    // A folder stands where the file should go.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    // Started just before the write, so that the count covers this attempt alone.
    FerrowTest::LogCapture log;
    const MetadataFileResult result = output.writeMetadataFile(input);
    // The failure shows up twice, in the result for the caller and once in the log. It must
    // neither count a file nor start the transcription.
    EXPECT_EQ(result.outcome, MetadataFileResult::Failed);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Couldn't write meta-data to output file ")))
        << result.error;
    EXPECT_EQ(log.linesWith(QStringLiteral("Couldn't write meta-data to output file")).size(), 1);
    EXPECT_FALSE(result.countMetadataFile);
    EXPECT_FALSE(transcription);
    // The folder in the way is left alone and not replaced.
    EXPECT_TRUE(QFileInfo(result.path).isDir());

    // Once the way is free, the same conversation is written and its transcription asked for.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    // Uses the same output and input as the failed attempt; only the folder is gone. Its removal
    // succeeded, which also shows that it was empty.
    EXPECT_EQ(output.writeMetadataFile(input).outcome, MetadataFileResult::Written);
    EXPECT_TRUE(transcription);
}
