// Length-prefixed packets over stub engines: one table of framing cases for the Opus and AMR-WB
// codecs, then the SILK codec's frame loop, its room rule and its end of the PCM buffer.
#include "CodecSeams.h"
#include "CodecTestSupport.h"

#include <Zor/CodecOpus.h>
#include <Zor/CodecSILK.h>
#include <Zor/CodecVoiceAge.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zor;
using namespace Zor::Testing;

namespace
{

// Each packet byte stands for ten samples of its value; a packet starting with 0xEE cannot be
// decoded.
class StubPacketEngine : public Platform::PacketDecoderEngine
{
public:
    explicit StubPacketEngine(int* Out_pCalls) : m_pCalls(Out_pCalls) {}

    int32_t packetSamples(const uint8_t* In_pPacket, uint32_t In_nLength) override
    {
        return In_pPacket[0] == 0xEE ? -1 : static_cast<int32_t>(10 * In_nLength);
    }
    int32_t decode(const uint8_t* In_pPacket, uint32_t In_nLength, int16_t* Out_pSamples,
                   uint32_t In_nRoom) override
    {
        ++*m_pCalls;
        if (In_pPacket[0] == 0xEE || 10 * In_nLength > In_nRoom)
            return -1;
        for (uint32_t i = 0; i < 10 * In_nLength; ++i)
            Out_pSamples[i] = In_pPacket[i / 10];
        return static_cast<int32_t>(10 * In_nLength);
    }

private:
    int* m_pCalls;
};

struct FramingCase
{
    const char* name;
    Bytes input;
    uint32_t outSize;
    Samples output;    // the samples written
    uint32_t leftOver; // inLength afterwards: the bytes not consumed
};

Samples repeat(int16_t In_nValue, size_t In_nCount)
{
    return Samples(In_nCount, In_nValue);
}

Samples concat(Samples a, const Samples& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const FramingCase kFramingCases[] = {
    {"cut-off packet", {0x05, 0x00, 1, 2, 3}, 1000, {}, 5},
    {"negative length", {0xFF, 0xFF, 1, 2}, 1000, {}, 4},
    {"no output room", {0x01, 0x00, 7}, 0, {}, 3},
    {"lone length byte", {0x01}, 1000, {}, 1},
    {"two packets",
     {0x02, 0x00, 4, 5, 0x01, 0x00, 6},
     1000,
     concat(concat(repeat(4, 10), repeat(5, 10)), repeat(6, 10)),
     0},
    {"second does not fit",
     {0x02, 0x00, 4, 5, 0x03, 0x00, 1, 2, 3},
     80,
     concat(repeat(4, 10), repeat(5, 10)),
     5},
    {"exact fit", {0x02, 0x00, 4, 5}, 40, concat(repeat(4, 10), repeat(5, 10)), 0},
    {"undecodable packet", {0x01, 0x00, 3, 0x01, 0x00, 0xEE, 0x01, 0x00, 3}, 1000, repeat(3, 10), 6},
    {"empty packet", {0x00, 0x00, 0x01, 0x00, 9}, 1000, repeat(9, 10), 0},
    {"good, then negative length", {0x01, 0x00, 8, 0x00, 0x80, 1}, 1000, repeat(8, 10), 3},
    {"good, then cut off", {0x01, 0x00, 8, 0x04, 0x00, 1, 2}, 1000, repeat(8, 10), 4},
};

std::unique_ptr<Codec> openPacketCodec(CompressionType In_Type)
{
    std::unique_ptr<Codec> codec;
    if (In_Type == COMPRESSION_OPUS)
        codec = std::make_unique<CodecOpus>();
    else
        codec = std::make_unique<CodecVoiceAge>();
    if (!codec->open(AudioFormat(In_Type, 1), false))
        return nullptr;
    return codec;
}

TEST(PacketFraming, LengthPrefixedPacketsOverAStubEngine)
{
    int calls = 0;
    TestEngines engines;
    engines.packetDecoder = [&calls](CompressionType) { return std::make_unique<StubPacketEngine>(&calls); };
    for (CompressionType type : {COMPRESSION_OPUS, COMPRESSION_AMR_WB})
    {
        for (const FramingCase& c : kFramingCases)
        {
            SCOPED_TRACE(std::string(type == COMPRESSION_OPUS ? "Opus: " : "AMR-WB: ") + c.name);
            std::unique_ptr<Codec> codec = openPacketCodec(type);
            ASSERT_TRUE(codec);
            // The output sits at the end of its heap block (and off alignment by one byte), so a
            // write past outSize reaches the redzone.
            auto out = std::make_unique<unsigned char[]>(c.outSize + 1);
            uint32_t length = static_cast<uint32_t>(c.input.size());
            const uint32_t written = codec->decode(c.input.data(), length, out.get() + 1, c.outSize);
            EXPECT_EQ(toSamples(out.get() + 1, written), c.output);
            EXPECT_EQ(length, c.leftOver);
        }
    }
}

TEST(PacketFraming, ChunkedStreamLosesNoPacket)
{
    int calls = 0;
    TestEngines engines;
    engines.packetDecoder = [&calls](CompressionType) { return std::make_unique<StubPacketEngine>(&calls); };
    Bytes stream;
    Samples expected;
    for (int p = 1; p <= 40; ++p)
    {
        const int len = 1 + p % 7;
        stream.push_back(static_cast<uint8_t>(len));
        stream.push_back(0);
        for (int i = 0; i < len; ++i)
        {
            stream.push_back(static_cast<uint8_t>(p));
            const Samples part = repeat(static_cast<int16_t>(p), 10);
            expected.insert(expected.end(), part.begin(), part.end());
        }
    }
    std::unique_ptr<Codec> codec = openPacketCodec(COMPRESSION_OPUS);
    ASSERT_TRUE(codec);
    // Input arrives 5 bytes at a time and the output holds 70 samples: whatever a call cannot
    // finish comes back in the next one.
    Bytes pending;
    Samples got;
    for (size_t pos = 0; pos < stream.size() || !pending.empty();)
    {
        const size_t take = std::min<size_t>(5, stream.size() - pos);
        pending.insert(pending.end(), stream.begin() + pos, stream.begin() + pos + take);
        pos += take;
        Bytes out(140);
        uint32_t length = static_cast<uint32_t>(pending.size());
        const uint32_t written = codec->decode(pending.data(), length, out.data(), 140);
        const Samples part = toSamples(out.data(), written);
        got.insert(got.end(), part.begin(), part.end());
        const size_t consumed = pending.size() - length;
        pending.erase(pending.begin(), pending.begin() + consumed);
        if (take == 0 && consumed == 0)
            break;
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(got, expected);
}

class SilkCodec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Engines.silk = &m_Silk;
        ASSERT_TRUE(m_Codec.open(AudioFormat(COMPRESSION_SILK_320, 1), false));
    }

    TestEngines m_Engines;
    StubSilkDecoder m_Silk;
    CodecSILK m_Codec;
};

TEST_F(SilkCodec, DecodesEveryFrameOfAPacket)
{
    // Packets of 3 and 1 frames: 640 samples at 8 kHz.
    const Bytes in = {0x02, 0x00, 3, 11, 0x02, 0x00, 1, 22};
    Bytes out(4000);
    uint32_t length = static_cast<uint32_t>(in.size());
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 4000), 1280u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(m_Silk.calls, 4);
    const Samples got = toSamples(out.data(), 1280);
    EXPECT_EQ(got, concat(repeat(11, 480), repeat(22, 160)));
}

TEST_F(SilkCodec, PacketWaitsForRoomForFiveFrames)
{
    const Bytes in = {0x02, 0x00, 1, 5};
    Bytes out(1600);
    uint32_t length = 4;
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 1599), 0u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(m_Silk.calls, 0);
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 1600), 320u);
    EXPECT_EQ(length, 0u);
    length = 4;
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 0), 0u);
    EXPECT_EQ(length, 4u);
}

TEST_F(SilkCodec, FrameLoopStopsAtTheEndOfItsBuffer)
{
    // A packet that claims 200 frames: the decoder is called until the 2560-sample buffer is full
    // (16 frames), never past it; more than five frames is no SILK packet, so no audio is used.
    const Bytes in = {0x02, 0x00, 200, 7, 0x02, 0x00, 2, 8};
    Bytes out(4000);
    uint32_t length = static_cast<uint32_t>(in.size());
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 4000), 640u);
    EXPECT_EQ(m_Silk.calls, 16 + 2);
    EXPECT_EQ(length, 0u);
}

TEST_F(SilkCodec, ClosesAndReopens)
{
    EXPECT_TRUE(m_Codec.close());
    const Bytes in = {0x02, 0x00, 1, 5};
    Bytes out(4000);
    uint32_t length = 4;
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 4000), 0u);
    EXPECT_TRUE(m_Codec.open(AudioFormat(COMPRESSION_SILK_160, 1), false));
    EXPECT_EQ(m_Codec.decode(in.data(), length, out.data(), 4000), 320u);
    EXPECT_FALSE(m_Codec.open(AudioFormat(COMPRESSION_OPUS, 1), false));
}

} // namespace
