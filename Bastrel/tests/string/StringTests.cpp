/*
 * Pins down the behaviour of String with fixed examples: searching, cutting, splitting, changing,
 * comparing and formatting. Tables of rows cover the calls with many edge cases, and single checks
 * cover the rest. Three rules recur throughout: an operation that leaves no text ends in the
 * shared empty String, a refused call leaves the old text in place, and zero bytes count as data
 * except where a call reads zero-terminated text. Helpers that go by size rather than by
 * terminator make the last rule visible.
 */
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

// Serves as the not-found result and also as a count without limit, as in substr(1, npos).
constexpr uint32_t npos = String::s_nMaxPosition;

class StringTest : public LeakCheckedTest
{
};

// Passes the size along, because a std::string built from c_str() alone would end at the first
// zero byte and hide the difference.
std::string bytesOf(const String& In_sText)
{
    return std::string(In_sText.c_str(), In_sText.size());
}

// Builds a String byte by byte, zero bytes included.
String binary(const std::string& In_Bytes)
{
    // Bytes are added one at a time because appending a whole text stops at its first zero byte.
    String text;
    for (char c : In_Bytes)
        text += c;
    return text;
}

TEST_F(StringTest, EmptyTextAndDefaultAreBothEmptyButOnlyOneShares)
{
    const String fromText("");
    const String byDefault;
    EXPECT_TRUE(fromText.isEmpty());
    EXPECT_TRUE(byDefault.isEmpty());
    // isNull is narrower than isEmpty: it tells the shared empty data from an empty text with data
    // of its own, although the two compare as equal.
    EXPECT_FALSE(fromText.isNull()) << "built from text: data of its own";
    EXPECT_TRUE(byDefault.isNull());
    EXPECT_EQ(fromText.compare(byDefault), 0);
    EXPECT_TRUE(fromText == byDefault);
    // A null pointer is accepted as empty text. The cast selects the constructor that takes
    // characters.
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isEmpty());
}

TEST_F(StringTest, CharsetNamesAreBuiltAtLoad)
{
    EXPECT_STREQ(String::Charset_UTF_8.c_str(), "UTF-8");
    EXPECT_STREQ(String::Charset_ISO_8859_1.c_str(), "ISO-8859-1");
    EXPECT_TRUE(String::s_defaultCharset == String::Charset_UTF_8);
}

// One table for the searches: each row runs one call on a text and states the expected result.
struct SearchCase
{
    const char* name;
    const char* text;
    // A lambda without captures converts to this plain function pointer, so each row can carry its
    // own call and the table stays constant data.
    uint32_t (*run)(const String&);
    uint32_t expected;
};

// An empty needle is found at any start up to the size, so start 3 in "abc" gives 3 and start 4
// gives npos. For backward searches the start is the last position where a match may begin:
// rfind("abc", 2) in "abcabc" passes over the match at 3 and gives 0. Starts beyond the text are
// cut to its end. An empty set contains no byte, so the "of" searches fail and the "not_of"
// searches accept the first byte they look at.
const SearchCase SearchCases[] = {
    {"find empty needle at size", "abc", [](const String& s) { return s.find("", 3); }, 3},
    {"find empty needle past size", "abc", [](const String& s) { return s.find("", 4); }, npos},
    {"find needle longer than text", "ab", [](const String& s) { return s.find("abc"); }, npos},
    {"find from start", "abcabc", [](const String& s) { return s.find("bc", 2); }, 4},
    {"find String needle", "abcabc", [](const String& s) { return s.find(String("ca")); }, 2},
    {"find byte", "abc", [](const String& s) { return s.find('c'); }, 2},
    {"find byte at size", "abc", [](const String& s) { return s.find('a', 3); }, npos},
    {"rfind byte far start", "abc", [](const String& s) { return s.rfind('c', 100); }, 2},
    {"rfind byte in empty", "", [](const String& s) { return s.rfind('c'); }, npos},
    {"rfind needle", "abcabc", [](const String& s) { return s.rfind("abc"); }, 3},
    {"rfind needle bounded", "abcabc", [](const String& s) { return s.rfind("abc", 2); }, 0},
    {"rfind empty needle", "abc", [](const String& s) { return s.rfind("", 100); }, 3},
    {"rfind needle longer", "ab", [](const String& s) { return s.rfind("abc"); }, npos},
    {"find_first_of", "hello, world", [](const String& s) { return s.find_first_of(" ,"); }, 5},
    {"find_first_of empty set", "abc", [](const String& s) { return s.find_first_of(""); }, npos},
    {"find_first_of at size", "abc", [](const String& s) { return s.find_first_of("abc", 3); }, npos},
    {"find_first_not_of", "  x", [](const String& s) { return s.find_first_not_of(" "); }, 2},
    {"find_first_not_of empty set", "abc", [](const String& s) { return s.find_first_not_of("", 1); }, 1},
    {"find_last_of", "a.b.c", [](const String& s) { return s.find_last_of("."); }, 3},
    {"find_last_of bounded", "a.b.c", [](const String& s) { return s.find_last_of(".", 2); }, 1},
    {"find_last_of empty text", "", [](const String& s) { return s.find_last_of("."); }, npos},
    {"find_last_not_of", "ab  ", [](const String& s) { return s.find_last_not_of(" "); }, 1},
    {"find_last_not_of empty set", "ab", [](const String& s) { return s.find_last_not_of(""); }, 1},
};

TEST_F(StringTest, SearchTable)
{
    for (const SearchCase& row : SearchCases)
        EXPECT_EQ(row.run(String(row.text)), row.expected) << row.name;
}

TEST_F(StringTest, SubstringsAndPrefixes)
{
    const String abc("abc");
    EXPECT_STREQ(abc.substr(1, npos).c_str(), "bc");
    EXPECT_TRUE(abc.substr(3, 1).isNull()) << "an empty substring is the shared empty String";
    EXPECT_TRUE(abc.substr(0, 0).isNull());
    EXPECT_STREQ(abc.left(2).c_str(), "ab");
    EXPECT_STREQ(abc.mid(1, 1).c_str(), "b");
    EXPECT_STREQ(abc.right(2).c_str(), "bc");
    // Equal c_str() pointers prove that the data is shared; comparing the contents would not.
    EXPECT_EQ(abc.right(5).c_str(), abc.c_str()) << "a right part not shorter than the text shares it";
    EXPECT_TRUE(abc.begins_with(String("ab")));
    // An empty prefix counts as no match, unlike the usual convention that every text begins with
    // the empty one.
    EXPECT_FALSE(abc.begins_with(String()));
    EXPECT_FALSE(abc.begins_with(String("abcd")));
    // The numbers are an offset into the prefix and a length: "xab" from 1 for 2 bytes is "ab".
    EXPECT_TRUE(abc.begins_with("xab", 1, 2));
    EXPECT_FALSE(abc.begins_with("ab", 0, 0));
    EXPECT_TRUE(abc.ends_with("bc"));
    EXPECT_TRUE(abc.ends_with(String("c")));
    EXPECT_FALSE(abc.ends_with("abcd"));
    char target[4] = {};
    // The count of 10 is cut to the two bytes available from position 1, and the result reports
    // what was copied.
    EXPECT_EQ(abc.copy(target, 10, 1), 2u);
    EXPECT_STREQ(target, "bc");
    EXPECT_THROW(abc.copy(target, 1, 4), std::out_of_range);
}

TEST_F(StringTest, SeparateStrings)
{
    struct Row
    {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    };
    // Separators next to each other or at either end yield empty pieces, so "a," has two. Empty
    // text is the exception and yields none. A longer separator such as "--" matches only as a
    // whole.
    const Row rows[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"one--two--", "--", {"one", "two", ""}},
        {"plain", ",", {"plain"}},
    };
    for (const Row& row : rows)
    {
        std::vector<std::string> got;
        for (const String& piece : String(row.text).separate_strings(row.separator))
            got.push_back(bytesOf(piece));
        EXPECT_EQ(got, row.pieces) << '"' << row.text << '"';
    }
    // The numbers are the separator length, the start and the end. Positions 2 up to but not
    // including 5 of "a,b,c,d" hold "b,c", which gives two pieces.
    const std::vector<String> bounded = String("a,b,c,d").separate_strings(",", 1, 2, 5);
    ASSERT_EQ(bounded.size(), 2u);
    EXPECT_STREQ(bounded[0].c_str(), "b");
    EXPECT_STREQ(bounded[1].c_str(), "c");

    // The capture has to exist before the refused calls so that it can count both messages. A
    // separator length of 0 is treated like an empty separator.
    LogCapture log;
    EXPECT_TRUE(String("a,b").separate_strings("").empty()) << "an empty separator is refused";
    EXPECT_TRUE(String("a,b").separate_strings(",", 0).empty());
    EXPECT_EQ(log.count("empty separator"), 2);
}

TEST_F(StringTest, NthLine)
{
    struct Row
    {
        const char* text;
        int line;
        const char* expected;
        uint32_t start;
    };
    const Row rows[] = {
        {"a\r\nb\nc", 2, "b", 3},    {"a\r\nb\nc", 1, "a", 0},  {"a\r\nb\nc", 3, "c", 5},
        {"a\r\nb\nc", 4, "", npos},  {"a\r\nb\nc", -1, "c", 5}, {"a\r\nb\nc", -3, "a", 0},
        {"a\r\nb\nc", -4, "", npos}, {"a\n", -1, "", 2},        {"a\n", -2, "a", 0},
        {"a\rb", 2, "b", 2},         {"a\n\nb", 2, "", 2},      {"", 1, "", 0},
        {"abc", 0, "abc", 0},
    };
    for (const Row& row : rows)
    {
        uint32_t start = 12345;
        const String line = String(row.text).getNthLine(row.line, &start);
        EXPECT_STREQ(line.c_str(), row.expected) << '"' << row.text << "\" line " << row.line;
        EXPECT_EQ(start, row.start) << '"' << row.text << "\" line " << row.line;
    }
    EXPECT_TRUE(String("x\ny").getNthLine(5).isNull());
}

TEST_F(StringTest, Trim)
{
    // The argument is a set of bytes. Cutting stops at the first byte outside the set, so inner
    // characters stay.
    String text(" \tab \t");
    text.trim(" \t");
    EXPECT_STREQ(text.c_str(), "ab");
    String blanks("  ");
    blanks.trim(" \t");
    EXPECT_TRUE(blanks.isNull()) << "trimmed to nothing: the shared empty String";
    String left("xxaxx");
    left.trim_left("x");
    EXPECT_STREQ(left.c_str(), "axx");
    String right("xxaxx");
    right.trim_right("x");
    EXPECT_STREQ(right.c_str(), "xxa");
    String untouched("abc");
    untouched.trim("");
    EXPECT_STREQ(untouched.c_str(), "abc");
}

TEST_F(StringTest, ChangingOperationsAndPositionErrors)
{
    String text("xyz");
    // The offset and count select from the appended text: from 1, up to 100 bytes, is "bc".
    text.append("abc", 1, 100);
    EXPECT_STREQ(text.c_str(), "xyzbc");
    const String before = text;
    // Written out as a try block because EXPECT_THROW checks the type of an exception but not its
    // message.
    try
    {
        text.append("abc", 4);
        ADD_FAILURE() << "start beyond the text";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ(error.what(), "invalid string position");
    }
    EXPECT_EQ(text, before) << "unchanged after a position error";
    // A null pointer or a count of 0 adds nothing and raises no error.
    text.append(nullptr);
    text.append("abc", 0, 0);
    EXPECT_STREQ(text.c_str(), "xyzbc");

    // The text has five bytes, so 6 is the first position refused. The position equal to the size
    // is valid for an insert, as the next step shows.
    EXPECT_THROW(text.insert(6, "q"), std::out_of_range);
    EXPECT_THROW(text.erase(6, 1), std::out_of_range);
    EXPECT_THROW(text.replace(6, 1, "q"), std::out_of_range);
    EXPECT_THROW(text.compare(6, 1, "q"), std::out_of_range);
    EXPECT_THROW(text.assign("ab", 3), std::out_of_range);
    EXPECT_STREQ(text.c_str(), "xyzbc");

    // The result needs the first insert to finish before text.size() is read, which C++17
    // guarantees for chained calls. The size is then 6 and ">" lands at the end; a size of 5 would
    // give "<xyzb>c".
    text.insert(0, "<").insert(text.size(), ">");
    EXPECT_STREQ(text.c_str(), "<xyzbc>");
    text.replace(1, 3, "A");
    EXPECT_STREQ(text.c_str(), "<Abc>");
    // The count is cut to the rest of the text, and a null replacement inserts nothing, so this
    // only deletes.
    text.replace(1, 100, nullptr);
    EXPECT_STREQ(text.c_str(), "<");
    text.erase(0, 5);
    EXPECT_TRUE(text.isNull());
    text.assign("hello", 1, 3);
    EXPECT_STREQ(text.c_str(), "ell");
    text.assign("");
    EXPECT_TRUE(text.isNull());

    String grow("ab");
    grow.resize(4, '.');
    EXPECT_STREQ(grow.c_str(), "ab..");
    grow.resize(1);
    EXPECT_STREQ(grow.c_str(), "a");
    grow.reserve(100);
    EXPECT_GE(grow.capacity(), 100u);
    // Asking for less than the current capacity shrinks the storage, since the single remaining
    // byte fits in the built-in buffer.
    grow.reserve(3);
    EXPECT_EQ(grow.capacity(), 15u) << "back in the small built-in buffer";
    EXPECT_THROW(grow.resize(npos), std::length_error) << "0xFFFFFFFF must stay the not-found position";
    EXPECT_STREQ(grow.c_str(), "a");

    String sum = String("ab") + "cd" + 'e' + String("f");
    EXPECT_STREQ(sum.c_str(), "abcdef");
    String one;
    one = 'q';
    EXPECT_STREQ(one.c_str(), "q");

    String self("ab");
    // The source is the String's own data, which must stay readable while the target grows. The
    // second case starts inside it: "abab" from 1 is "bab", giving "ababbab".
    self += self;
    EXPECT_STREQ(self.c_str(), "abab");
    self.append(self.c_str() + 1);
    EXPECT_STREQ(self.c_str(), "ababbab");
}

TEST_F(StringTest, ReplaceCharsAndStrings)
{
    String text("a-b_c-d");
    // Each byte of the set is replaced on its own, and a null replacement, as in the next call,
    // deletes it.
    text.replace_chars("-_", "+");
    EXPECT_STREQ(text.c_str(), "a+b+c+d");
    text.replace_chars("+", nullptr);
    EXPECT_STREQ(text.c_str(), "abcd");
    String grow("a.b.c");
    // After the dot at 1 is replaced, the next one stands at 5, which is not below the end of 3,
    // so it stays.
    grow.replace_chars(".", "...", npos, 0, 3);
    EXPECT_STREQ(grow.c_str(), "a...b.c") << "the end is a position in the changing String";
    String single("x");
    single.replace_chars("x", nullptr);
    EXPECT_TRUE(single.isNull());

    String words("one two one two");
    words.replace_string(String("one"), String("1"));
    EXPECT_STREQ(words.c_str(), "1 two 1 two");
    // A replacement length of npos takes the text up to its terminator. Replacing the "two" at 2
    // moves the next one from 8 to 10, beyond the end of 6.
    words.replace_string("two", 3, "three", npos, 0, 6);
    EXPECT_STREQ(words.c_str(), "1 three 1 two");
    words.replace_string(" ", 1, nullptr, 0);
    EXPECT_STREQ(words.c_str(), "1three1two");
    String whole("abc");
    whole.replace_string("abc", 3, nullptr, 0);
    EXPECT_TRUE(whole.isNull());
    String overlapping("aaaa");
    // The search goes on behind each replacement: "aaaa" becomes "aaa", then the match at 1 gives
    // "aa". Searching the output again would shrink it to "a".
    overlapping.replace_string("aa", 2, "a", 1);
    EXPECT_STREQ(overlapping.c_str(), "aa");

    LogCapture log;
    String unchanged("abc");
    unchanged.replace_string("", 0, "x", 1);
    unchanged.replace_string(String(), String("x"));
    EXPECT_STREQ(unchanged.c_str(), "abc");
    EXPECT_EQ(log.count("empty search text"), 2);
}

TEST_F(StringTest, CompareRules)
{
    struct Row
    {
        const char* left;
        const char* right;
        int sign;
    };
    // A text that is the beginning of another sorts before it, and bytes compare as unsigned, so
    // "\xff" comes after "a".
    const Row rows[] = {
        {"abc", "abcd", -1}, {"abcd", "abc", 1}, {"", "", 0},      {"", "x", -1},
        {"x", "", 1},        {"abc", "abd", -1}, {"\xff", "a", 1}, {"abc", "abc", 0},
    };
    // Reduces a result to -1, 0 or 1, so the table relies only on the sign.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Row& row : rows)
    {
        EXPECT_EQ(sign(String(row.left).compare(row.right)), row.sign) << row.left << " vs " << row.right;
        EXPECT_EQ(sign(String(row.left).compare(String(row.right))), row.sign)
            << row.left << " vs " << row.right;
        // Calls compare through the base class, which must give the same order. Binding the
        // temporary to a const reference keeps it alive until the end of the loop body.
        const Object& left = String(row.left);
        EXPECT_EQ(sign(left.compare(String(row.right))), row.sign) << "object order " << row.left;
    }
    EXPECT_EQ(String("abc").compare(1, 0, ""), 0);
    EXPECT_EQ(String("abc").compare(1, 0, "x"), -1);
    EXPECT_EQ(String("abc").compare(1, 2, ""), 1);
    // The count is cut to the two bytes left after position 1, so the range is "bc".
    EXPECT_EQ(String("abc").compare(1, 5, "bc"), 0);
    EXPECT_EQ(String("abc").compare(1, 1, "xbz", 1, 1), 0);
    // The explicit length of 3 takes in the zero byte, so "ab" is compared with a longer text and
    // sorts first.
    EXPECT_LT(String("ab").compare(0, 2, "ab\0c", 0, 3), 0) << "data bytes count, zero bytes included";
    EXPECT_TRUE(String("a") < "b");
    EXPECT_TRUE(String("b") >= String("a"));
    EXPECT_TRUE("abc" == String("abc"));
}

TEST_F(StringTest, BinaryBytesSurviveCopyOnWrite)
{
    const String original = binary(std::string("a\0b", 3));
    ASSERT_EQ(original.size(), 3u);
    // The copy may share data with the original until one of them changes; the append must leave
    // the original as it was.
    String copy(original);
    copy += 'c';
    EXPECT_EQ(bytesOf(copy), std::string("a\0bc", 4));
    EXPECT_EQ(bytesOf(original), std::string("a\0b", 3));

    String indexed(original);
    // Writing through the index must give this String data of its own first, or the original would
    // change with it.
    indexed[2u] = 'B';
    EXPECT_EQ(bytesOf(indexed), std::string("a\0B", 3));
    EXPECT_EQ(bytesOf(original), std::string("a\0b", 3));

    const String other = binary(std::string("a\0c", 3));
    EXPECT_NE(original.compare(other), 0) << "bytes after a zero byte still count";
    EXPECT_NE(static_cast<const Object&>(original).compare(other), 0);
    // The needle begins with a zero byte, so a search that treated it as zero-terminated would see
    // it as empty and give 0.
    EXPECT_EQ(original.find(String(binary(std::string("\0b", 2)))), 1u);

    String restored;
    EXPECT_TRUE(restored.fromString(original));
    EXPECT_EQ(bytesOf(restored), std::string("a\0b", 3));
}

TEST_F(StringTest, ZeroTerminatedReadsStopAtTheFirstZeroByte)
{
    const String withZero = binary(std::string("ab\0cd", 5));
    EXPECT_STREQ(withZero.substr(1).c_str(), "b");
    String sum("x");
    // Appending a whole String reads it as zero-terminated, so only "ab" arrives, although
    // withZero holds five bytes.
    sum += withZero;
    EXPECT_EQ(bytesOf(sum), "xab");
    EXPECT_STREQ(withZero.toDebugString().c_str(), "String:\"ab\"");
}

TEST_F(StringTest, Getline)
{
    std::istringstream input("first;second");
    // The old content shows that each read replaces the text instead of adding to it.
    String line("old");
    line.getline(input, ';');
    EXPECT_STREQ(line.c_str(), "first");
    line.getline(input, ';');
    // No separator follows "second", so this read runs into the end of the stream. The read after
    // that finds nothing and leaves the line empty.
    EXPECT_STREQ(line.c_str(), "second");
    EXPECT_TRUE(input.eof());
    line.getline(input, ';');
    EXPECT_TRUE(line.isEmpty());
}

TEST_F(StringTest, FormatMeasuresFirst)
{
    EXPECT_STREQ(String::getFormatted("%d", 7).c_str(), "7");

    // Longer than any fixed buffer of the library (1 MiB), so nothing can be cut or overrun.
    const std::string big(3 * 1024 * 1024 + 17, 'q');
    String text("before");
    // The result is the length of the text written; the two extra bytes are the angle brackets.
    EXPECT_EQ(text.format("<%s>", big.c_str()), big.size() + 2);
    ASSERT_EQ(text.size(), big.size() + 2);
    EXPECT_EQ(bytesOf(text), "<" + big + ">");
    EXPECT_EQ(String::getFormatted("%s%s", big.c_str(), "!").size(), big.size() + 1);

    String self("abc");
    // The arguments point into the text being replaced, so the old data must survive until the new
    // text is complete.
    self.format("%s-%s", self.c_str(), self.c_str());
    EXPECT_STREQ(self.c_str(), "abc-abc") << "arguments may be this String's own text";

    String kept("kept");
    // Relies on the program still running in the C locale, where this wide character has no byte
    // form. The failure is reported as npos and the old text stays.
    EXPECT_EQ(kept.format("%ls", L"\x20AC"), npos) << "a character the C locale cannot write";
    EXPECT_STREQ(kept.c_str(), "kept");
    // getFormatted returns only the String, so the same failure shows up as empty text.
    EXPECT_TRUE(String::getFormatted("%ls", L"\x20AC").isEmpty());
    // A format that produces nothing is a success: it returns 0, not npos, and replaces the old
    // text with the shared empty String.
    EXPECT_EQ(kept.format("%s", ""), 0u);
    EXPECT_TRUE(kept.isNull());
}

} // namespace
} // namespace Zor::Testing
