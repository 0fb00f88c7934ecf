/*
 * Defines the 32-bit numbers by which codecs tell formats apart: a codec's open accepts the types
 * it serves and refuses the rest.
 */
#pragma once

#include <cstdint>

namespace Zor
{

// The library's numbering of audio codings. The numbers are stored in files and passed
// between modules, so they never change.
enum CompressionType : int32_t
{
    COMPRESSION_NONE = 0,
    COMPRESSION_G711_ALAW = 1,
    COMPRESSION_G711_ULAW = 2,
    COMPRESSION_G726_40 = 3,
    COMPRESSION_G726_32 = 4,
    COMPRESSION_G726_24 = 5,
    COMPRESSION_G726_16 = 6,
    // The same four rates with code words packed least significant bit first; each number is its
    // counterpart above plus 10, so 3 pairs with 13 and 6 with 16.
    COMPRESSION_G726_40_LSB = 13,
    COMPRESSION_G726_32_LSB = 14,
    COMPRESSION_G726_24_LSB = 15,
    COMPRESSION_G726_16_LSB = 16,
    COMPRESSION_G729A = 20,
    COMPRESSION_ICELP48 = 30,
    COMPRESSION_TETRA = 40,
    COMPRESSION_G722_64 = 50,
    COMPRESSION_G722_56 = 51,
    COMPRESSION_G722_48 = 52,
    COMPRESSION_SILK_160 = 60,
    COMPRESSION_SILK_240 = 61,
    COMPRESSION_SILK_320 = 62,
    COMPRESSION_SILK_480 = 63,
    COMPRESSION_OPUS = 64,
    COMPRESSION_AMR_WB = 65,
    COMPRESSION_PCM16_16K = 70,
    COMPRESSION_PCM16 = 100,
    COMPRESSION_MSADPCM = 101,
    COMPRESSION_PCM8 = 102,
    COMPRESSION_RAW_150 = 150,
    COMPRESSION_RAW_151 = 151,
    COMPRESSION_RAW_152 = 152,
    COMPRESSION_SCREEN_200 = 200,
    COMPRESSION_SCREEN_201 = 201,
};

// Stops the build if the underlying type changes width, which would make stored values unreadable.
static_assert(sizeof(CompressionType) == 4, "the compression is stored as 32 bits");

} // namespace Zor
