#pragma once

// The constant tables of the ICELP decoder that are given by value or by formula; the codec's own
// codebooks come in a table set (IcelpTables.h).

#include <array>
#include <cstdint>

namespace Zor::Icelp
{

inline constexpr int kOrder = 10;      // LPC order
inline constexpr int kFrame = 240;     // samples per frame
inline constexpr int kSubframe = 60;   // samples per subframe
inline constexpr int kSubframes = 4;   // subframes per frame
inline constexpr int kPitchMax = 145;  // excitation history the lags reach back into
inline constexpr int kHistory = 146;   // kept history: 145 samples and one spare
inline constexpr int kFrameBytes = 18; // bytes per frame
inline constexpr int kFrameWords = 9;  // 16-bit words per frame
inline constexpr int kFrameBits = 144; // bits per frame

namespace Detail
{

// cos(x) for x in [0, pi/2] by its Taylor series, precise far beyond the rounding to integers.
constexpr double cosQuadrant(double x)
{
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        term *= -x2 / ((2.0 * k - 1.0) * (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double kPi = 3.141592653589793238462643383279502884;

// cos(pi * i / 256), folded into the first quadrant.
constexpr double cosStep(int i)
{
    i %= 512;
    double sign = 1.0;
    if (i > 256)
        i = 512 - i; // cos(2pi - x) = cos(x)
    if (i > 128)
    {
        i = 256 - i; // cos(pi - x) = -cos(x)
        sign = -1.0;
    }
    return sign * cosQuadrant(kPi * i / 256.0);
}

// Nearest integer, halves rounded up.
constexpr int16_t roundHalfUp(double v)
{
    const double shifted = v + 0.5;
    int32_t f = static_cast<int32_t>(shifted);
    if (static_cast<double>(f) > shifted)
        --f;
    return static_cast<int16_t>(f);
}

constexpr std::array<int16_t, 512> makeCosineTable()
{
    std::array<int16_t, 512> t{};
    for (int i = 0; i < 512; ++i)
        t[i] = roundHalfUp(16384.0 * cosStep(i));
    return t;
}

// g^k for k = 1..10 in Q15.
constexpr std::array<int16_t, 10> makePowerTable(double g)
{
    std::array<int16_t, 10> t{};
    double p = 1.0;
    for (int k = 0; k < 10; ++k)
    {
        p *= g;
        t[k] = roundHalfUp(32768.0 * p);
    }
    return t;
}

} // namespace Detail

// 16384 x cos(pi x i / 256), i = 0..511.
inline constexpr std::array<int16_t, 512> kCosineTable = Detail::makeCosineTable();

// LSF mean, in LSF units (32768 = half the sampling rate).
inline constexpr std::array<int16_t, kOrder> kLsfMean = {2800,  4300,  6550,  9800,  13000,
                                                         16000, 19200, 22000, 25600, 28000};

// The LSFs a decoder starts from (G.723.1's LSP DC table).
inline constexpr std::array<int16_t, kOrder> kLspDc = {3131,  4721,  7690,  10806, 13872,
                                                       16495, 19752, 22260, 25484, 27718};

// Fixed-pulse gains by 4-bit index.
inline constexpr std::array<int16_t, 16> kFixedGain = {1,   3,   5,   9,   15,   26,   44,   76,
                                                       131, 225, 387, 666, 1145, 1968, 3383, 5817};

// Formant postfilter weights 0.65^k (numerator) and 0.75^k (denominator), k = 1..10, in Q15.
inline constexpr std::array<int16_t, kOrder> kPostfilterZero = Detail::makePowerTable(0.65);
inline constexpr std::array<int16_t, kOrder> kPostfilterPole = Detail::makePowerTable(0.75);

// Powers of two 1 to 16384, and 32767, for normalisation.
inline constexpr std::array<int16_t, 16> kShiftTable = {1,   2,   4,    8,    16,   32,   64,    128,
                                                        256, 512, 1024, 2048, 4096, 8192, 16384, 32767};

static_assert(kPostfilterZero[0] == 21299 && kPostfilterZero[1] == 13844, "0.65^k in Q15");
static_assert(kPostfilterPole[0] == 24576 && kPostfilterPole[1] == 18432, "0.75^k in Q15");
static_assert(kCosineTable[0] == 16384 && kCosineTable[128] == 0 && kCosineTable[256] == -16384,
              "cosine table");

} // namespace Zor::Icelp
