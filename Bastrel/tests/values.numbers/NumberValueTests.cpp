/*
 * Tests the counted number objects Int32, Int64 and Double: reading and writing text, ordering,
 * conversion, sharing and type lookup. Tables give the edge cases of the readers, and random
 * integers make a round trip with printf as the reference. Copies share one data object until one
 * of them is written through a reference, and default objects share a static value, so several
 * tests write to one handle and then read another. Zero text brings an Int32 back to that shared
 * default, which makes zero and null the same state.
 */
#include <Zor/Double.h>
#include <Zor/Int32.h>
#include <Zor/Int64.h>
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace Zor::Testing
{
namespace
{

class NumberValues : public LeakCheckedTest
{
};

// One row for both integer readers. The value is 64 bits wide so that the Int64 limits fit, and it
// is not looked at when ok is false.
struct IntText
{
    const char* text;
    bool ok;
    int64_t value; // what the value holds after a successful read
};

// Readers of the value classes: C notation for unsigned text, decimal after '-', whole text only.
TEST_F(NumberValues, Int32ReadsItsTextWhole)
{
    // The prefix selects the base: 0x1F is 16 + 15 = 31, 017 is 8 + 7 = 15 and 0b101 is 4 + 1 = 5.
    // Unsigned text may use all 32 bits, so 4294967295 is accepted and reads as -1, whereas
    // negative text must fit the signed range.
    const IntText cases[] = {
        {"0x1F", true, 31},
        {"017", true, 15},
        {"0b101", true, 5},
        {"08", true, 8}, // no octal digit after the 0: decimal
        {"0x10", true, 16},
        {"-12", true, -12},
        {"", true, 0},
        {"4294967295", true, -1}, // the 32 bits unchanged
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"-0x10", false, 0}, // a negative text is decimal only
        {"12a", false, 0},
        {"0x", false, 0}, // only the 0 is a number
        {"-", false, 0},
        {"4294967296", false, 0},           // does not fit in 32 bits
        {"-2147483649", false, 0},          // below the smallest value
        {"18446744073709551616", false, 0}, // overflows the reader
        {" 5", false, 0},
    };
    for (const IntText& c : cases)
    {
        // Starting from 7 shows that a successful read really replaces the value; empty text, for
        // one, must turn it into 0.
        Int32 value(7);
        const bool ok = value.fromString(c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value.Int(), static_cast<int32_t>(c.value)) << c.text;
        }
    }
}

TEST_F(NumberValues, Int64ReadsItsTextWhole)
{
    // The limits are those of 64 bits: 18446744073709551615 is 2^64 - 1 and reads as -1, one more
    // is refused, and so is one below the smallest signed value.
    const IntText cases[] = {
        {"0x1F", true, 31},
        {"017", true, 15},
        {"0b101", true, 5},
        {"08", true, 8},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"18446744073709551615", true, -1},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775809", false, 0},
        {"18446744073709551616", false, 0},
        {"-0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const IntText& c : cases)
    {
        Int64 value(int64_t{7});
        const bool ok = value.fromString(c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value.Int(), c.value) << c.text;
        }
    }
}

// Every value survives its own text; printf is the oracle for the text itself.
TEST_F(NumberValues, RandomIntegersSurviveTheirText)
{
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 2000; ++i)
    {
        // Shifting by 0 to 63 places spreads the values over all lengths; unshifted draws would
        // nearly all be numbers of many digits.
        const uint64_t bits = rng() >> (rng() % 64);
        // Even rounds negate. The subtraction is done on unsigned values, where it wraps instead
        // of overflowing: 5 becomes 2^64 - 5, which reads as -5.
        const auto v64 = static_cast<int64_t>(i % 2 ? bits : 0 - bits);
        // Keeps the low 32 bits, so the sign of v32 may differ from that of v64.
        const auto v32 = static_cast<int32_t>(v64);
        char expected[32];

        Int64 a(v64);
        std::snprintf(expected, sizeof expected, "%" PRId64, v64);
        ASSERT_STREQ(a.toString().c_str(), expected);
        Int64 backA;
        ASSERT_TRUE(backA.fromString(a.toString()));
        ASSERT_EQ(backA.Int(), v64);

        Int32 b(v32);
        std::snprintf(expected, sizeof expected, "%" PRId32, v32);
        ASSERT_STREQ(b.toString().c_str(), expected);
        Int32 backB;
        ASSERT_TRUE(backB.fromString(b.toString()));
        ASSERT_EQ(backB.Int(), v32);
    }
}

TEST_F(NumberValues, IntegersCompareAsSignedNumbers)
{
    // Compared as unsigned bits, -1 would be the largest value and this order would turn round.
    EXPECT_GT(Int32(1), Int32(-1));
    EXPECT_LT(Int32(-1), Int32(0));
    EXPECT_LT(Int32(std::numeric_limits<int32_t>::min()), Int32(std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(Int32(5u).compare(Int32(5)), 0);
    EXPECT_GT(Int64(int64_t{1}), Int64(int64_t{-1}));
    EXPECT_LT(Int64(std::numeric_limits<int64_t>::min()), Int64(int64_t{0}));
    // Different types order by type, never by value.
    EXPECT_NE(Int32(1).compare(Int64(int64_t{1})), 0);
}

TEST_F(NumberValues, DebugTextShowsBothReadings)
{
    // The same 32 bits are shown twice: all ones are 2^32 - 1 unsigned and -1 signed.
    EXPECT_STREQ(Int32(-1).toDebugString().c_str(), "Int32:unsigned: 4294967295  signed: -1");
    EXPECT_STREQ(Int64(int64_t{-2}).toDebugString().c_str(),
                 "Int64:unsigned: 18446744073709551614  signed: -2");
    EXPECT_STREQ(Double(2.5).toDebugString().c_str(), "Double:2.500000");
}

TEST_F(NumberValues, ConversionsCutToTheirWidth)
{
    const Int32 i(0x12345678);
    EXPECT_EQ(static_cast<unsigned char>(i), 0x78);
    EXPECT_EQ(static_cast<unsigned short>(i), 0x5678);
    EXPECT_EQ(static_cast<uint32_t>(Int32(-1)), 0xFFFFFFFFu);
    // The argument is 2^32 + 5; the upper part is dropped and 5 remains.
    EXPECT_EQ(Int32(0x1'0000'0005L).Int(), 5); // a long keeps its low 32 bits

    const Int64 l(int64_t{0x1122334455667788});
    EXPECT_EQ(static_cast<unsigned int>(l), 0x55667788u);
    EXPECT_EQ(static_cast<short>(l), 0x7788);
    EXPECT_EQ(Int64(uint64_t{0xFFFFFFFFFFFFFFFF}).Int(), -1);
}

TEST_F(NumberValues, ChangingACopyLeavesTheOriginal)
{
    Int32 a(5);
    Int32 b(a);
    // Both handles point to one data object, which the count of 2 shows.
    EXPECT_EQ(a.getUseCount(), 2);
    // Int() on a non-const object hands out a reference that can be written, so b has to leave the
    // shared data before the 6 is stored.
    b.Int() = 6;
    EXPECT_EQ(a.Int(), 5);
    EXPECT_EQ(b.Int(), 6);

    Int64 d; // the shared default
    // If this wrote into the shared default itself, each new Int64 would start with the changed
    // value; the next line checks a fresh one.
    d.UInt() = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(Int64().Int(), 0);
    EXPECT_EQ(d.Int(), -1);

    Double x;
    // The cast to a plain reference selects the writable access, which has to separate x from the
    // default; the casts to const below only read.
    static_cast<double&>(x) = 1.25;
    EXPECT_EQ(static_cast<const double&>(Double()), 0.0);
    EXPECT_EQ(static_cast<const double&>(x), 1.25);
}

TEST_F(NumberValues, DoubleText)
{
    // Double is more lenient than the integer readers in taking leading blanks and trailing text,
    // but stricter about empty text, which fails here and reads as 0 there.
    struct DoubleText
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5abc", true, 2.5}, // trailing text ignored
        {"  -1e3", true, -1000.0},
        {"abc", false, 0.0},
        {"", false, 0.0},
    };
    for (const DoubleText& c : cases)
    {
        Double d(9.0);
        EXPECT_EQ(d.fromString(c.text), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(static_cast<const double&>(d), c.value) << c.text;
        }
    }
    EXPECT_STREQ(Double(2.5).toString().c_str(), "2.500000");
    // Six decimals round this to zero, yet the minus sign stays, so the text differs from that of
    // a plain 0.
    EXPECT_STREQ(Double(-0.0000004).toString().c_str(), "-0.000000");
}

TEST_F(NumberValues, DoubleOrderAndNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_LT(Double(-1.0), Double(1.0));
    // A NaN is neither less nor greater than 1.0, and compare then gives 0. A result of 0
    // therefore does not prove that two doubles are the same.
    EXPECT_EQ(Double(nan).compare(Double(1.0)), 0);
    // A NaN is a value of its own, not the null default.
    Double n;
    EXPECT_TRUE(n.fromString("nan"));
    EXPECT_FALSE(n.isNull());
    EXPECT_TRUE(std::isnan(static_cast<const double&>(n)));
}

TEST_F(NumberValues, NullTextReturnsToTheSharedDefault)
{
    Int32 a(5);
    // The handle gives up its own 5 and goes back to the shared default, so isNull() is true after
    // a successful read.
    EXPECT_TRUE(a.fromString("0"));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.Int(), 0);
}

TEST_F(NumberValues, TypesAndByteLengths)
{
    const struct
    {
        const TypeClass& type;
        const char* name;
        uint32_t id;
    } types[] = {{Int32::s_TypeClass, "Int32", 11},
                 {Int64::s_TypeClass, "Int64", 12},
                 {Double::s_TypeClass, "Double", 16}};
    for (const auto& t : types)
    {
        EXPECT_STREQ(t.type.getClassName(), t.name);
        // The lookup must return the very type object, so addresses are compared and not names.
        EXPECT_EQ(TypeClass::getClassByStreamID(t.id), &t.type);
        EXPECT_TRUE(t.type.isInstanceOf(Object::s_TypeClass));
    }
    // The lengths are fixed by the type, 4 or 8 bytes, so the default data can answer without a
    // stream.
    EXPECT_EQ(Int32::s_TypeClass.getDefaultData()->GetByteLength(nullptr), 4u);
    EXPECT_EQ(Int64::s_TypeClass.getDefaultData()->GetByteLength(nullptr), 8u);
    EXPECT_EQ(Double::s_TypeClass.getDefaultData()->GetByteLength(nullptr), 8u);
}

} // namespace
} // namespace Zor::Testing
