/*
 * Tests the plain identifier struct: which texts it accepts, how many characters it reports as
 * consumed, and how it classifies variant and version. Each table is checked against its own
 * expected columns first, and the accepted texts are then given to python's uuid module for a
 * second opinion. Those texts are collected during the loop in the same order as the results,
 * because the final comparison goes line by line.
 */
#include <Zor/UuidStruct.h>

#include "PythonUuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

using Zor::UuidStruct;

std::string textOf(const UuidStruct& In_rUuid)
{
    // 32 digits and 4 dashes, plus the ending zero, make 37.
    char text[37];
    In_rUuid.toString(text);
    return text;
}

// The consumed count is compared only for rows that parse.
struct ParseCase
{
    const char* text;
    bool ok;
    unsigned int consumed;
};

// Each brace is optional on its own, so consumed is 36 plus the braces present. Everything else is
// strict: dashes at their places, no blanks, no prefix and nothing after the end. The '+b86' row
// matters because common number readers such as strtoul accept a sign.
const ParseCase s_parseCases[] = {
    {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true, 36},
    {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true, 36},
    {"{6f9619ff-8b86-d011-b42d-00C04FC964FF}", true, 38},
    {"6f9619ff-8b86-d011-b42d-00c04fc964ff}", true, 37},
    {"{6f9619ff-8b86-d011-b42d-00c04fc964ff", true, 37},
    {"00000000-0000-0000-0000-000000000000", true, 36},
    {"ffffffff-ffff-ffff-ffff-ffffffffffff", true, 36},
    {"", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc964ff0", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc964f", false, 0},
    {"6f9619ff8b86-d011-b42d-00c04fc964ff", false, 0},
    {"6f9619ff-8b86-d011-b42d00c04fc964ff", false, 0},
    {"6f9619ff-8b86-d011-b42-d00c04fc964ff", false, 0},
    {" 6f9619ff-8b86-d011-b42d-00c04fc964ff", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc964ff ", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc964fg", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc9 4ff", false, 0},
    {"{{6f9619ff-8b86-d011-b42d-00c04fc964ff}", false, 0},
    {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}}", false, 0},
    {"6f9619ff-8b86-d011-b42d-00c04fc964ff-", false, 0},
    {"6f9619ff", false, 0},
    {"6f9619ff-+b86-d011-b42d-00c04fc964ff", false, 0},
    {"urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff", false, 0},
    {"6f9619ff8b86d011b42d00c04fc964ff", false, 0},
};

TEST(UuidStruct, ParseTable)
{
    std::vector<std::string> validTexts;
    std::vector<std::string> ourTexts;
    for (const ParseCase& c : s_parseCases)
    {
        SCOPED_TRACE(c.text);
        // Starts with non-zero bytes, so the null check after a failed parse proves that they were
        // cleared and not merely left alone.
        UuidStruct uuid(0x01020304u, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        // No row expects 99, so a parse that forgets to set the count is noticed.
        unsigned int consumed = 99;
        EXPECT_EQ(uuid.fromString(c.text, consumed), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(consumed, c.consumed);
            validTexts.push_back(c.text);
            ourTexts.push_back(textOf(uuid));
        }
        else
        {
            EXPECT_TRUE(uuid.isNullData()) << "a failed parse leaves zero bytes";
        }
    }
    if (!PythonUuid::available())
        FAIL() << "python3 is not installed (scripts/bootstrap.sh installs it)";
    // Python also strips a single brace at either end and prints lower case, so it agrees on the
    // rows with one brace or upper-case digits.
    EXPECT_EQ(PythonUuid::eval(validTexts, "u"), ourTexts);
}

TEST(UuidStruct, VariantAndVersion)
{
    struct Case
    {
        const char* text;
        int variant;
        int version;
    };
    // The first byte of the fourth group decides the variant: up to 7f gives 0, 80 to bf gives 2,
    // c0 to df gives 6, and e0 upwards gives 7. The version is the first digit of the third group,
    // reported only for variant 2 and digits 1 to 4; anything else gives -1. All zeros has variant
    // -1.
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000000", -1, -1}, {"00000000-0000-4000-0000-000000000001", 0, -1},
        {"00000000-0000-4000-7fff-000000000000", 0, -1},  {"00000000-0000-1000-8000-000000000000", 2, 1},
        {"00000000-0000-2000-bfff-000000000000", 2, 2},   {"00000000-0000-3000-9000-000000000000", 2, 3},
        {"00000000-0000-4000-a000-000000000000", 2, 4},   {"00000000-0000-5000-8000-000000000000", 2, -1},
        {"00000000-0000-0000-8000-000000000000", 2, -1},  {"00000000-0000-4000-c000-000000000000", 6, -1},
        {"00000000-0000-4000-dfff-000000000000", 6, -1},  {"00000000-0000-4000-e000-000000000000", 7, -1},
        {"00000000-0000-4000-ff00-000000000000", 7, -1},
    };
    std::vector<std::string> texts;
    std::vector<std::string> variants;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        UuidStruct uuid;
        unsigned int consumed = 0;
        ASSERT_TRUE(uuid.fromString(c.text, consumed));
        EXPECT_EQ(uuid.variant(), c.variant);
        EXPECT_EQ(uuid.version(), c.version);
        // Python would put the all-zero identifier under its NCS variant, 0, where this class
        // reports -1, so that row is left out of the comparison.
        if (uuid.variant() != UuidStruct::VariantNull)
        {
            texts.push_back(c.text);
            variants.push_back(std::to_string(uuid.variant()));
        }
    }
    if (!PythonUuid::available())
        FAIL() << "python3 is not installed (scripts/bootstrap.sh installs it)";
    // python names the variants; the null identifier has none of its own there.
    EXPECT_EQ(PythonUuid::eval(texts, "{uuid.RESERVED_NCS: 0, uuid.RFC_4122: 2, uuid.RESERVED_MICROSOFT: 6, "
                                      "uuid.RESERVED_FUTURE: 7}[u.variant]"),
              variants);
}

} // namespace
