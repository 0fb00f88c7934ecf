/*
 * C interface to the decoders, with the object passed around as a pointer and results given as 1
 * or 0 instead of bool. The order is create, open, decode, close, release; a null decoder is
 * answered with 0.
 */
#include <Zor/Decoder.h>
#include <Zor/FlatDecoder.h>

extern "C"
{

    Zor::Decoder* decoder_create(int compression)
    {
        // The number is cast unchecked; getDecoder answers null for a compression it does not
        // list.
        return Zor::Decoder::getDecoder(Zor::AudioFormat(static_cast<Zor::CompressionType>(compression), 1));
    }

    int decoder_open(Zor::Decoder* decoder, int compression)
    {
        if (decoder == nullptr)
            return 0;
        return decoder->open(Zor::AudioFormat(static_cast<Zor::CompressionType>(compression), 1)) ? 1 : 0;
    }

    uint32_t decoder_getOutputSize(Zor::Decoder* decoder, uint32_t inLength)
    {
        return decoder != nullptr ? decoder->getOutputSize(inLength) : 0;
    }

    // No output size is passed, so out must hold what decoder_getOutputSize gives for the same
    // inLength.
    uint32_t decode_decode(Zor::Decoder* decoder, const unsigned char* in, unsigned char* out,
                           uint32_t inLength)
    {
        if (decoder == nullptr || in == nullptr || out == nullptr)
            return 0;
        return decoder->decode(in, out, inLength);
    }

    // Closing does not free the object: decoder_release is still needed, and closes it by itself
    // if this was not called.
    int decoder_close(Zor::Decoder* decoder)
    {
        if (decoder == nullptr)
            return 0;
        return decoder->close() ? 1 : 0;
    }

    int decoder_release(Zor::Decoder* decoder)
    {
        if (decoder == nullptr)
            return 0;
        return Zor::Decoder::releaseDecoder(decoder) ? 1 : 0;
    }

    // File code 3 stands for G.726 at 32 kbit/s, for example, and 13 for its LSB variant. An
    // unknown code gives COMPRESSION_NONE, which decoder_create turns into null.
    int FileToAPICompression(int fileCompression)
    {
        // The recorder numbers the four G.726 rates differently.
        switch (fileCompression)
        {
        case 1:
            return Zor::COMPRESSION_G711_ALAW;
        case 2:
            return Zor::COMPRESSION_G711_ULAW;
        case 3:
            return Zor::COMPRESSION_G726_32;
        case 4:
            return Zor::COMPRESSION_G726_24;
        case 5:
            return Zor::COMPRESSION_G726_16;
        case 6:
            return Zor::COMPRESSION_G726_40;
        case 13:
            return Zor::COMPRESSION_G726_32_LSB;
        case 14:
            return Zor::COMPRESSION_G726_24_LSB;
        case 15:
            return Zor::COMPRESSION_G726_16_LSB;
        case 16:
            return Zor::COMPRESSION_G726_40_LSB;
        case 20:
            return Zor::COMPRESSION_G729A;
        case 30:
            return Zor::COMPRESSION_ICELP48;
        case 40:
            return Zor::COMPRESSION_TETRA;
        default:
            return Zor::COMPRESSION_NONE;
        }
    }

} // extern "C"
