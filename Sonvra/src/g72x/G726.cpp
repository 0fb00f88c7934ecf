// G.726 ADPCM: the standard's blocks in their fixed-point word lengths. Comments name the blocks
// (FMULT, ACCUM, MIX, LOG, QUAN, ADDA, ANTILOG, FUNCTW, FILTD, ...) as G.726 does.
#include "G726.h"

#include "G711.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace Zor::G72x
{

namespace
{

// Powers of two 1 to 16384 by which the log-domain conversions find exponents: the exponent of a
// magnitude is the number of entries not above it.
constexpr std::array<int32_t, 15> kPowersOfTwo = {1,   2,   4,    8,    16,   32,   64,   128,
                                                  256, 512, 1024, 2048, 4096, 8192, 16384};

// The table search is the magnitude's bit length (capped at the table size); one instruction
// instead of up to fifteen comparisons.
constexpr int exponentOf(int32_t In_nMagnitude)
{
    const int bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(In_nMagnitude)));
    return bits > 15 ? 15 : bits;
}

constexpr int tableSearch(int32_t In_nValue)
{
    int n = 0;
    while (n < 15 && In_nValue >= kPowersOfTwo[n])
        ++n;
    return n;
}

// The search changes only at the powers of two: checking around each of them covers every value.
constexpr bool exponentMatchesTable()
{
    if (exponentOf(0) != tableSearch(0))
        return false;
    for (int32_t p = 1; p <= 32768; p <<= 1)
    {
        for (int32_t v : {p - 1, p, p + 1})
        {
            if (v < 32768 && exponentOf(v) != tableSearch(v))
                return false;
        }
    }
    return true;
}
static_assert(exponentMatchesTable(), "the exponent must equal the powers-of-two table search");

// One rate's constants: quantizer decision levels, inverse quantizer outputs (log domain), scale
// factor multipliers W(I) in units of 1/512 and the F(I) values, indexed by code word.
struct Rate
{
    int bits;                // bits per code word
    const int16_t* decision; // decision levels (log domain)
    int levels;              // number of decision levels
    const int16_t* dqln;     // inverse quantizer output levels
    const int32_t* wi;       // scale factor multipliers
    const int16_t* fi;       // F(I)
    int zeroLeak;            // zero predictor leak shift (1/512 at 40 kbit/s, 1/256 otherwise)
    bool zeroAsAllOnes;      // the lowest interval is sent as the all-ones code word
};

constexpr int16_t kDecision40[15] = {-122, -16, 68,  139, 198, 250, 298, 339,
                                     378,  413, 445, 475, 502, 528, 553};
constexpr int16_t kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395,  429,
                                 459,   488, 514, 539, 566, 566, 539, 514, 488, 459,  429,
                                 395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int32_t kWi40[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                               8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                               5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int16_t kFi40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                               0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                               0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr int16_t kDecision32[7] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int16_t kDqln32[16] = {-2048, 4,   135, 213, 273, 323, 373, 425,
                                 425,   373, 323, 273, 213, 135, 4,   -2048};
// G.726 gives the 32 kbit/s multipliers in units of 1/16; here they are in the common 1/512.
constexpr int32_t kWi32[16] = {-12 * 32, 18 * 32,   41 * 32,   64 * 32,  112 * 32, 198 * 32,
                               355 * 32, 1122 * 32, 1122 * 32, 355 * 32, 198 * 32, 112 * 32,
                               64 * 32,  41 * 32,   18 * 32,   -12 * 32};
constexpr int16_t kFi32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                               0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr int16_t kDecision24[3] = {8, 218, 331};
constexpr int16_t kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int32_t kWi24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int16_t kFi24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int16_t kDecision16[1] = {261};
constexpr int16_t kDqln16[4] = {116, 365, 365, 116};
constexpr int32_t kWi16[4] = {-704, 14048, 14048, -704};
constexpr int16_t kFi16[4] = {0, 0xE00, 0xE00, 0};

constexpr Rate kRate40{5, kDecision40, 15, kDqln40, kWi40, kFi40, 9, true};
constexpr Rate kRate32{4, kDecision32, 7, kDqln32, kWi32, kFi32, 8, true};
constexpr Rate kRate24{3, kDecision24, 3, kDqln24, kWi24, kFi24, 8, true};
constexpr Rate kRate16{2, kDecision16, 1, kDqln16, kWi16, kFi16, 8, false};

// Index of the first table entry above the value (QUAN).
inline int quan(int In_nValue, const int16_t* In_pTable, int In_nSize)
{
    int i = 0;
    while (i < In_nSize && In_nValue >= In_pTable[i])
        ++i;
    return i;
}

// FMULT: a predictor coefficient (14-bit, scaled) times a floating-format value.
inline int16_t fmult(int16_t In_nAn, int16_t In_nSrn)
{
    const int32_t anmag = (In_nAn > 0) ? In_nAn : ((-In_nAn) & 0x1FFF);
    const int32_t anexp = exponentOf(anmag) - 6;
    const int32_t anmant = (anmag == 0) ? 32 : (anexp >= 0) ? (anmag >> anexp) : (anmag << -anexp);
    const int32_t wanexp = anexp + ((In_nSrn >> 6) & 0xF) - 13;
    const int32_t wanmant = (anmant * (In_nSrn & 077) + 0x30) >> 4;
    const int32_t retval = (wanexp >= 0) ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
    return static_cast<int16_t>(((In_nAn ^ In_nSrn) < 0) ? -retval : retval);
}

// ACCUM over the zero predictor.
inline int16_t predictorZero(const G726State& In_State)
{
    int32_t sezi = 0;
    for (int i = 0; i < 6; ++i)
        sezi += fmult(static_cast<int16_t>(In_State.b[i] >> 2), In_State.dq[i]);
    return static_cast<int16_t>(sezi);
}

// ACCUM over the pole predictor.
inline int16_t predictorPole(const G726State& In_State)
{
    return static_cast<int16_t>(fmult(static_cast<int16_t>(In_State.a[1] >> 2), In_State.sr[1]) +
                                fmult(static_cast<int16_t>(In_State.a[0] >> 2), In_State.sr[0]));
}

// MIX: the quantizer scale factor from the fast and slow factors and the speed control.
inline int16_t stepSize(const G726State& In_State)
{
    if (In_State.ap >= 256)
        return In_State.yu;
    int32_t y = In_State.yl >> 6;
    const int32_t dif = In_State.yu - y;
    const int32_t al = In_State.ap >> 2;
    if (dif > 0)
        y += (dif * al) >> 6;
    else if (dif < 0)
        y += (dif * al + 0x3F) >> 6;
    return static_cast<int16_t>(y);
}

// LOG, SUBTB, QUAN: the code word of a difference signal.
inline int quantize(int32_t In_nD, int16_t In_nY, const Rate& In_Rate)
{
    const int32_t dqm = std::abs(In_nD);
    const int32_t exp = exponentOf(dqm >> 1);
    const int32_t mant = ((dqm << 7) >> exp) & 0x7F;
    const int32_t dl = (exp << 7) + mant;
    const int32_t dln = dl - (In_nY >> 2);
    const int i = quan(dln, In_Rate.decision, In_Rate.levels);
    const int allOnes = (In_Rate.levels << 1) + 1;
    if (In_nD < 0)
        return allOnes - i; // ones' complement for negative differences
    if (i == 0 && In_Rate.zeroAsAllOnes)
        return allOnes; // the all-zero code word is never sent
    return i;
}

// ADDA, ANTILOG: the quantized difference in sign-magnitude form (sign in bit 15).
inline int16_t reconstruct(bool In_bNegative, int32_t In_nDqln, int16_t In_nY)
{
    const int32_t dql = In_nDqln + (In_nY >> 2);
    if (dql < 0)
        return In_bNegative ? static_cast<int16_t>(-0x8000) : 0;
    const int32_t dex = (dql >> 7) & 15;
    const int32_t dqt = 128 + (dql & 127);
    const int32_t dq = (dqt << 7) >> (14 - dex);
    return static_cast<int16_t>(In_bNegative ? (dq - 0x8000) : dq);
}

// A value in the floating format (FLOAT A / FLOAT B) from its sign and magnitude.
inline int16_t toFloat(bool In_bNegative, int32_t In_nMagnitude)
{
    const int32_t exp = exponentOf(In_nMagnitude);
    const int32_t value = (exp << 6) + ((In_nMagnitude << 6) >> exp);
    return static_cast<int16_t>(In_bNegative ? value - 0x400 : value);
}

// The state update after one code word (FUNCTW, FILTD, LIMB, FILTE, UPA1, UPA2, LIMC, LIMD, UPB,
// FLOAT A, FLOAT B, TONE, TRANS, FILTA, FILTB, SUBTC).
void update(const Rate& In_Rate, int16_t In_nY, int32_t In_nWi, int32_t In_nFi, int16_t In_nDq,
            int16_t In_nSr, int16_t In_nDqsez, G726State& S)
{
    const int16_t pk0 = (In_nDqsez < 0) ? 1 : 0;
    const int32_t mag = In_nDq & 0x7FFF;

    // TRANS
    const int32_t ylint = S.yl >> 15;
    const int32_t ylfrac = (S.yl >> 10) & 0x1F;
    const int32_t thr = (ylint > 9) ? (31 << 10) : ((32 + ylfrac) << ylint);
    const int32_t dqthr = (thr + (thr >> 1)) >> 1;
    const bool tr = S.td != 0 && mag > dqthr;

    // FUNCTW, FILTD, LIMB
    int32_t yu = In_nY + ((In_nWi - In_nY) >> 5);
    if (yu < 544)
        yu = 544;
    else if (yu > 5120)
        yu = 5120;
    S.yu = static_cast<int16_t>(yu);

    // FILTE
    S.yl += S.yu + ((-S.yl) >> 6);

    int32_t a2p = 0;
    if (tr)
    {
        S.a[0] = S.a[1] = 0;
        for (int16_t& b : S.b)
            b = 0;
    }
    else
    {
        const int16_t pks1 = pk0 ^ S.pk[0];

        // UPA2
        a2p = S.a[1] - (S.a[1] >> 7);
        if (In_nDqsez != 0)
        {
            const int32_t fa1 = pks1 ? S.a[0] : -S.a[0];
            if (fa1 < -8191)
                a2p -= 0x100;
            else if (fa1 > 8191)
                a2p += 0xFF;
            else
                a2p += fa1 >> 5;

            // LIMC
            if (pk0 ^ S.pk[1])
            {
                if (a2p <= -12160)
                    a2p = -12288;
                else if (a2p >= 12416)
                    a2p = 12288;
                else
                    a2p -= 0x80;
            }
            else if (a2p <= -12416)
                a2p = -12288;
            else if (a2p >= 12160)
                a2p = 12288;
            else
                a2p += 0x80;
        }
        S.a[1] = static_cast<int16_t>(a2p);

        // UPA1, LIMD
        int32_t a1 = S.a[0] - (S.a[0] >> 8);
        if (In_nDqsez != 0)
            a1 += pks1 ? -192 : 192;
        const int32_t a1ul = 15360 - a2p;
        if (a1 < -a1ul)
            a1 = -a1ul;
        else if (a1 > a1ul)
            a1 = a1ul;
        S.a[0] = static_cast<int16_t>(a1);

        // UPB
        for (int i = 0; i < 6; ++i)
        {
            int32_t b = S.b[i] - (S.b[i] >> In_Rate.zeroLeak);
            if (mag != 0)
                b += ((In_nDq ^ S.dq[i]) >= 0) ? 128 : -128;
            S.b[i] = static_cast<int16_t>(b);
        }
    }

    // FLOAT A
    for (int i = 5; i > 0; --i)
        S.dq[i] = S.dq[i - 1];
    if (mag == 0)
        S.dq[0] = (In_nDq >= 0) ? 0x20 : static_cast<int16_t>(0x20 - 0x400);
    else
        S.dq[0] = toFloat(In_nDq < 0, mag);

    // FLOAT B
    S.sr[1] = S.sr[0];
    if (In_nSr == 0)
        S.sr[0] = 0x20;
    else if (In_nSr > 0)
        S.sr[0] = toFloat(false, In_nSr);
    else if (In_nSr > -32768)
        S.sr[0] = toFloat(true, -In_nSr);
    else
        S.sr[0] = static_cast<int16_t>(0x20 - 0x400);

    // DELAY A
    S.pk[1] = S.pk[0];
    S.pk[0] = pk0;

    // TONE
    if (tr)
        S.td = 0;
    else
        S.td = (a2p < -11776) ? 1 : 0;

    // FILTA, FILTB
    S.dms = static_cast<int16_t>(S.dms + ((In_nFi - S.dms) >> 5));
    S.dml = static_cast<int16_t>(S.dml + (((In_nFi << 2) - S.dml) >> 7));

    // SUBTC and the speed control filter
    if (tr)
        S.ap = 256;
    else if (In_nY < 1536 || S.td == 1 || std::abs((S.dms << 2) - S.dml) >= (S.dml >> 3))
        S.ap = static_cast<int16_t>(S.ap + ((0x200 - S.ap) >> 4));
    else
        S.ap = static_cast<int16_t>(S.ap + ((-S.ap) >> 4));
}

// The signal estimate and its zero-predictor part.
struct Estimate
{
    int16_t se;
    int16_t sez;
};

inline Estimate estimate(const G726State& In_State)
{
    const int16_t sezi = predictorZero(In_State);
    const int16_t sei = static_cast<int16_t>(sezi + predictorPole(In_State));
    return {static_cast<int16_t>(sei >> 1), static_cast<int16_t>(sezi >> 1)};
}

// Reconstruct and update from a code word; returns SR.
inline int16_t reconstructAndUpdate(const Rate& In_Rate, int In_nCode, const Estimate& In_Est, int16_t In_nY,
                                    G726State& InOut_State)
{
    const int sign = 1 << (In_Rate.bits - 1);
    const int16_t dq = reconstruct((In_nCode & sign) != 0, In_Rate.dqln[In_nCode], In_nY);
    const int16_t sr = static_cast<int16_t>((dq < 0) ? (In_Est.se - (dq & 0x7FFF)) : (In_Est.se + dq));
    const int16_t dqsez = static_cast<int16_t>(sr + In_Est.sez - In_Est.se);
    update(In_Rate, In_nY, In_Rate.wi[In_nCode], In_Rate.fi[In_nCode], dq, sr, dqsez, InOut_State);
    return sr;
}

// Synchronous coding adjustment for A-law output.
int tandemAlaw(const Rate& In_Rate, int16_t In_nSr, int16_t In_nSe, int16_t In_nY, int In_nCode)
{
    const int sign = 1 << (In_Rate.bits - 1);
    const int32_t sr = (In_nSr <= -32768) ? -1 : In_nSr;
    const uint8_t sp = linearToAlawWide((sr >> 1) << 3);
    const int16_t dx = static_cast<int16_t>((alawToLinear(sp) >> 2) - In_nSe);
    const int id = quantize(dx, In_nY, In_Rate);
    if (id == In_nCode)
        return sp;
    const int im = In_nCode ^ sign; // code words as biased magnitudes
    const int imx = id ^ sign;
    if (imx > im) // one step lower
    {
        if (sp & 0x80)
            return (sp == 0xD5) ? 0x55 : (((sp ^ 0x55) - 1) ^ 0x55);
        return (sp == 0x2A) ? 0x2A : (((sp ^ 0x55) + 1) ^ 0x55);
    }
    if (sp & 0x80) // one step higher
        return (sp == 0xAA) ? 0xAA : (((sp ^ 0x55) + 1) ^ 0x55);
    return (sp == 0x55) ? 0xD5 : (((sp ^ 0x55) - 1) ^ 0x55);
}

// Synchronous coding adjustment for mu-law output.
int tandemUlaw(const Rate& In_Rate, int16_t In_nSr, int16_t In_nSe, int16_t In_nY, int In_nCode)
{
    const int sign = 1 << (In_Rate.bits - 1);
    const int32_t sr = (In_nSr <= -32768) ? 0 : In_nSr;
    const uint8_t sp = linearToUlawWide(sr << 2);
    const int16_t dx = static_cast<int16_t>((ulawToLinear(sp) >> 2) - In_nSe);
    const int id = quantize(dx, In_nY, In_Rate);
    if (id == In_nCode)
        return sp;
    const int im = In_nCode ^ sign;
    const int imx = id ^ sign;
    if (imx > im) // one step lower
    {
        if (sp & 0x80)
            return (sp == 0xFF) ? 0x7E : sp + 1;
        return (sp == 0) ? 0 : sp - 1;
    }
    if (sp & 0x80) // one step higher
        return (sp == 0x80) ? 0x80 : sp - 1;
    return (sp == 0x7F) ? 0xFE : sp + 1;
}

inline int encode(const Rate& In_Rate, int In_nSample, int In_nInCoding, G726State& InOut_State)
{
    int16_t sl = 0;
    switch (In_nInCoding)
    {
    case G726_CODING_ULAW:
        sl = static_cast<int16_t>(ulawToLinear(static_cast<uint8_t>(In_nSample)) >> 2);
        break;
    case G726_CODING_ALAW:
        sl = static_cast<int16_t>(alawToLinear(static_cast<uint8_t>(In_nSample)) >> 2);
        break;
    case G726_CODING_LINEAR:
        sl = static_cast<int16_t>(static_cast<int16_t>(In_nSample) >> 2);
        break;
    default:
        return -1;
    }
    const Estimate est = estimate(InOut_State);
    const int16_t d = static_cast<int16_t>(sl - est.se);
    const int16_t y = stepSize(InOut_State);
    const int code = quantize(d, y, In_Rate);
    reconstructAndUpdate(In_Rate, code, est, y, InOut_State);
    return code;
}

inline int decode(const Rate& In_Rate, int In_nCode, int In_nOutCoding, G726State& InOut_State)
{
    if (In_nOutCoding != G726_CODING_ULAW && In_nOutCoding != G726_CODING_ALAW &&
        In_nOutCoding != G726_CODING_LINEAR)
        return -1;
    const int code = In_nCode & ((1 << In_Rate.bits) - 1);
    const Estimate est = estimate(InOut_State);
    const int16_t y = stepSize(InOut_State);
    const int16_t sr = reconstructAndUpdate(In_Rate, code, est, y, InOut_State);
    switch (In_nOutCoding)
    {
    case G726_CODING_ALAW:
        return tandemAlaw(In_Rate, sr, est.se, y, code);
    case G726_CODING_ULAW:
        return tandemUlaw(In_Rate, sr, est.se, y, code);
    default:
        return static_cast<int16_t>(sr * 4);
    }
}

} // namespace

void g726Reset(G726State& Out_State)
{
    Out_State.yl = 34816;
    Out_State.yu = 544;
    Out_State.dms = 0;
    Out_State.dml = 0;
    Out_State.ap = 0;
    for (int i = 0; i < 2; ++i)
    {
        Out_State.a[i] = 0;
        Out_State.pk[i] = 0;
        Out_State.sr[i] = 32;
    }
    for (int i = 0; i < 6; ++i)
    {
        Out_State.b[i] = 0;
        Out_State.dq[i] = 32;
    }
    Out_State.td = 0;
}

int g726Encode40(int In_nSample, int In_nInCoding, G726State& InOut_State)
{
    return encode(kRate40, In_nSample, In_nInCoding, InOut_State);
}

int g726Encode32(int In_nSample, int In_nInCoding, G726State& InOut_State)
{
    return encode(kRate32, In_nSample, In_nInCoding, InOut_State);
}

int g726Encode24(int In_nSample, int In_nInCoding, G726State& InOut_State)
{
    return encode(kRate24, In_nSample, In_nInCoding, InOut_State);
}

int g726Encode16(int In_nSample, int In_nInCoding, G726State& InOut_State)
{
    return encode(kRate16, In_nSample, In_nInCoding, InOut_State);
}

int g726Decode40(int In_nCode, int In_nOutCoding, G726State& InOut_State)
{
    return decode(kRate40, In_nCode, In_nOutCoding, InOut_State);
}

int g726Decode32(int In_nCode, int In_nOutCoding, G726State& InOut_State)
{
    return decode(kRate32, In_nCode, In_nOutCoding, InOut_State);
}

int g726Decode24(int In_nCode, int In_nOutCoding, G726State& InOut_State)
{
    return decode(kRate24, In_nCode, In_nOutCoding, InOut_State);
}

int g726Decode16(int In_nCode, int In_nOutCoding, G726State& InOut_State)
{
    return decode(kRate16, In_nCode, In_nOutCoding, InOut_State);
}

} // namespace Zor::G72x
