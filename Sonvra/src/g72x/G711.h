#pragma once

// ITU-T G.711 A-law and mu-law companding, one sample or code at a time. The codes are the
// transmitted ones: A-law with its even bits inverted, mu-law with all bits inverted.
// Inline, because the codecs and the G.726 engine call them once per sample.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Zor::G72x
{

namespace G711Detail
{

// G.711's mu-law to A-law and A-law to mu-law conversion tables for one sign, indexed by the
// magnitude part of the code (the other sign uses the same entries). A-law 79 goes to mu-law 80
// and mu-law 80 to A-law value 80, the nearer codes; a widely copied transcription of the tables
// has 79 and 81 there.
inline constexpr std::array<uint8_t, 128> kUlawToAlaw = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,
    12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

inline constexpr std::array<uint8_t, 128> kAlawToUlaw = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,
    59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  80,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// Segment of a magnitude against end points (2^(first+i)) - 1, i = 0..7: the first segment whose
// end point is not below the magnitude, 8 when it lies beyond the last one. The same as a search
// through the end-point table, found from the magnitude's bit length.
constexpr int segmentOf(uint32_t In_nMagnitude, int In_nFirstEndBits)
{
    const int seg = static_cast<int>(std::bit_width(In_nMagnitude)) - In_nFirstEndBits;
    return seg < 0 ? 0 : (seg > 8 ? 8 : seg);
}

} // namespace G711Detail

// Linear to A-law. Takes any int so that G.726's tandem adjustment can hand over values wider than
// 16 bits; those clip to the end codes like every out-of-range magnitude.
constexpr uint8_t linearToAlawWide(int32_t In_nSample)
{
    int32_t value = In_nSample >> 3; // 13-bit range
    uint8_t mask = 0xD5;
    if (value < 0)
    {
        mask = 0x55;
        value = -value - 1;
    }
    const int seg = G711Detail::segmentOf(static_cast<uint32_t>(value), 5); // ends 31, 63, ..., 4095
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    uint32_t code = static_cast<uint32_t>(seg) << 4;
    code |= (static_cast<uint32_t>(value) >> (seg < 2 ? 1 : seg)) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

// Linear to mu-law, wide input as for A-law.
constexpr uint8_t linearToUlawWide(int32_t In_nSample)
{
    int32_t value = In_nSample >> 2; // 14-bit range
    uint8_t mask = 0xFF;
    if (value < 0)
    {
        value = -value;
        mask = 0x7F;
    }
    if (value > 8159)
        value = 8159;
    value += 33;
    const int seg = G711Detail::segmentOf(static_cast<uint32_t>(value), 6); // ends 63, 127, ..., 8191
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    const uint32_t code =
        (static_cast<uint32_t>(seg) << 4) | ((static_cast<uint32_t>(value) >> (seg + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

// A-law code to 16-bit linear: -32256..32256, smallest magnitudes +8 and -8.
constexpr int16_t alawToLinearRule(uint8_t In_nCode)
{
    const uint32_t code = In_nCode ^ 0x55u;
    int32_t value = static_cast<int32_t>((code & 0x0F) << 4);
    const int seg = static_cast<int>((code & 0x70) >> 4);
    if (seg == 0)
        value += 8;
    else
        value = (value + 264) << (seg - 1);
    return static_cast<int16_t>((code & 0x80) ? value : -value);
}

// mu-law code to 16-bit linear: -32124..32124.
constexpr int16_t ulawToLinearRule(uint8_t In_nCode)
{
    const uint32_t code = static_cast<uint8_t>(~In_nCode);
    const int32_t value = ((static_cast<int32_t>(code & 0x0F) << 3) + 132) << ((code & 0x70) >> 4);
    return static_cast<int16_t>((code & 0x80) ? (132 - value) : (value - 132));
}

namespace G711Detail
{

// The rules above tabulated once: the codecs convert a sample at a time, and a load is cheaper
// than a segment search. A-law depends only on the sample shifted right by 3, mu-law on it
// shifted right by 2.
template <typename T, std::size_t N, typename Fn>
constexpr std::array<T, N> tabulate(Fn In_Fn)
{
    std::array<T, N> t{};
    for (std::size_t i = 0; i < N; ++i)
        t[i] = In_Fn(i);
    return t;
}

inline constexpr std::array<uint8_t, 8192> kLinearToAlaw = tabulate<uint8_t, 8192>(
    [](std::size_t i) { return linearToAlawWide((static_cast<int32_t>(i) - 4096) * 8); });
inline constexpr std::array<uint8_t, 16384> kLinearToUlaw = tabulate<uint8_t, 16384>(
    [](std::size_t i) { return linearToUlawWide((static_cast<int32_t>(i) - 8192) * 4); });
inline constexpr std::array<int16_t, 256> kAlawToLinear =
    tabulate<int16_t, 256>([](std::size_t i) { return alawToLinearRule(static_cast<uint8_t>(i)); });
inline constexpr std::array<int16_t, 256> kUlawToLinear =
    tabulate<int16_t, 256>([](std::size_t i) { return ulawToLinearRule(static_cast<uint8_t>(i)); });

} // namespace G711Detail

// 16-bit linear sample to A-law code.
constexpr uint8_t linearToAlaw(int16_t In_nSample)
{
    return G711Detail::kLinearToAlaw[static_cast<std::size_t>((In_nSample >> 3) + 4096)];
}

// 16-bit linear sample to mu-law code.
constexpr uint8_t linearToUlaw(int16_t In_nSample)
{
    return G711Detail::kLinearToUlaw[static_cast<std::size_t>((In_nSample >> 2) + 8192)];
}

// A-law code to 16-bit linear.
constexpr int16_t alawToLinear(uint8_t In_nCode)
{
    return G711Detail::kAlawToLinear[In_nCode];
}

// mu-law code to 16-bit linear.
constexpr int16_t ulawToLinear(uint8_t In_nCode)
{
    return G711Detail::kUlawToLinear[In_nCode];
}

// A-law code to mu-law code through G.711's conversion table.
constexpr uint8_t alawToUlaw(uint8_t In_nCode)
{
    return (In_nCode & 0x80) ? static_cast<uint8_t>(0xFF ^ G711Detail::kAlawToUlaw[In_nCode ^ 0xD5])
                             : static_cast<uint8_t>(0x7F ^ G711Detail::kAlawToUlaw[In_nCode ^ 0x55]);
}

// mu-law code to A-law code through G.711's conversion table.
constexpr uint8_t ulawToAlaw(uint8_t In_nCode)
{
    return (In_nCode & 0x80) ? static_cast<uint8_t>(0xD5 ^ (G711Detail::kUlawToAlaw[0xFF ^ In_nCode] - 1))
                             : static_cast<uint8_t>(0x55 ^ (G711Detail::kUlawToAlaw[0x7F ^ In_nCode] - 1));
}

} // namespace Zor::G72x
