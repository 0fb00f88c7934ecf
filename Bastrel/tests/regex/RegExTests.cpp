/*
 * Checks RegEx for whole matches and searches, for the tag positions it keeps, and for its
 * behaviour on bad expressions and overly costly matches. Match stores tags only when its last
 * argument asks for them, and any later call replaces or drops them, so the order of calls within
 * a test matters. Tag 0 is the whole match and the groups follow from 1. One test runs the same
 * searches in a Python process and compares the offsets as text. Rejected expressions leave an
 * object that matches nothing but can be given a new expression.
 */
#include <Zor/RegEx.h>

#include "SystemPython.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

class RegExTest : public LeakCheckedTest
{
};

TEST_F(RegExTest, WholeMatchSearchAndTags)
{
    RegEx plus("a+");
    ASSERT_TRUE(plus.HasExpression());
    EXPECT_EQ(plus.GetTagStart(0), -1) << "before any match";
    EXPECT_TRUE(plus.Match(String("aaa")));
    // Match covers the whole text by default, so the leading b makes it fail, although a search
    // would find the rest.
    EXPECT_FALSE(plus.Match(String("baaa")));
    EXPECT_TRUE(plus == String("aaa"));
    EXPECT_TRUE(plus != String("baaa"));
    EXPECT_EQ(plus.GetTagStart(0), -1) << "after a match without kept results";

    // The search skips the b and finds "aaa" from offset 1 up to 4; the end is the offset behind
    // the last character.
    EXPECT_TRUE(plus.Match(String("baaa"), RegEx::MatchSearch, true));
    EXPECT_EQ(plus.GetSearchText(), String("baaa"));
    EXPECT_EQ(plus.GetTagCount(), 1u);
    EXPECT_EQ(plus.GetTag(0), String("aaa"));
    EXPECT_EQ(plus.GetTagStart(0), 1);
    EXPECT_EQ(plus.GetTagEnd(0), 4);

    // A later match without kept results drops the results, which pointed into the old text.
    EXPECT_TRUE(plus.Match(String("xa"), RegEx::MatchSearch, false));
    EXPECT_EQ(plus.GetTagCount(), 0u);
    EXPECT_EQ(plus.GetTag(0), String());
    EXPECT_EQ(plus.GetTagStart(0), -1);

    RegEx pair("(\\d+)-(\\d+)");
    EXPECT_TRUE(pair.Match(String("12-345"), RegEx::MatchWhole, true));
    // Two groups and the whole match make three tags, so 3 is the first index out of range. It
    // gives an empty text and -1, not an error.
    EXPECT_EQ(pair.GetTagCount(), 3u);
    EXPECT_EQ(pair.GetTag(1), String("12"));
    EXPECT_EQ(pair.GetTag(2), String("345"));
    EXPECT_EQ(pair.GetTag(3), String());
    EXPECT_EQ(pair.GetTagStart(3), -1);
    EXPECT_EQ(pair.GetTagEnd(3), -1);
    // A failed kept match leaves no results behind.
    EXPECT_FALSE(pair.Match(String("12-"), RegEx::MatchWhole, true));
    EXPECT_EQ(pair.GetTagCount(), 0u);

    // Flags reach the library unchanged.
    RegEx caseless("hello", RegEx::icase);
    EXPECT_TRUE(caseless.Match(String("HeLLo")));
    // As a literal the plus sign stands for itself, so "a+" matches only those two characters.
    RegEx literal("a+", RegEx::literal);
    EXPECT_TRUE(literal.Match(String("a+")));
    EXPECT_FALSE(literal.Match(String("aa")));
}

// Tag offsets against Python's re module on expressions both dialects read the same way.
TEST_F(RegExTest, TagOffsetsAgreeWithPython)
{
    struct Case
    {
        const char* expression;
        const char* text;
    };
    // The cases include groups that take no part and empty matches. For "(a)?b(c*)" in "zzbccc"
    // both sides must print "2 6 -1 -1 3 6": the whole match, the unused first group, then the
    // c's. "(x*)" in "abc" matches emptily at 0.
    const Case cases[] = {
        {"(\\d+)-(\\d+)", "tel 0049-30-1234"},
        {"(foo|bar)+baz", "xxfoobarbazyy"},
        {"(a)?b(c*)", "zzbccc"},
        {"^\\s*(\\w+)=(.*)$", "  key=some value"},
        {"(?i)(HeLLo) (w\\w+)", "say hello world!"},
        {"(x*)", "abc"},
        {"([a-z]+)@([a-z.]+)", "mail: ab@cd.ef, gh@ij.kl"},
        {"q(u)?(z)", "no match here"},
    };
    std::string script = "import re\n";
    // Each case adds one search and one printed line. The texts go into single-quoted Python
    // strings inside a double-quoted shell argument, so a new case must not contain quotes of
    // either kind or anything the shell expands there, such as a backtick.
    for (const Case& c : cases)
        script +=
            std::string("m = re.search(r'") + c.expression + "', r'" + c.text +
            "')\nprint(' '.join('%d %d' % m.span(i) for i in range(len(m.groups()) + 1)) if m else 'none')\n";
    FILE* python = popen((ZorTest::systemPython() + " -c \"" + script + "\"").c_str(), "r");
    ASSERT_NE(python, nullptr);
    std::vector<std::string> lines;
    // A line longer than the buffer would arrive in pieces and upset the count of one line per
    // case.
    char line[512];
    while (fgets(line, sizeof line, python))
        lines.emplace_back(line);
    // Closing waits for Python and gives its exit status, so a script error ends the test here,
    // before any comparison.
    ASSERT_EQ(pclose(python), 0);
    // The loop below indexes the lines by case and depends on this equality.
    ASSERT_EQ(lines.size(), std::size(cases));

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        RegEx expression(cases[i].expression);
        ASSERT_TRUE(expression.HasExpression()) << cases[i].expression;
        const bool found = expression.Match(String(cases[i].text), RegEx::MatchSearch, true);
        std::ostringstream ours;
        if (!found)
            ours << "none";
        // Writes the same format as the script: start and end for each tag, separated by spaces.
        // Without a match the tag count is 0, so "none" stays alone.
        for (unsigned int tag = 0; tag < expression.GetTagCount(); ++tag)
            ours << (tag ? " " : "") << expression.GetTagStart(tag) << ' ' << expression.GetTagEnd(tag);
        // fgets keeps the newline, so it is needed here for equal strings.
        ours << '\n';
        EXPECT_EQ(ours.str(), lines[i]) << cases[i].expression;
    }
}

TEST_F(RegExTest, RejectedExpressionsAndLimits)
{
    {
        // The capture has to exist before the object, because the constructor already logs the
        // rejection.
        LogCapture log;
        RegEx broken("(ab");
        EXPECT_FALSE(broken.HasExpression());
        EXPECT_FALSE(broken.Match(String("ab")));
        EXPECT_FALSE(broken.Match(String("ab"), RegEx::MatchSearch, true));
        EXPECT_TRUE(broken != String("ab"));
        EXPECT_EQ(broken.GetTagStart(0), -1);
        // One line in all: the matches tried on the broken object do not report the expression
        // again.
        EXPECT_EQ(log.count("wrong regular expression \"(ab\""), 1);
    }

    RegEx expression("a+");
    // The range runs backwards, which the library rejects. The earlier "a+" is not kept as a
    // fallback.
    EXPECT_FALSE(expression.SetExpression("[z-a]"));
    EXPECT_FALSE(expression.HasExpression()) << "a rejected expression clears the object";
    EXPECT_TRUE(expression.SetExpression(String("b")));
    // Bytes after the given length are not part of the expression.
    EXPECT_TRUE(expression.SetExpression("cd(", 2));
    EXPECT_TRUE(expression.Match(String("cd")));
    expression.Clear();
    EXPECT_FALSE(expression.HasExpression());

    // Catastrophic backtracking exceeds the library's complexity limit: false and a log line.
    RegEx nested("(a*)*b");
    // The nested stars can divide 40 a's in exponentially many ways, and with no b at the end each
    // way fails.
    const String text(std::string(40, 'a').c_str());
    // Both ways of matching must handle the limit alike, with one log line each and no tags left.
    for (bool keep : {false, true})
    {
        LogCapture log;
        EXPECT_FALSE(nested.Match(text, RegEx::MatchWhole, keep));
        EXPECT_EQ(log.count("Match("), 1) << log.text();
        EXPECT_EQ(nested.GetTagCount(), 0u);
    }
}

} // namespace
} // namespace Zor::Testing
