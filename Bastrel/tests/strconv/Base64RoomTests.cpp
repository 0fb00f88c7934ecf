#include <Zor/Base64.h>
#include <Zor/ByteBuffer.h>
#include <Zor/String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Zor
{
namespace
{

// Decodes with unlimited room.
std::string decodeAll(const std::string& In_sText)
{
    std::vector<uint8_t> out(In_sText.size() + 3);
    uint32_t used = static_cast<uint32_t>(In_sText.size());
    uint32_t produced = static_cast<uint32_t>(out.size());
    convFromBase64(In_sText.data(), used, out.data(), produced);
    return std::string(reinterpret_cast<const char*>(out.data()), produced);
}

// Groups holding characters outside the alphabet give fewer than 3 bytes; the decoder must still
// never write past the room it was given, and what it leaves unread must decode to the rest.
TEST(Base64Room, GroupsWithForeignCharactersNeverWritePastTheRoom)
{
    const std::vector<std::string> texts = {
        "AA*AAA*A",
        "AA*AAA*AAA*A",
        "QQ*AQQ*A",
        "QUJ*QUJ*QUJD",
        "Q*==QUJD",
        "YW*jYW*j",
        "Y\r\nW*jYWJj",
        "=AAA=AAA",
        "\xff"
        "AAA\xff"
        "AAA",
        "AB*=CD*=EF==",
        "YWJjYW*j",
        "QUJDQUJ*QUJ*QUJD",
    };
    constexpr size_t Guard = 16;
    constexpr uint8_t GuardByte = 0xA5;
    for (const std::string& text : texts)
    {
        const std::string all = decodeAll(text);
        for (uint32_t room = 0; room <= 6; ++room)
        {
            SCOPED_TRACE(::testing::Message() << "text \"" << text << "\", room " << room);
            // Guard bytes behind the room show an overrun in every build.
            std::vector<uint8_t> block(room + Guard, GuardByte);
            uint32_t used = static_cast<uint32_t>(text.size());
            uint32_t produced = room;
            convFromBase64(text.data(), used, block.data(), produced);
            for (size_t i = room; i < block.size(); ++i)
                ASSERT_EQ(block[i], GuardByte) << "byte " << i << " written past the room";
            ASSERT_LE(produced, room);
            ASSERT_LE(used, text.size());
            const std::string got(reinterpret_cast<const char*>(block.data()), produced);
            EXPECT_EQ(got + decodeAll(text.substr(used)), all) << "nothing lost or doubled at the cut";

            // The same into a heap block of exactly the room (the address sanitizer's check).
            std::unique_ptr<uint8_t[]> exact(new uint8_t[room]);
            uint32_t usedExact = static_cast<uint32_t>(text.size());
            uint32_t producedExact = room;
            convFromBase64(text.data(), usedExact, exact.get(), producedExact);
            EXPECT_EQ(producedExact, produced);
            EXPECT_EQ(usedExact, used);
        }
    }
}

TEST(Base64Room, AShortGroupThatDoesNotFitStaysUnread)
{
    // Two groups of 2 bytes each and room for 3: only the first one is decoded.
    const std::string text = "AA*AAA*A";
    uint8_t out[3];
    uint32_t used = static_cast<uint32_t>(text.size());
    uint32_t produced = sizeof out;
    convFromBase64(text.data(), used, out, produced);
    EXPECT_EQ(produced, 2u);
    EXPECT_EQ(used, 4u);

    // The String form decodes every group, chunk by chunk.
    ByteBuffer decoded;
    EXPECT_TRUE(String::convertBufferFromBase64(decoded, text.c_str(), static_cast<uint32_t>(text.size())));
    EXPECT_EQ(decoded.getSize(), 4u);
}

} // namespace
} // namespace Zor
