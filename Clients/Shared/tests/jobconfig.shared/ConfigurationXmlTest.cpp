// Reading the job configuration's XML as both programs do: any charset the tree reader knows,
// UTF-16 as a Windows tool saves it, and a reason for every file that cannot be read.

#include "IconvOracle.h"
#include "TestFolder.h"
#include "WithoutFileRights.h"

#include <Zor/Vyr/ConfigurationXml.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Zor::Vyr;

namespace
{

// The text in the charset, as iconv writes it.
QByteArray iconvText(const QString& text, const char* charset)
{
    // QString holds UTF-16, so the text goes to iconv as UTF-8 and comes back as the raw bytes of
    // the wanted charset.
    return ZorTest::iconvFromUtf8(text.toUtf8(), charset);
}

// The text of the value "Name" of the tree's root element.
QString nameOf(const Zor::Section& tree)
{
    // Decoded as UTF-8 whatever charset the file had, so a match also shows that the parser
    // converted the text on its way into the tree.
    const Zor::String& value = tree.getSection("Configuration").getValue("Name").getString();
    return QString::fromUtf8(value.c_str(), static_cast<qsizetype>(value.size()));
}

} // namespace

TEST(ConfigurationXml, EveryCharsetOfTheFileReadsTheSameText)
{
    // Holds only characters Latin-1 has, so the Latin-1 cases can use it. The wide name adds a
    // dash that Latin-1 lacks and U+1D11E, which UTF-16 must write as the surrogate pair D834
    // DD1E.
    const QString plain = QStringLiteral("Z\u00FCrich");
    const QString wide = QStringLiteral("Z\u00FCrich \u2013 \U0001D11E");
    const auto document = [](const QString& declared, const QString& name)
    {
        // An empty charset name leaves the declaration out. The name is only text here: the real
        // encoding is picked by iconvText, so a document can declare UTF-16 while its bytes are
        // UTF-16LE.
        return (declared.isEmpty()
                    ? QString()
                    : QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n").arg(declared)) +
               QStringLiteral("<Configuration Name=\"%1\"/>\r\n").arg(name);
    };
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString name;
    };
    // The UTF-16LE and UTF-16BE converters write no mark, so the cases that need one put FF FE or
    // FE FF in front themselves. In the undeclared Latin-1 case the ü is the single byte FC, which
    // is never valid in UTF-8, so the bytes cannot pass as the XML default.
    const Case cases[] = {
        {"UTF-8", iconvText(document(QStringLiteral("UTF-8"), wide), "UTF-8"), wide},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + iconvText(document(QString(), wide), "UTF-8"), wide},
        {"Latin-1 as declared", iconvText(document(QStringLiteral("ISO-8859-1"), plain), "ISO-8859-1"),
         plain},
        {"Latin-1 undeclared", iconvText(document(QString(), plain), "ISO-8859-1"), plain},
        // iconv's UTF-16 begins with the mark, in the machine's byte order.
        {"UTF-16 with its mark", iconvText(document(QStringLiteral("UTF-16"), wide), "UTF-16"), wide},
        {"UTF-16LE with its mark",
         "\xFF\xFE" + iconvText(document(QStringLiteral("UTF-16"), wide), "UTF-16LE"), wide},
        {"UTF-16BE with its mark",
         "\xFE\xFF" + iconvText(document(QStringLiteral("UTF-16"), wide), "UTF-16BE"), wide},
        {"UTF-16LE without a mark", iconvText(document(QStringLiteral("UTF-16"), wide), "UTF-16LE"), wide},
        {"UTF-16BE without a mark", iconvText(document(QStringLiteral("UTF-16"), wide), "UTF-16BE"), wide},
        {"UTF-16 without a declaration", "\xFF\xFE" + iconvText(document(QString(), wide), "UTF-16LE"), wide},
        {"UTF-16 declared in single quotes",
         "\xFF\xFE" +
             iconvText(
                 document(QString(), wide).prepend(QStringLiteral("<?xml version='1.0' encoding='utf-16'?>")),
                 "UTF-16LE"),
         wide},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so that a name read earlier cannot satisfy a later comparison.
        Zor::Section tree;
        QString error;
        ASSERT_TRUE(ConfigurationXml::parse(c.bytes, false, &tree, &error)) << error.toStdString();
        EXPECT_EQ(nameOf(tree), c.name);
    }
}

TEST(ConfigurationXml, TextThatCannotBeReadIsRefusedWithItsReason)
{
    // 25 characters make 50 bytes, 52 with the mark. Chopping one byte leaves 51, so the last
    // character is only half there.
    const QByteArray utf16 =
        "\xFF\xFE" + iconvText(QStringLiteral("<Configuration Name=\"x\"/>"), "UTF-16LE");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        // The reason, or its start.
        const char* reason;
    };
    // Lengths are given where the bytes contain zeros, since a plain literal would end at the
    // first one. 00 D8 is the high surrogate D800 in little-endian order, followed by "<" instead
    // of a low surrogate. The UTF-32 mark starts with the same FF FE as UTF-16LE.
    const Case cases[] = {
        {"empty", QByteArray(), "it is empty"},
        {"blanks only", "\r\n  \r\n", "it holds no XML"},
        {"UTF-16 cut in a character", utf16.chopped(1), "its UTF-16 text ends in half a character"},
        {"UTF-16 with a lone surrogate", utf16 + QByteArray("\x00\xD8<\0/\0>\0", 8),
         "its UTF-16 text is broken (a surrogate without its pair)"},
        {"cut off", "<?xml version=\"1.0\"?>\n<Configuration>\n<Jobs>",
         "it is no well-formed XML (line 3, column "},
        {"tags crossed", "<Configuration>\n  <Jobs></Configuration></Jobs>",
         "it is no well-formed XML (line 2, column "},
        // A mark the tree reader does not take.
        {"UTF-32", QByteArray("\xFF\xFE\0\0<\0\0\0", 8), "it is no well-formed XML"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The name serves as a marker: a refused text must leave the caller's tree as it was.
        Zor::Section tree("Kept");
        QString error;
        EXPECT_FALSE(ConfigurationXml::parse(c.bytes, false, &tree, &error));
        // Only the start is compared, so the expected texts can stop before the column number
        // while still fixing the line.
        EXPECT_TRUE(error.startsWith(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(tree.getSectionName() == "Kept") << "the tree was changed";
    }
}

TEST(ConfigurationXml, FilesThatCannotBeReadAreRefusedWithTheSystemsReason)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(folder.write("Config.xml", "<Configuration Name=\"x\"/>"));
    // Mode 0 gives nobody read permission, but root would pass over it, hence the dropped rights
    // below.
    ASSERT_TRUE(folder.write("Closed.xml", "<Configuration Name=\"x\"/>", 0));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("Pipe.xml")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir("Folder.xml"));

    Zor::Section tree;
    QString error;
    // Shows first that a good file in this folder can be read, so the refusals below come from the
    // files themselves.
    ASSERT_TRUE(ConfigurationXml::readFile(folder.path("Config.xml"), false, &tree, &error))
        << error.toStdString();
    EXPECT_EQ(nameOf(tree), QStringLiteral("x"));

    // Stays in force to the end of the test. Being declared after the folder, it is destroyed
    // before it.
    const ZorTest::WithoutFileRights withoutRights;
    struct Case
    {
        const char* name;
        const char* reason;
    };
    // A pipe without a writer is not waited for.
    const Case cases[] = {{"Missing.xml", "No such file or directory"},
                          {"Closed.xml", "Permission denied"},
                          {"Pipe.xml", "it is no regular file"},
                          {"Folder.xml", "Is a directory"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ConfigurationXml::readFile(folder.path(QLatin1String(c.name)), false, &tree, &error));
        // The whole text is compared here, so nothing may be added around the system's reason, not
        // even the file name.
        EXPECT_EQ(error, QLatin1String(c.reason));
    }
}
