/*
 * Checks how VarText fills $1, $2 and so on from its parameters, and how it is written to and read
 * from split text. Split text is the format followed by fields separated by |, each starting with
 * a two-character tag: 01 for a text, 02 for a number, 00 for a nested VarText whose own
 * parameters run up to a field FF. Further tests cover copies that must keep their text when
 * another handle changes, and several threads reading the same data.
 */
#include <Zor/Pair.h>
#include <Zor/String.h>
#include <Zor/VarText.h>
#include <Zor/Vector.h>

#include "NumberStandIn.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

using Testing::Numbers;

class VarTextTest : public Testing::LeakCheckedTest
{
};

// Numbers the texts from 1, as placeholders do, so $2 is expected to render as p2.
Vector stringParams(int In_nCount)
{
    Vector params;
    for (int i = 1; i <= In_nCount; ++i)
        params.append(String::getFormatted("p%d", i));
    return params;
}

TEST_F(VarTextTest, RendersPlaceholders)
{
    const VarText access("The access to file '$1' failed with code '$2'!", String("a.txt"),
                         Numbers::int32(5));
    EXPECT_STREQ(access.getText().c_str(), "The access to file 'a.txt' failed with code '5'!");

    struct Case
    {
        const char* format;
        int params;
        const char* text;
    };
    // A placeholder takes all digits that follow: $12 is p12 with twelve parameters and stays as
    // written with two, instead of becoming p1 and a 2. Numbers without a parameter, including 0
    // and ones too long for an integer, are left in the text.
    const Case cases[] = {
        {"$0 $3 $ $x", 2, "$0 $3 $ $x"},
        {"end $", 2, "end $"},
        {"$1$2", 2, "p1p2"},
        {"$$1", 2, "$p1"},
        {"$12", 12, "p12"},
        {"$12", 2, "$12"},
        {"$99999999999999999999999", 2, "$99999999999999999999999"},
        {"$01", 2, "p1"},
        {"no placeholders", 0, "no placeholders"},
        {"$1", 0, "$1"},
        {"", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VarText(String(c.format), stringParams(c.params)).getText().c_str(), c.text) << c.format;
}

TEST_F(VarTextTest, RendersParameterKinds)
{
    const VarText inner("[$1]", String("in"));
    // Texts, numbers and nested VarTexts appear as plain text, while the Pair and the undefined
    // Object appear in their debug form.
    const VarText outer("$1 $2 $3 $4", inner, Numbers::int64(-7), Pair(String("a"), Object()), Object());
    EXPECT_STREQ(outer.getText().c_str(),
                 "[in] -7 Pair: Value1: String:\"a\" Value2: Object:<null> Object:<null>");
    EXPECT_EQ(outer.toDebugString(), String("VarText:\"") + outer.getText() + "\"");
}

TEST_F(VarTextTest, ChangesDropTheFormattedText)
{
    VarText text("$1-$2", String("a"), String("b"));
    EXPECT_STREQ(text.getText().c_str(), "a-b");
    // Taken after getText(), so it shares data that has already been rendered. The changes to text
    // below must not reach it.
    const VarText before(text);

    // Without parameters format() keeps the existing list, so both values are still there for the
    // new order. With parameters, as below, the list is replaced.
    text.format("$2+$1");
    EXPECT_EQ(text.getParamList().size(), 2u);
    EXPECT_STREQ(text.getText().c_str(), "b+a");
    EXPECT_STREQ(before.getText().c_str(), "a-b");

    text.format("only $1", String("c"));
    EXPECT_EQ(text.getParamList().size(), 1u);
    EXPECT_STREQ(text.getText().c_str(), "only c");

    Vector params;
    params.append(String("d"));
    text.setParamList(params);
    EXPECT_STREQ(text.getText().c_str(), "only d");
    text.setFormat(String("now $1"));
    EXPECT_STREQ(text.getText().c_str(), "now d");
    EXPECT_STREQ(before.getText().c_str(), "a-b");
    EXPECT_STREQ(before.getFormat().c_str(), "$1-$2");
}

TEST_F(VarTextTest, SplitTextRoundTrip)
{
    const VarText simple("f $1", String("s"), Numbers::int64(7));
    // The last field is tag 02 followed by 7, not the number 27. The parameter is stored although
    // the format has no $2.
    EXPECT_STREQ(simple.getSplitText().c_str(), "f $1|01s|027");
    VarText back;
    back.setSplitText(simple.getSplitText());
    EXPECT_EQ(back, simple);
    EXPECT_STREQ(back.getText().c_str(), "f s");

    const VarText nested("outer $1 $2", VarText("inner $1", String("x")), String("after"));
    // FF closes the nested parameter list. Without it, "after" would be read as a second parameter
    // of the inner text.
    EXPECT_STREQ(nested.getSplitText().c_str(), "outer $1 $2|00inner $1|01x|FF|01after");
    VarText nestedBack;
    nestedBack.setSplitText(nested.getSplitText());
    EXPECT_EQ(nestedBack, nested);
    EXPECT_STREQ(nestedBack.getText().c_str(), "outer inner x after");

    VarText fromInt32;
    fromInt32.setSplitText(VarText("$1", Numbers::int32(5)).getSplitText());
    // Both number types share tag 02, so the width is lost: an Int32 5 comes back as an Int64 5.
    EXPECT_TRUE(fromInt32.getParamList()[0].isDataInstanceOf(Numbers::type(12)));
    EXPECT_EQ(fromInt32.getParamList()[0], Numbers::int64(5));

    VarText empty("x", String("y"));
    // Starts with content so that the checks show an empty split text clearing both format and
    // parameters.
    empty.setSplitText(String());
    EXPECT_TRUE(empty.getFormat().isEmpty());
    EXPECT_EQ(empty.getParamList().size(), 0u);
}

TEST_F(VarTextTest, SplitTextKeepsSeparatorsAndEscapesInside)
{
    // The values hold the separator and the escape character in several positions. A value ending
    // in a backslash matters most, as that backslash comes directly before the next separator.
    // Each value is used in the format as well as in a parameter.
    const char* awkward[] = {"a|b", "|", "back\\slash", "\\|", "ends\\", "||\\\\", "\\\\server\\share\\"};
    for (const char* value : awkward)
    {
        const VarText original(String(value) + " $1 $2", String(value), String("next"));
        VarText back;
        back.setSplitText(original.getSplitText());
        EXPECT_EQ(back, original) << value << " as " << original.getSplitText().c_str();
        EXPECT_EQ(back.getText(), original.getText()) << value;
    }

    // Unescaped texts written before escaping read as before, backslashes included.
    VarText legacy;
    // The backslashes here stand before t and $, so they are not taken as escapes and stay in the
    // text.
    legacy.setSplitText(String("C:\\temp\\$1|01a.txt"));
    EXPECT_STREQ(legacy.getText().c_str(), "C:\\temp\\a.txt");
}

TEST_F(VarTextTest, SplitTextReadsOddPieces)
{
    struct Case
    {
        const char* split;
        const char* text;
        uint32_t params;
    };
    // A field too short for its tag still counts as an empty parameter, the unknown tag XY is
    // skipped, FF outside a nested text ends the reading, an empty last field adds nothing, and 07
    // is read as text. A nested text without FF runs to the end, so x belongs to n$1.
    const Case cases[] = {
        {"$1 $2|0", " $2", 1}, {"$1|XYskipped|01kept", "kept", 1}, {"$1|01a|FF|01ignored", "a", 1},
        {"$1|", "$1", 0},      {"$1|07seven", "seven", 1},         {"$1 $2|00n$1|01x", "nx $2", 1},
    };
    for (const Case& c : cases)
    {
        VarText text;
        text.setSplitText(String(c.split));
        EXPECT_STREQ(text.getText().c_str(), c.text) << c.split;
        EXPECT_EQ(text.getParamList().size(), c.params) << c.split;
    }

    VarText badNumber;
    badNumber.setSplitText(String("$1|02abc"));
    // A number that cannot be parsed keeps its place in the list as a null Int64, so later
    // parameters would not shift.
    EXPECT_TRUE(badNumber.getParamList()[0].isDataInstanceOf(Numbers::type(12)));
    EXPECT_TRUE(badNumber.getParamList()[0].isNull());
}

TEST_F(VarTextTest, OtherObjectsDoNotSwallowTheParametersAfterThem)
{
    // Only the texts and the second parameter are compared, because what matters is that the
    // Pair's field ends where it should.
    const VarText original("$1 / $2", Pair(String("a"), String("b")), String("second"));
    VarText back;
    back.setSplitText(original.getSplitText());
    EXPECT_EQ(back.getParamList().size(), 2u);
    EXPECT_EQ(back.getText(), original.getText());
    EXPECT_EQ(back.getParamList()[1], String("second"));
}

TEST_F(VarTextTest, ConcurrentGetTextOnSharedData)
{
    // Each round builds new data on which getText() has not been called yet, so the threads meet
    // that first call twenty times instead of once.
    for (int round = 0; round < 20; ++round)
    {
        const VarText shared("$1 and $2 and $3", String("one"), VarText("[$1]", String("two")),
                             Numbers::int64(3));
        std::vector<VarText> handles(8, shared);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        // Every thread has its own handle to the common data. The references stay valid because
        // handles is not resized before the join.
        for (VarText& handle : handles)
            threads.emplace_back(
                [&handle, &wrong]
                {
                    for (int i = 0; i < 50; ++i)
                    {
                        const VarText copy(handle);
                        // Mismatches are counted in an atomic and asserted once after the join,
                        // which keeps test assertions out of the threads.
                        if (std::string(copy.getText().c_str()) != "one and [two] and 3" ||
                            copy.toDebugString() != "VarText:\"one and [two] and 3\"")
                            ++wrong;
                    }
                });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

} // namespace
} // namespace Zor
