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

std::string hexOf(const unsigned char* In_pBytes, size_t In_nLength)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < In_nLength; ++i)
    {
        std::snprintf(pair, sizeof(pair), "%02x", In_pBytes[i]);
        out += pair;
    }
    return out;
}

std::string textOf(const UuidStruct& In_rUuid)
{
    char text[37];
    In_rUuid.toString(text);
    return text;
}

struct ParseCase
{
    const char* text;
    bool ok;
    unsigned int consumed;
};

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

// Texts whose bytes the tests hold against python3's uuid module.
std::vector<std::string> sampleTexts()
{
    std::vector<std::string> texts = {
        "00112233-4455-6677-8899-aabbccddeeff", "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "ffffffff-ffff-ffff-ffff-ffffffffffff", "80000000-0001-8000-7f00-000000000001",
        "123e4567-e89b-12d3-a456-426614174000", "00000000-0000-0000-c000-000000000046"};
    for (int i = 0; i < 64; ++i)
        texts.push_back(textOf(UuidStruct::createUuid()));
    return texts;
}

TEST(UuidStruct, ParseTable)
{
    std::vector<std::string> validTexts;
    std::vector<std::string> ourTexts;
    for (const ParseCase& c : s_parseCases)
    {
        SCOPED_TRACE(c.text);
        UuidStruct uuid(0x01020304u, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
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
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(PythonUuid::eval(validTexts, "u"), ourTexts);
}

TEST(UuidStruct, ByteOrdersMatchPython)
{
    if (!PythonUuid::available())
        GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> texts = sampleTexts();
    std::vector<std::string> bytes, bytesLe, hi, lo, roundTrip;
    for (const std::string& text : texts)
    {
        UuidStruct uuid;
        unsigned int consumed = 0;
        ASSERT_TRUE(uuid.fromString(text.c_str(), consumed)) << text;
        unsigned char out[16];
        uuid.get(out);
        bytes.push_back(hexOf(out, 16));
        bytesLe.push_back(hexOf(reinterpret_cast<const unsigned char*>(&uuid), 16));
        hi.push_back(std::to_string(uuid.getHi()));
        lo.push_back(std::to_string(uuid.getLo()));

        UuidStruct fromBytes;
        fromBytes.set(out);
        UuidStruct fromHiLo(uuid.getHi(), uuid.getLo());
        EXPECT_EQ(fromBytes, uuid);
        EXPECT_EQ(fromHiLo, uuid);
        roundTrip.push_back(textOf(fromHiLo));
    }
    EXPECT_EQ(PythonUuid::eval(texts, "u.bytes.hex()"), bytes);
    EXPECT_EQ(PythonUuid::eval(texts, "u.bytes_le.hex()"), bytesLe);
    EXPECT_EQ(PythonUuid::eval(texts, "u.int >> 64"), hi);
    EXPECT_EQ(PythonUuid::eval(texts, "u.int & (2**64 - 1)"), lo);
    EXPECT_EQ(PythonUuid::eval(texts, "u"), roundTrip);
}

TEST(UuidStruct, CompareFollowsTextOrder)
{
    // The canonical lower-case text sorts like the bytes; python sorts the same texts.
    std::vector<std::string> texts = sampleTexts();
    std::set<std::string> byText(texts.begin(), texts.end());
    std::vector<UuidStruct> values;
    for (const std::string& text : byText)
    {
        UuidStruct uuid;
        unsigned int consumed = 0;
        ASSERT_TRUE(uuid.fromString(text.c_str(), consumed));
        values.push_back(uuid);
    }
    for (size_t i = 1; i < values.size(); ++i)
    {
        EXPECT_EQ(values[i - 1].compare(values[i]), -1);
        EXPECT_EQ(values[i].compare(values[i - 1]), 1);
        EXPECT_EQ(values[i].compare(values[i]), 0);
    }
}

TEST(UuidStruct, VariantAndVersion)
{
    struct Case
    {
        const char* text;
        int variant;
        int version;
    };
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000000", -1, -1}, {"00000000-0000-4000-0000-000000000001", 0, -1},
        {"00000000-0000-4000-7fff-000000000000", 0, -1},  {"00000000-0000-1000-8000-000000000000", 2, 1},
        {"00000000-0000-2000-bfff-000000000000", 2, 2},   {"00000000-0000-3000-9000-000000000000", 2, 3},
        {"00000000-0000-4000-a000-000000000000", 2, 4},   {"00000000-0000-5000-8000-000000000000", 2, -1},
        {"00000000-0000-0000-8000-000000000000", 2, -1},  {"00000000-0000-4000-c000-000000000000", 6, -1},
        {"00000000-0000-4000-dfff-000000000000", 6, -1},  {"00000000-0000-4000-e000-000000000000", 7, -1},
        {"00000000-0000-4000-ff00-000000000000", 7, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        UuidStruct uuid;
        unsigned int consumed = 0;
        ASSERT_TRUE(uuid.fromString(c.text, consumed));
        EXPECT_EQ(uuid.variant(), c.variant);
        EXPECT_EQ(uuid.version(), c.version);
    }
}

TEST(UuidStruct, CreatedIdsAreRandomVersion4AndUnique)
{
    std::set<std::string> seen;
    std::vector<std::string> sample;
    for (int i = 0; i < 5000; ++i)
    {
        UuidStruct uuid = UuidStruct::createUuid();
        ASSERT_EQ(uuid.variant(), UuidStruct::VariantRFC4122);
        ASSERT_EQ(uuid.version(), UuidStruct::VersionRandom);
        std::string text = textOf(uuid);
        ASSERT_TRUE(seen.insert(text).second) << "duplicate " << text;
        if (i < 50)
            sample.push_back(text);
    }
    if (!PythonUuid::available())
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(PythonUuid::eval(sample, "(u.version, u.variant == uuid.RFC_4122)"),
              std::vector<std::string>(sample.size(), "(4, True)"));
}

} // namespace
