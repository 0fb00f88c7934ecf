#include "OutputFixtures.h"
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

const QString Id = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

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
    QMap<QString, QString> global;
    QMap<QString, QString> ini;
    QMap<QString, QString> job;

    static OutputSettingLookup lookup(const QMap<QString, QString>& map)
    {
        return [&map](const QString& name, const QString& fallback) { return map.value(name, fallback); };
    }
};

struct Harness
{
    explicit Harness(const QString& exportPath, const char* format = "Flat",
                     const char* item = "WaveAndMetadata")
    {
        settings.job.insert(QStringLiteral("ExportOptions/ExportPath"), exportPath);
        settings.job.insert(QStringLiteral("ExportOptions/MetadataFormat"), QString::fromLatin1(format));
        settings.job.insert(QStringLiteral("ExportOptions/ExportItem"), QString::fromLatin1(item));
        settings.job.insert(QStringLiteral("ExportOptions/Metadata"), FlatFields);
        settings.job.insert(QStringLiteral("ExportOptions/Filename"), QStringLiteral("CallerLastName"));
    }

    ConversationOutput make()
    {
        OutputServices services;
        services.global = Settings::lookup(settings.global);
        services.ini = Settings::lookup(settings.ini);
        services.labelText = FerrowTest::testLabel;
        services.errorOccured = [this](const QString& error) { errors.append(error); };
        services.isAzureDestination = [this] { return azure; };
        return ConversationOutput(
            OutputJob::read(Settings::lookup(settings.job), Settings::lookup(settings.global)), services);
    }

    Settings settings;
    QStringList errors;
    bool azure = false;
};

} // namespace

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
    EXPECT_EQ(result.path,
              QDir(dir.path()).absoluteFilePath(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    EXPECT_EQ(FerrowTest::fileBytes(result.path), FerrowTest::fileBytes(golden("flat.xml")));
    EXPECT_EQ(FerrowTest::xmllintProblems(result.path), QString());
    EXPECT_TRUE(result.countMetadataFile);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(result.path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST(MetadataXml, StructuredLayoutMatchesItsGoldenFile)
{
    FerrowTest::ScopedTimeZone zone("Europe/Berlin");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "Structured");
    harness.settings.global.insert(QStringLiteral("ExportOptions/TimeZone"), QStringLiteral("LC"));
    ConversationOutput output = harness.make();
    const std::vector<zor__checksumComparison*> comparisons = checksums(arena);
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.checksumComparisons = &comparisons;
    input.currentId = Id;
    // The package came with its own suffix: the metadata names that file.
    input.downloadedFile = QDir(dir.path()).filePath(QStringLiteral("Miller_") + Id + QStringLiteral(".mp3"));
    const MetadataFileResult result = output.writeMetadataFile(input);
    ASSERT_EQ(result.outcome, MetadataFileResult::Written) << result.error;
    EXPECT_EQ(FerrowTest::fileBytes(result.path), FerrowTest::fileBytes(golden("structured.xml")));
    EXPECT_EQ(FerrowTest::xmllintProblems(result.path), QString());
}

TEST(MetadataXml, StructuredLayoutOfASparseRecord)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    RecordArena arena;
    zor__conversation& c = *arena.make<zor__conversation>();
    c.participants = {FerrowTest::participant(arena, "p1", "Solo", "1", false)};
    c.participants[0]->participantType = nullptr;
    auto* view = arena.make<zor__conversationParticipantView>();
    view->endTime = arena.time(FerrowTest::SummerStart);
    c.participantViews = {view};
    XmlTextGuard guard;
    MetadataXml::StructuredExtras extras;
    extras.conversationFileName = QStringLiteral("x.wav");
    const QByteArray xml = MetadataXml::structuredDocument(c, TimeSettings(), extras, guard);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<direction>UNKNOWN</direction>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<participantTyp>UNKNOWN</participantTyp>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<extension>")));
    EXPECT_FALSE(text.contains(QStringLiteral("callerNumber")));
    EXPECT_FALSE(text.contains(QStringLiteral("<starttime>2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("<endtime>2024-05-31T16:00:00Z</endtime>")));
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
    c.participantViews[0]->comment = arena.text("bell\x07 and escape\x1B");
    c.participantViews[2]->comment = nullptr;
    c.conversationParameters[0]->value = arena.text("\xEF\xBF\xBF"); // U+FFFF
    c.conversationParameters[1]->value = arena.text(std::string("nul\0inside", 10));
    c.participants[0]->participantName = arena.text("Miller, Anna\ttab\nline");
    for (const char* format : {"Flat", "Structured"})
    {
        Harness harness(dir.path(), format);
        harness.settings.job.insert(QStringLiteral("ExportOptions/Metadata"),
                                    QStringLiteral("Comment,CustomCP07,CustomCP01,CallerFirstName"));
        ConversationOutput output = harness.make();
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
        const bool flat = QLatin1String(format) == QLatin1String("Flat");
        for (const QString& expected :
             {QStringLiteral("bell\uFFFD and escape\uFFFD"), QStringLiteral("\uFFFD"),
              QStringLiteral("nul\uFFFDinside"),
              flat ? QStringLiteral("Anna\ttab\nline") : QStringLiteral("Miller, Anna\ttab\nline")})
            EXPECT_TRUE(texts.contains(expected))
                << format << ": " << expected << " in " << texts.join(QLatin1Char('|'));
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
    EXPECT_EQ(log.linesWith(QStringLiteral("no XML names")).size(), 1);
}

TEST(MetadataFile, NamesCountsAndItemsThatWriteNothing)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *FerrowTest::sampleConversation(arena);
    MetadataInput input;
    input.conversation = &c;
    input.currentId = Id;
    const QString base = QDir(dir.path()).absoluteFilePath(QStringLiteral("Miller_") + Id);

    for (const char* item : {"WaveOnly", "TTLOnly"})
    {
        Harness harness(dir.path(), "Flat", item);
        EXPECT_EQ(harness.make().writeMetadataFile(input).outcome, MetadataFileResult::Skipped) << item;
    }
    {
        Harness harness(dir.path());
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
    const Case cases[] = {
        {zor__conversationType::CT_USCORECHAT, "Flat", ".chat.xml"},
        {zor__conversationType::CT_USCORETEXT, "Structured", ".sms.xml"},
        {zor__conversationType::CT_USCOREEMAIL, "Flat", ".xml"},
        {zor__conversationType::CT_USCORECHAT, "Csv", ".csv"},
    };
    for (const Case& test : cases)
    {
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
        EXPECT_EQ(output.metadataFilePath(), first.path);
        if (QString::fromLatin1(test.format) == QLatin1String("Csv"))
        {
            EXPECT_EQ(output.csvFilePath(), first.path);
        }
    }

    // With Azure the XML file is counted by its upload, the CSV file here.
    c.conversationType = arena.make(zor__conversationType::CT_USCOREPHONE);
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

TEST(MetadataFile, AFileThatCannotBeWrittenFailsTheConversation)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.currentId = Id;
    bool transcription = false;
    input.exportTranscriptions = [&](const QString&) { transcription = true; };
    Harness harness(dir.path());
    harness.settings.job.insert(QStringLiteral("ExportOptions/ExportTranscriptions"), QStringLiteral("true"));
    ConversationOutput output = harness.make();
    // A folder stands where the file should go.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    FerrowTest::LogCapture log;
    const MetadataFileResult result = output.writeMetadataFile(input);
    EXPECT_EQ(result.outcome, MetadataFileResult::Failed);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Couldn't write meta-data to output file ")))
        << result.error;
    EXPECT_EQ(log.linesWith(QStringLiteral("Couldn't write meta-data to output file")).size(), 1);
    EXPECT_FALSE(result.countMetadataFile);
    EXPECT_FALSE(transcription);
    EXPECT_TRUE(QFileInfo(result.path).isDir());

    // Once the way is free, the same conversation is written and its transcription asked for.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("Miller_") + Id + QStringLiteral(".xml")));
    EXPECT_EQ(output.writeMetadataFile(input).outcome, MetadataFileResult::Written);
    EXPECT_TRUE(transcription);
}
