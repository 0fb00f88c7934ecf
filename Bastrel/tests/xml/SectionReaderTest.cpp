/*
 * Feeds XML texts to Section and compares the resulting tree, written as a compact string by
 * dump(), with the expected one. Most cases are rows of one table, each read from a String and
 * then again through a stream with very small buffers, where both ways must agree. Separate tests
 * cover two documents on one stream, an element with very many attributes, and reading from files.
 * A read that fails while parsing must leave an empty element, while a file that cannot be opened
 * must leave the Section untouched.
 */
#include <Zor/AutoPointer.h>
#include <Zor/IOByteStream.h>
#include <Zor/ReadBuffer.h>
#include <Zor/Section.h>

#include "SectionDump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using Zor::Section;
using Zor::String;
using ZorTest::dump;

namespace
{
// Lies outside the modes 0 to 4, so it cannot be mistaken for one of them.
constexpr int kAnyMode = -1;
const char* const kFail = nullptr;
// Succeeds; the tree is checked by other cases.
const char* const kAnyTree = "*";

struct ReadCase
{
    const char* name;
    // A std::string rather than a C string, because some inputs contain NUL bytes; those rows must
    // pass the length explicitly, or the literal would end at the first NUL.
    std::string input;
    int mode;             // a NormalizeMode, or kAnyMode for every mode
    const char* expected; // the dump of the result, or kFail
};

// Gives depth elements, each inside the one before: nested(2) is "<e><e></e></e>".
std::string nested(int depth)
{
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<e>";
        close = "</e>" + close;
    }
    return open + close;
}

// The dump that matches nested(depth). Only levels with a child open a bracket, so there is one
// bracket pair fewer than there are levels: depth 3 gives "E'e'[E'e'[E'e']]". The depth must be at
// least 1, because depth - 1 becomes a huge unsigned count for 0.
std::string nestedDump(int depth)
{
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += i + 1 < depth ? "E'e'[" : "E'e'";
    return out + std::string(depth - 1, ']');
}

const std::vector<ReadCase>& cases()
{
    // Static, and declared before the table, because a row keeps only the pointer from c_str();
    // the string has to live as long as the table does.
    static const std::string deep256 = "D''[" + nestedDump(256) + "]";
    // In the dumps D is the document, E an element, T a text, C a comment and P a processing
    // instruction, with attributes in braces and children in brackets. Mode 1 yields the root
    // element itself, the others a document around it. For "\n  " between tags, mode 0 keeps the
    // characters, mode 3 turns each into a space, giving three, and modes 2 and 4 leave no text.
    // Undeclared input counts as ISO-8859-1, so the bytes C3 A9 become two characters and four
    // UTF-8 bytes, while a UTF-8 mark or declaration keeps them as one.
    static const std::vector<ReadCase> table = {
        // Structure and modes.
        {"root only", "<a><b/><b c=\"1\"/></a>", 1, "E'a'[E'b' E'b'{c='1'}]"},
        {"document", "<a><b/><b>x</b></a>", 0, "D''[E'a'[E'b' E'b'[T'x']]]"},
        {"text in element, elements only", "<a><b/><b>x</b></a>", 1, kFail},
        {"keep whitespace", "<a>\n  <b/>\n</a>", 0, "D''[E'a'[T'\\n  ' E'b' T'\\n']]"},
        {"elements only", "<a>\n  <b/>\n</a>", 1, "E'a'[E'b']"},
        {"trim leading", "<a>\n  <b/>\n</a>", 2, "D''[E'a'[E'b']]"},
        {"whitespace to space", "<a>\n  <b/>\n</a>", 3, "D''[E'a'[T'   ' E'b' T' ']]"},
        {"collapse", "<a>\n  <b/>\n</a>", 4, "D''[E'a'[E'b']]"},
        {"trim leading keeps inner", "<a>  x  y </a>", 2, "D''[E'a'[T'x  y ']]"},
        {"collapse inner runs", "<a> x \t\n y </a>", 4, "D''[E'a'[T'x y']]"},
        {"text only element", "<a>x</a>", 1, kFail},
        {"text at document level", " x <a/>", kAnyMode, kFail},
        {"whitespace before root", " \r\n\t<a/>", kAnyMode, kAnyTree},
        // Attributes.
        {"attribute collapse", "<a v=\"  a \t b  \"/>", 4, "D''[E'a'{v='a b'}]"},
        {"attribute trim leading", "<a v=\"  a \t b  \"/>", 2, "D''[E'a'{v='a \\t b  '}]"},
        {"attribute to spaces", "<a v=\"  a \t b  \"/>", 3, "D''[E'a'{v='  a   b  '}]"},
        {"attribute kept", "<a v=\" x\ny \"/>", 1, "E'a'{v=' x\\ny '}"},
        {"single quotes", "<a v='say \"hi\"'/>", 1, "E'a'{v='say \"hi\"'}"},
        {"spaces around equals", "<a v = \"1\" w\t=\t'2'/>", 1, "E'a'{v='1' w='2'}"},
        {"duplicate keys kept", "<a v=\"1\" v=\"2\"/>", 1, "E'a'{v='1' v='2'}"},
        {"unquoted value", "<a v=1/>", kAnyMode, kFail},
        {"key without value", "<a v/>", kAnyMode, kFail},
        {"missing equals", "<a v \"1\"/>", kAnyMode, kFail},
        {"unterminated value", "<a v=\"1/>", kAnyMode, kFail},
        // Entities and character references.
        {"entities", "<a>&lt;&amp;&#65;&#x41;&unknown;&#12x;</a>", 0, "D''[E'a'[T'<&AA&unknown;&#12x;']]"},
        {"entities in value", "<a v=\"&quot;&apos;&gt;\"/>", 1, "E'a'{v='\"\\'>'}"},
        {"lone ampersand", "<a>a & b;c</a>", 0, "D''[E'a'[T'a & b;c']]"},
        {"incomplete entity", "<a>a && b;</a>", 0, "D''[E'a'[T'a && b;']]"},
        {"entity open at end", "<a>x &amp</a>", 0, "D''[E'a'[T'x &amp']]"},
        {"reference above U+FFFF", "<a>&#x1F600;&#128512;</a>", 0,
         "D''[E'a'[T'\xF0\x9F\x98\x80\xF0\x9F\x98\x80']]"},
        {"reference to NUL refused", "<a>&#0;&#x0;</a>", 0, "D''[E'a'[T'&#0;&#x0;']]"},
        {"reference to surrogate refused", "<a>&#xD800;</a>", 0, "D''[E'a'[T'&#xD800;']]"},
        {"reference beyond Unicode refused", "<a>&#x110000;&#99999999999;</a>", 0,
         "D''[E'a'[T'&#x110000;&#99999999999;']]"},
        {"reference to control character", "<a v=\"&#1;&#31;\"/>", 1, "E'a'{v='\\x01\\x1F'}"},
        {"reference to e acute", "<a>&#233;</a>", 0, "D''[E'a'[T'\xC3\xA9']]"},
        {"references between converted bytes", "<a v=\"\xE9&#233;\xE9&#x20AC;\"/>", 1,
         "E'a'{v='\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC'}"},
        // Byte-order marks and encodings (file ISO-8859-1, memory UTF-8).
        {"UTF-8 BOM", "\xEF\xBB\xBF<a>\xC3\xA9</a>", 0, "D''[E'a'[T'\xC3\xA9']]"},
        {"UTF-16-LE BOM", std::string("\xFF\xFE<\0a\0/\0>\0", 10), kAnyMode, kFail},
        {"UTF-16-BE BOM", std::string("\xFE\xFF\0<\0a\0/\0>", 10), kAnyMode, kFail},
        {"UTF-32-LE BOM", std::string("\xFF\xFE\0\0<\0\0\0", 8), kAnyMode, kFail},
        {"UTF-32-BE BOM as bytes", std::string("\0\0\xFE\xFF<a/>", 8), kAnyMode, kFail},
        {"unknown BOM", "\x80\x81\x82\x83<a/>", kAnyMode, kFail},
        {"BOM alone", "\xEF\xBB\xBF", kAnyMode, kFail},
        {"default input charset", "<a>\xC3\xA9</a>", 0, "D''[E'a'[T'\xC3\x83\xC2\xA9']]"},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>", 0,
         "D''[P'xml'{version='1.0' encoding='UTF-8'} E'a'[T'\xC3\xA9']]"},
        {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xE9</a>", 0,
         "D''[P'xml'{version='1.0' encoding='UTF-8'} E'a'{v='\xC3\xA9'}[T'\xC3\xA9']]"},
        {"declared lower case", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a v=\"\xC3\xA9\"/>", 1,
         "E'a'{v='\xC3\xA9'}"},
        {"encoding added to every PI", "<?x a=\"1\"?><a/>", 0, "D''[P'x'{a='1' encoding='UTF-8'} E'a']"},
        {"unknown declared encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>x</a>", kAnyMode,
         kFail},
        // Comments, declarations, DOCTYPE, CDATA.
        {"comment", "<!-- a -- b --><a/>", 0, "D''[C' a -- b ' E'a']"},
        {"comment dropped", "<!-- a --><a><!--b--></a>", 1, "E'a'"},
        {"empty comment", "<a><!----></a>", 0, "D''[E'a'[C'']]"},
        {"comment with gt", "<a><!-- x > y --></a>", 0, "D''[E'a'[C' x > y ']]"},
        {"DOCTYPE", "<!DOCTYPE root><root/>", 0, "D''[Y'root' E'root']"},
        {"DOCTYPE with subset", "<!DOCTYPE root [ <!ELEMENT root ANY> ]><root/>", 0,
         "D''[S'root '[T' ' X'ELEMENT root ANY' T' '] E'root']"},
        {"DOCTYPE subset, elements only", "<!DOCTYPE r [<!ENTITY x \"y\">]><r/>", 1, "E'r'"},
        {"DOCTYPE without name", "<!DOCTYPE ><r/>", kAnyMode, kFail},
        {"CDATA", "<a><![CDATA[a<b]]></a>", 0, "D''[E'a'[X'[CDATA[a<b]]']]"},
        {"CDATA, elements only", "<a><![CDATA[a<b]]></a>", 1, "E'a'[X'[CDATA[a<b]]']"},
        {"CDATA ends at gt", "<a><![CDATA[x>y]]></a>", 0, "D''[E'a'[X'[CDATA[x' T'y]]>']]"},
        {"bracket close outside a subset", "<a>]></a>", 1, kFail},
        // Truncated and malformed documents.
        {"empty", "", kAnyMode, kFail},
        {"whitespace only", " \n\t ", kAnyMode, kFail},
        {"head only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", kAnyMode, kFail},
        {"comment only", "<!-- nothing -->", kAnyMode, kFail},
        {"mismatched end tag", "<a></b>", kAnyMode, kFail},
        {"open root at end", "<a>", kAnyMode, kFail},
        {"open root with child at end", "<a><b/>", kAnyMode, kFail},
        {"open root with text at end", "<a><b/>text", 0, kFail},
        {"end tag cut", "<a></a", kAnyMode, kFail},
        {"end tag name cut", "<a></", kAnyMode, kFail},
        {"empty tag cut", "<a/", kAnyMode, kFail},
        {"attribute cut", "<a b=\"1\"", kAnyMode, kFail},
        {"comment cut", "<a><!-- x", kAnyMode, kFail},
        {"PI cut", "<?xml version=\"1.0\"", kAnyMode, kFail},
        {"config cut in a job", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n\t<Jobs>\n\t\t<Job",
         kAnyMode, kFail},
        {"NUL byte in text", std::string("<a>x\0y</a>", 10), kAnyMode, kFail},
        {"NUL byte in name", std::string("<a\0/>", 5), kAnyMode, kFail},
        {"end tag at document level", "</a>", kAnyMode, kFail},
        {"second root ignored", "<a/><b/>", 0, "D''[E'a']"},
        {"garbage after root ignored", "<a></a>garbage << &", 1, "E'a'"},
        {"empty element name", "<><a/>", 0, kFail},
        // Nesting depth.
        {"256 levels", nested(256), 0, deep256.c_str()},
        {"257 levels", nested(257), kAnyMode, kFail},
    };
    // The table is built on the first call and then stays in place, so the reference remains valid
    // for the whole run.
    return table;
}

} // namespace

class SectionReaderTable : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(SectionReaderTable, ReadsAsExpected)
{
    const ReadCase& c = GetParam();
    // A row for any mode is run under all five, which suits failures that must not depend on how
    // whitespace is treated.
    std::vector<int> modes;
    if (c.mode == kAnyMode)
        modes = {0, 1, 2, 3, 4};
    else
        modes = {c.mode};
    for (int mode : modes)
    {
        // The input may hold NUL bytes: the String is built byte for byte.
        String text;
        for (char ch : c.input)
            text += ch;
        Section section;
        const bool ok = section.ReadFromString(text, static_cast<Section::NormalizeMode>(mode),
                                               Section::s_defaultReadCharset, String::s_defaultCharset);
        // Compares the pointer, not the text: kFail is null, so it must be ruled out before
        // expected is used as a string.
        if (c.expected == kFail)
        {
            EXPECT_FALSE(ok) << c.name << " mode " << mode << ": " << dump(section);
            // A failed read leaves a valid, empty element.
            EXPECT_EQ(dump(section), "E''") << c.name << " mode " << mode;
            // An empty dump alone would not show that the Section can still be used after the
            // failure.
            EXPECT_TRUE(section.isValid());
        }
        else
        {
            EXPECT_TRUE(ok) << c.name << " mode " << mode;
            // Also a comparison of addresses, so a row has to name kAnyTree itself; a separate "*"
            // literal would be taken for an expected dump.
            if (c.expected != kAnyTree)
            {
                EXPECT_EQ(dump(section), c.expected) << c.name << " mode " << mode;
            }
        }

        // The same through a stream and a buffer of a few bytes, refilled at every boundary.
        for (unsigned long capacity : {1UL, 3UL, 1024UL})
        {
            Zor::AutoPointer<Zor::IOByteStream> stream(
                new Zor::IOByteStream(new std::stringstream(c.input), true));
            // A new buffer for each pass, since leftover bytes from the previous one would be read
            // as the start of this document.
            Zor::ReadBuffer buffer(capacity);
            Section streamed;
            const bool streamedOk =
                streamed.ReadTextFromStream(stream.ptr(), &buffer, static_cast<Section::NormalizeMode>(mode),
                                            Section::s_defaultReadCharset, String::s_defaultCharset);
            // Compared with the String read and not with the row, so even rows that leave the tree
            // open get their tree checked here, and failures must leave the same empty element on
            // both paths.
            EXPECT_EQ(streamedOk, ok) << c.name << " mode " << mode << " buffer " << capacity;
            EXPECT_EQ(dump(streamed), dump(section)) << c.name << " mode " << mode << " buffer " << capacity;
        }
    }
}

TEST(SectionReader, DocumentsFollowingEachOtherOnOneStream)
{
    // Nothing after the root's closing ">" is taken from the stream, so the next read starts
    // right after the root.
    Zor::AutoPointer<Zor::IOByteStream> stream(
        new Zor::IOByteStream(new std::stringstream("<a x=\"1\"/><b><c/></b>"), true));
    // One buffer serves both reads. It can hold the whole input, so the first read may already
    // have fetched the second document; those bytes are then in the buffer and no longer in the
    // stream, and a new buffer would lose them.
    Zor::ReadBuffer buffer(1024);
    Section first;
    ASSERT_TRUE(first.ReadTextFromStream(stream.ptr(), &buffer, Section::ElementsOnly,
                                         String::s_defaultCharset, String::s_defaultCharset));
    EXPECT_EQ(dump(first), "E'a'{x='1'}");
    // The position must rest on the "<" of "<b>", directly after the "/>" that closed the first
    // root.
    EXPECT_EQ(buffer.data()[buffer.position()], '<');
    Section second;
    // Continues from that position; ElementsOnly makes the result the element "b" itself, without
    // a document around it.
    ASSERT_TRUE(second.ReadTextFromStream(stream.ptr(), &buffer, Section::ElementsOnly,
                                          String::s_defaultCharset, String::s_defaultCharset));
    EXPECT_EQ(dump(second), "E'b'[E'c']");
}

// Names and short texts are shared through a table that grows while an element is read: an
// element with many distinct attributes keeps every key and text.
TEST(SectionReader, ManyDistinctAttributesKeepTheirKeysAndTexts)
{
    std::string text = "<a";
    // Builds k0="v0" up to k1499="v1499". The different prefixes keep keys and texts apart, so
    // 3000 distinct strings are stored while this one element is still being read.
    for (int i = 0; i < 1500; ++i)
        text += " k" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    text += "/>";
    Section section;
    ASSERT_TRUE(section.ReadFromString(text.c_str(), Section::ElementsOnly, String::s_defaultCharset,
                                       String::s_defaultCharset));
    // Asserted before the loop, which would otherwise ask for values that do not exist.
    ASSERT_EQ(section.getValueCount(), 1500u);
    for (unsigned int i = 0; i < 1500; ++i)
    {
        const Section::Value& value = section.getValue(i);
        // Comparing by index also checks that the attributes keep the order they were written in.
        ASSERT_EQ(std::string(value.getKey().c_str()), "k" + std::to_string(i));
        ASSERT_EQ(std::string(value.getString().c_str()), "v" + std::to_string(i));
    }
}

TEST(SectionReader, FilesAndFailures)
{
    // Starts with a name and a child, so that an untouched Section can be told from an emptied
    // one.
    Section section("kept");
    section.add(Section("child"));
    EXPECT_FALSE(
        section.ReadFile("/no/such/file.xml", true, Section::s_defaultReadCharset, String::s_defaultCharset));
    // A file that cannot be opened leaves the Section as it was.
    EXPECT_EQ(dump(section), "E'kept'[E'child']");
    // The directory macro is joined to the path as adjacent string literals, so it must itself
    // expand to a literal. The read goes into the filled Section, and the new root name on the
    // next line shows that the old content was replaced.
    EXPECT_TRUE(section.ReadFile(ZOR_TEST_DATA_DIR "/xml/config.xml", true, Section::s_defaultReadCharset,
                                 String::s_defaultCharset));
    EXPECT_EQ(section.getSectionName(), String("Configuration"));
    // Brackets step down to a child element by name and parentheses fetch a value of that element,
    // so this reads JobName from Job inside Jobs.
    EXPECT_EQ(section["Jobs"]["Job"]("JobName").getString(), String("Calls & chats"));
    EXPECT_EQ(section["Connection"]("PollInterval").getString(), String("60"));
    // This file does open, so the failure comes from parsing; unlike the missing file above, it
    // empties the Section and the configuration read before is gone.
    EXPECT_FALSE(section.ReadFile(ZOR_TEST_DATA_DIR "/xml/truncated.xml", false,
                                  Section::s_defaultReadCharset, String::s_defaultCharset));
    EXPECT_EQ(dump(section), "E''");
}

// Turns each row into a test of its own, named after the row. GoogleTest needs these names to be
// unique and made of letters, digits and underscores, so two rows whose names differ only in
// punctuation or blanks would collide: "comment cut" and "comment-cut" both become "comment_cut".
INSTANTIATE_TEST_SUITE_P(Cases, SectionReaderTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
