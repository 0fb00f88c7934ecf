// The flat decoder functions: the recorder's compression codes, null handles, the output size
// and a decode through the handle.
#include <Zor/CompressionType.h>
#include <Zor/FlatDecoder.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Calls the flat C-style functions with plain numbers and a decoder handle and checks what they
// return. A handle comes from decoder_create, needs decoder_open before it has an output size, and
// ends with decoder_release. Refusals show up as a null handle or a zero, not as an exception.
TEST(FlatDecoder, FileCompressionCodesMapToCompressionTypes)
{
    // Each row is a file code and its expected type. The numbers are not simply passed through: 3
    // becomes 4 and 6 becomes 3. Codes without a counterpart, negative ones included, give 0.
    const int table[][2] = {{1, 1},   {2, 2},   {3, 4},   {4, 5},   {5, 6},   {6, 3},   {13, 14},
                            {14, 15}, {15, 16}, {16, 13}, {20, 20}, {30, 30}, {40, 40}, {0, 0},
                            {7, 0},   {50, 0},  {64, 0},  {100, 0}, {101, 0}, {102, 0}, {-1, 0}};
    for (const auto& row : table)
        EXPECT_EQ(FileToAPICompression(row[0]), row[1]) << "file code " << row[0];
}

TEST(FlatDecoder, NoDecoderForMsAdpcmOrOpus)
{
    EXPECT_EQ(decoder_create(Zor::COMPRESSION_MSADPCM), nullptr);
    EXPECT_EQ(decoder_create(Zor::COMPRESSION_OPUS), nullptr);
    EXPECT_EQ(decoder_create(0), nullptr);
    EXPECT_EQ(decoder_create(12345), nullptr);
}

TEST(FlatDecoder, AlawDecodesThroughTheHandle)
{
    Zor::Decoder* h = decoder_create(Zor::COMPRESSION_G711_ALAW);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(decoder_getOutputSize(h, 160), 0u); // no output side yet
    ASSERT_EQ(decoder_open(h, Zor::COMPRESSION_PCM16), 1);
    // Each A-law byte becomes one 16-bit sample, so 160 bytes need 320.
    EXPECT_EQ(decoder_getOutputSize(h, 160), 320u);
    std::vector<unsigned char> in(160, 0xD5), out(320);
    EXPECT_EQ(decode_decode(h, in.data(), out.data(), 160), 320u);
    // The sample is put together low byte first.
    EXPECT_EQ(out[0] | (out[1] << 8), 8);                    // A-law 0xD5 is +8
    EXPECT_EQ(decoder_open(h, Zor::COMPRESSION_G726_32), 0); // no G.726 encoder
    // Closing still succeeds after the refused open above.
    EXPECT_EQ(decoder_close(h), 1);
    EXPECT_EQ(decoder_release(h), 1);
}

TEST(FlatDecoder, NullHandlesAnswerZero)
{
    // The buffer is real, so only the null handle can cause the zero from decode_decode.
    unsigned char buffer[4] = {};
    EXPECT_EQ(decoder_open(nullptr, Zor::COMPRESSION_PCM16), 0);
    EXPECT_EQ(decoder_getOutputSize(nullptr, 160), 0u);
    EXPECT_EQ(decode_decode(nullptr, buffer, buffer, 4), 0u);
    EXPECT_EQ(decoder_close(nullptr), 0);
    EXPECT_EQ(decoder_release(nullptr), 0);
}

} // namespace
