/*
 * Checks the conversions between integers and text, both through String and through the free
 * functions beneath it. Tables of fixed rows pin down prefixes, overflow and refused bases, and a
 * random test compares every base from 2 to 36 with std::to_chars. Output variables and buffers
 * are often preset to a marker value, so that a call which should write them, or should leave them
 * alone, is caught either way.
 */
#include <Zor/NumberText.h>
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace Zor::Testing
{
namespace
{

class NumberText : public LeakCheckedTest
{
};

TEST_F(NumberText, ReadersWithAndWithoutCNotation)
{
    struct Row
    {
        const char* text;
        int radix;
        uint64_t value;
        uint32_t used;
    };
    // Base 0 turns on C notation, and used counts the characters read. A prefix without a valid
    // digit behind it counts as a plain zero: "0x" and "0b2" give 0 with one character used. "08"
    // is read as decimal 8, since 8 is no octal digit. With base 16 given outright the prefix is
    // not skipped, so "0x10" stops at the x. Bases outside 2 to 36, other than 0, read nothing.
    const Row rows[] = {
        {"0x1F", 0, 31, 4},
        {"0X1f", 0, 31, 4},
        {"017", 0, 15, 3},
        {"0b101", 0, 5, 5},
        {"08", 0, 8, 2},
        {"0x", 0, 0, 1},
        {"0b2", 0, 0, 1},
        {"42abc", 0, 42, 2},
        {"ff", 16, 255, 2},
        {"zZ", 36, 36 * 35 + 35, 2},
        {"0x10", 16, 0, 1},
        {"18446744073709551615", 10, 18446744073709551615ull, 20},
        {"18446744073709551616", 10, 1844674407370955161ull, 19}, // stops before the overflow
        {"", 0, 0, 0},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
        {"12", -2, 0, 0},
    };
    for (const Row& row : rows)
    {
        // The preset 999 shows that the reader sets the count even when it reads nothing.
        uint32_t used = 999;
        EXPECT_EQ(String(row.text).getInteger(row.radix, &used), row.value)
            << row.text << " radix " << row.radix;
        EXPECT_EQ(used, row.used) << row.text << " radix " << row.radix;
    }
}

TEST_F(NumberText, SignedReaders)
{
    struct Row
    {
        const char* text;
        int radix;
        int64_t value;
        uint32_t used;
    };
    // The sign counts as a used character. Digits beyond the signed range give 0 but are still
    // counted, unlike the unsigned reader, which stops before the digit that overflows.
    const Row rows[] = {
        {"-12", 10, -12, 3},
        {"12", 10, 12, 2},
        {"-ff", 16, -255, 3},
        {"9223372036854775807", 10, std::numeric_limits<int64_t>::max(), 19},
        {"9223372036854775808", 10, 0, 19},
        {"-9223372036854775808", 10, 0, 20},
        {"-12", 0, 0, 0}, // no C notation for signed text
    };
    for (const Row& row : rows)
    {
        uint32_t used = 999;
        EXPECT_EQ(String(row.text).getSignedInteger(row.radix, &used), row.value) << row.text;
        EXPECT_EQ(used, row.used) << row.text;
    }
    uint32_t consumed = 0;
    // 4294967296 is 2 to the power of 32, so its low 32 bits are all zero.
    EXPECT_EQ(convS32("4294967296", 10, &consumed), 0) << "cut to 32 bits";
    EXPECT_EQ(convS32("-12", 10, &consumed), -12);
    EXPECT_EQ(consumed, 3u);
    // This differs from getInteger, which sets its count to 0 for a bad base.
    consumed = 77;
    EXPECT_EQ(convU32("12", 40, &consumed), 0u);
    EXPECT_EQ(consumed, 77u) << "a bad base leaves consumed alone";
}

TEST_F(NumberText, WritersWithWidthAndFill)
{
    EXPECT_STREQ(String(5u, 2, 8, '0').c_str(), "00000101");
    EXPECT_STREQ(String(int32_t(-42)).c_str(), "-42");
    EXPECT_STREQ(String(uint64_t(255), 16, 4, '0').c_str(), "00FF");
    EXPECT_STREQ(String(std::numeric_limits<uint64_t>::max(), 16).c_str(), "FFFFFFFFFFFFFFFF");
    // The magnitude of the smallest value does not fit in int64_t, so simply negating it would
    // overflow.
    EXPECT_STREQ(String(std::numeric_limits<int64_t>::min()).c_str(), "-9223372036854775808");
    EXPECT_STREQ(String(0u).c_str(), "0");

    String text("x");
    // Character and short types are converted as numbers: 10 becomes the digit A, not a line feed
    // byte.
    text.convert(static_cast<unsigned char>(10), 16, 3, ' ');
    EXPECT_STREQ(text.c_str(), "  A");
    text.convert(static_cast<short>(-7));
    EXPECT_STREQ(text.c_str(), "-7");
    text.setInteger(18446744073709551615ull);
    EXPECT_STREQ(text.c_str(), "18446744073709551615");
    text.setSignedInteger(-1);
    EXPECT_STREQ(text.c_str(), "-1");

    char out[16];
    // The width of 3 applies to the digits alone, and so does the returned count: "-005" has four
    // characters but the result is 3. GetIntToStrLength below does count the sign and gives 4.
    EXPECT_EQ(convS64(-5, out, 10, 3, '0'), 3u);
    EXPECT_STREQ(out, "-005");
    EXPECT_EQ(GetIntToStrLength(int64_t(-5), 3, 10), 4u);
    EXPECT_EQ(GetIntToStrLength(uint64_t(0), 0, 0), 1u);
    uint64_t rest = 0;
    uint32_t written = 0;
    // With room for two digits the lowest ones are written, and the part not yet converted comes
    // back: 12345 leaves "45" in the buffer and 123 in rest.
    EXPECT_TRUE(IntToStr(out, 2, 12345, 0, ' ', baseChars, 10, &written, &rest));
    EXPECT_STREQ(out, "45");
    EXPECT_EQ(rest, 123u);
    EXPECT_EQ(baseCharsLength, 37);
}

TEST_F(NumberText, BadRadixIsRefusedAndEveryLoopEnds)
{
    // 1 and 37 lie just outside the valid range of 2 to 36.
    for (int radix : {-1, 0, 1, 37, 100})
    {
        EXPECT_THROW(String(5u, radix), std::invalid_argument) << radix;
        String text("kept");
        EXPECT_THROW(text.convert(5u, radix, 0, ' '), std::invalid_argument) << radix;
        // The base has to be checked before the old text is touched, or the exception would leave
        // a changed String.
        EXPECT_STREQ(text.c_str(), "kept");
        char out[8] = "none";
        EXPECT_EQ(convU32(5u, out, radix, 0, ' '), 0u) << radix;
        EXPECT_STREQ(out, "none");
    }
    char out[8] = "none";
    EXPECT_FALSE(IntToStr(out, 100, 5, 0, ' ', baseChars, 1, nullptr, nullptr)) << "base 1 would never end";
    // 5 in base 3 is "12", which needs a third symbol that "01" does not have.
    EXPECT_FALSE(IntToStr(out, 100, 5, 0, ' ', "01", 3, nullptr, nullptr)) << "more digits than symbols";
    uint32_t consumed = 9;
    EXPECT_EQ(StrToInt("111", 100, baseChars, 1, &consumed, nullptr), 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(GetIntToStrLength(uint64_t(5), 0, 1), 0u);
}

// std::to_chars and std::from_chars are the independent oracle for every radix.
TEST_F(NumberText, RandomValuesAgreeWithTheStandardLibrary)
{
    std::mt19937_64 random(20240613);
    for (int i = 0; i < 5000; ++i)
    {
        // The random shift of 0 to 63 bits spreads the values over all lengths; without it nearly
        // all would be close to the maximum number of digits.
        const uint64_t value = random() >> (random() % 64);
        const int radix = 2 + static_cast<int>(random() % 35);
        const uint32_t width = static_cast<uint32_t>(random() % 24);
        // Base 2 needs up to 64 digits, so 80 bytes are enough for every base.
        char buffer[80];
        // std::to_chars writes no terminating zero, so the returned end pointer has to bound the
        // text.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, radix).ptr;
        std::string expected(buffer, end);
        // std::to_chars writes lower-case letters, while the library writes upper-case ones.
        std::transform(expected.begin(), expected.end(), expected.begin(), [](char c) { return toupper(c); });
        // The width is a minimum: shorter numbers are filled on the left, longer ones are never
        // cut.
        if (expected.size() < width)
            expected.insert(0, width - expected.size(), '*');

        const String text(value, radix, width, '*');
        ASSERT_EQ(std::string(text.c_str()), expected) << value << " radix " << radix;

        const String digits(value, radix);
        uint32_t used = 0;
        EXPECT_EQ(digits.getInteger(radix, &used), value);
        EXPECT_EQ(used, digits.size());

        const int64_t signedValue = static_cast<int64_t>(random());
        char signedBuffer[80];
        const auto signedEnd =
            std::to_chars(signedBuffer, signedBuffer + sizeof signedBuffer, signedValue).ptr;
        EXPECT_EQ(std::string(String(signedValue).c_str()), std::string(signedBuffer, signedEnd));
        int64_t parsed = 0;
        std::from_chars(signedBuffer, signedEnd, parsed);
        // The length is passed because signedBuffer has no terminating zero.
        EXPECT_EQ(String(signedBuffer, static_cast<uint32_t>(signedEnd - signedBuffer)).getSignedInteger(10),
                  parsed);
    }
}

} // namespace
} // namespace Zor::Testing
