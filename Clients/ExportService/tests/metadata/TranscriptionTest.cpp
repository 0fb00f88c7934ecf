/*
 * Checks how a transcription result of the recording system becomes XML and gets into a
 * conversation's metadata file. The document tests build a result in memory, turn it into a
 * section tree, and either write that tree alone and flatten it to path and value lines or append
 * it to a metadata file. The request tests go the whole way against a fake server started for each
 * test: writing the metadata file runs a callback that fetches the transcription over SOAP, while
 * signals collect errors and connection states. Where nothing may be added, the file must keep the
 * bytes it had before the attempt.
 */
#include "output/Transcription.h"
#include "../soap/SoapTestPeers.h"
#include "OutputFixtures.h"
#include "TestSupport.h"
#include "output/ConversationOutput.h"
#include "soap/SoapSession.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using FerrowTest::RecordArena;

namespace
{

// The same id is put into the in-memory result, given to the export as the current conversation
// and looked for in the request and in the output, so a mix-up of conversations shows as a
// mismatch.
const QString kTranscribedId = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

// Start and end are milliseconds from the start of the conversation. Every record and optional
// value comes from the arena and nothing here deletes them, so the arena has to outlive the
// result.
zor__transcriptionContent* content(RecordArena& arena, const char* text, LONG64 start, LONG64 end)
{
    auto* item = arena.make<zor__transcriptionContent>();
    item->__item = text;
    item->startTime = arena.make<LONG64>(start);
    item->endTime = arena.make<LONG64>(end);
    // SummerStart is in seconds, so it is scaled to milliseconds before the offset is added. The
    // cast comes first so that the product is computed in 64 bits. With an offset of 5300 the sum
    // is 16:00:05.300 UTC on 31 May 2024.
    item->absoluteStartTime = arena.make<LONG64>(LONG64(FerrowTest::SummerStart) * 1000 + start);
    item->absoluteEndTime = arena.make<LONG64>(LONG64(FerrowTest::SummerStart) * 1000 + end);
    // A negative value shows that the sign survives the way into the document.
    item->accuracy = arena.make<int>(-5);
    item->type = arena.text("word");
    // The two escaped bytes are the UTF-8 form of U+00E4, which has to come out as one character.
    item->ph = arena.text("p\xC3\xA4");
    return item;
}

// Two participants: the first with one transcription of two items and an empty one, the
// second without transcriptions.
zor__zefTranscriptionResult* transcriptionResult(RecordArena& arena)
{
    auto* result = arena.make<zor__zefTranscriptionResult>();
    result->zefSessionId = "zef-1";
    result->creationDate = "2024-05-31T17:00:00Z";
    auto* conversation = arena.make<zor__zefConversation>();
    conversation->id = kTranscribedId.toStdString();
    conversation->starttime = "2024-05-31T16:00:00Z";
    conversation->endtime = "2024-05-31T17:01:01Z";
    // The byte FF cannot occur in UTF-8, so the text tests the conversion as well as the line
    // break.
    conversation->fullText = arena.text("hello\nworld \xFF");
    result->zefConversation = conversation;

    auto* anna = arena.make<zor__participantTranscriptionResult>();
    auto* annaData = arena.make<zor__participantData>();
    // U+0001 is valid UTF-8 but not allowed in XML 1.0, not even as a character reference, so it
    // has to be replaced. The escape ends before the "M" only because that is no hex digit; a name
    // starting with A to F would be taken into it.
    annaData->participantName = "Anna \x01Miller";
    annaData->participantExtension = arena.text("100");
    anna->participantData = annaData;
    auto* spoken = arena.make<zor__transcription>();
    // The second item's times are chosen for the formatting: 3723004 ms has hours, minutes,
    // seconds and milliseconds that all differ, and 90000000 ms is longer than a day.
    spoken->content = {content(arena, "hello", 5300, 6000), content(arena, "world", 3723004, 90000000)};
    anna->transcription = {spoken, arena.make<zor__transcription>()};

    auto* jan = arena.make<zor__participantTranscriptionResult>();
    // The extension is left unset, which has to give an empty "Extension" element instead of none.
    auto* janData = arena.make<zor__participantData>();
    janData->participantName = "Jan";
    jan->participantData = janData;
    result->participantTranscriptionResult = {anna, jan};
    return result;
}

// The element path and attribute "Value" of every element that has one, in document order.
QStringList leaves(const QByteArray& xml, QString* error = nullptr)
{
    // The path works as a stack: a start element pushes its name and an end element pops it.
    // Repeated siblings therefore get the same path, and only their order in the list tells them
    // apart. An element without "Value" adds its name to the paths below it but no entry of its
    // own.
    QXmlStreamReader reader(xml);
    QStringList path;
    QStringList result;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::StartElement:
            path.append(reader.name().toString());
            if (reader.attributes().hasAttribute(QStringLiteral("Value")))
                result.append(path.join(QLatin1Char('/')) + QLatin1Char('=') +
                              reader.attributes().value(QStringLiteral("Value")).toString());
            break;
        case QXmlStreamReader::EndElement:
            path.removeLast();
            break;
        default:
            break;
        }
    }
    // The loop also ends at a parse error, because atEnd() is true then, and the leaves found so
    // far are still returned. Only a caller that passes an error text can tell a broken document
    // from a short one.
    if (error && reader.hasError())
        *error = reader.errorString();
    return result;
}

QByteArray documentBytes(const Zor::Section& section, QTemporaryDir& dir)
{
    // Calls with the same directory share this file name, so a check that reads doc.xml from the
    // disk has to run before the next call.
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QString error;
    // The fatal ASSERT macros need a function that returns void, so a failure here is recorded and
    // the function goes on.
    EXPECT_TRUE(Transcription::writeXmlDocument(path, section, &error)) << error.toStdString();
    return FerrowTest::fileBytes(path);
}

} // namespace

TEST(TranscriptionDocument, HoldsTheResultInItsOrder)
{
    // Berlin is two hours ahead of UTC on the sample's date, so a time in local time cannot be
    // mistaken for one in UTC.
    FerrowTest::ScopedTimeZone zone("Europe/Berlin");
    QTemporaryDir dir;
    RecordArena arena;
    XmlTextGuard guard;
    TranscriptionFormat format;
    format.dateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    const Zor::Section tree =
        Transcription::buildTranscriptionDocument(*transcriptionResult(arena), format, guard);
    // The order counts as much as the values. Offsets do not wrap at a day: 3723004 ms is 3600000
    // + 120000 + 3004, so 01:02:03.004, and 90000000 ms stays 25:00:00.000. The absolute end does
    // pass midnight: 16:00 plus 25 hours is 17:00 on 1 June. The date format has no milliseconds,
    // so 16:00:05.300 shows as 16:00:05. The participant's name is repeated in each of the items,
    // and a participant's own data follows the transcriptions.
    const QStringList expected = {
        QStringLiteral("Transcription/CreationDate=2024-05-31T17:00:00Z"),
        QStringLiteral("Transcription/Conversation/ConversationId=") + kTranscribedId,
        QStringLiteral("Transcription/Conversation/StartTime=2024-05-31T16:00:00Z"),
        QStringLiteral("Transcription/Conversation/EndTime=2024-05-31T17:01:01Z"),
        // A byte that is no UTF-8 becomes "?"; the line break stays.
        QStringLiteral("Transcription/Conversation/FullText=hello\nworld ?"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Item=hello"),
        QStringLiteral(
            "Transcription/ParticipantResult/Transcription/Contents/Content/StartTime=00:00:05.300"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/EndTime=00:00:06.000"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/"
                       "AbsoluteStartTime=31.05.2024 16:00:05"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/"
                       "AbsoluteEndTime=31.05.2024 16:00:06"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Type=word"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Accuracy=-5"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/ph=p\u00e4"),
        QStringLiteral(
            "Transcription/ParticipantResult/Transcription/Contents/Content/Name=Anna \uFFFDMiller"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Item=world"),
        QStringLiteral(
            "Transcription/ParticipantResult/Transcription/Contents/Content/StartTime=01:02:03.004"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/EndTime=25:00:00.000"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/"
                       "AbsoluteStartTime=31.05.2024 17:02:03"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/"
                       "AbsoluteEndTime=01.06.2024 17:00:00"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Type=word"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Accuracy=-5"),
        QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/ph=p\u00e4"),
        QStringLiteral(
            "Transcription/ParticipantResult/Transcription/Contents/Content/Name=Anna \uFFFDMiller"),
        QStringLiteral("Transcription/ParticipantResult/ParticipantData/Extension=100"),
        QStringLiteral("Transcription/ParticipantResult/ParticipantData/Name=Anna \uFFFDMiller"),
        QStringLiteral("Transcription/ParticipantResult/ParticipantData/Extension="),
        QStringLiteral("Transcription/ParticipantResult/ParticipantData/Name=Jan"),
    };
    QString error;
    const QByteArray xml = documentBytes(tree, dir);
    EXPECT_EQ(leaves(xml, &error), expected) << xml.toStdString();
    EXPECT_EQ(error, QString());
    // The invalid byte in "FullText" became "?" without being counted, so the 3 covers only the
    // replacements by U+FFFD.
    EXPECT_EQ(guard.replaced(), 3); // the name's control character: two "Content" items and "ParticipantData"
    // This reads the file of the first document and so has to come before the structured one is
    // written over it.
    EXPECT_EQ(FerrowTest::xmllintProblems(dir.filePath(QStringLiteral("doc.xml"))), QString());
    // One "Contents" for the transcription with items, none for the empty one.
    EXPECT_EQ(xml.count("<Contents>"), 1);

    // The structured layout takes ISO 8601 text for the absolute times.
    format.structured = true;
    // The flat document above gave 16:00:05, the UTC time. With this setting the same moment is
    // 18:00:05 with the offset +02:00.
    format.time.timeZone = 1; // LC
    XmlTextGuard other;
    const QStringList structured = leaves(documentBytes(
        Transcription::buildTranscriptionDocument(*transcriptionResult(arena), format, other), dir));
    EXPECT_TRUE(structured.contains(QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/"
                                                   "Content/AbsoluteStartTime=2024-05-31T18:00:05+02:00")))
        << structured.join(QLatin1Char('\n')).toStdString();
}

TEST(TranscriptionDocument, WithoutParticipantResultsOnlyDateAndConversation)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__zefTranscriptionResult& result = *transcriptionResult(arena);
    // Without participants no absolute time is formatted, which is why this test needs no fixed
    // time zone.
    result.participantTranscriptionResult.clear();
    // A missing text still has to give the element, with an empty value.
    result.zefConversation->fullText = nullptr;
    XmlTextGuard guard;
    const QStringList found = leaves(
        documentBytes(Transcription::buildTranscriptionDocument(result, TranscriptionFormat(), guard), dir));
    EXPECT_EQ(found,
              (QStringList{QStringLiteral("Transcription/CreationDate=2024-05-31T17:00:00Z"),
                           QStringLiteral("Transcription/Conversation/ConversationId=") + kTranscribedId,
                           QStringLiteral("Transcription/Conversation/StartTime=2024-05-31T16:00:00Z"),
                           QStringLiteral("Transcription/Conversation/EndTime=2024-05-31T17:01:01Z"),
                           QStringLiteral("Transcription/Conversation/FullText=")}));
}

TEST(TranscriptionDocument, IsAddedBelowTheRootOfTheMetadataFile)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    XmlTextGuard guard;
    // One tree, built once, is appended to both layouts.
    const Zor::Section transcription =
        Transcription::buildTranscriptionDocument(*transcriptionResult(arena), TranscriptionFormat(), guard);
    zor__conversation& c = *FerrowTest::sampleConversation(arena);
    // The text holds what XML has to escape. The line break matters most: a parser turns a plain
    // one inside an attribute into a space, so it survives there only as a character reference.
    c.participantViews[0]->comment = arena.text("line\nbreak & <tag> \"q\"");
    c.participantViews[2]->comment = nullptr;
    for (const char* format : {"Flat", "Structured"})
    {
        QMap<QString, QString> job{
            {QStringLiteral("ExportOptions/ExportPath"), dir.path()},
            {QStringLiteral("ExportOptions/MetadataFormat"), QString::fromLatin1(format)},
            {QStringLiteral("ExportOptions/Metadata"), QStringLiteral("ConversationID,Comment")}};
        const OutputSettingLookup lookup = [&](const QString& name, const QString& fallback)
        { return job.value(name, fallback); };
        ConversationOutput output(OutputJob::read(lookup, lookup), OutputServices{});
        MetadataInput input;
        input.conversation = &c;
        input.currentId = kTranscribedId;
        const MetadataFileResult written = output.writeMetadataFile(input);
        // This has to be fatal, since the steps below read and change the file at this path.
        ASSERT_EQ(written.outcome, MetadataFileResult::Written) << written.error;
        const QByteArray before = FerrowTest::fileBytes(written.path);
        const bool structured = QLatin1String(format) == QLatin1String("Structured");
        QString error;
        ASSERT_TRUE(Transcription::appendToMetadataFile(written.path, structured, transcription, &error))
            << error;
        EXPECT_EQ(FerrowTest::xmllintProblems(written.path), QString());
        const QByteArray after = FerrowTest::fileBytes(written.path);
        const QString root = structured ? QStringLiteral("conversation") : QStringLiteral("Metadata");
        // The transcription is the root's last child; what was there stays as it was.
        QXmlStreamReader reader(after);
        QStringList rootChildren;
        QString comment;
        int depth = 0;
        while (!reader.atEnd())
        {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement)
            {
                ++depth;
                // The root has depth 1, so depth 2 picks exactly its direct children.
                if (depth == 2)
                    rootChildren.append(reader.name().toString());
                // The flat layout keeps the comment in an attribute, the structured one as the
                // text of a lower-case element. There the first text that is not empty wins, so
                // participants without a comment do not overwrite it.
                if (reader.name() == QLatin1String("Comment"))
                    comment = reader.attributes().value(QStringLiteral("Value")).toString();
                if (reader.name() == QLatin1String("comment") && comment.isEmpty())
                    comment = reader.readElementText();
                // readElementText() reads on to the element's end tag, so the loop never sees that
                // token. The depth is lowered here instead; otherwise each comment would leave it
                // one too high and later children of the root would be missed.
                if (token == QXmlStreamReader::StartElement && reader.isEndElement())
                    --depth;
            }
            else if (token == QXmlStreamReader::EndElement)
                --depth;
        }
        // The loop also ends at a parse error, so without this check a damaged file could pass
        // with the children read up to there.
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        ASSERT_FALSE(rootChildren.isEmpty());
        EXPECT_EQ(rootChildren.last(), QStringLiteral("Transcription")) << format;
        EXPECT_EQ(rootChildren.count(QStringLiteral("Transcription")), 1);
        EXPECT_EQ(comment, QStringLiteral("line\nbreak & <tag> \"q\"")) << format;
        // The declaration and the root tag have to be at the very start, with no attributes on the
        // root.
        EXPECT_TRUE(after.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root.toUtf8() + ">"))
            << after.left(80).toStdString();
        EXPECT_GT(after.size(), before.size());
    }
}

TEST(TranscriptionDocument, AMetadataFileThatCannotBeReadBackIsLeftAsItIs)
{
    QTemporaryDir dir;
    RecordArena arena;
    XmlTextGuard guard;
    const Zor::Section transcription =
        Transcription::buildTranscriptionDocument(*transcriptionResult(arena), TranscriptionFormat(), guard);
    struct Case
    {
        const char* name;
        QByteArray content;
        bool structured;
    };
    // The first file breaks off inside a tag. The second is well-formed and fails only because the
    // structured layout expects the root "conversation". The third has no root at all.
    const Case cases[] = {
        {"broken.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Metadata>\n    <ConversationID", false},
        {"other-root.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Metadata/>", true},
        {"empty.xml", "", false},
    };
    for (const Case& test : cases)
    {
        const QString path = dir.filePath(QString::fromLatin1(test.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test.content);
        // Closing flushes the buffered bytes, so the call below finds the full content on the
        // disk.
        file.close();
        QString error;
        EXPECT_FALSE(Transcription::appendToMetadataFile(path, test.structured, transcription, &error))
            << test.name;
        EXPECT_FALSE(error.isEmpty()) << test.name;
        EXPECT_EQ(FerrowTest::fileBytes(path), test.content) << test.name;
    }
    QString error;
    EXPECT_FALSE(Transcription::appendToMetadataFile(dir.filePath(QStringLiteral("missing.xml")), false,
                                                     transcription, &error));
    // A failed append must not create the file either.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.xml"))));
}

// The transcription request against the fake recording system.
class TranscriptionRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that did not start.
        ASSERT_TRUE(fake.start(R"({"conversations": 5})", error)) << error;
        ASSERT_TRUE(m_dir.isValid());
        m_job = {{QStringLiteral("ExportOptions/ExportPath"), m_dir.path()},
                 {QStringLiteral("ExportOptions/Metadata"), QStringLiteral("ConversationID")},
                 {QStringLiteral("ExportOptions/ExportTranscriptions"), QStringLiteral("true")}};
    }

    // Writes the sample's metadata file (asking for the transcription as the worker does) and
    // gives its path.
    QString exportWithTranscription(const char* format)
    {
        // The job map lives as long as the test, so a second call replaces the format and keeps
        // the other options.
        m_job.insert(QStringLiteral("ExportOptions/MetadataFormat"), QString::fromLatin1(format));
        const OutputSettingLookup lookup = [this](const QString& name, const QString& fallback)
        { return m_job.value(name, fallback); };
        ConversationOutput output(OutputJob::read(lookup, lookup), OutputServices{});
        std::unique_ptr<SoapSession> soap = session();
        Transcription::Signals signalsOut;
        signalsOut.errorOccured = [this](const QString& error) { errors.append(error); };
        signalsOut.connectionStatus = [this](bool connected) { connections.append(connected); };
        MetadataInput input;
        input.conversation = FerrowTest::sampleConversation(m_arena);
        input.currentId = kTranscribedId;
        // This runs from within writeMetadataFile(), when the file is already on the disk. It
        // keeps the bytes for the later comparison and then asks the same output object for the
        // transcription. It captures locals by reference, so it must not be called after this
        // function has returned.
        input.exportTranscriptions = [&](const QString& path)
        {
            before = FerrowTest::fileBytes(path);
            output.exportTranscriptions(*soap, kTranscribedId, signalsOut);
        };
        const MetadataFileResult result = output.writeMetadataFile(input);
        EXPECT_EQ(result.outcome, MetadataFileResult::Written) << result.error;
        return result.path;
    }

    // A session to the fake, with its certificate authority.
    std::unique_ptr<SoapSession> session()
    {
        SoapSessionSettings settings;
        settings.server = QStringLiteral("localhost");
        // The port is known only once the fake has started, so a session cannot be made before
        // SetUp has run.
        settings.port = fake.port();
        settings.username = QStringLiteral("alice");
        settings.password = QStringLiteral("secret");
        settings.tls.caFile = fake.caFile();
        settings.receiveTimeout = 30;
        settings.sendTimeout = 30;
        auto result = std::make_unique<SoapSession>(nullptr, Zor::String("WebService/test"));
        // The result 0 means success. A failure is only recorded, because this function returns a
        // value.
        EXPECT_EQ(result->setUp(settings), 0);
        return result;
    }

    ZorTest::FakeRecordingSystem fake;
    // Filled by the signal callbacks in the order of the signals, and not cleared between two
    // exports of one test.
    QStringList errors;
    QList<bool> connections;
    // The metadata file as it was just before the transcription was requested, replaced by each
    // export.
    QByteArray before;

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_job;
    RecordArena m_arena;
};

TEST_F(TranscriptionRequest, AddsTheTranscriptionOfTheWebService)
{
    for (const char* format : {"Flat", "Structured"})
    {
        // Only the errors are cleared for each format; the connection states add up and are
        // checked after the loop.
        errors.clear();
        const QString path = exportWithTranscription(format);
        EXPECT_EQ(errors, QStringList()) << format;
        const QByteArray after = FerrowTest::fileBytes(path);
        EXPECT_EQ(FerrowTest::xmllintProblems(path), QString());
        const QStringList found = leaves(after);
        const QString prefix = QLatin1String(format) == QLatin1String("Flat")
                                   ? QStringLiteral("Metadata/")
                                   : QStringLiteral("conversation/");
        EXPECT_TRUE(found.contains(prefix + QStringLiteral("Transcription/Conversation/ConversationId=") +
                                   kTranscribedId))
            << format;
        EXPECT_TRUE(found.contains(
            prefix +
            QStringLiteral("Transcription/ParticipantResult/Transcription/Contents/Content/Item=world")))
            << found.join(QLatin1Char('\n')).toStdString();
        const ZorTest::CapturedRequest request = fake.lastRequest("exportTranscriptions");
        // The request has to name the conversation being exported.
        EXPECT_NE(request.body.find(kTranscribedId.toStdString()), std::string::npos);
    }
    // One successful connection is signalled for each of the two exports.
    EXPECT_EQ(connections, (QList<bool>{true, true}));
}

TEST_F(TranscriptionRequest, NoTranscriptionLeavesTheFileAndSaysNothing)
{
    // The conversation has no transcription here. That counts as a normal answer: the connection
    // is reported as good, no error is signalled and the file keeps its bytes.
    ASSERT_TRUE(fake.setScenario(R"({"conversations": 5, "transcriptions": false})"));
    const QString path = exportWithTranscription("Flat");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(connections, (QList<bool>{true}));
    EXPECT_EQ(FerrowTest::fileBytes(path), before);
}

TEST_F(TranscriptionRequest, AnotherResultCodeIsSignalledAndTheFileStays)
{
    ASSERT_TRUE(fake.setScenario(
        R"({"conversations": 5, "operations": {"exportTranscriptions": {"resultCode": "OPERATION_UNSUCCESSFUL", "resultLog": "no engine"}}})"));
    const QString path = exportWithTranscription("Structured");
    // The call itself succeeds, but its result code reports a failure. Code and log are joined by
    // a colon inside the quotes.
    EXPECT_EQ(errors,
              QStringList{QStringLiteral(
                  "Failed to export transcriptions for conversation: 'OPERATION_UNSUCCESSFUL:no engine'")});
    EXPECT_EQ(FerrowTest::fileBytes(path), before);
}

TEST_F(TranscriptionRequest, AFailedCallIsSignalledWithItsSoapText)
{
    ASSERT_TRUE(fake.setScenario(
        R"({"conversations": 5, "operations": {"exportTranscriptions": {"fault": {"faultstring": "engine down"}}}})"));
    const QString path = exportWithTranscription("Flat");
    // This is fatal because first() must not be called on an empty list.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors.first().startsWith(QStringLiteral("Failed to export transcriptions for conversation: '")))
        << errors.first();
    // Only the start of the message and the fault text are checked, so the wording around the
    // fault is left open.
    EXPECT_TRUE(errors.first().contains(QStringLiteral("engine down"))) << errors.first();
    // A fault signals no connection state at all, neither true nor false.
    EXPECT_EQ(connections, QList<bool>());
    EXPECT_EQ(FerrowTest::fileBytes(path), before);
}
