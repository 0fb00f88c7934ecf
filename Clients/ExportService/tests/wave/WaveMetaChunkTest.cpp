// Merging the "meta" chunk of a text or chat conversation's wave file into its metadata file.
#include "output/WaveMetaChunk.h"
#include "RiffBuilder.h"
#include "TestSupport.h"
#include "output/XmlText.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Zor::Vyr::ModelMetaFormat;
using Zor::Vyr::WaveMetaInput;
using Zor::Vyr::writeWaveMetaChunk;

namespace
{

// Exercises writeWaveMetaChunk, which takes the XML from a wave file's meta chunk and appends it
// below the root of the conversation's metadata file. The fixture prepares a chat conversation, a
// metadata file holding MetadataXml and an error callback; a test then writes a wave, adjusts
// m_input and makes the call. Results show in the return value, in m_errors and in the two files.
// A merge deletes the wave, a conversation or format that needs no merge returns true and changes
// nothing, and a failure returns false with one message and keeps both files.
const QByteArray MetadataXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Conversation>\n <Id>c1</Id>\n</Conversation>\n";

// gtest creates a new fixture for each test, so files, errors and input do not carry over. m_input
// points into the fixture itself, through the conversation pointer and the callback's captured
// this, so it must not be used beyond the fixture's life.
class WaveMetaChunkTest : public testing::Test
{
protected:
    // Writes the metadata file but no wave, so a test that needs one has to call writeWave first.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_input.conversation = &m_conversation;
        m_input.downloadedFile = m_dir.filePath(QStringLiteral("c1.wav"));
        m_input.metadataFile = m_dir.filePath(QStringLiteral("c1.chat.xml"));
        m_input.metadataFormat = ModelMetaFormat::Flat;
        m_input.errorOccured = [this](const QString& error) { m_errors.append(error); };
        setType(zor__conversationType::CT_USCORECHAT);
        writeFile(m_input.metadataFile, MetadataXml);
    }

    // The conversation holds its type by pointer, so the value is kept in m_type, which lives as
    // long as the conversation does.
    void setType(zor__conversationType type)
    {
        m_type = type;
        m_conversation.conversationType = &m_type;
    }
    // ASSERT_TRUE requires a function returning void and, on failure, leaves only this helper, not
    // the calling test. The file is closed on return, before the code under test opens it.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file yields the same empty array as an empty one, so whether a file exists is
    // checked separately with QFileInfo::exists.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Meta comes after data here, so the search has to step over the 16 data bytes to reach it.
    void writeWave(const QByteArray& meta)
    {
        writeFile(m_input.downloadedFile, FerrowTest::riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16),
                                                                {"data", QByteArray(16, '\0')},
                                                                {"meta", meta}}));
    }
    // What xmllint finds in the metadata file (--huge: its own depth limit is 256).
    QString xpath(const QString& expression) const
    {
        QString output;
        EXPECT_EQ(FerrowTest::run(
                      QStringLiteral("xmllint"),
                      {QStringLiteral("--huge"), QStringLiteral("--xpath"), expression, m_input.metadataFile},
                      output),
                  0)
            << output.toStdString();
        return output.trimmed();
    }

    QTemporaryDir m_dir;
    zor__conversation m_conversation{};
    zor__conversationType m_type{};
    WaveMetaInput m_input;
    QStringList m_errors;
};

TEST_F(WaveMetaChunkTest, ChatMetaIsAppendedBelowTheRootAndTheWaveDeleted)
{
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // \x9Fe would be read as one escape. The line breaks and blanks around Chat check that
    // surrounding whitespace does not stop the merge.
    writeWave("\r\n  <Chat><Message from=\"a\">Hallo &amp; gr\xC3\xBC\xC3\x9F"
              "e</Message></Chat>\n \n");
    EXPECT_TRUE(writeWaveMetaChunk(m_input));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_input.downloadedFile));
    // Asks for the last child of the root, so this fails if Chat is placed before Id or outside
    // Conversation.
    EXPECT_EQ(xpath(QStringLiteral("name(/*/*[last()])")), QStringLiteral("Chat"));
    EXPECT_EQ(xpath(QStringLiteral("string(/Conversation/Chat/Message)")), QStringLiteral("Hallo & grüße"));
    EXPECT_EQ(xpath(QStringLiteral("string(/Conversation/Id)")), QStringLiteral("c1"));
    // One blank per level.
    EXPECT_TRUE(readFile(m_input.metadataFile).contains("\n <Chat>\n  <Message"))
        << readFile(m_input.metadataFile).toStdString();
}

TEST_F(WaveMetaChunkTest, ConversationsThatAreNoTextOrChatAreLeftAlone)
{
    // The wave and its meta chunk are valid, so only the conversation's type, and then the null
    // conversation, can keep the merge from happening.
    writeWave("<Chat/>");
    setType(zor__conversationType::CT_USCOREPHONE);
    EXPECT_TRUE(writeWaveMetaChunk(m_input));
    m_input.conversation = nullptr;
    EXPECT_TRUE(writeWaveMetaChunk(m_input));
    EXPECT_TRUE(QFileInfo::exists(m_input.downloadedFile));
    EXPECT_EQ(readFile(m_input.metadataFile), MetadataXml);
    EXPECT_TRUE(m_errors.isEmpty());

    // A phone conversation with a chat recording counts as chat; so does a text conversation.
    m_input.conversation = &m_conversation;
    // The type is still phone at this point, so the chat recording alone has to turn the answer to
    // true.
    zor__recordingType chat = zor__recordingType::RT_USCORECHAT;
    zor__recording recording{};
    recording.recordingType = &chat;
    m_conversation.recordings.push_back(&recording);
    EXPECT_TRUE(Zor::Vyr::isTextOrChatConversation(m_conversation));
    // With the recording gone, the text type has to be enough by itself.
    m_conversation.recordings.clear();
    setType(zor__conversationType::CT_USCORETEXT);
    EXPECT_TRUE(Zor::Vyr::isTextOrChatConversation(m_conversation));
}

// The conversation is still a chat and the wave has a valid meta chunk, so the CSV format alone
// decides that nothing is merged. That counts as success, without a message.
TEST_F(WaveMetaChunkTest, CsvJobsKeepTheWaveFile)
{
    writeWave("<Chat/>");
    const QByteArray csv = "Id;Name\r\nc1;x\r\n";
    m_input.metadataFile = m_dir.filePath(QStringLiteral("c1.csv"));
    writeFile(m_input.metadataFile, csv);
    for (int format : {int(ModelMetaFormat::Csv), int(ModelMetaFormat::CsvSingleFile)})
    {
        m_input.metadataFormat = format;
        EXPECT_TRUE(writeWaveMetaChunk(m_input));
        EXPECT_TRUE(QFileInfo::exists(m_input.downloadedFile));
        EXPECT_EQ(readFile(m_input.metadataFile), csv);
    }
    EXPECT_TRUE(m_errors.isEmpty());
}

// Every failure is reported, and both files stay as they were.
TEST_F(WaveMetaChunkTest, FailuresKeepBothFiles)
{
    const QString wave = m_input.downloadedFile;
    const QString metadata = m_input.metadataFile;
    struct Case
    {
        const char* what;
        // Empty bytes mean that no wave file is written for the case.
        QByteArray waveFile;
        bool metadataPresent;
        // The message tells which step failed. An empty meta chunk is reported like an absent one,
        // as not found, while a chunk stating 0x7FFFFFF0 bytes is found and fails on reading. The
        // last case names the metadata file instead of the wave.
        QString error;
    };
    const QByteArray fmt = FerrowTest::chunkBytes(FerrowTest::fmtChunk(1, 1, 8000, 16));
    const std::vector<Case> cases = {
        {"no wave file", QByteArray(), true,
         QStringLiteral("Failed to open wave file for reading %1").arg(wave)},
        {"not a wave file", QByteArray("<Chat/>"), true,
         QStringLiteral("Failed to open wave file for reading %1").arg(wave)},
        {"no meta chunk", FerrowTest::riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "ab"}}), true,
         QStringLiteral("Failed to find chunk meta in wave file %1").arg(wave)},
        {"meta chunk of size 0",
         FerrowTest::riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "ab"}, {"meta", ""}}), true,
         QStringLiteral("Failed to find chunk meta in wave file %1").arg(wave)},
        {"meta is no XML",
         FerrowTest::riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "ab"}, {"meta", "<Chat>"}}),
         true, QStringLiteral("Failed to read meta data from %1").arg(wave)},
        {"meta larger than the file",
         FerrowTest::riffFile(
             {FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "ab"}, {"meta", "<Chat/>", 0x7FFFFFF0u}}),
         true, QStringLiteral("Failed to read meta data from %1").arg(wave)},
        {"no metadata file",
         FerrowTest::riffFile({FerrowTest::fmtChunk(1, 1, 8000, 16), {"data", "ab"}, {"meta", "<Chat/>"}}),
         false, QStringLiteral("Failed to read meta data: %1: No such file or directory").arg(metadata)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_errors.clear();
        // Both files are removed first, since a failing call keeps them: the metadata of an
        // earlier case would otherwise still be there for "no metadata file".
        QFile::remove(wave);
        QFile::remove(metadata);
        if (!c.waveFile.isEmpty())
            writeFile(wave, c.waveFile);
        if (c.metadataPresent)
            writeFile(metadata, MetadataXml);
        EXPECT_FALSE(writeWaveMetaChunk(m_input));
        // Comparing the whole list also catches a second message for the same failure.
        EXPECT_EQ(m_errors, QStringList{c.error});
        EXPECT_EQ(QFileInfo::exists(wave), !c.waveFile.isEmpty());
        if (c.metadataPresent)
        {
            EXPECT_EQ(readFile(metadata), MetadataXml);
        }
    }
    // A metadata file that is no XML.
    m_errors.clear();
    // The wave is valid this time, so the message has to name the metadata file.
    writeWave("<Chat/>");
    writeFile(metadata, "Id;Name\r\n");
    EXPECT_FALSE(writeWaveMetaChunk(m_input));
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Failed to read meta data from %1").arg(metadata)});
    EXPECT_TRUE(QFileInfo::exists(wave));
}

// Elements nested `depth` levels deep, the innermost holding the text.
QByteArray nested(int depth, const QByteArray& inner = "x")
{
    // For example, nested(2) gives <a><a>x</a></a>.
    return QByteArray("<a>").repeated(depth) + inner + QByteArray("</a>").repeated(depth);
}

// A chunk nested deeper than the bound is refused before a tree is built: a tree of 10,000
// levels overflowed the stack while the merged document was written, at every start.
TEST_F(WaveMetaChunkTest, DeeplyNestedXmlIsRefusedAndBothFilesKept)
{
    const QString wave = m_input.downloadedFile;
    const QString metadata = m_input.metadataFile;
    const QByteArray deep = nested(10000);
    // 10000 opening tags of 3 bytes, 10000 closing tags of 4 and one byte of text: 30000 + 40000 +
    // 1.
    ASSERT_EQ(deep.size(), 70001);
    // Elements that an internal entity brings in count as well.
    const QByteArray entityInner = nested(200);
    // The reference sits inside the innermost element, so the depths add up: 100 + 200 = 300 is
    // over the bound of 256, while 50 + 200 = 250 below is within it. Counting only the tags
    // written in the body would give 100 and let the first one pass.
    const QByteArray viaEntity = "<!DOCTYPE a [<!ENTITY e \"" + entityInner + "\">]>" + nested(100, "&e;");
    EXPECT_FALSE(Zor::Vyr::xmlDepthWithin(viaEntity));
    EXPECT_TRUE(
        Zor::Vyr::xmlDepthWithin("<!DOCTYPE a [<!ENTITY e \"" + entityInner + "\">]>" + nested(50, "&e;")));
    for (const QByteArray& chunk : {deep, viaEntity})
    {
        m_errors.clear();
        writeWave(chunk);
        // Each chunk starts from fresh metadata, so the comparison below judges this call alone.
        writeFile(metadata, MetadataXml);
        EXPECT_FALSE(writeWaveMetaChunk(m_input));
        EXPECT_EQ(m_errors, QStringList{QStringLiteral("Failed to read meta data from %1").arg(wave)});
        EXPECT_TRUE(QFileInfo::exists(wave));
        EXPECT_EQ(readFile(metadata), MetadataXml);
    }

    // A metadata file that someone nested as deep is refused the same way.
    m_errors.clear();
    writeWave("<Chat/>");
    // Kept in a variable because the file must afterwards match it byte for byte.
    const QByteArray deepMetadata = "<Conversation>" + nested(10000) + "</Conversation>";
    writeFile(metadata, deepMetadata);
    EXPECT_FALSE(writeWaveMetaChunk(m_input));
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Failed to read meta data from %1").arg(metadata)});
    EXPECT_TRUE(QFileInfo::exists(wave));
    EXPECT_EQ(readFile(metadata), deepMetadata);
}

TEST_F(WaveMetaChunkTest, XmlAtTheDepthBoundStillMerges)
{
    // The depths in this test are written out for a bound of 256; if the constant changes, the
    // test stops here instead of failing in a confusing way further down.
    ASSERT_EQ(Zor::Vyr::MaxXmlDepth, 256);
    EXPECT_TRUE(Zor::Vyr::xmlDepthWithin(nested(256)));
    EXPECT_FALSE(Zor::Vyr::xmlDepthWithin(nested(257)));
    // The bound applies to the chunk by itself: 256 levels are accepted although the merged
    // document is one level deeper. The text at the bottom lets the check below prove that the
    // innermost element arrived.
    writeWave(nested(256, "deepest"));
    EXPECT_TRUE(writeWaveMetaChunk(m_input));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_input.downloadedFile));
    // Below the metadata root: 257 levels of "a" under "Conversation".
    EXPECT_EQ(xpath(QStringLiteral("count(//a)")), QStringLiteral("256"));
    // The count would also be right for 256 siblings; the full path of 256 steps matches only if
    // each element still sits inside the one before.
    EXPECT_EQ(xpath(QStringLiteral("string(/Conversation") + QStringLiteral("/a").repeated(256) +
                    QStringLiteral(")")),
              QStringLiteral("deepest"));
}

TEST_F(WaveMetaChunkTest, ExternalEntitiesAreNotRead)
{
    // The target file really exists and is readable, so an entity that was resolved would bring
    // its text into the metadata.
    const QString secret = m_dir.filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "SECRET-CONTENT");
    writeWave("<!DOCTYPE Chat [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() + "\">]><Chat>&x;</Chat>");
    // The result is ignored on purpose: refusing the chunk and merging it without the entity's
    // text are both acceptable here, and only the content of the metadata file counts.
    writeWaveMetaChunk(m_input);
    EXPECT_FALSE(readFile(m_input.metadataFile).contains("SECRET-CONTENT"));
}

} // namespace
