/*
 * Tests the shared identifier object built on the plain struct: parsing, byte layouts, null
 * handling, copying, ordering, random creation and reading from several threads. Handles share
 * counted data that also caches the text, so the tests look at use counts and at the text of other
 * handles after a change. An all-zero identifier goes back to a static default, whichever way the
 * zeros came in. The helpers take an identifier out as bytes, to reach the wire format or the
 * struct's variant and version. Python gives the reference for layouts and versions.
 */
#include <Zor/Uuid.h>

#include "PythonUuid.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Zor::Testing
{
namespace
{

class UuidTest : public LeakCheckedTest
{
};

const char* const s_nullText = "00000000-0000-0000-0000-000000000000";

std::string hexOf(const unsigned char* In_pBytes, size_t In_nLength)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < In_nLength; ++i)
    {
        // Two digits with a leading zero match python's hex(). The bytes must be unsigned, since a
        // negative char would print more than two digits.
        std::snprintf(pair, sizeof(pair), "%02x", In_pBytes[i]);
        out += pair;
    }
    return out;
}

// The sixteen bytes the object byte format carries for the identifier.
std::string wireBytesOf(const Uuid& In_Uuid)
{
    unsigned char bytes[16];
    In_Uuid.getBytes(bytes);
    UuidStruct value;
    value.set(bytes);
    // These data objects are used directly, without a Uuid handle to count them, so the function
    // has to release both itself.
    UuidData* data = new UuidData(value);
    uint8_t wire[16];
    data->toBytes(wire);
    // Reading the bytes back gives the same identifier and its text again.
    UuidData* reread = new UuidData();
    reread->fromBytes(wire);
    // The way back is checked on each call, so every test that asks for wire bytes also tests
    // fromBytes.
    EXPECT_EQ(reread->getStruct(), value);
    EXPECT_STREQ(reread->toString().c_str(), data->toString().c_str());
    data->release();
    reread->release();
    return hexOf(wire, 16);
}

// Goes through the raw bytes to get a struct, on which variant() and version() can be asked.
UuidStruct structOf(const Uuid& In_Uuid)
{
    unsigned char bytes[16];
    In_Uuid.getBytes(bytes);
    UuidStruct result;
    result.set(bytes);
    return result;
}

TEST_F(UuidTest, TextFormIsLowerCaseWhateverTheInput)
{
    const Uuid fromUpper(String("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    const Uuid fromChars("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const Uuid fromBraces(String("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    const Uuid fromMixed(String("{6f9619FF-8b86-D011-b42d-00c04fc964fF"));
    for (const Uuid* uuid : {&fromUpper, &fromChars, &fromBraces, &fromMixed})
    {
        EXPECT_STREQ(uuid->toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
        // Called through the base class, the debug text must still be the one of Uuid.
        EXPECT_STREQ(static_cast<const Object*>(uuid)->toDebugString().c_str(),
                     "Uuid:\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"");
        EXPECT_EQ(*uuid, fromUpper);
    }
}

TEST_F(UuidTest, ParseTable)
{
    struct Case
    {
        const char* text;
        const char* expected; // null: the text gives the null value
    };
    // A null expectation covers two different things: text that does not parse, and the zero
    // identifier, which parses but has the null value.
    const Case cases[] = {
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff}", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"{6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"{ABCDEF01-2345-6789-ABCD-EF0123456789}", "abcdef01-2345-6789-abcd-ef0123456789"},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff0", nullptr},
        {"6f9619ff-8b86-d011-b42d-00c04fc964f", nullptr},
        {"6f9619ff8b86-d011-b42d-00c04fc964ff", nullptr},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff ", nullptr},
        {" 6f9619ff-8b86-d011-b42d-00c04fc964ff", nullptr},
        {"6f9619ff-8b86-d011-b42d-00c04fc964fx", nullptr},
        {"{{6f9619ff-8b86-d011-b42d-00c04fc964ff}", nullptr},
        {"6f9619ff", nullptr},
        {"", nullptr},
        {s_nullText, nullptr},
        {"{00000000-0000-0000-0000-000000000000}", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Uuid fromString{String(c.text)};
        const Uuid fromChars(c.text);
        Uuid viaObject;
        const bool parsed = viaObject.fromString(String(c.text));
        // fromString reports whether the text was valid, not whether the value is non-null. The
        // two zero rows must therefore return true although they expect null, and the search for
        // their leading zeros picks them out.
        EXPECT_EQ(parsed, c.expected != nullptr || std::strstr(c.text, "00000000-0000") != nullptr);
        // The cast gives the three pointers one type, which the braced list needs because
        // viaObject is not const.
        for (const Uuid* uuid : {&fromString, &fromChars, static_cast<const Uuid*>(&viaObject)})
        {
            if (c.expected)
            {
                EXPECT_FALSE(uuid->isNull());
                EXPECT_STREQ(uuid->toString().c_str(), c.expected);
            }
            else
            {
                EXPECT_TRUE(uuid->isNull());
                EXPECT_EQ(uuid->getUseCount(), ObjectData::StaticUseCount) << "null shares the default";
                EXPECT_STREQ(uuid->toString().c_str(), s_nullText);
            }
        }
    }
    // The cast selects the character constructor; a null pointer must give the null value like
    // unreadable text does.
    const Uuid fromNullPointer(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNullPointer.isNull());
}

TEST_F(UuidTest, ByteOrdersMatchPython)
{
    if (!PythonUuid::available())
        FAIL() << "python3 is not installed (scripts/bootstrap.sh installs it)";
    // The first text has sixteen different bytes, so any swap shows. Those with high bits set
    // would reveal a sign spreading from one field into its neighbours.
    std::vector<std::string> texts = {
        "00112233-4455-6677-8899-aabbccddeeff", "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "ffffffff-ffff-ffff-ffff-ffffffffffff", "80000000-0001-8000-7f00-000000000001",
        "00000000-0000-0000-0000-000000000001", "00000001-0000-0000-0000-000000000000"};
    for (int i = 0; i < 64; ++i)
        texts.push_back(Uuid::createUuid().toString().c_str());

    // Each list gets one entry per text, in the order of texts, to match python's output line by
    // line.
    std::vector<std::string> bytes, bytesLe, hi, lo, rebuilt;
    for (const std::string& text : texts)
    {
        const Uuid uuid(String(text.c_str()));
        ASSERT_FALSE(uuid.isNull()) << text;
        unsigned char out[16];
        uuid.getBytes(out);
        bytes.push_back(hexOf(out, 16));
        // In the wire format the first three fields have their bytes reversed, which python calls
        // bytes_le; getBytes keeps the order of the text.
        bytesLe.push_back(wireBytesOf(uuid));
        // The halves are compared as unsigned decimal text, since python's integers have no 64-bit
        // sign.
        hi.push_back(std::to_string(uuid.getHi()));
        lo.push_back(std::to_string(uuid.getLo()));

        const Uuid fromBytes(out);
        const Uuid fromHiLo(uuid.getHi(), uuid.getLo());
        Uuid viaSetters;
        viaSetters.set(uuid.getHi(), uuid.getLo());
        EXPECT_EQ(fromBytes, uuid);
        EXPECT_EQ(viaSetters, uuid);
        rebuilt.push_back(fromHiLo.toString().c_str());
    }
    // Each of these calls starts python once over the whole list, so a new property costs one
    // process and not one per text.
    EXPECT_EQ(PythonUuid::eval(texts, "u.bytes.hex()"), bytes);
    EXPECT_EQ(PythonUuid::eval(texts, "u.bytes_le.hex()"), bytesLe);
    EXPECT_EQ(PythonUuid::eval(texts, "u.int >> 64"), hi);
    EXPECT_EQ(PythonUuid::eval(texts, "u.int & (2**64 - 1)"), lo);
    EXPECT_EQ(PythonUuid::eval(texts, "u"), rebuilt);
}

TEST_F(UuidTest, FieldsAndFixedExample)
{
    const Uuid uuid(0x00112233u, 0x4455, 0x6677, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff);
    EXPECT_STREQ(uuid.toString().c_str(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(uuid.getHi(), 0x0011223344556677ull);
    EXPECT_EQ(uuid.getLo(), 0x8899aabbccddeeffull);
    // Worked by field: 00112233 turns into 33221100, 4455 into 5544 and 6677 into 7766, while the
    // last eight bytes keep their order.
    EXPECT_EQ(wireBytesOf(uuid), "33221100554477668899aabbccddeeff");
}

TEST_F(UuidTest, ZeroBytesTurnAValueIntoTheNullValue)
{
    const unsigned char zeros[16] = {};
    Uuid uuid = Uuid::createUuid();
    // Copied before the change, so it shows that zeroing one handle moves only that handle to the
    // default.
    Uuid copy = uuid;
    uuid.setBytes(zeros);
    EXPECT_TRUE(uuid.isNull());
    EXPECT_EQ(uuid.getUseCount(), ObjectData::StaticUseCount);
    EXPECT_FALSE(copy.isNull()) << "the copy keeps its value";

    // Constructing from zero fields, zero halves or zero bytes must end in the same null state as
    // setting them later.
    Uuid fields(0u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Uuid hiLo(0ull, 0ull);
    Uuid bytes(zeros);
    EXPECT_TRUE(fields.isNull());
    EXPECT_TRUE(hiLo.isNull());
    EXPECT_TRUE(bytes.isNull());

    copy.set(0, 0);
    EXPECT_TRUE(copy.isNull());
    EXPECT_STREQ(copy.toString().c_str(), s_nullText);
    EXPECT_STREQ(UuidData::s_NullString.c_str(), s_nullText);
}

TEST_F(UuidTest, SettersChangeOnlyTheirOwnHandle)
{
    Uuid first("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    Uuid second = first;
    EXPECT_EQ(first.getUseCount(), 2);
    // Reading the text here fills the cache in the data both handles share. Without it, the check
    // below could not show that second stops using the old text after its change.
    EXPECT_STREQ(first.toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");

    second.set(0x0011223344556677ull, 0x8899aabbccddeeffull);
    // second has moved to data of its own, so first is the only user left.
    EXPECT_EQ(first.getUseCount(), 1);
    EXPECT_STREQ(first.toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_STREQ(second.toString().c_str(), "00112233-4455-6677-8899-aabbccddeeff")
        << "the old text is dropped";

    // Random generation is a write as well and must leave first untouched.
    Uuid generated = first;
    generated.generate();
    EXPECT_NE(generated, first);
    EXPECT_STREQ(first.toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

TEST_F(UuidTest, OrderFollowsTheText)
{
    // The set sorts by character. With lower-case digits, and dashes at equal places, that is the
    // same order as comparing the sixteen bytes, so values built from it in sequence must be
    // rising.
    std::set<std::string> texts;
    for (int i = 0; i < 200; ++i)
        texts.insert(Uuid::createUuid().toString().c_str());
    texts.insert("00000000-0000-0000-0000-000000000001");
    texts.insert("ffffffff-ffff-ffff-ffff-ffffffffffff");
    std::vector<Uuid> values;
    for (const std::string& text : texts)
        values.emplace_back(String(text.c_str()));
    // The set holds no duplicates, so each step must be strictly less.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i - 1], values[i]) << texts.size();
    EXPECT_LT(Uuid(), values.front()) << "the null value is the least";
}

TEST_F(UuidTest, CreatedIdsAreVersion4Variant2AndUnique)
{
    std::set<std::string> seen;
    std::vector<std::string> sample;
    for (int i = 0; i < 5000; ++i)
    {
        // Alternates between the two ways to create a random identifier, so both are held to the
        // same checks.
        const Uuid uuid = (i % 2) ? Uuid::createUuid() : Uuid(Uuid::GenerateRandom);
        const UuidStruct bytes = structOf(uuid);
        ASSERT_EQ(bytes.variant(), UuidStruct::VariantRFC4122);
        ASSERT_EQ(bytes.version(), UuidStruct::VersionRandom);
        const std::string text = uuid.toString().c_str();
        // insert reports false in second when the text is already there.
        ASSERT_TRUE(seen.insert(text).second) << "duplicate " << text;
        // Fifty texts are enough for python to confirm the format; all 5000 have passed the
        // struct's own checks.
        if (i < 50)
            sample.push_back(text);
    }
    if (!PythonUuid::available())
        FAIL() << "python3 is not installed (scripts/bootstrap.sh installs it)";
    EXPECT_EQ(PythonUuid::eval(sample, "(u.version, u.variant == uuid.RFC_4122)"),
              std::vector<std::string>(sample.size(), "(4, True)"));
}

TEST_F(UuidTest, SharedValueIsReadFromManyThreads)
{
    // Every thread's first read races to fill the shared text cache.
    for (int round = 0; round < 50; ++round)
    {
        // Built anew in each round so that its text cache starts empty; with one object for all
        // rounds, only the first would have the race.
        const Uuid shared(0x6f9619ffu, 0x8b86, 0xd011, 0xb4, 0x2d, 0x00, 0xc0, 0x4f, 0xc9, 0x64, 0xff);
        // The threads only count mismatches and the test thread asserts after joining, because a
        // fatal assertion leaves just the function it stands in.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
        {
            // The lambda refers to locals of this round, which is valid because all threads are
            // joined before the round ends.
            threads.emplace_back(
                [&shared, &wrong]
                {
                    // Each thread takes its own handle to the same data, so the use count goes up
                    // and down from eight threads while the text is being read.
                    Uuid mine = shared;
                    for (int i = 0; i < 20; ++i)
                    {
                        if (std::strcmp(shared.toString().c_str(), "6f9619ff-8b86-d011-b42d-00c04fc964ff") !=
                                0 ||
                            mine.toDebugString() != "Uuid:\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"")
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
