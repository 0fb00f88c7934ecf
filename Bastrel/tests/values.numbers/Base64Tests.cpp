/*
 * Checks the base64 converters against fixed texts, against openssl and against their own output
 * taken in chunks, and checks two byte sums against known totals. Both converters take their
 * counts by reference: the input length comes back as the amount consumed and the room as the
 * amount written. The helpers encode and decode wrap that exchange, so the tests can compare plain
 * strings. The random inputs come from fixed seeds, so a failure repeats on the next run.
 */
#include <Zor/Base64.h>
#include <Zor/ByteSum.h>

#include "ChildTool.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace Zor::Testing
{
namespace
{

std::string encode(const std::string& In_Bytes, uint32_t In_nRoom, uint32_t* Out_pUsed = nullptr)
{
    // The string is sized to the whole room first, because the converter writes straight into its
    // storage; the resize at the end drops the part it did not fill.
    std::string out(In_nRoom, '\0');
    uint32_t used = static_cast<uint32_t>(In_Bytes.size());
    uint32_t written = In_nRoom;
    convToBase64(In_Bytes.data(), used, out.data(), written);
    if (Out_pUsed)
        *Out_pUsed = used;
    out.resize(written);
    return out;
}

std::string decode(const std::string& In_Text, uint32_t In_nRoom, uint32_t* Out_pUsed = nullptr)
{
    std::string out(In_nRoom, '\0');
    uint32_t used = static_cast<uint32_t>(In_Text.size());
    uint32_t written = In_nRoom;
    convFromBase64(In_Text.data(), used, out.data(), written);
    if (Out_pUsed)
        *Out_pUsed = used;
    out.resize(written);
    return out;
}

std::string randomBytes(std::mt19937& In_Rng, size_t In_nLength)
{
    std::string bytes(In_nLength, '\0');
    for (char& c : bytes)
        c = static_cast<char>(In_Rng() % 4 == 0 ? 0 : In_Rng()); // plenty of zero bytes
    return bytes;
}

TEST(Base64, RoomAndPartialGroups)
{
    uint32_t used = 0;
    EXPECT_EQ(encode("abc", 100), "YWJj");
    EXPECT_EQ(encode("a", 100), "YQ==");
    EXPECT_EQ(encode("ab", 100), "YWI=");
    EXPECT_EQ(encode("abc", 7, &used), "YWJj"); // room rounds down to whole groups
    EXPECT_EQ(used, 3u);
    // Four bytes need two groups, or 8 characters, and the room of 7 holds one group. The consumed
    // count stays at 3, which tells the caller to start the next call at 'd'.
    EXPECT_EQ(encode("abcd", 7, &used), "YWJj"); // no room for the last group
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(encode("", 8), "");

    EXPECT_EQ(decode("YWJj", 100), "abc");
    EXPECT_EQ(decode("YW\nJj", 100), "abc");
    EXPECT_EQ(decode("Y\r\nW\r\nJ\r\nj\r\n", 100), "abc");
    EXPECT_EQ(decode("YQ==", 100), "a");
    EXPECT_EQ(decode("YWI=", 100), "ab");
    EXPECT_EQ(decode("YWI", 100), "ab");            // a shorter last group gives what it can
    EXPECT_EQ(decode("YWJjYWJj", 5, &used), "abc"); // room rounds down to a multiple of 3
    EXPECT_EQ(used, 4u);
    // A room below 3 rounds down to 0, so not even one full group is decoded.
    EXPECT_EQ(decode("YWJj", 2), "");
}

// openssl is the independent oracle, run as a child process.
TEST(Base64, AgreesWithOpenSSL)
{
    std::mt19937 rng(77);
    // openssl breaks its lines after 64 characters, which is 48 bytes of input, so 47 to 49 and 95
    // to 97 fall on both sides of a line end.
    for (size_t length : {0, 1, 2, 3, 4, 5, 47, 48, 49, 95, 96, 97, 1000, 4099})
    {
        const std::string bytes = randomBytes(rng, length);
        const std::string ours = encode(bytes, static_cast<uint32_t>(length * 2 + 8));

        std::string reference;
        // -A asks for one unbroken line, the form encode gives.
        ASSERT_TRUE(runTool({"openssl", "base64", "-A"}, bytes, reference));
        EXPECT_EQ(ours, reference) << length << " bytes";

        // openssl's own line-broken output decodes to the bytes, zero bytes included.
        std::string wrapped;
        ASSERT_TRUE(runTool({"openssl", "base64"}, bytes, wrapped));
        // The room needs the extra 3 because it is rounded down: for 4 bytes, a room of 4 would
        // become 3 and lose the last byte, while 7 becomes 6.
        EXPECT_EQ(decode(wrapped, static_cast<uint32_t>(length + 3)), bytes) << length << " bytes";

        std::string back;
        ASSERT_TRUE(runTool({"openssl", "base64", "-d", "-A"}, ours, back));
        EXPECT_EQ(back, bytes) << length << " bytes";
    }
}

TEST(Base64, ChunkedCallsGiveTheWholeText)
{
    std::mt19937 rng(5);
    const std::string bytes = randomBytes(rng, 1001);
    const std::string whole = encode(bytes, 2000);
    std::string pieces;
    uint32_t offset = 0;
    // A chunk of 128 characters holds 32 groups, so each full call takes 96 bytes. As 96 is a
    // multiple of 3, padding appears only in the last piece and the pieces join into the whole
    // text.
    while (offset < bytes.size())
    {
        uint32_t used = static_cast<uint32_t>(bytes.size()) - offset;
        char chunk[128];
        uint32_t written = sizeof chunk;
        convToBase64(bytes.data() + offset, used, chunk, written);
        // Without progress the offset would stand still and the loop would not end.
        ASSERT_GT(used, 0u);
        offset += used;
        pieces.append(chunk, written);
    }
    EXPECT_EQ(pieces, whole);

    std::string decoded;
    offset = 0;
    while (offset < whole.size())
    {
        uint32_t used = static_cast<uint32_t>(whole.size()) - offset;
        // Here the room of 128 rounds down to 126 bytes, so a full call consumes 42 groups, or 168
        // characters.
        char chunk[128];
        uint32_t written = sizeof chunk;
        convFromBase64(whole.data() + offset, used, chunk, written);
        ASSERT_GT(used, 0u);
        offset += used;
        decoded.append(chunk, written);
    }
    EXPECT_EQ(decoded, bytes);
}

TEST(ByteSum, SumsOfUnsignedBytes)
{
    // Read as signed bytes these would add up to -2 instead of 510.
    const unsigned char ff[] = {0xFF, 0xFF};
    EXPECT_EQ(getCRC(ff, 2), 510u);
    EXPECT_EQ(getCRC2(ff, 2), 510u);
    EXPECT_EQ(getCRC(ff, 0), 0u);
    EXPECT_EQ(getCRC(ff, -1), 0u);
    // The total is 5,100,000,000, more than 32 bits hold: getCRC2 returns it in full, and getCRC
    // returns it modulo 2^32, which is 805,032,704.
    const std::string many(20'000'000, '\xFF');
    EXPECT_EQ(getCRC2(many.data(), static_cast<int>(many.size())), 20'000'000ull * 255);
    EXPECT_EQ(getCRC(many.data(), static_cast<int>(many.size())), static_cast<uint32_t>(20'000'000ull * 255));
}

} // namespace
} // namespace Zor::Testing
