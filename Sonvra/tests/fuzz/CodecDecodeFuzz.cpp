// Feeds untrusted bytes to every decodable compression: through Decoder::getDecoder to 8 kHz PCM
// (output buffers sized by getOutputSize) and through each codec's decode directly (output of a
// fuzzed size). Every buffer is a heap block of its exact size, so a byte written or read past it
// is an AddressSanitizer finding; a result above outSize or an inLength above what was given
// aborts.
#include "CodecSeams.h"

#include <Zor/Codec.h>
#include <Zor/Decoder.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr Zor::CompressionType kTypes[] = {
    Zor::COMPRESSION_G711_ALAW,   Zor::COMPRESSION_G711_ULAW,   Zor::COMPRESSION_G726_40,
    Zor::COMPRESSION_G726_32,     Zor::COMPRESSION_G726_24,     Zor::COMPRESSION_G726_16,
    Zor::COMPRESSION_G726_40_LSB, Zor::COMPRESSION_G726_32_LSB, Zor::COMPRESSION_G726_24_LSB,
    Zor::COMPRESSION_G726_16_LSB, Zor::COMPRESSION_G729A,       Zor::COMPRESSION_ICELP48,
    Zor::COMPRESSION_TETRA,       Zor::COMPRESSION_G722_64,     Zor::COMPRESSION_G722_56,
    Zor::COMPRESSION_G722_48,     Zor::COMPRESSION_SILK_160,    Zor::COMPRESSION_SILK_240,
    Zor::COMPRESSION_SILK_320,    Zor::COMPRESSION_SILK_480,    Zor::COMPRESSION_OPUS,
    Zor::COMPRESSION_AMR_WB,      Zor::COMPRESSION_MSADPCM,     Zor::COMPRESSION_PCM8,
    Zor::COMPRESSION_PCM16,       Zor::COMPRESSION_PCM16_16K};

// The engines the build lacks come from the test seams, so their classes are reached too.
struct Seams
{
    Zor::Testing::TestEngines engines;
    Zor::Testing::StubSilkDecoder silk;
    Zor::Testing::RegisteredTetraEngine tetra;
    std::unique_ptr<Zor::Icelp::IcelpTables> tables = Zor::Testing::makeSyntheticIcelpTables(1234);

    Seams()
    {
        engines.silk = &silk;
        engines.icelpTables = tables.get();
    }
};

// A copy of In_nSize bytes in a block of exactly that size.
std::unique_ptr<unsigned char[]> exactCopy(const uint8_t* In_pData, size_t In_nSize)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[In_nSize == 0 ? 1 : In_nSize]);
    if (In_nSize > 0)
        std::memcpy(block.get(), In_pData, In_nSize);
    return block;
}

void throughDecoder(Zor::CompressionType In_Type, const uint8_t* In_pData, size_t In_nSize, size_t In_nChunk)
{
    Zor::Decoder* decoder = Zor::Decoder::getDecoder(Zor::AudioFormat(In_Type, 1));
    if (decoder == nullptr)
        return;
    if (decoder->open(Zor::AudioFormat(Zor::COMPRESSION_PCM16, 1)))
    {
        for (size_t pos = 0; pos < In_nSize; pos += In_nChunk)
        {
            const uint32_t length =
                static_cast<uint32_t>(In_nSize - pos < In_nChunk ? In_nSize - pos : In_nChunk);
            const uint32_t room = decoder->getOutputSize(length);
            auto in = exactCopy(In_pData + pos, length);
            std::unique_ptr<unsigned char[]> out(new unsigned char[room == 0 ? 1 : room]);
            if (decoder->decode(in.get(), out.get(), length) > room)
                std::abort();
        }
    }
    Zor::Decoder::releaseDecoder(decoder);
}

void throughCodec(Zor::CompressionType In_Type, const uint8_t* In_pData, size_t In_nSize, size_t In_nChunk,
                  uint32_t In_nOutSize)
{
    Zor::Codec* codec = Zor::Codec::getCodec(Zor::AudioFormat(In_Type, 1), false);
    if (codec == nullptr)
        return;
    std::unique_ptr<unsigned char[]> out(new unsigned char[In_nOutSize == 0 ? 1 : In_nOutSize]);
    for (size_t pos = 0; pos < In_nSize; pos += In_nChunk)
    {
        const uint32_t length =
            static_cast<uint32_t>(In_nSize - pos < In_nChunk ? In_nSize - pos : In_nChunk);
        auto in = exactCopy(In_pData + pos, length);
        uint32_t inLength = length;
        if (codec->decode(in.get(), inLength, out.get(), In_nOutSize) > In_nOutSize || inLength > length)
            std::abort();
    }
    codec->close();
    delete codec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Seams s_Seams;
    if (size < 4)
        return 0;
    const Zor::CompressionType type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const uint32_t outSize = static_cast<uint32_t>(data[1] | (data[2] << 8)) % 8192;
    const size_t chunk = 1 + static_cast<size_t>(data[3]) * 4;
    data += 4;
    size -= 4;
    throughDecoder(type, data, size, chunk);
    throughCodec(type, data, size, chunk, outSize);
    return 0;
}
