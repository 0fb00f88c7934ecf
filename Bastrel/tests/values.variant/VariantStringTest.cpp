/*
 * Checks how a VariantString answers when one value is asked to be several types at once. A table
 * of texts drives the integer, floating-point and Uuid readings, and the other cases cover dates,
 * typed assignment, null, comparison, copying and sharing between threads. A question such as
 * isInt64() converts the text and, when it succeeds, makes the result the current value, so later
 * calls to getValue() and compare() depend on what was asked before. Constness picks the getter:
 * the const one answers a null object for a type that does not fit, the non-const one throws.
 */
#include <Zor/VariantString.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Zor::Testing
{
namespace
{

class VariantStringTest : public LeakCheckedTest
{
};

// What a text reads as; a field is checked only when the row says so.
struct TypingCase
{
    const char* text;
    bool isInt64;
    int64_t int64;
    bool isDouble;
    double number;
    bool isUuid;
};

// The integer and floating-point readings follow separate rules, so a row can differ between them.
// "017" is octal as an integer, 1 * 8 + 7 = 15, but decimal as a double, 17.0, and "0b101" is the
// integer 5 but no double. "18446744073709551615" is 2^64 - 1, whose 64 bits read as -1 when
// signed, while "99999999999999999999" no longer fits 64 bits and is left with its double reading.
// Trailing characters, inner blanks and a bare sign or prefix spoil both readings.
const TypingCase s_typing[] = {
    {"42", true, 42, true, 42.0, false},
    {"0x1F", true, 31, true, 31.0, false},
    {"0b101", true, 5, false, 0, false},
    {"017", true, 15, true, 17.0, false},
    {"0", true, 0, true, 0.0, false},
    {"-1", true, -1, true, -1.0, false},
    {"-12", true, -12, true, -12.0, false},
    {"-0x10", false, 0, true, -16.0, false},
    {"18446744073709551615", true, -1, true, 18446744073709551615.0, false},
    {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807.0, false},
    {"-9223372036854775808", true, 0, true, -9223372036854775808.0, false},
    {"99999999999999999999", false, 0, true, 99999999999999999999.0, false},
    {"-", false, 0, false, 0, false},
    {"0x", false, 0, false, 0, false},
    {"42abc", false, 0, false, 0, false},
    {"4 2", false, 0, false, 0, false},
    {"3.5", false, 0, true, 3.5, false},
    {"-2.5e3", false, 0, true, -2500.0, false},
    {"3.5x", false, 0, false, 0, false},
    {"3,5", false, 0, false, 0, false},
    {"abc", false, 0, false, 0, false},
    {"xyz", false, 0, false, 0, false},
    {"6F9619FF-8B86-D011-B42D-00C04FC964FF", false, 0, false, 0, true},
    {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", false, 0, false, 0, true},
    {"6f9619ff-8b86-d011-b42d-00c04fc964f", false, 0, false, 0, false},
};

TEST_F(VariantStringTest, TextReadsAsTheAskedType)
{
    for (const TypingCase& c : s_typing)
    {
        SCOPED_TRACE(c.text);
        // The value is const so that the getters below answer null instead of throwing, and it is
        // new for each row so that nothing converted for an earlier row can help.
        const VariantString value{String(c.text)};
        // All three questions come before the first getter. For "42" the value has then been asked
        // as a double and as a Uuid too, and getInt64() must still find 42.
        EXPECT_EQ(value.isInt64(), c.isInt64);
        EXPECT_EQ(value.isDouble(), c.isDouble);
        EXPECT_EQ(value.isUuid(), c.isUuid);
        if (c.isInt64)
            EXPECT_EQ(value.getInt64().Int(), c.int64);
        else
            EXPECT_TRUE(value.getInt64().isNull()) << "the const getter answers the null Int64";
        if (c.isDouble)
            EXPECT_EQ(static_cast<double>(value.getDouble()), c.number);
        else
            EXPECT_TRUE(value.getDouble().isNull());
        // The expected text is fixed because the Uuid rows spell one identifier in different ways:
        // upper case or braces in the input come out as lower case without braces.
        if (c.isUuid)
            EXPECT_STREQ(value.getUuid().toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
        else
            EXPECT_TRUE(value.getUuid().isNull());
        // Asking never changes the text: a value read from a file keeps its exact characters.
        EXPECT_STREQ(value.getString().c_str(), c.text);
        EXPECT_STREQ(value.toString().c_str(), c.text);
    }
}

TEST_F(VariantStringTest, NonConstGetterThrowsForAnotherType)
{
    VariantString value{String("42abc")};
    // The cast selects the const getter, whose null Int64 reads as 0; without it this call would
    // throw like the ones below.
    EXPECT_EQ(static_cast<const VariantString&>(value).getInt64().Int(), 0);
    const struct
    {
        // Wrapping each getter in a callable lets one try block serve getters with different
        // return types.
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { value.getInt64(); }, "not a valid Int64 in VariantStringData::getInt64()"},
        {[&] { value.getDouble(); }, "not a valid Double in VariantStringData::getDouble()"},
        {[&] { value.getUuid(); }, "not a valid Uuid in VariantStringData::getUuid()"},
        {[&] { value.getDateTime(); }, "not a valid DateTime in VariantStringData::getDateTime()"},
        {[&] { value.getDuration(); }, "not a valid Duration in VariantStringData::getDuration()"},
    };
    for (const auto& c : cases)
    {
        try
        {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        }
        catch (const char* text)
        {
            // What is thrown is a plain C string, so only a const char* handler receives it. An
            // exception of another type would leave the loop and fail the test.
            EXPECT_STREQ(text, c.text);
        }
    }
    // Five refused conversions later the text must still be complete.
    EXPECT_STREQ(value.getString().c_str(), "42abc");
}

TEST_F(VariantStringTest, DatesAndDurationsReadTheirDefaultTexts)
{
    // The part after the comma is milliseconds: the fields read in order as 2024, 3, 5, 14, 7, 9
    // and 250.
    const VariantString date{String("2024/03/05 14:07:09,250")};
    ASSERT_TRUE(date.isDateTime());
    EXPECT_EQ(date.getDateTime(), DateTime(2024, 3, 5, 14, 7, 9, 250, false));
    EXPECT_STREQ(date.getString().c_str(), "2024/03/05 14:07:09,250");

    // The leading number counts days, so this is 2 days, 3 hours, 4 minutes, 5 seconds and 6
    // milliseconds.
    const VariantString span{String("2 03:04:05,006")};
    ASSERT_TRUE(span.isDuration());
    EXPECT_EQ(span.getDuration(), Duration(2, 3, 4, 5, 6, false));

    const VariantString word{String("abc")};
    EXPECT_FALSE(word.isDateTime());
    EXPECT_FALSE(word.isDuration());
    EXPECT_TRUE(word.getDateTime().isNull());
    EXPECT_TRUE(word.getDuration().isNull());

    // A date set as a value gives the date's own text form, and reads back as that date.
    VariantString set;
    const DateTime when(2024, 2, 29, 23, 59, 58, 7, false);
    set = when;
    EXPECT_STREQ(set.getString().c_str(), when.toString().c_str());
    // Built from the text alone, so the comparison below shows that no field, not even the 7
    // milliseconds, is lost on the way through the text.
    const VariantString reread(set.getString());
    ASSERT_TRUE(reread.isDateTime());
    EXPECT_EQ(reread.getDateTime(), when);
}

TEST_F(VariantStringTest, TypedValueGivesItsTextOnDemand)
{
    VariantString value;
    value.setInt64(Int64(int64_t(7)));
    EXPECT_TRUE(value.isInt64());
    EXPECT_EQ(value.getValue().getDataType(), Int64::s_TypeClass);
    EXPECT_STREQ(value.getString().c_str(), "7");

    value = -5;
    EXPECT_STREQ(value.getString().c_str(), "-5");
    // Narrowing keeps the low eight bits: 256 - 5 = 251.
    EXPECT_EQ(static_cast<unsigned char>(value), 251);
    value = static_cast<unsigned int>(0xFFFFFFFFu);
    EXPECT_EQ(value.getInt64().Int(), 0xFFFFFFFFll) << "unsigned values widen with zeros";
    // The expected -1 needs a platform where plain char is signed; where it is unsigned the cast
    // already yields 255.
    value = static_cast<char>(-1);
    EXPECT_EQ(value.getInt64().Int(), -1) << "signed values widen with their sign";

    value = Uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_TRUE(value.isUuid());
    EXPECT_FALSE(value.isInt64());
    EXPECT_STREQ(value.getString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");

    // Re-typing: a text replaces the typed value and is asked afresh.
    value = String("3.5");
    EXPECT_FALSE(value.isUuid());
    EXPECT_FALSE(value.isInt64());
    EXPECT_TRUE(value.isDouble());
    value = String("12");
    EXPECT_TRUE(value.isInt64());
    EXPECT_EQ(value.getInt64().Int(), 12);

    // A change through the non-const getter gives a new text.
    value.getInt64().Int() = 99;
    // The assignment above wrote through the reference that the getter returned, so the earlier
    // text "12" must not be served again.
    EXPECT_STREQ(value.getString().c_str(), "99");
    EXPECT_EQ(static_cast<int>(value), 99);
}

TEST_F(VariantStringTest, NullValuesResetToTheSharedDefault)
{
    const VariantString empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_TRUE(VariantString::s_TypeClass.getDefaultData()->isNullData());

    VariantString value{String("abc")};
    EXPECT_FALSE(value.isNull());
    value = String();
    EXPECT_TRUE(value.isNull());
    // This use count marks static data, which shows that the value went back to the shared default
    // rather than keeping a null String of its own.
    EXPECT_EQ(value.getUseCount(), ObjectData::StaticUseCount);

    // The value is filled again before each null is set; otherwise isNull() would already hold and
    // the check would prove nothing.
    value = String("abc");
    value.setUuid(Uuid());
    EXPECT_TRUE(value.isNull()) << "a null typed value resets";
    value = String("abc");
    value.setInt64(Int64());
    EXPECT_TRUE(value.isNull());

    EXPECT_FALSE(empty.isInt64());
    EXPECT_STREQ(empty.getString().c_str(), "");
    EXPECT_TRUE(empty.getValue().isUndefined());
}

TEST_F(VariantStringTest, TextsCompareAsTextsAndNumbersAsNumbers)
{
    // As bytes '1' comes before '9', so "10" sorts before "9", the reverse of the numeric order.
    VariantString ten{String("10")};
    VariantString nine{String("9")};
    EXPECT_LT(ten, nine) << "texts compare byte by byte";

    ten.setInt64(Int64(int64_t(10)));
    nine.setInt64(Int64(int64_t(9)));
    EXPECT_LT(nine, ten);

    VariantString tenText{String("10")};
    VariantString nineText{String("9")};
    // These questions do more than check: a successful one makes the integer the current value,
    // and the comparison below relies on that. Unasked, the same two texts would sort the other
    // way, as at the top of this test.
    ASSERT_TRUE(tenText.isInt64());
    ASSERT_TRUE(nineText.isInt64());
    EXPECT_LT(nineText, tenText) << "a text that was read as a number compares as one";
    EXPECT_EQ(tenText, ten);
}

TEST_F(VariantStringTest, FailedUuidQuestionKeepsTheText)
{
    VariantString xyz{String("xyz")};
    VariantString abc{String("abc")};
    EXPECT_FALSE(xyz.isUuid());
    EXPECT_FALSE(abc.isUuid());
    EXPECT_STREQ(xyz.getString().c_str(), "xyz");
    // The value is still the text: the two stay distinct and ordered by their texts.
    EXPECT_EQ(xyz.getValue().getDataType(), String::s_TypeClass);
    // Had the failed questions left a null Uuid behind in both values, nothing would remain to
    // tell the two apart.
    EXPECT_LT(abc, xyz);
    EXPECT_NE(abc, xyz);
    EXPECT_FALSE(xyz.isNull());
}

TEST_F(VariantStringTest, CopiesDoNotSeeEachOthersChanges)
{
    VariantString first{String("42")};
    VariantString second = first;
    // Asking through the copy converts data that both still share, and the count of 2 on the next
    // line shows that a question does not separate them.
    EXPECT_TRUE(second.isInt64());
    EXPECT_EQ(first.getUseCount(), 2);

    // The non-const getter hands out a writable reference, so it must first give second its own
    // data; first is then the sole user of the old data and its count drops to 1.
    second.getInt64().Int() = 43;
    EXPECT_EQ(first.getUseCount(), 1);
    EXPECT_EQ(first.getInt64().Int(), 42);
    EXPECT_STREQ(first.getString().c_str(), "42");
    EXPECT_STREQ(second.getString().c_str(), "43");
}

TEST_F(VariantStringTest, ReferencesFromConstGettersStayValid)
{
    const VariantString value{String("7")};
    const Int64& asInteger = value.getInt64();
    const Object& current = value.getValue();
    // Asking for another type switches the current value but must not touch what was handed out.
    ASSERT_TRUE(value.isDouble());
    EXPECT_EQ(asInteger.Int(), 7);
    EXPECT_EQ(asInteger.getDataType(), Int64::s_TypeClass);
    EXPECT_EQ(current.getDataType(), Int64::s_TypeClass);
    // A new call sees the Double while the reference taken earlier still names the Int64, so both
    // converted objects must exist side by side.
    EXPECT_EQ(value.getValue().getDataType(), Double::s_TypeClass);
}

TEST_F(VariantStringTest, SharedValueIsReadFromManyThreads)
{
    // Eight threads ask one shared value in different orders; every first question races to
    // fill the caches, and what one thread was handed must not change under another.
    for (int round = 0; round < 200; ++round)
    {
        // A new value for each round brings back the unconverted state; with a single value, only
        // the first of the 200 rounds could race on the first question.
        const VariantString shared{String("1234")};
        const VariantString setValue = []
        {
            VariantString v;
            v.setInt64(Int64(int64_t(1234)));
            return v;
        }();
        // Threads only count their failures here, and the main thread asserts once after joining
        // them.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
        {
            // t is captured by value because the loop changes it while threads start. The rest can
            // be captured by reference, since the threads are joined before those variables go out
            // of scope.
            threads.emplace_back(
                [&, t]
                {
                    VariantString mine = (t % 2) ? shared : setValue;
                    for (int i = 0; i < 20; ++i)
                    {
                        // The const reference keeps every access on the const getters, so a thread
                        // never separates its copy from the shared data, and odd threads keep
                        // hitting the data of shared even through mine.
                        const VariantString& v = (i + t) % 2 ? shared : mine;
                        bool ok = true;
                        // Adding t staggers the questions: threads 0 to 4 open with cases 0 to 4,
                        // and threads 5 to 7 with cases 0 to 2, so each question is somebody's
                        // first.
                        switch ((i + t) % 5)
                        {
                        case 0:
                            ok = v.isInt64() && v.getInt64().Int() == 1234;
                            break;
                        case 1:
                            ok = v.isDouble() && static_cast<double>(v.getDouble()) == 1234.0;
                            break;
                        case 2:
                            ok = std::strcmp(v.getString().c_str(), "1234") == 0 && v.toString() == "1234";
                            break;
                        case 3:
                            ok = !v.isUuid() && v.getUuid().isNull() && !v.getValue().isUndefined();
                            break;
                        case 4:
                            ok = v.compare(VariantString(String("1234"))) == 0 && static_cast<int>(v) == 1234;
                            break;
                        }
                        if (!ok)
                            ++wrong;
                    }
                });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(wrong.load(), 0);
    }
}

} // namespace
} // namespace Zor::Testing
