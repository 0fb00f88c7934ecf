// Behaviour of convert, open, the measures and compare on hand-picked cases.
#include "CharsetTestSupport.h"

#include <Zor/CharsetConverter.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace Zor;
using namespace CharsetTest;

namespace
{

// One call of convert: the converter settings, the input with its start offset, the room for
// output, and the state expected afterwards.
struct ConvertCase
{
    const char* what;
    Charset from;
    Charset to;
    CharsetFilterMode filter;
    uint32_t replacement;
    // Bytes in memory order: UCS-2 is low byte first, UCS-4 high byte first. U+1F600 in UCS-2 is
    // the pair D83D DE00 and so reads 3dd800de.
    const char* inHex;
    unsigned int inStart;
    unsigned int outLength;
    // CS_OK does not mean that the input is used up. It is also returned when the room is filled
    // exactly, so a caller has to compare inUsed with the input length.
    CSReturnCodes rc;
    // An offset from the start of the input, not a count: the row that starts at 2 and does
    // nothing expects 2. After an error it points to the first byte of the character that failed.
    unsigned int inUsed;
    const char* outHex;
};

// Larger than any output in the table, so rows that use it never run out of room.
constexpr unsigned int kRoom = 32;

// In each row, whatever converts before a failure stays written. "41e282" gives 4100 and stops at
// offset 1, where the cut-off character begins. An incomplete result means that more bytes could
// still complete the character; a tail that no further byte can repair, such as "eda0", is invalid
// at once. With room for 3 bytes, "616263" writes one UCS-2 character and reports a full output,
// because the single byte left cannot hold the next. With room for 4 it ends with CS_OK after two
// characters.
const ConvertCase kConvertCases[] = {
    // Empty ranges change nothing.
    {"empty input", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "", 0, kRoom, CS_OK, 0, ""},
    {"input already used", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "4142", 2, kRoom, CS_OK, 2, ""},
    {"no room at all", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "4142", 0, 0, CS_OK, 0, ""},
    // The copy path moves bytes unchecked; a filter forces decoding.
    {"copy keeps invalid bytes", CHARSET_UTF8, CHARSET_UTF8, FILTER_NONE, '?', "80fe41", 0, kRoom, CS_OK, 3,
     "80fe41"},
    {"copy stops at the room", CHARSET_UTF8, CHARSET_UTF8, FILTER_NONE, '?', "414243", 0, 2, CS_OK, 2,
     "4142"},
    {"filter decodes", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "6180", 0, kRoom, CS_INVALID_INPUT, 1,
     "41"},
    {"UCS-2 byte order", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "41", 0, kRoom, CS_OK, 1, "4100"},
    {"UCS-4 byte order", CHARSET_UTF8, CHARSET_UCS4, FILTER_NONE, '?', "41", 0, kRoom, CS_OK, 1, "00000041"},
    // Ill-formed UTF-8 is refused at the first byte of the bad sequence.
    {"overlong NUL", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "41c080", 0, kRoom, CS_INVALID_INPUT, 1,
     "4100"},
    {"overlong 3-byte", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "e080af", 0, kRoom, CS_INVALID_INPUT, 0,
     ""},
    {"overlong 4-byte", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "f08282ac", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"encoded surrogate", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "eda080", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"above U+10FFFF", CHARSET_UTF8, CHARSET_UCS4, FILTER_NONE, '?', "f4908080", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"5-byte form", CHARSET_UTF8, CHARSET_UCS4, FILTER_NONE, '?', "f888808080", 0, kRoom, CS_INVALID_INPUT, 0,
     ""},
    {"6-byte form", CHARSET_UTF8, CHARSET_UCS4, FILTER_NONE, '?', "fc8480808080", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"lone continuation", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "80", 0, kRoom, CS_INVALID_INPUT, 0,
     ""},
    {"byte FE", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "fe", 0, kRoom, CS_INVALID_INPUT, 0, ""},
    {"bad continuation", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "e24141", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"cut-off tail", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "41e282", 0, kRoom, CS_INCOMPLETE_INPUT, 1,
     "4100"},
    {"cut-off ill-formed tail", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "eda0", 0, kRoom,
     CS_INVALID_INPUT, 0, ""},
    {"cut-off bad tail", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "e241", 0, kRoom, CS_INVALID_INPUT, 0,
     ""},
    // UCS-2 is UTF-16LE: pairs join, lone halves are refused.
    {"pair to UTF-8", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "3dd800de", 0, kRoom, CS_OK, 4,
     "f09f9880"},
    {"UTF-8 to pair", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "f09f9880", 0, kRoom, CS_OK, 4,
     "3dd800de"},
    {"U+10000 to pair", CHARSET_UCS4, CHARSET_UCS2, FILTER_NONE, '?', "00010000", 0, kRoom, CS_OK, 4,
     "00d800dc"},
    {"U+FFFF", CHARSET_UCS4, CHARSET_UCS2, FILTER_NONE, '?', "0000ffff", 0, kRoom, CS_OK, 4, "ffff"},
    {"high half at the end", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "41003dd8", 0, kRoom,
     CS_INCOMPLETE_INPUT, 2, "41"},
    {"high half and one byte", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "3dd800", 0, kRoom,
     CS_INCOMPLETE_INPUT, 0, ""},
    {"high half alone", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "3dd84100", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"low half alone", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "00de4100", 0, kRoom, CS_INVALID_INPUT,
     0, ""},
    {"odd byte", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "410042", 0, kRoom, CS_INCOMPLETE_INPUT, 2,
     "41"},
    // What UTF-8 and UTF-16 cannot hold is refused, never replaced.
    {"surrogate to UTF-8", CHARSET_UCS4, CHARSET_UTF8, FILTER_NONE, '?', "0000d800", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"surrogate to UCS-2", CHARSET_UCS4, CHARSET_UCS2, FILTER_NONE, '?', "0000dc00", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"above U+10FFFF to UTF-8", CHARSET_UCS4, CHARSET_UTF8, FILTER_NONE, '?', "00110000", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"above U+10FFFF to UCS-2", CHARSET_UCS4, CHARSET_UCS2, FILTER_NONE, '?', "00110000", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"UCS-4 past 31 bits", CHARSET_UCS4, CHARSET_UTF8, FILTER_NONE, '?', "80000000", 0, kRoom,
     CS_INVALID_INPUT, 0, ""},
    {"UCS-4 cut off", CHARSET_UCS4, CHARSET_UTF8, FILTER_NONE, '?', "000041", 0, kRoom, CS_INCOMPLETE_INPUT,
     0, ""},
    // 8-bit targets: replacement outside the table ranges, refusal inside them.
    {"euro to latin1", CHARSET_UTF8, CHARSET_ISO88591, FILTER_NONE, '?', "e282ac", 0, kRoom, CS_OK, 3, "3f"},
    {"euro to latin1, replacement 0", CHARSET_UTF8, CHARSET_ISO88591, FILTER_NONE, 0, "e282ac", 0, kRoom,
     CS_OK, 3, "00"},
    {"euro to cp1252", CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE, '?', "e282ac", 0, kRoom, CS_OK, 3, "80"},
    {"e-acute to cp1252", CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE, '?', "c3a9", 0, kRoom, CS_OK, 2, "e9"},
    {"U+0081 to cp1252", CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE, '?', "c281", 0, kRoom, CS_OK, 2, "3f"},
    {"U+0081 to cp1252, replacement 0", CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE, 0, "41c281", 0, kRoom,
     CS_NOT_REPRESENTABLE, 1, "41"},
    {"U+0150 to cp1252", CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE, '?', "c590", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"cp1252 byte 81", CHARSET_CP1252, CHARSET_UTF8, FILTER_NONE, '?', "4181", 0, kRoom, CS_INVALID_INPUT, 1,
     "41"},
    {"U+00C0 to latin2", CHARSET_UTF8, CHARSET_ISO88592, FILTER_NONE, '?', "41c380", 0, kRoom,
     CS_NOT_REPRESENTABLE, 1, "41"},
    {"U+4E00 to latin2", CHARSET_UTF8, CHARSET_ISO88592, FILTER_NONE, '?', "e4b880", 0, kRoom, CS_OK, 3,
     "3f"},
    {"U+4E00 to latin2, replacement 0", CHARSET_UTF8, CHARSET_ISO88592, FILTER_NONE, 0, "e4b880", 0, kRoom,
     CS_NOT_REPRESENTABLE, 0, ""},
    {"alef to 8859-6", CHARSET_UTF8, CHARSET_ISO88596, FILTER_NONE, '?', "d8a7", 0, kRoom, CS_OK, 2, "c7"},
    {"8859-6 byte A1", CHARSET_ISO88596, CHARSET_UTF8, FILTER_NONE, '?', "a1", 0, kRoom, CS_INVALID_INPUT, 0,
     ""},
    // Output full: whole characters only.
    {"3-byte room", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "616263", 0, 3, CS_OUTPUT_FULL, 1, "6100"},
    {"4-byte room", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "616263", 0, 4, CS_OK, 2, "61006200"},
    {"pair needs 4", CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE, '?', "61f09f9880", 0, 5, CS_OUTPUT_FULL, 1,
     "6100"},
    {"utf-8 needs 3", CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE, '?', "4100ac20", 0, 3, CS_OUTPUT_FULL, 2,
     "41"},
    {"8-bit room 0 after one", CHARSET_UTF8, CHARSET_ISO88591, FILTER_NONE, '?', "c3a9c3a9", 0, 1, CS_OK, 2,
     "e9"},
    // Filters.
    {"upper keeps sharp s", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "c39f", 0, kRoom, CS_OK, 2,
     "c39f"},
    {"upper dotless i", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "c4b1", 0, kRoom, CS_OK, 2, "49"},
    {"upper long s", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "c5bf", 0, kRoom, CS_OK, 2, "53"},
    {"upper title dz", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "c785", 0, kRoom, CS_OK, 2, "c784"},
    {"lower dotted I", CHARSET_UTF8, CHARSET_UTF8, FILTER_LOWER, '?', "c4b0", 0, kRoom, CS_OK, 2, "69"},
    {"sort accents", CHARSET_UTF8, CHARSET_UTF8, FILTER_SORT, '?', "c3a9c389c3bf", 0, kRoom, CS_OK, 6,
     "454559"},
    {"sort sigmas", CHARSET_UTF8, CHARSET_UTF8, FILTER_SORT, '?', "cf82cf83", 0, kRoom, CS_OK, 4, "cea3cea3"},
    {"upper past the BMP", CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER, '?', "f0909080f09f9880", 0, kRoom, CS_OK,
     8, "f0909080f09f9880"},
    {"lower past the BMP", CHARSET_UTF8, CHARSET_UTF8, FILTER_LOWER, '?', "f0909080", 0, kRoom, CS_OK, 4,
     "f0909080"},
    {"sort past the BMP", CHARSET_UTF8, CHARSET_UTF8, FILTER_SORT, '?', "f0909080", 0, kRoom, CS_OK, 4,
     "f0909080"},
    {"upper latin1 to cp1252", CHARSET_ISO88591, CHARSET_CP1252, FILTER_UPPER, '?', "ff", 0, kRoom, CS_OK, 1,
     "9f"},
};

// GoogleTest finds this overload through the argument type and prints the row's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.what;
}

// The fixture has no state of its own; it only ties the table rows to the test body, which runs
// once per row.
class ConvertTable : public ::testing::TestWithParam<ConvertCase>
{
};

// Opens a new converter for each row, so nothing carries over from one row to the next.
TEST_P(ConvertTable, GivesResultOffsetsAndBytes)
{
    const ConvertCase& c = GetParam();
    CharsetConverter conv;
    ASSERT_TRUE(conv.open(c.from, c.to, c.replacement, c.filter));
    const Bytes in = fromHex(c.inHex);
    // Four guard bytes follow the permitted room. They also give the row with room 0 a buffer to
    // point to.
    Bytes out(c.outLength + 4, 0xEE);
    // convert takes both offsets by reference: they say where to begin on entry and how far it got
    // on return.
    unsigned int inUsed = c.inStart;
    unsigned int outUsed = 0;
    const CSReturnCodes rc = conv.convert(in.data(), inUsed, static_cast<unsigned int>(in.size()), out.data(),
                                          outUsed, c.outLength);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(inUsed, c.inUsed);
    EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + outUsed)), c.outHex);
    // The guard bytes must keep their fill even when the last character did not fit.
    for (size_t i = c.outLength; i < out.size(); ++i)
    {
        EXPECT_EQ(out[i], 0xEE) << "wrote past the output at " << i;
    }
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique. "UCS-2 byte order" becomes UCS_2_byte_order, so two rows must not differ in punctuation
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertTable, ::testing::ValuesIn(kConvertCases),
                         [](const ::testing::TestParamInfo<ConvertCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                             {
                                 // isalnum is undefined for negative values, which a plain char
                                 // may have.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(CharsetConverter, OutputOffsetsAreHonouredAndNeverPassed)
{
    CharsetConverter conv;
    ASSERT_TRUE(conv.open(CHARSET_UTF8, CHARSET_UCS2, '?', FILTER_NONE));
    const Bytes in = fromHex("c3a9f09f9880");
    // Writing starts at outUsed and stops at outLength although the buffer is larger.
    Bytes out(16, 0xEE);
    unsigned int inUsed = 0;
    // U+00E9 takes bytes 3 and 4, which moves outUsed to 5. The next character needs a 4-byte
    // pair, but only 3 bytes remain before 8, so the input stops at 2.
    unsigned int outUsed = 3;
    EXPECT_EQ(conv.convert(in.data(), inUsed, 6, out.data(), outUsed, 8), CS_OUTPUT_FULL);
    EXPECT_EQ(inUsed, 2u);
    EXPECT_EQ(outUsed, 5u);
    EXPECT_EQ(toHex(out), "eeeeeee900eeeeeeeeeeeeeeeeeeeeee");
    // Offsets past the ends are no work.
    inUsed = 9;
    // Here the input offset 9 lies beyond the length 6. In unsigned arithmetic 6 - 9 would be a
    // huge count, so the order of the two values matters before any subtraction.
    outUsed = 0;
    EXPECT_EQ(conv.convert(in.data(), inUsed, 6, out.data(), outUsed, 8), CS_OK);
    EXPECT_EQ(inUsed, 9u);
    inUsed = 0;
    // The same on the output side: 9 is beyond the limit of 8, and the offset must be neither
    // moved nor cut back.
    outUsed = 9;
    EXPECT_EQ(conv.convert(in.data(), inUsed, 6, out.data(), outUsed, 8), CS_OK);
    EXPECT_EQ(outUsed, 9u);
}

TEST(CharsetConverter, NullOutputCountsOnlyOnTheCopyPath)
{
    const Bytes in = fromHex("414243");
    CharsetConverter copy;
    // Both names stand for the same charset, as case is ignored, and with no filter that selects
    // the copy path.
    ASSERT_TRUE(copy.open("UTF-8", "utf-8", '?', FILTER_NONE));
    // Starting at 1 leaves two of the three bytes, so outUsed ends at 2 although nothing is
    // stored.
    unsigned int inUsed = 1;
    unsigned int outUsed = 0;
    EXPECT_EQ(copy.convert(in.data(), inUsed, 3, nullptr, outUsed, 100), CS_OK);
    EXPECT_EQ(inUsed, 3u);
    EXPECT_EQ(outUsed, 2u);

    CharsetConverter conv;
    ASSERT_TRUE(conv.open(CHARSET_UTF8, CHARSET_UCS2, '?', FILTER_NONE));
    inUsed = 0;
    outUsed = 0;
    // When characters are decoded, a null output is refused and both offsets stay put, so this
    // call cannot be used to measure a conversion; getByteByByte does that.
    EXPECT_EQ(conv.convert(in.data(), inUsed, 3, nullptr, outUsed, 100), CS_INVALID_INPUT);
    EXPECT_EQ(inUsed, 0u);
    EXPECT_EQ(outUsed, 0u);
}

TEST(CharsetConverter, UnopenedOrFailedConverterRefusesToConvert)
{
    const Bytes in = fromHex("41");
    Bytes out(8);
    unsigned int inUsed = 0;
    unsigned int outUsed = 0;
    // Never opened, so it has neither conversion functions nor the copy path, and must not treat
    // the missing functions as a request to copy.
    CharsetConverter fresh;
    EXPECT_EQ(fresh.convert(in.data(), inUsed, 1, out.data(), outUsed, 8), CS_INVALID_INPUT);
    unsigned int count = 0;
    // getByteByByte returns its code as an unsigned number, hence the casts here and in the tests
    // below.
    EXPECT_EQ(fresh.getByteByByte(1, in.data(), 1, count), unsigned(CS_INVALID_INPUT));

    // A failed open leaves no functions from the earlier one behind.
    CharsetConverter conv;
    ASSERT_TRUE(conv.open(CHARSET_UTF8, CHARSET_UCS2, '?', FILTER_NONE));
    // GB2312 has a charset value but no conversion function, so open fails after an earlier one
    // has succeeded.
    EXPECT_FALSE(conv.open(CHARSET_UTF8, CHARSET_GB2312, '?', FILTER_NONE));
    // inUsed is still 0 from the refused call above, so there is input to convert and the result
    // does not come from an empty range.
    EXPECT_EQ(conv.convert(in.data(), inUsed, 1, out.data(), outUsed, 8), CS_INVALID_INPUT);
    EXPECT_EQ(inUsed, 0u);
}

TEST(CharsetConverter, OpenAcceptsAndRefuses)
{
    CharsetConverter conv;
    EXPECT_TRUE(conv.open("latin1", "UCS-4", '?', FILTER_SORT));
    EXPECT_TRUE(conv.open(CHARSET_CP1252, CHARSET_UTF8, '?', FILTER_NONE));
    // The first name is known but has no decoder; the second is not known at all, as the hyphen is
    // required.
    EXPECT_FALSE(conv.open("GB2312", "UTF-8", '?', FILTER_NONE));
    EXPECT_FALSE(conv.open("UTF8", "UTF-8", '?', FILTER_NONE));
    // Values outside the two enumerations must be refused, not used to look something up.
    EXPECT_FALSE(conv.open(static_cast<Charset>(9), CHARSET_UTF8, '?', FILTER_NONE));
    EXPECT_FALSE(conv.open(CHARSET_UTF8, CHARSET_UTF8, '?', static_cast<CharsetFilterMode>(4)));

    // Function objects: two nulls copy, one null fails.
    EXPECT_TRUE(conv.open(static_cast<CharsetConverter::FromFunc*>(nullptr), nullptr, '?', nullptr));
    // ff is never valid in UTF-8, and it passes through unchanged because two null functions mean
    // a plain copy.
    const Bytes in = fromHex("ff00");
    Bytes out(2);
    unsigned int inUsed = 0;
    unsigned int outUsed = 0;
    EXPECT_EQ(conv.convert(in.data(), inUsed, 2, out.data(), outUsed, 2), CS_OK);
    EXPECT_EQ(toHex(out), "ff00");
    // With a decoder but no encoder there is neither a conversion nor a copy to perform.
    EXPECT_FALSE(conv.open(&CharsetConverter::from_UTF8, nullptr, '?', nullptr));
    EXPECT_TRUE(conv.open(&CharsetConverter::from_ISO88591, &CharsetConverter::to_UTF8, '?',
                          &CharsetConverter::toUpper_UCS4));
    inUsed = outUsed = 0;
    Bytes wide(4);
    // The input length of 1 leaves out the second byte, so only ff goes through the decoder, the
    // filter and the encoder.
    EXPECT_EQ(conv.convert(in.data(), inUsed, 1, wide.data(), outUsed, 4), CS_OK);
    EXPECT_EQ(toHex(Bytes(wide.begin(), wide.begin() + outUsed)), "c5b8"); // U+00FF upper is U+0178

    // The replacement can be changed alone.
    ASSERT_TRUE(conv.open(CHARSET_UTF8, CHARSET_ISO88591, '?', FILTER_NONE));
    // Takes effect without another open: the euro sign has no place in ISO 8859-1 and now comes
    // out as '#', byte 23.
    conv.setReplacementChar('#');
    EXPECT_EQ(toHex(convertOnce(conv, fromHex("e282ac"), 4).out), "23");
}

TEST(CharsetConverter, NamesSelectCharsets)
{
    // Case does not matter, but the spelling does: a trailing space or a missing hyphen gives
    // CHARSET_NONE, and so do an empty name and a null pointer. A name can also be known without
    // being convertible, as gb2312 shows.
    const std::pair<const char*, Charset> names[] = {
        {"latin1", CHARSET_ISO88591},    {"iso 8859-1", CHARSET_ISO88591}, {"ISO8859-1", CHARSET_ISO88591},
        {"LATIN2", CHARSET_ISO88592},    {"Iso-8859-2", CHARSET_ISO88592}, {"ISO 8859-6", CHARSET_ISO88596},
        {"iso8859-6", CHARSET_ISO88596}, {"utf-8", CHARSET_UTF8},          {"UCS-2", CHARSET_UCS2},
        {"ucs-4", CHARSET_UCS4},         {"gb2312", CHARSET_GB2312},       {"UTF8", CHARSET_NONE},
        {"UTF-8 ", CHARSET_NONE},        {"windows-1252", CHARSET_NONE},   {"", CHARSET_NONE},
        {nullptr, CHARSET_NONE},
    };
    for (const auto& [name, charset] : names)
    {
        EXPECT_EQ(CharsetConverter::getCharsetByName(name), charset) << (name ? name : "(null)");
    }
    // The list is compared as exact text, order included. It is shorter than the set of names
    // accepted above, which also has ISO 8859-6 and GB2312.
    EXPECT_STREQ(CharsetConverter::getSupportedCharsets(), "ISO-8859-1,ISO-8859-2,UTF-8,UCS-2,UCS-4");
    // A null function is the answer for a charset without a converter, for a value outside the
    // enumeration, and for FILTER_NONE, where it simply means that no filter is applied.
    EXPECT_EQ(CharsetConverter::getInputCharsetFunction(CHARSET_GB2312), nullptr);
    EXPECT_EQ(CharsetConverter::getOutputCharsetFunction(static_cast<Charset>(9)), nullptr);
    EXPECT_EQ(CharsetConverter::getFilterFunction(FILTER_NONE), nullptr);
    EXPECT_EQ(CharsetConverter::getFilterFunction(FILTER_SORT), &CharsetConverter::toSortChar_UCS4);
}

TEST(CharsetConverter, CharacterAndByteOffsets)
{
    // Never opened: these measures take the charset as an argument and do not depend on open.
    CharsetConverter conv;
    const Bytes utf8 = fromHex("c3a961"); // U+00E9 U+0061
    // The failure value, which no valid offset in these inputs can equal.
    const unsigned int none = 0xFFFFFFFF;
    // Offsets 0 and 1 both lie in the two-byte U+00E9, character 0. Offset 3 is the end of the
    // data and gives the number of characters, 2; offset 4 is past it and fails.
    const unsigned int charByByte[] = {0, 0, 1, 2, none};
    for (unsigned int offset = 0; offset < 5; ++offset)
    {
        EXPECT_EQ(conv.getCharByByte(offset, utf8.data(), 3, CHARSET_UTF8), charByByte[offset]) << offset;
    }
    // The reverse direction: character 1 starts at byte 2, and character 2, one past the last,
    // gives the data length 3.
    const unsigned int byteByChar[] = {0, 2, 3, none};
    for (unsigned int n = 0; n < 4; ++n)
    {
        EXPECT_EQ(conv.getByteByChar(n, utf8.data(), 3, "UTF-8"), byteByChar[n]) << n;
    }
    // A surrogate pair is one character.
    const Bytes utf16 = fromHex("3dd800de4100");
    // Byte 2 is the second half of the pair and still belongs to character 0; the letter after it
    // is character 1.
    EXPECT_EQ(conv.getCharByByte(2, utf16.data(), 6, CHARSET_UCS2), 0u);
    EXPECT_EQ(conv.getCharByByte(4, utf16.data(), 6, CHARSET_UCS2), 1u);
    EXPECT_EQ(conv.getCharByByte(6, utf16.data(), 6, CHARSET_UCS2), 2u);
    EXPECT_EQ(conv.getByteByChar(1, utf16.data(), 6, CHARSET_UCS2), 4u);
    // Bad bytes and charsets without a decoder give the failure value.
    const Bytes bad = fromHex("41ff41");
    // Decoding runs from the start and stops at the bad byte 1, so what lies beyond it cannot be
    // located, while offset 0 in front of it still can.
    EXPECT_EQ(conv.getCharByByte(2, bad.data(), 3, CHARSET_UTF8), none);
    EXPECT_EQ(conv.getCharByByte(0, bad.data(), 3, CHARSET_UTF8), 0u);
    EXPECT_EQ(conv.getByteByChar(2, bad.data(), 3, CHARSET_UTF8), none);
    EXPECT_EQ(conv.getByteByChar(1, bad.data(), 3, CHARSET_GB2312), none);
    // Without a decoder even offset 0 fails, though it would need no decoding.
    EXPECT_EQ(conv.getCharByByte(0, bad.data(), 3, CHARSET_NONE), none);
    // Null data with length 0 is an empty text, whose offset 0 is its end.
    EXPECT_EQ(conv.getCharByByte(0, nullptr, 0, CHARSET_UTF8), 0u);
}

TEST(CharsetConverter, ByteByByteAddsConvertedSize)
{
    CharsetConverter conv;
    ASSERT_TRUE(conv.open(CHARSET_UCS2, CHARSET_UTF8, '?', FILTER_NONE));
    // U+00E9 needs two bytes in UTF-8 and U+0000 one. The result is added to the 10 already in
    // count, giving 13, and the zero character does not end the text.
    const Bytes ucs2 = fromHex("e9000000");
    unsigned int count = 10;
    EXPECT_EQ(conv.getByteByByte(4, ucs2.data(), 4, count), unsigned(CS_OK));
    EXPECT_EQ(count, 13u);
    // A character that starts inside the count is read and counted whole.
    const Bytes pair = fromHex("3dd800de");
    // The byte count of 1 ends inside the pair, which is still measured as a whole: 4 bytes in
    // UTF-8.
    count = 0;
    EXPECT_EQ(conv.getByteByByte(1, pair.data(), 4, count), unsigned(CS_OK));
    EXPECT_EQ(count, 4u);
    // Failure keeps what was counted before it; a count beyond the data is incomplete.
    const Bytes lone = fromHex("410000dc");
    count = 0;
    // The letter adds 1; the low half 00dc after it has no partner and stops the measure there.
    EXPECT_EQ(conv.getByteByByte(4, lone.data(), 4, count), unsigned(CS_INVALID_INPUT));
    EXPECT_EQ(count, 1u);
    count = 0;
    // Six bytes are asked for but only four exist: both characters are counted, then the missing
    // rest is reported.
    EXPECT_EQ(conv.getByteByByte(6, ucs2.data(), 4, count), unsigned(CS_INCOMPLETE_INPUT));
    EXPECT_EQ(count, 3u);
    // Copy path: the count itself.
    ASSERT_TRUE(conv.open("UCS-2", "UCS-2", '?', FILTER_NONE));
    // Nothing is decoded on this path, so 7 is added to 1 although the data has only 4 bytes.
    count = 1;
    EXPECT_EQ(conv.getByteByByte(7, ucs2.data(), 4, count), unsigned(CS_OK));
    EXPECT_EQ(count, 8u);
}

// Two texts, each in its own charset, and the result expected from comparing them under one
// filter.
struct CompareCase
{
    const char* aHex;
    Charset aCharset;
    const char* bHex;
    Charset bCharset;
    CharsetFilterMode filter;
    int sign; // expected sign, or the exact value when `exact`
    bool exact;
};

TEST(CharsetConverter, CompareCharacters)
{
    // The result is the difference of the first characters that differ after filtering: 0x61 -
    // 0x41 = 32 without a filter and 0 in upper case. If one text is the start of the other, the
    // longer one is greater. Sorting puts U+00E9 with E and so before F, while its plain code E9
    // lies after 66. An undecodable character still takes its place in the text: "ff61" equals a
    // zero character followed by 'a', and two GB2312 bytes equal two zero characters.
    const CompareCase cases[] = {
        {"616263", CHARSET_UTF8, "414243", CHARSET_UTF8, FILTER_UPPER, 0, true},
        {"616263", CHARSET_UTF8, "414243", CHARSET_UTF8, FILTER_NONE, 32, true},
        {"61", CHARSET_UTF8, "62", CHARSET_UTF8, FILTER_NONE, -1, true},
        {"6162", CHARSET_UTF8, "61", CHARSET_UTF8, FILTER_NONE, 1, true},
        {"61", CHARSET_UTF8, "6162", CHARSET_UTF8, FILTER_NONE, -1, true},
        {"", CHARSET_UTF8, "", CHARSET_UTF8, FILTER_NONE, 0, true},
        {"c3a9", CHARSET_UTF8, "e9", CHARSET_ISO88591, FILTER_NONE, 0, true},
        {"c3a9", CHARSET_UTF8, "e900", CHARSET_UCS2, FILTER_NONE, 0, true},
        {"80", CHARSET_CP1252, "000020ac", CHARSET_UCS4, FILTER_NONE, 0, true},
        // Sort order ignores case and accents that decompose.
        {"c3a9", CHARSET_UTF8, "45", CHARSET_UTF8, FILTER_SORT, 0, true},
        {"c389", CHARSET_UTF8, "e9", CHARSET_ISO88591, FILTER_SORT, 0, true},
        {"ff", CHARSET_ISO88591, "79", CHARSET_ISO88591, FILTER_SORT, 0, true},
        {"cf82", CHARSET_UTF8, "cea3", CHARSET_UTF8, FILTER_SORT, 0, true},
        {"e1be80", CHARSET_UTF8, "ce91", CHARSET_UTF8, FILTER_SORT, 0, true},
        {"c39f", CHARSET_UTF8, "5353", CHARSET_UTF8, FILTER_SORT, 1, false},
        {"e9", CHARSET_ISO88591, "66", CHARSET_ISO88591, FILTER_SORT, -1, false},
        {"e9", CHARSET_ISO88591, "66", CHARSET_ISO88591, FILTER_NONE, 1, false},
        // Undecodable characters count as 0 and the comparison goes on.
        {"ff61", CHARSET_UTF8, "0061", CHARSET_UTF8, FILTER_NONE, 0, true},
        {"00dc6100", CHARSET_UCS2, "00006100", CHARSET_UCS2, FILTER_NONE, 0, true},
        {"e282", CHARSET_UTF8, "00", CHARSET_UTF8, FILTER_NONE, 0, true},
        {"4142", CHARSET_GB2312, "0000", CHARSET_UTF8, FILTER_NONE, 0, true},
    };
    // One converter that is never opened serves all cases, since compare receives both charsets
    // and the filter with each call.
    CharsetConverter conv;
    for (const CompareCase& c : cases)
    {
        const Bytes a = fromHex(c.aHex);
        const Bytes b = fromHex(c.bHex);
        const int r = conv.compare(a.data(), 0, static_cast<unsigned int>(a.size()), c.aCharset, b.data(), 0,
                                   static_cast<unsigned int>(b.size()), c.bCharset, c.filter);
        if (c.exact)
        {
            EXPECT_EQ(r, c.sign) << c.aHex << " vs " << c.bHex;
        }
        else
        {
            // Reduces the result to -1, 0 or 1, for the rows that fix the order but not the
            // distance.
            EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.aHex << " vs " << c.bHex;
        }
    }
    // Offsets and the name form.
    const char* text = "xxABCyy";
    const char* other = "abc";
    EXPECT_EQ(conv.compare(reinterpret_cast<const unsigned char*>(text), 2, 3, "UTF-8",
                           reinterpret_cast<const unsigned char*>(other), 0, 3, "latin1", FILTER_LOWER),
              0);
}

} // namespace
