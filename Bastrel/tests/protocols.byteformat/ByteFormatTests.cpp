// The object byte format: the bytes of the format's own examples, texts and their charset,
// and input that must be refused without harm (counts larger than the data, deep nesting).
#include <Zor/BitField.h>
#include <Zor/ByteBuffer.h>
#include <Zor/DateTime.h>
#include <Zor/Double.h>
#include <Zor/Duration.h>
#include <Zor/Int32.h>
#include <Zor/Int64.h>
#include <Zor/Map.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/ObjectsByteFormat2.h>
#include <Zor/Pair.h>
#include <Zor/Section.h>
#include <Zor/Set.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/VarText.h>
#include <Zor/Vector.h>

#include "AllocationProbe.h"
#include "FormatWire.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Zor
{
namespace
{

using Testing::bytesOf;
using Testing::FormatSetup;
using Testing::readTagged;
using Testing::writeTagged;

// Adds nothing of its own; it puts every test below under the leak check.
class ByteFormatTest : public Testing::LeakCheckedTest
{
};

// Single bits, so that one setup can combine several of them in its flags.
constexpr unsigned char Untagged = 1;
constexpr unsigned char Compact = 2;
constexpr unsigned char SectionType = 4;

// Writes upper-case pairs with a space between bytes. Expected texts go through bytesOf first, so
// their own grouping does not matter in a comparison.
std::string hexOf(const std::string& In_Bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15; a signed char above 0x7F would give a
    // negative index.
    for (unsigned char c : In_Bytes)
    {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(ByteFormatTest, WritesTheFormatsExamplesAndReadsThemBack)
{
    struct Case
    {
        const char* name;
        // A function, so that values needing several steps, such as lists and bit fields, fit into
        // the table.
        std::function<Object()> make;
        FormatSetup setup;
        const char* bytes;
    };
    // Each entry starts with a four-byte type id, low byte first; numbers follow the same order.
    // "abc" is id 0A000000, the two-byte count 0300 and then three characters. In the compact date
    // E807 is 0x07E8, the year 2024, and the last byte 06 stands for 120 ms in steps of 20.
    const Case cases[] = {
        {"no value", [] { return Object(); }, {}, "00000000"},
        {"abc", [] { return String("abc"); }, {}, "0A000000 0300 616263"},
        {"empty text", [] { return String(); }, {}, "0A000000 0000"},
        {"1601-01-01", [] { return DateTime(); }, {}, "0E000000 0000000000000000"},
        {"invalid date", [] { return DateTime().setToInvalid(); }, {}, "0E000000 FFFFFFFFFFFFFFFF"},
        {"invalid compact date",
         [] { return DateTime().setToInvalid(); },
         {Compact},
         "0E000000 FFFFFFFFFFFFFFFF"},
        {"compact date",
         [] { return DateTime(2024, 2, 29, 13, 45, 10, 120, false); },
         {Compact},
         "0E000000 E807 02 1D 0D 2D 0A 06"},
        {"compact duration",
         [] { return Duration(3, 4, 5, 6, 80, false); },
         {Compact},
         "0F000000 03000000 04 05 06 04"},
        {"empty map", [] { return Map(); }, {}, "02000000"},
        {"tagged vector of 1 and 2",
         []
         {
             // Every element carries its own type id here, which makes 24 bytes in all.
             Vector list;
             list.append(Int32(1)).append(Int32(2));
             return list;
         },
         {},
         "01000000 02000000 0B000000 01000000 0B000000 02000000"},
        {"untagged vector of 1 and 2",
         []
         {
             // The same list with the element type given by the setup: the ids before the elements
             // fall away and 16 bytes remain.
             Vector list;
             list.append(Int32(1)).append(Int32(2));
             return list;
         },
         {Untagged, "UTF-8", &Int32::s_TypeClass},
         "01000000 02000000 01000000 02000000"},
        {"bits 0 and 3 of 16",
         []
         {
             // 16 bits take two bytes, which is the count written. Bits 0 and 3 give 1 + 8 = 9 in
             // the first of them.
             BitField bits;
             bits.setSize(16);
             bits.setField(0, true);
             bits.setField(3, true);
             return bits;
         },
         {},
         "0D000000 02 0900"},
        {"byte buffer",
         []
         {
             // A zero in the middle of the data must not end it, as the length comes from the
             // count.
             ByteBuffer buffer;
             const unsigned char bytes[] = {0x00, 0xFF, 0x7F};
             buffer.fillBuffer(bytes, sizeof(bytes));
             return buffer;
         },
         {},
         "11000000 03000000 00FF7F"},
        {"uuid in the order it is held",
         [] { return Uuid("00112233-4455-6677-8899-aabbccddeeff"); },
         {},
         "13000000 33221100 5544 7766 8899AABBCCDDEEFF"},
        {"pair", [] { return Pair(Int64(-1), Object()); }, {}, "03000000 0C000000 FFFFFFFFFFFFFFFF 00000000"},
        {"text kind with the type word",
         [] { return Section(Section::Text, "hi"); },
         {SectionType},
         "04000000 06000000 0200 6869 00000000 00000000"},
        {"value", [] { return Section::Value("k", "v"); }, {}, "05000000 0100 6B 0A000000 0100 76"},
        {"var text",
         [] { return VarText("$1", Int32(5)); },
         {},
         "06000000 0200 2431 01000000 0B000000 05000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Object value = c.make();
        bool ok = false;
        uint32_t length = 0;
        const std::string written = writeTagged(value, c.setup, &ok, &length);
        ASSERT_TRUE(ok);
        EXPECT_EQ(hexOf(written), hexOf(bytesOf(c.bytes)));
        EXPECT_EQ(length, written.size()) << "GetByteLengthByID must count what is written";
        Object back;
        // Starts at 1, so the zero expected below must have been set by readTagged.
        size_t left = 1;
        ASSERT_TRUE(readTagged(written, back, c.setup, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(back.compare(value), 0) << back.toDebugString().c_str();
    }
}

TEST_F(ByteFormatTest, NoValueReadIntoATextGivesTheEmptyText)
{
    // Filled beforehand, to show that reading "no value" replaces the old content instead of
    // leaving it.
    String text("before");
    AutoPointer<Testing::PipeByteStream> pipe(new Testing::PipeByteStream());
    pipe->feed(bytesOf("00000000"));
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    ASSERT_TRUE(ObjectData::ReadByID(text, format.ptr()));
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(text.size(), 0u);
}

TEST_F(ByteFormatTest, CompactTimesKeepTwentyMillisecondSteps)
{
    // 789 ms divided by 20 is 39, written as 0x27; reading gives 39 * 20 = 780. The year 1601 is
    // 0x0641, written 41 06.
    const DateTime noon(1601, 1, 1, 12, 34, 56, 789, false);
    const std::string written = writeTagged(noon, {Compact});
    EXPECT_EQ(hexOf(written), hexOf(bytesOf("0E000000 4106 01 01 0C 22 38 27")));
    DateTime back;
    ASSERT_TRUE(readTagged(written, back, {Compact}));
    EXPECT_EQ(back.hours(), 12);
    EXPECT_EQ(back.seconds(), 56);
    EXPECT_EQ(back.milliseconds(), 780);
}

TEST_F(ByteFormatTest, LongTextIsCutWithOneWarningNamingItsLength)
{
    // 70000 characters do not fit a two-byte count, whose highest value is 65535.
    const String text(std::string(70000, 'x').c_str());
    Testing::LogCapture log;
    bool ok = false;
    uint32_t length = 0;
    const std::string written = writeTagged(text, {}, &ok, &length);
    ASSERT_TRUE(ok);
    EXPECT_EQ(log.count("70000"), 1);
    EXPECT_EQ(log.text().find("xxxx"), std::string::npos) << "the text itself is not logged";
    // Four bytes of type id, two of count and 65531 characters. 65531 is 0xFFFB, hence FB FF at
    // the end of the head.
    ASSERT_EQ(written.size(), 4u + 2 + 65531);
    EXPECT_EQ(hexOf(written.substr(0, 6)), "0A 00 00 00 FB FF");
    EXPECT_EQ(length, written.size());
    String back;
    ASSERT_TRUE(readTagged(written, back, {}));
    EXPECT_EQ(back.size(), 65531u);
}

TEST_F(ByteFormatTest, TextsTravelInTheFormatsCharset)
{
    // "grüße €" in UTF-8; ISO-8859-1 has no euro sign.
    const String text("gr\xC3\xBC\xC3\x9F"
                      "e \xE2\x82\xAC");
    bool ok = false;
    uint32_t length = 0;
    const std::string written = writeTagged(text, {0, "ISO-8859-1"}, &ok, &length);
    ASSERT_TRUE(ok);
    // The 11 bytes of UTF-8 become 7: the two umlaut-like letters shrink to one byte each, and the
    // euro sign is replaced by an underscore, 5F.
    EXPECT_EQ(hexOf(written), hexOf(bytesOf("0A000000 0700 6772 FC DF 65 20 5F")));
    EXPECT_EQ(length, written.size()) << "the count is that of the converted bytes";
    String back;
    ASSERT_TRUE(readTagged(written, back, {0, "ISO-8859-1"}));
    // The literal is split after \x9F because the "e" that follows would otherwise be read as part
    // of the hex escape.
    EXPECT_STREQ(back.c_str(), "gr\xC3\xBC\xC3\x9F"
                               "e _");

    // Receives writeTagged's success answer, so it starts as true and has to come back false.
    bool refused = true;
    writeTagged(text, {0, "NO-SUCH-CHARSET"}, &refused);
    EXPECT_FALSE(refused) << "a text that cannot be converted is not sent empty";
}

TEST_F(ByteFormatTest, ConvertedTextEndsAtItsFirstZero)
{
    String back;
    // The count says five bytes, but the third is zero: "ab" remains and "cd" is dropped.
    ASSERT_TRUE(readTagged(bytesOf("0A000000 0500 6162 00 6364"), back, {0, "ISO-8859-1"}));
    EXPECT_STREQ(back.c_str(), "ab");
    EXPECT_EQ(back.size(), 2u);
}

TEST_F(ByteFormatTest, MapsAndBitFieldsThatCannotBeCarriedAreRefused)
{
    Map map;
    // One entry is enough for the refusal; an empty map can be written, as the table of examples
    // shows.
    map.insert(String("k"), Int32(1));
    bool ok = true;
    writeTagged(map, {}, &ok);
    EXPECT_FALSE(ok) << "a filled map would arrive empty";

    BitField bits;
    // 2048 bits need 256 bytes, one more than the 255 that a one-byte count can express.
    bits.setSize(256 * 8);
    ok = true;
    writeTagged(bits, {}, &ok);
    EXPECT_FALSE(ok) << "the one-byte count cannot hold 256 bytes";
}

TEST_F(ByteFormatTest, SetDropsEqualElements)
{
    Set set;
    // The wire announces three elements, 1, 1 and 2; the repeated 1 is read but kept once.
    ASSERT_TRUE(readTagged(bytesOf("07000000 03000000 0B000000 01000000 0B000000 01000000 0B000000 02000000"),
                           set, {}));
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(ByteFormatTest, TimesThatFailTheirCheckReadAsTheInvalidValue)
{
    // Such a time is written as all ones. Read as anything else, two of them in one set would be
    // two elements that are written alike and read back as one.
    struct Case
    {
        const char* name;
        FormatSetup setup;
        const char* bytes;
        // What the value must look like when it is written again after reading.
        const char* rewritten;
    };
    // In the last case two different durations are both out of range. Both become the invalid
    // value, so they are equal and the set shrinks from two elements to one.
    const Case cases[] = {
        {"date a millisecond past 9999", {}, "0E000000 0044D6020FF10000", "0E000000 FFFFFFFFFFFFFFFF"},
        {"duration of 2^59 ms", {}, "0F000000 0000000000000008", "0F000000 FFFFFFFFFFFFFFFF"},
        {"compact date in month 13",
         {Compact},
         "0E000000 E807 0D 01 00 00 00 00",
         "0E000000 FFFFFFFFFFFFFFFF"},
        {"set of two durations past the last millisecond",
         {},
         "07000000 02000000 0F000000 0044D6020FF10000 0F000000 050000000101000B",
         "07000000 01000000 0F000000 FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object value;
        // The read itself succeeds: a time out of range is a value, not a broken stream.
        ASSERT_TRUE(readTagged(bytesOf(c.bytes), value, c.setup));
        const std::string rewritten = writeTagged(value, c.setup);
        EXPECT_EQ(hexOf(rewritten), hexOf(bytesOf(c.rewritten)));
        Object again;
        ASSERT_TRUE(readTagged(rewritten, again, c.setup));
        EXPECT_TRUE(again == value);
    }
}

TEST_F(ByteFormatTest, StreamIdsWithoutTypeAndHandlesOfAnotherTypeAreRefused)
{
    // The last entry is only three bytes long, so even the type id is incomplete.
    for (const char* bytes : {"08000000", "09000000", "14000000", "15000000", "FFFFFFFF", "0B0000"})
    {
        SCOPED_TRACE(bytes);
        Object value;
        EXPECT_FALSE(readTagged(bytesOf(bytes), value, {}));
    }
    String text("keep");
    // The bytes hold a complete Int32 of 7. Reading it into a text must answer false without
    // throwing and leave the text as it was.
    EXPECT_NO_THROW(EXPECT_FALSE(readTagged(bytesOf("0B000000 07000000"), text, {})));
    EXPECT_STREQ(text.c_str(), "keep");
}

TEST_F(ByteFormatTest, UntaggedListWithoutElementTypeReadsOnlyEmpty)
{
    Vector list;
    // With a count of zero no element type is needed; the next line's single element cannot be
    // interpreted without one.
    EXPECT_TRUE(readTagged(bytesOf("01000000 00000000"), list, {Untagged}));
    EXPECT_FALSE(readTagged(bytesOf("01000000 01000000 05000000"), list, {Untagged}));
}

// Counts from the wire promise more than follows: refused before anything large is allocated.
TEST_F(ByteFormatTest, HostileCountsAllocateNothingLarge)
{
    struct Case
    {
        const char* name;
        FormatSetup setup;
        const char* bytes;
    };
    // The count always exceeds what follows. In the last case 00001000 means 0x00100000, or
    // 1,048,576 values of 8 bytes, with a single byte behind it.
    const Case cases[] = {
        {"vector count 0xFFFFFFFF then 8 bytes", {}, "01000000 FFFFFFFF 0B000000 01000000"},
        {"byte buffer count 2^31", {}, "11000000 00000080 0102"},
        {"set count 0xFFFFFFFF", {}, "07000000 FFFFFFFF 0B000000 01000000"},
        {"text count beyond the bytes", {}, "0A000000 FFFF 616263"},
        {"section values count", {}, "04000000 0000 FFFFFFFF"},
        {"var text parameter count", {}, "06000000 0000 FFFFFFF0"},
        {"untagged vector of 2^32-1 empty maps", {Untagged, "UTF-8", &Map::s_TypeClass}, "01000000 FFFFFFFF"},
        {"untagged vector of long values", {Untagged, "UTF-8", &Int64::s_TypeClass}, "01000000 00001000 01"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object value;
        // Reset right before the read. The probe also counts the test's own small allocations,
        // which is why the bounds leave room.
        Testing::AllocationProbe::reset();
        EXPECT_FALSE(readTagged(bytesOf(c.bytes), value, c.setup));
        // This bound catches one big block reserved from the count; the one on the total catches
        // many small blocks made element by element.
        EXPECT_LT(Testing::AllocationProbe::largest(), 256u * 1024);
        EXPECT_LT(Testing::AllocationProbe::total(), 4u * 1024 * 1024);
    }
}

TEST_F(ByteFormatTest, CountsWithinTheReadLimitRead)
{
    Vector maps;
    // Empty maps without a tag add no bytes, so the ten elements are backed by nothing but the
    // count.
    ASSERT_TRUE(readTagged(bytesOf("01000000 0A000000"), maps, {Untagged, "UTF-8", &Map::s_TypeClass}));
    EXPECT_EQ(maps.size(), 10u);
    // Empty elements take no bytes: their number is bounded on its own.
    ASSERT_TRUE(readTagged(bytesOf("01000000 00100000"), maps, {Untagged, "UTF-8", &Map::s_TypeClass}));
    // 00100000 is 0x1000, or 4096 elements, exactly the limit; the next line asks for 4097 and is
    // refused.
    EXPECT_EQ(maps.size(), ObjectsByteFormat::MaxEmptyItems);
    EXPECT_FALSE(readTagged(bytesOf("01000000 01100000"), maps, {Untagged, "UTF-8", &Map::s_TypeClass}));

    AutoPointer<Testing::PipeByteStream> pipe(new Testing::PipeByteStream());
    pipe->feed(bytesOf("11000000 64000000") + std::string(100, 'b'));
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    format->setReadLimit(50);
    ByteBuffer buffer;
    EXPECT_FALSE(ObjectData::ReadByID(buffer, format.ptr())) << "100 bytes exceed a read limit of 50";
    // The same bytes are read a second time: the format is closed, the pipe set back to its start,
    // and only the limit differs.
    format->close();
    pipe->readAt = 0;
    format->setReadLimit(ObjectsByteFormat::DefaultReadLimit);
    ASSERT_TRUE(ObjectData::ReadByID(buffer, format.ptr()));
    EXPECT_EQ(buffer.getSize(), 100u);
}

// Converts the hex text once and joins the resulting bytes, which keeps 10000 levels cheap to
// build.
std::string repeat(const char* In_pHex, int In_nTimes)
{
    const std::string piece = bytesOf(In_pHex);
    std::string out;
    for (int i = 0; i < In_nTimes; ++i)
        out += piece;
    return out;
}

TEST_F(ByteFormatTest, DeepNestingStopsAtSixtyFourLevels)
{
    struct Case
    {
        const char* name;
        const char* level;
        const char* end;
    };
    // Each level opens one container whose last member is the next level.
    const Case cases[] = {
        {"vectors", "01000000 01000000", "00000000"},
        {"pairs", "03000000 00000000", "00000000"},
        {"sections", "04000000 0000 00000000 01000000", "00000000"},
        {"variant strings", "12000000", "00000000"},
        {"sets", "07000000 01000000", "00000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object value;
        // 10000 levels must be refused by counting rather than by running out of stack; 65 and 64
        // then pin the exact border. The closing "no value" does not count as a level.
        EXPECT_FALSE(readTagged(repeat(c.level, 10000) + bytesOf(c.end), value, {}));
        EXPECT_FALSE(readTagged(repeat(c.level, 65) + bytesOf(c.end), value, {}));
        EXPECT_TRUE(readTagged(repeat(c.level, 64) + bytesOf(c.end), value, {}));
    }

    Vector deep;
    // Starts at 1 because the empty innermost list is already a level: 63 wraps make 64.
    for (int i = 1; i < 64; ++i)
    {
        Vector outer;
        outer.append(deep);
        deep = outer;
    }
    bool ok = false;
    writeTagged(deep, {}, &ok);
    EXPECT_TRUE(ok) << "64 levels are written";
    Vector deeper;
    // One more wrap gives the 65th level, so the writer stops at the same depth as the reader.
    deeper.append(deep);
    writeTagged(deeper, {}, &ok);
    EXPECT_FALSE(ok) << "a 65th level would not be read by the peer";
}

TEST_F(ByteFormatTest, ParameterTextsEndWithTheDelimiter)
{
    AutoPointer<Testing::PipeByteStream> pipe(new Testing::PipeByteStream());
    AutoPointer<ObjectsByteFormat2> format(new ObjectsByteFormat2(pipe.ptr()));
    ASSERT_TRUE(format->Write(String("abc")));
    ASSERT_TRUE(format->Write(String(std::string(300, 'y').c_str())));
    // Flushed before the pipe is examined, so that nothing written is still held back in the
    // format.
    ASSERT_TRUE(format->flush());
    // The 300 characters are cut to 255, and the delimiter still follows them, so the reader finds
    // the end.
    EXPECT_EQ(pipe->bytes, "abc|" + std::string(255, 'y') + "|");

    String text;
    ASSERT_TRUE(format->Read(text));
    EXPECT_STREQ(text.c_str(), "abc");
    ASSERT_TRUE(format->Read(text));
    EXPECT_EQ(text.size(), 255u);

    pipe->feed(std::string(256, 'z'));
    EXPECT_FALSE(format->Read(text)) << "256 bytes without '|' are refused";
}

} // namespace
} // namespace Zor
