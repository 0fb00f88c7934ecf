/*
 * Checks String's charset conversion, case mapping, character counting, Base64 and system texts
 * against hand-written byte tables and against independent references: iconv, openssl, Python and
 * id. Each conversion result is turned into a std::string by its length rather than up to a
 * terminator, so zero bytes take part in the comparisons. The hand-written tables pin down what
 * happens on bad input, and the random test then compares whole routes with iconv. Several tests
 * also hold a second String on the same text, to show that changing one leaves the other as it
 * was.
 */
#include <Zor/ByteBuffer.h>
#include <Zor/String.h>

#include "ChildTool.h"
#include "SystemPython.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <random>
#include <string>

namespace Zor::Testing
{
namespace
{

std::string bytesOf(const String& In_sText)
{
    return std::string(In_sText.c_str(), In_sText.size());
}

std::string bytesOf(const ByteBuffer& In_Buffer)
{
    return std::string(reinterpret_cast<const char*>(In_Buffer.getData()), In_Buffer.getSize());
}

// The pointer is borrowed from the argument, so it is good only while that string lives unchanged.
// A temporary, as in raw("keep"), lasts until the end of the full expression that contains the
// call.
const unsigned char* raw(const std::string& In_Bytes)
{
    return reinterpret_cast<const unsigned char*>(In_Bytes.data());
}

// A String holding exactly these bytes, zero bytes included.
String withBytes(const std::string& In_Bytes)
{
    // Sized first and filled by index, because construction from a C string would stop at the
    // first zero byte: "a\0b\0" has to arrive as 4 bytes, not 1.
    String text;
    text.resize(static_cast<uint32_t>(In_Bytes.size()));
    for (size_t i = 0; i < In_Bytes.size(); ++i)
        text[i] = In_Bytes[i];
    return text;
}

// glibc's iconv(3), the independent oracle: the converted bytes up to the first failure, and
// whether the whole input converted.
struct IconvResult
{
    // Stays false, with no output, when iconv does not know one of the charsets.
    bool ok = false;
    std::string out;
};

IconvResult iconvAll(const char* In_pFrom, const char* In_pTo, const std::string& In_Bytes)
{
    IconvResult result;
    // iconv_open takes the target first and the source second, the reverse of this helper's
    // parameters.
    iconv_t cd = iconv_open(In_pTo, In_pFrom);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return result;
    // Four output bytes for each input byte cover the widest growth used here, a one-byte
    // character becoming a UCS-4 unit. A buffer too small would make iconv return -1 and look like
    // bad input.
    std::string out(In_Bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(In_Bytes.data());
    size_t inLeft = In_Bytes.size();
    char* o = out.data();
    size_t outLeft = out.size();
    // Only -1 means failure; other results count irreversible conversions. iconv moves the
    // pointers and lowers the remaining counts on failure too, so outLeft still tells how much was
    // converted.
    result.ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // Cuts off the unused tail: "A" to UTF-16LE starts with 20 bytes of room, leaves 18, and so
    // keeps 2.
    out.resize(out.size() - outLeft);
    result.out = out;
    return result;
}

class StringConversions : public LeakCheckedTest
{
};

// One row of the table below. The texts are std::string so that literals with the s suffix keep
// their zero bytes; the charsets stand source first, while convertBuffer takes the target first.
struct ConversionCase
{
    const char* name;
    std::string input;
    const char* from;
    const char* to;
    bool ok;
    std::string expected;
};

TEST_F(StringConversions, ConvertBufferTable)
{
    using namespace std::string_literals;
    // The rows fix the byte orders: UCS-2 is little-endian, so 00 DC is the unit 0xDC00, and UCS-4
    // is big-endian, so 00 11 00 00 is 0x110000, one past the last code point. A bad sequence
    // gives one replacement and conversion goes on behind it; the two bytes of the cut-off E2 82
    // share a single '?'. An unknown charset gives no text at all.
    const ConversionCase cases[] = {
        {"empty input", "", "UTF-8", "UCS-2", true, ""},
        {"unknown charset", "abc", "UTF-8", "UTF8", false, ""},
        {"GB2312 has no converter", "abc", "UTF-8", "GB2312", false, ""},
        {"zero bytes of the target kept", "abc", "UTF-8", "UCS-2", true, "a\0b\0c\0"s},
        {"zero bytes of the source kept", "a\0b"s, "UTF-8", "ISO-8859-1", true, "a\0b"s},
        {"UCS-4 target", "A", "UTF-8", "UCS-4", true, "\0\0\0A"s},
        {"invalid byte",
         "a\xFF"
         "b",
         "UTF-8", "ISO-8859-1", false, "a?b"},
        {"incomplete at the end", "ab\xE2\x82", "UTF-8", "UCS-2", false, "a\0b\0?\0"s},
        {"not representable in a table range", "x\xC3\x80y", "UTF-8", "ISO-8859-2", false, "x?y"},
        {"lone low surrogate",
         "\x00\xDC"
         "A\0"s,
         "UCS-2", "UTF-8", false, "?A"},
        {"high surrogate without its pair",
         "\x3D\xD8"
         "A\0"s,
         "UCS-2", "UTF-8", false, "?A"},
        {"beyond UTF-16 from UCS-4", "\0\x11\0\0\0\0\0B"s, "UCS-4", "UCS-2", false, "?\0B\0"s},
        {"undefined ISO-8859-6 byte",
         "a\xA1"
         "b",
         "ISO-8859-6", "UTF-8", false, "a?b"},
    };
    for (const ConversionCase& c : cases)
    {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the check.
        bool ok = !c.ok;
        const String result = String::convertBuffer(raw(c.input), static_cast<uint32_t>(c.input.size()), c.to,
                                                    c.from, '?', FILTER_NONE, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(bytesOf(result), c.expected) << c.name;
        if (c.expected.empty())
        {
            EXPECT_TRUE(result.isNull()) << c.name << ": an empty result is the shared empty String";
        }
    }
}

TEST_F(StringConversions, ReplacementFollowsTheTarget)
{
    bool ok = true;
    // 'a' followed by a byte that is invalid in UTF-8. The replacement is written in the target's
    // encoding: '#' becomes 2 bytes in UCS-2 and 4 in UCS-4, and A7 becomes C2 A7 in UTF-8.
    const std::string bad = "a\xFF";
    EXPECT_EQ(bytesOf(String::convertBuffer(raw(bad), 2, "UCS-2", "UTF-8", '#', FILTER_NONE, &ok)),
              std::string("a\0#\0", 4));
    EXPECT_FALSE(ok);
    EXPECT_EQ(bytesOf(String::convertBuffer(raw(bad), 2, "UCS-4", "UTF-8", '#', FILTER_NONE, &ok)),
              std::string("\0\0\0a\0\0\0#", 8));
    // A replacement outside ASCII reaches a UTF-8 target as its character.
    EXPECT_EQ(bytesOf(String::convertBuffer(raw(bad), 2, "UTF-8", "UTF-8", '\xA7', FILTER_UPPER, &ok)),
              "A\xC2\xA7");
}

TEST_F(StringConversions, GrusseFromUcs2)
{
    // Five characters in 7 bytes, since the third and fourth take two each; in UTF-16 they are 5
    // units, 10 bytes. The literal is split because the hex escape would otherwise swallow the
    // following "e".
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e";
    const IconvResult ucs2 = iconvAll("UTF-8", "UTF-16LE", utf8);
    ASSERT_TRUE(ucs2.ok);
    ASSERT_EQ(ucs2.out.size(), 10u);
    bool ok = false;
    const String text = String::convertBuffer(raw(ucs2.out), 10, String::s_defaultCharset,
                                              String::Charset_UCS_2, '?', FILTER_NONE, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(bytesOf(text), utf8);
    EXPECT_EQ(text.size(), 7u);
    EXPECT_EQ(text.getCharCount(), 5u);

    // In place, a UCS-2 String converts whole (its zero bytes and its terminator included).
    String inPlace = withBytes(ucs2.out);
    EXPECT_TRUE(inPlace.convert(String::Charset_UTF_8, String::Charset_UCS_2));
    EXPECT_EQ(bytesOf(inPlace), utf8);
}

TEST_F(StringConversions, NonBmpCharacterRoundTrip)
{
    const std::string utf8 = "x\xF0\x9F\x98\x80y"; // U+1F600 between two letters
    String text(utf8.c_str());
    EXPECT_TRUE(text.convert(String::Charset_UCS_2, String::Charset_UTF_8));
    EXPECT_EQ(bytesOf(text), iconvAll("UTF-8", "UTF-16LE", utf8).out);
    // U+1F600 becomes the pair D83D DE00, so the sizes add up to 2 + 4 + 2 bytes, while the
    // character count below takes the pair as one.
    EXPECT_EQ(text.size(), 8u); // a surrogate pair between two units
    EXPECT_EQ(text.getCharCount(String::Charset_UCS_2), 3u);
    EXPECT_TRUE(text.convert(String::Charset_UTF_8, String::Charset_UCS_2));
    EXPECT_EQ(bytesOf(text), utf8);
}

TEST_F(StringConversions, ConvertInPlace)
{
    String text("abc");
    // A second handle on the same text: it makes the use count 2 and shows later whether
    // converting in place touches other holders.
    const String shared(text);
    EXPECT_TRUE(text.convert("UTF-8", "UTF-8"));
    EXPECT_EQ(text.getUseCount(), 2); // same names, no filter: nothing happens

    EXPECT_FALSE(text.convert("no-such-charset", "UTF-8"));
    EXPECT_EQ(bytesOf(text), "abc"); // an unknown charset loses no text

    String bad("a\xFF"
               "b");
    // Unlike an unknown charset, a bad byte does change the String: the call returns false, but
    // the text with its replacement is stored.
    EXPECT_FALSE(bad.convert("ISO-8859-1", "UTF-8"));
    EXPECT_EQ(bytesOf(bad), "a?b");
    EXPECT_EQ(bytesOf(shared), "abc");

    // With equal charsets the result is one more handle on the same text: text, shared and the
    // temporary make 3. This also shows that the failed conversion above did not detach text from
    // shared.
    EXPECT_EQ(text.convertToString("UTF-8", "UTF-8").getUseCount(), 3);
    EXPECT_EQ(bytesOf(String("\xC3\xA9").convertToString("ISO-8859-1", "UTF-8")), "\xE9");
    EXPECT_TRUE(String::isCharsetSupported("utf-8"));
    EXPECT_TRUE(String::isCharsetSupported("latin1"));
    EXPECT_FALSE(String::isCharsetSupported("UTF8"));
}

TEST_F(StringConversions, ConvertToBuffer)
{
    ByteBuffer out;
    // The member form also writes the terminator in the target's width: 6 bytes of text plus 2
    // zero bytes here, and a single zero byte for UTF-8 below. The static form, given a length,
    // adds none.
    EXPECT_TRUE(String("abc").convertToBuffer(out, "UCS-2", "UTF-8"));
    EXPECT_EQ(bytesOf(out), std::string("a\0b\0c\0\0\0", 8));

    const std::string ucs2("a\0b\0", 4);
    EXPECT_TRUE(withBytes(ucs2).convertToBuffer(out, "UTF-8", "UCS-2"));
    EXPECT_EQ(bytesOf(out), std::string("ab\0", 3));

    const std::string bad = "ab\xFF"
                            "cd";
    // The buffer form takes no replacement character and stops at the first bad byte, so "cd" is
    // missing from the result. The earlier content of out is replaced, not appended to.
    EXPECT_FALSE(String::convertToBuffer(out, raw(bad), 5, "UCS-2", "UTF-8"));
    EXPECT_EQ(bytesOf(out), std::string("a\0b\0", 4)); // what converted before the failure

    ByteBuffer untouched;
    untouched.fillBuffer(raw("keep"), 4);
    // An unknown charset is refused before the buffer is changed, so its old content survives.
    EXPECT_FALSE(String::convertToBuffer(untouched, raw(bad), 5, "nothing", "UTF-8"));
    EXPECT_EQ(bytesOf(untouched), "keep");

    // Longer than many chunks, zero characters included.
    std::string long8;
    // Every seventh character is a zero, made with std::string(1, '\0') because appending a "\0"
    // literal would add nothing. That gives 143 zeros and 857 two-byte characters: 1857 bytes in,
    // 2000 out.
    for (int i = 0; i < 1000; ++i)
        long8 += i % 7 ? "\xC3\xA4" : std::string(1, '\0');
    EXPECT_TRUE(
        String::convertToBuffer(out, raw(long8), static_cast<uint32_t>(long8.size()), "UCS-2", "UTF-8"));
    EXPECT_EQ(bytesOf(out), iconvAll("UTF-8", "UTF-16LE", long8).out);
}

TEST_F(StringConversions, CaseAndCharacterComparison)
{
    String text("\xC3\x84"
                "BC"); // ÄBC
    EXPECT_TRUE(text.lower("UTF-8"));
    EXPECT_EQ(bytesOf(text), "\xC3\xA4"
                             "bc");
    // to_upper returns a changed copy, whereas lower and upper work in place; the check after this
    // one confirms that text is still lower case.
    EXPECT_EQ(bytesOf(text.to_upper()), "\xC3\x84"
                                        "BC");
    EXPECT_EQ(bytesOf(text), "\xC3\xA4"
                             "bc");
    String sharp("stra\xC3\x9F"
                 "e");
    sharp.upper();
    EXPECT_EQ(bytesOf(sharp), "STRA\xC3\x9F"
                              "E"); // no one-to-many mapping

    const String lowerAbc("abc");
    EXPECT_NE(lowerAbc.compare("ABC"), 0);
    EXPECT_EQ(lowerAbc.compareExt(String("ABC"), CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER), 0);
    // The first charset belongs to the argument and the second to the String itself: C9 is read as
    // ISO-8859-1, C3 A9 as UTF-8, and the upper-case filter makes them equal.
    EXPECT_EQ(String("\xC3\xA9").compareExt("\xC9", CHARSET_ISO88591, CHARSET_UTF8, FILTER_UPPER), 0);
    // The sort filter drops the accent as well as the case.
    EXPECT_EQ(String("\xC3\xA9").compareExt("E", CHARSET_UTF8, CHARSET_UTF8, FILTER_SORT), 0);

    // start and count select the range of "abc", textStart and textCount that of the other text.
    // Counts are clipped at the end, so {1, 2} against "xbc" from 1 with count 100 compares "bc"
    // with "bc". A start behind the end gives an empty range, which equals another empty one and
    // sorts before anything longer.
    const struct
    {
        uint32_t start, count;
        const char* text;
        uint32_t textStart, textCount;
        int sign;
    } ranges[] = {
        {0, 3, "ABC", 0, 3, 0}, {1, 2, "xbc", 1, 100, 0}, {5, 2, "", 0, 3, 0},     {5, 2, "a", 0, 3, -1},
        {0, 0, "a", 0, 1, -1},  {0, 3, "abc", 3, 1, 1},   {0, 3, "abd", 0, 3, -1}, {0, 100, "ab", 0, 2, 1},
    };
    for (const auto& r : ranges)
    {
        const int result = lowerAbc.compareExt(r.start, r.count, r.text, r.textStart, r.textCount,
                                               CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER);
        // Reduces the result to -1, 0 or 1, as only its sign is compared.
        EXPECT_EQ((result > 0) - (result < 0), r.sign) << r.start << " " << r.count << " " << r.text;
    }
}

TEST_F(StringConversions, CharacterMeasures)
{
    const String text("\xC3\xA9"
                      "a"); // é a
    EXPECT_EQ(text.getCharCount(), 2u);
    // Byte 1 lies inside the two-byte first character and so maps to character 0. Byte 3, the end
    // of the text, still maps to the character count; positions beyond give s_nMaxPosition.
    EXPECT_EQ(text.getCharByByte(1), 0u);
    EXPECT_EQ(text.getCharByByte(2), 1u);
    EXPECT_EQ(text.getCharByByte(3u), 2u);
    EXPECT_EQ(text.getCharByByte(4), String::s_nMaxPosition);
    EXPECT_EQ(text.getByteByChar(1), 2u);
    EXPECT_EQ(text.getByteByChar(3u), String::s_nMaxPosition);
    EXPECT_EQ(text.getCharCount("ISO-8859-1"), 3u);
    // Text that is invalid in its charset has no count; s_nMaxPosition reports that and must not
    // be used as a length.
    EXPECT_EQ(String("\xFF").getCharCount(), String::s_nMaxPosition);
}

// Random valid text and random bytes against iconv: where iconv converts, the results are equal;
// where it fails, the flag is cleared and the text up to the failure is the same.
TEST_F(StringConversions, DifferentialAgainstIconv)
{
    // The same encoding under both libraries' names. iconv gets names with an explicit byte order,
    // which also keeps it from writing a byte order mark.
    struct Pair
    {
        const char* ours;
        const char* theirs;
    };
    const struct
    {
        Pair from;
        Pair to;
    } routes[] = {
        {{"UTF-8", "UTF-8"}, {"UCS-2", "UTF-16LE"}},
        {{"UCS-2", "UTF-16LE"}, {"UTF-8", "UTF-8"}},
        {{"UTF-8", "UTF-8"}, {"UCS-4", "UCS-4BE"}},
        {{"ISO-8859-6", "ISO-8859-6"}, {"UTF-8", "UTF-8"}},
        {{"ISO-8859-2", "ISO-8859-2"}, {"UCS-2", "UTF-16LE"}},
    };
    std::mt19937 rng(4242);
    for (const auto& route : routes)
    {
        for (int round = 0; round < 400; ++round)
        {
            std::string input;
            if (round % 2 == 0)
            {
                // Valid text: random code points, encoded by the oracle itself.
                std::string ucs4;
                for (int i = static_cast<int>(rng() % 40); i > 0; --i)
                {
                    // About a quarter of the code points come from the whole Unicode range, the
                    // others from below 0x800, where the one- and two-byte UTF-8 forms and the
                    // ISO-8859 letters lie.
                    uint32_t cp = rng() % (rng() % 4 == 0 ? 0x110000 : 0x800);
                    // Surrogates are not characters and iconv would reject them, which would throw
                    // away the whole round.
                    if (cp >= 0xD800 && cp <= 0xDFFF)
                        cp = 'x';
                    // Writes the code point big-endian to match UCS-4BE: 0x1F600 becomes 00 01 F6
                    // 00.
                    for (int shift = 24; shift >= 0; shift -= 8)
                        ucs4 += static_cast<char>(cp >> shift);
                }
                const IconvResult encoded = iconvAll("UCS-4BE", route.from.theirs, ucs4);
                if (!encoded.ok)
                    continue; // a character the source charset cannot hold
                input = encoded.out;
            }
            else
            {
                // About a third of the bytes are drawn from D8 to DF, the high bytes of UTF-16
                // surrogates, so that broken and complete pairs turn up often in the UCS-2 route.
                for (int i = static_cast<int>(rng() % 24); i > 0; --i)
                    input += static_cast<char>(rng() % 3 == 0 ? 0xD8 + rng() % 8 : rng());
            }
            const IconvResult reference = iconvAll(route.from.theirs, route.to.theirs, input);
            bool ok = false;
            const String ours = String::convertBuffer(raw(input), static_cast<uint32_t>(input.size()),
                                                      route.to.ours, route.from.ours, '?', FILTER_NONE, &ok);
            const std::string got = bytesOf(ours);
            if (reference.ok)
            {
                ASSERT_TRUE(ok) << route.from.ours << " -> " << route.to.ours << " round " << round;
                ASSERT_EQ(got, reference.out)
                    << route.from.ours << " -> " << route.to.ours << " round " << round;
            }
            else
            {
                ASSERT_FALSE(ok) << route.from.ours << " -> " << route.to.ours << " round " << round;
                // iconv stops at the first bad sequence while convertBuffer replaces it and goes
                // on, so only the part before the failure can be compared.
                ASSERT_EQ(got.substr(0, reference.out.size()), reference.out)
                    << route.from.ours << " -> " << route.to.ours << " round " << round;
                // The '?' is encoded for the target by iconv, for example as 3F 00 in UTF-16LE,
                // before it is looked for right behind the common part.
                const IconvResult mark = iconvAll("UTF-8", route.to.theirs, "?");
                ASSERT_EQ(got.substr(reference.out.size(), mark.out.size()), mark.out)
                    << "the replacement follows the converted text";
            }
        }
    }
}

TEST_F(StringConversions, Base64RoundTripsKeepZeroBytes)
{
    std::mt19937 rng(99);
    // 0 to 3 cover empty input and each padding form; 95 to 97 do the same around 96 bytes, which
    // encode to exactly 128 characters.
    for (size_t length : {0, 1, 2, 3, 95, 96, 97, 200, 1000})
    {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng() % 3 == 0 ? 0 : rng());
        const String text = String::convertBufferToBase64(raw(bytes), static_cast<uint32_t>(length));

        std::string reference;
        // -A makes openssl write one line without a newline, so the output can be compared as it
        // is.
        ASSERT_TRUE(runTool({"openssl", "base64", "-A"}, bytes, reference));
        EXPECT_EQ(bytesOf(text), reference) << length;

        ByteBuffer decoded;
        EXPECT_TRUE(String::convertBufferFromBase64(decoded, text.c_str(), text.size()));
        EXPECT_EQ(bytesOf(decoded), bytes) << length;

        // Shares the encoded text with the original, so decoding it in place must leave text
        // unchanged.
        String inPlace(text);
        EXPECT_TRUE(inPlace.convertFromBase64());
        EXPECT_EQ(bytesOf(inPlace), bytes) << length << ": bytes after a zero byte stay";
        EXPECT_EQ(bytesOf(text), reference) << "the copy keeps its text";

        inPlace.convertToBase64();
        EXPECT_EQ(bytesOf(inPlace), reference) << length;

        ByteBuffer buffer;
        buffer.fillBuffer(raw(bytes), static_cast<uint32_t>(length));
        EXPECT_EQ(bytesOf(String::convertBufferToBase64(buffer)), reference);
        String fromBuffer;
        fromBuffer.convertToBase64(buffer);
        EXPECT_TRUE(fromBuffer.convertFromBase64(decoded));
        EXPECT_EQ(bytesOf(decoded), bytes);
    }
    // openssl's line-broken text decodes too.
    std::string wrapped;
    const std::string bytes(300, '\x01');
    // Without -A openssl breaks the line after 64 characters: 300 bytes give 400 characters on 7
    // lines, whose newlines the decoder has to skip.
    ASSERT_TRUE(runTool({"openssl", "base64"}, bytes, wrapped));
    ByteBuffer decoded;
    String::convertBufferFromBase64(decoded, wrapped.c_str(), static_cast<uint32_t>(wrapped.size()));
    EXPECT_EQ(bytesOf(decoded), bytes);
}

TEST_F(StringConversions, SystemTexts)
{
    std::string reference;
    ASSERT_TRUE(runTool({ZorTest::systemPython(), "-c", "import os,sys; sys.stdout.write(os.strerror(2))"},
                        "", reference));
    const String text = String::ErrorText(2);
    EXPECT_EQ(bytesOf(text), reference);
    EXPECT_FALSE(text.isEmpty());
    // A number that stands for no system error gives an empty text rather than a generic message.
    EXPECT_TRUE(String::ErrorText(987654).isEmpty());

    std::string user;
    ASSERT_TRUE(runTool({"id", "-un"}, "", user));
    // id ends its output with a newline, which is not part of the name.
    while (!user.empty() && user.back() == '\n')
        user.pop_back();
    EXPECT_EQ(bytesOf(String::getLoginUser()), user);
}

} // namespace
} // namespace Zor::Testing
