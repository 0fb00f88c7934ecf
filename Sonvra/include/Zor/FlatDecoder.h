#pragma once

#include <cstdint>

namespace Zor
{
class Decoder;
}

// Decoders under plain names for callers that cannot use classes, and the mapping from the
// recorder's file compression codes to CompressionType. Every function answers 0 (or null) for
// a null handle.
extern "C"
{
    // A decoder for a compression type (mono), or null when none exists for it.
    Zor::Decoder* decoder_create(int compression);
    // 1 when the decoder could be opened for the output compression type (mono), else 0.
    int decoder_open(Zor::Decoder* decoder, int compression);
    // The bytes out must hold for decode_decode of inLength input bytes.
    uint32_t decoder_getOutputSize(Zor::Decoder* decoder, uint32_t inLength);
    // Decodes inLength bytes into out (sized with decoder_getOutputSize); the bytes written.
    uint32_t decode_decode(Zor::Decoder* decoder, const unsigned char* in, unsigned char* out,
                           uint32_t inLength);
    // Drops the output side; 1, or 0 for a null handle.
    int decoder_close(Zor::Decoder* decoder);
    // Ends the decoder; 1, or 0 for a null handle.
    int decoder_release(Zor::Decoder* decoder);
    // The CompressionType of a file compression code, 0 for unknown codes.
    int FileToAPICompression(int fileCompression);
}
