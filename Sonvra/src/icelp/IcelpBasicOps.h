#pragma once

// Fixed-point operators in the manner of G.723.1's basic operators: 16- and 32-bit values,
// saturating where the operator saturates, and one rounding function (round16) for every
// "to the nearest integer", so results never depend on the compiler. No overflow flag: nothing
// here keeps state.

#include <cstdint>
#include <limits>

namespace Zor::Icelp::Ops
{

inline constexpr int16_t kMax16 = std::numeric_limits<int16_t>::max();
inline constexpr int16_t kMin16 = std::numeric_limits<int16_t>::min();
inline constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// Clamps a wide value to 16 bits.
constexpr int16_t sat16(int64_t In_nValue)
{
    return In_nValue > kMax16 ? kMax16 : (In_nValue < kMin16 ? kMin16 : static_cast<int16_t>(In_nValue));
}

// Clamps a wide value to 32 bits.
constexpr int32_t sat32(int64_t In_nValue)
{
    return In_nValue > kMax32 ? kMax32 : (In_nValue < kMin32 ? kMin32 : static_cast<int32_t>(In_nValue));
}

constexpr int16_t add(int16_t a, int16_t b)
{
    return sat16(int32_t{a} + b);
}

constexpr int16_t sub(int16_t a, int16_t b)
{
    return sat16(int32_t{a} - b);
}

constexpr int16_t negate(int16_t a)
{
    return a == kMin16 ? kMax16 : static_cast<int16_t>(-a);
}

constexpr int16_t abs_s(int16_t a)
{
    return a < 0 ? negate(a) : a;
}

constexpr int32_t L_add(int32_t a, int32_t b)
{
    return sat32(int64_t{a} + b);
}

constexpr int32_t L_sub(int32_t a, int32_t b)
{
    return sat32(int64_t{a} - b);
}

constexpr int32_t L_abs(int32_t a)
{
    return a == kMin32 ? kMax32 : (a < 0 ? -a : a);
}

constexpr int32_t L_negate(int32_t a)
{
    return a == kMin32 ? kMax32 : -a;
}

// 2 * a * b, saturated (only -32768 * -32768 overflows).
constexpr int32_t L_mult(int16_t a, int16_t b)
{
    const int32_t p = int32_t{a} * b;
    return p == 0x40000000 ? kMax32 : p * 2;
}

constexpr int32_t L_mac(int32_t acc, int16_t a, int16_t b)
{
    return L_add(acc, L_mult(a, b));
}

constexpr int32_t L_msu(int32_t acc, int16_t a, int16_t b)
{
    return L_sub(acc, L_mult(a, b));
}

constexpr int32_t L_shr(int32_t v, int n);

// Arithmetic left shift with saturation; a negative count shifts right.
constexpr int32_t L_shl(int32_t v, int n)
{
    if (n <= 0)
        return n == 0 ? v : L_shr(v, n < -31 ? 31 : -n);
    if (n > 31)
        n = 31;
    return sat32(int64_t{v} * (int64_t{1} << n));
}

// Arithmetic right shift; a negative count shifts left with saturation.
constexpr int32_t L_shr(int32_t v, int n)
{
    if (n < 0)
        return L_shl(v, n < -31 ? 31 : -n);
    if (n > 31)
        n = 31;
    return v >> n;
}

constexpr int16_t shr(int16_t v, int n);

constexpr int16_t shl(int16_t v, int n)
{
    if (n <= 0)
        return n == 0 ? v : shr(v, n < -15 ? 15 : -n);
    if (n > 15)
        n = 15;
    return sat16(int32_t{v} * (int32_t{1} << n));
}

constexpr int16_t shr(int16_t v, int n)
{
    if (n < 0)
        return shl(v, n < -15 ? 15 : -n);
    if (n > 15)
        n = 15;
    return static_cast<int16_t>(v >> n);
}

constexpr int16_t extract_h(int32_t v)
{
    return static_cast<int16_t>(v >> 16);
}

constexpr int16_t extract_l(int32_t v)
{
    return static_cast<int16_t>(v); // wraps
}

constexpr int32_t L_deposit_h(int16_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16);
}

// The rounding of every "to the nearest integer": the high half of v, rounded half up.
constexpr int16_t round16(int32_t v)
{
    return extract_h(L_add(v, 0x8000));
}

// (a * b) >> 15, saturated.
constexpr int16_t mult(int16_t a, int16_t b)
{
    return sat16((int32_t{a} * b) >> 15);
}

// a * b / 32768 to the nearest integer.
constexpr int16_t mult_r(int16_t a, int16_t b)
{
    return round16(L_mult(a, b));
}

// Left shifts that bring a non-zero value to the range 0x4000..0x7FFF (or its negative).
constexpr int norm_s(int16_t v)
{
    if (v == 0)
        return 0;
    if (v == -1)
        return 15;
    int32_t x = v < 0 ? ~int32_t{v} : v;
    int n = 0;
    while (x < 0x4000)
    {
        x <<= 1;
        ++n;
    }
    return n;
}

constexpr int norm_l(int32_t v)
{
    if (v == 0)
        return 0;
    if (v == -1)
        return 31;
    int64_t x = v < 0 ? ~int64_t{v} : v;
    int n = 0;
    while (x < 0x40000000)
    {
        x <<= 1;
        ++n;
    }
    return n;
}

// num / den as a fraction below 1 in Q15 (0x7FFF when num >= den). Operands outside the
// operator's domain (negative, or a zero denominator) give 0 instead of stopping the program.
constexpr int16_t div_s(int16_t num, int16_t den)
{
    if (num <= 0 || den <= 0)
        return 0;
    if (num >= den)
        return kMax16;
    int32_t n = num;
    int16_t out = 0;
    for (int i = 0; i < 15; ++i)
    {
        out = static_cast<int16_t>(out << 1);
        n <<= 1;
        if (n >= den)
        {
            n -= den;
            out = static_cast<int16_t>(out + 1);
        }
    }
    return out;
}

// A 32-bit numerator over a 16-bit denominator taken as den << 16, in Q15 (G.723.1's div_l);
// guarded like div_s.
constexpr int16_t div_l(int32_t num, int16_t den)
{
    if (num <= 0 || den <= 0)
        return 0;
    int32_t lden = L_deposit_h(den);
    if (num >= lden)
        return kMax16;
    num >>= 1;
    lden >>= 1;
    int16_t out = 0;
    for (int i = 0; i < 15; ++i)
    {
        out = shl(out, 1);
        num = L_shl(num, 1);
        if (num >= lden)
        {
            num = L_sub(num, lden);
            out = add(out, 1);
        }
    }
    return out;
}

// A 32-bit value times a Q15 16-bit value (G.723.1's L_mls).
constexpr int32_t L_mls(int32_t v, int16_t m)
{
    int32_t t = (v & 0xFFFF) * int32_t{m};
    t = L_shr(t, 15);
    return L_mac(t, m, extract_h(v));
}

// Bitwise integer square root of a 32-bit value, 14 result bits (G.723.1's Sqrt_lbc).
constexpr int16_t sqrtBits(int32_t num)
{
    int16_t rez = 0;
    int16_t bit = 0x4000;
    for (int i = 0; i < 14; ++i)
    {
        const int16_t trial = add(rez, bit);
        if (num >= L_mult(trial, trial))
            rez = trial;
        bit = shr(bit, 1);
    }
    return rez;
}

} // namespace Zor::Icelp::Ops
