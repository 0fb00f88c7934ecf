// The ICELP 4.8 kbit/s decoder. Its synthesis follows G.723.1's decoder (subframes, excitation
// history, lag coding, 5-tap adaptive codebook, erasures, pitch and formant postfilters, gain
// control) with G.723.1's fixed-point operators; the LSF quantizer, the fixed codebook, the gain
// coding, the frame layout and the sync tracker are this codec's own.
#include "Icelp.h"

#include "IcelpBasicOps.h"
#include "IcelpConstTables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Zor::Icelp
{

using namespace Ops;

struct IcelpDecoder
{
    const IcelpTables* tables = nullptr;
    IcelpSettings settings;
    int16_t synchronised = 0;

    // Decoder state.
    uint32_t noiseSeed = 0;
    int16_t expectedSyncBit = 0;
    int16_t windowCount = 0;
    int16_t windowErrors = 0;
    int16_t consecutiveErrors = 0;
    int16_t muted = 0;
    int16_t syncOffset = 0;
    int16_t fadeShift = 0;
    int16_t badFrames = 0;
    int16_t erasureGain = 0;
    int16_t randomValue = 0;
    int16_t tilt = 0;
    int16_t gain = 4096;
    int16_t prevLsf[kOrder] = {};
    int16_t excitation[kHistory + kFrame] = {}; // history (with its spare) followed by the frame
    int16_t synthesisMemory[kOrder] = {};
    int16_t postFir[kOrder] = {};
    int16_t postIir[kOrder] = {};

    // Bit reader: the words the frame is read from and the position of the next bit.
    const uint16_t* readWords = nullptr;
    int readBit = 0;

    // Sync search: raw chunks of earlier frames, newest first, and the chunks before and of this
    // frame back to back, from which a re-cut frame is read.
    std::vector<uint16_t> syncHistory;
    int keptChunks = 0;
    uint16_t twoFrames[2 * kFrameWords] = {};
    bool havePrevious = false;

    // Scratch and inspection, in the instance so that no frame allocates.
    int16_t frameExcitation[kFrame] = {};
    uint8_t lastFrame[kFrameBytes] = {};
};

namespace
{

// ---------------------------------------------------------------------------------------------
// Bit reader

int readBits(IcelpDecoder& D, int In_nCount)
{
    int value = 0;
    for (int i = 0; i < In_nCount; ++i)
    {
        const int bit = D.readBit++;
        value |= ((D.readWords[bit >> 4] >> (bit & 15)) & 1) << i;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Frame parameters

struct Params
{
    int syncBit = 0;
    int lsfIndex[4] = {}; // stages 1..4
    int lagCode[2] = {};  // subframes 1-2 and 3-4
    int lagDelta[4] = {}; // per subframe; 1 for subframes 1 and 3
    int fixedGain[4] = {};
    int grid[4] = {};
    int acbGain[4] = {};
    int positions[4] = {};
    int signs[4] = {};
    bool bad = false;
};

// Reads the 144 bits in the frame's order. An invalid lag code or gain index marks the frame
// bad and stops the reading: later fields stay zero, as does the invalid gain index.
Params unpack(IcelpDecoder& D)
{
    Params p;
    p.syncBit = readBits(D, 1);
    const int lsf = readBits(D, 25);
    p.lsfIndex[0] = (lsf >> 18) & 0x7F;
    p.lsfIndex[1] = (lsf >> 12) & 0x3F;
    p.lsfIndex[2] = (lsf >> 6) & 0x3F;
    p.lsfIndex[3] = lsf & 0x3F;
    p.lagDelta[0] = p.lagDelta[2] = 1;
    for (int pair = 0; pair < 2; ++pair)
    {
        const int code = readBits(D, 7);
        if (code >= 124)
        {
            p.bad = true;
            return p;
        }
        p.lagCode[pair] = code;
        p.lagDelta[2 * pair + 1] = readBits(D, 2);
    }
    for (int& g : p.fixedGain)
        g = readBits(D, 4);
    for (int& g : p.grid)
        g = readBits(D, 1);
    for (int& g : p.acbGain)
    {
        const int index = readBits(D, 8);
        if (index >= kAcbGainSize)
        {
            p.bad = true;
            return p;
        }
        g = index;
    }
    for (int& pos : p.positions)
        pos = readBits(D, 9);
    for (int& s : p.signs)
        s = readBits(D, 3);
    return p;
}

// ---------------------------------------------------------------------------------------------
// LSFs and LPC

// 4 x mean plus the four stage vectors, in 32 bits, shifted right by 2.
void lsfFromIndex(const IcelpTables& T, const Params& In_Params, int16_t* Out_pLsf)
{
    const int s1 = std::min(In_Params.lsfIndex[0], kLsfStage1Size - 1);
    const int s2 = std::min(In_Params.lsfIndex[1], kLsfStageSize - 1);
    const int s3 = std::min(In_Params.lsfIndex[2], kLsfStageSize - 1);
    const int s4 = std::min(In_Params.lsfIndex[3], kLsfStageSize - 1);
    for (int i = 0; i < kOrder; ++i)
    {
        const int32_t sum = 4 * int32_t{kLsfMean[i]} + T.lsfStage1[s1][i] + T.lsfStage2[s2][i] +
                            T.lsfStage3[s3][i] + T.lsfStage4[s4][i];
        Out_pLsf[i] = sat16(sum >> 2);
    }
}

constexpr int32_t kMinGap = 409;

// How far one LSF of a crowded pair may move, limited by its gap on the far side.
int32_t limitedMove(int32_t In_nDefault, int32_t In_nOuterGap)
{
    if (In_nOuterGap < kMinGap)
        return 0;
    if (In_nOuterGap < 2 * kMinGap)
        return (In_nOuterGap - kMinGap) >> 1;
    return In_nDefault;
}

// G.723.1's LSP-to-LPC conversion: cosines by table lookup with linear interpolation, then the
// two LSP polynomials expanded and combined. The lookup index is kept inside the table for LSFs
// that a bad table set pushed below 0.
void lsfToLpc(const int16_t* In_pLsf, int16_t* Out_pLpc)
{
    int16_t c[kOrder];
    for (int i = 0; i < kOrder; ++i)
    {
        const int16_t lsf = In_pLsf[i] < 0 ? int16_t{0} : In_pLsf[i];
        const int j = lsf >> 7;
        int32_t acc = L_deposit_h(kCosineTable[j]);
        const int16_t delta = sub(kCosineTable[j + 1], kCosineTable[j]);
        acc = L_mac(acc, delta, add(shl(static_cast<int16_t>(lsf & 0x7F), 8), 0x80));
        acc = L_shl(acc, 1);
        c[i] = negate(round16(acc));
    }

    int32_t P[kOrder / 2 + 1];
    int32_t Q[kOrder / 2 + 1];
    P[0] = 0x10000000;
    P[1] = L_mac(L_mult(c[0], 0x2000), c[2], 0x2000);
    P[2] = L_add(L_shr(L_mult(c[0], c[2]), 1), 0x20000000);
    Q[0] = 0x10000000;
    Q[1] = L_mac(L_mult(c[1], 0x2000), c[3], 0x2000);
    Q[2] = L_add(L_shr(L_mult(c[1], c[3]), 1), 0x20000000);

    for (int i = 2; i < kOrder / 2; ++i)
    {
        P[i + 1] = L_add(L_mls(P[i], c[2 * i]), P[i - 1]);
        Q[i + 1] = L_add(L_mls(Q[i], c[2 * i + 1]), Q[i - 1]);
        for (int j = i; j >= 2; --j)
        {
            P[j] = L_add(L_add(L_mls(P[j - 1], c[2 * i]), L_shr(P[j], 1)), L_shr(P[j - 2], 1));
            Q[j] = L_add(L_add(L_mls(Q[j - 1], c[2 * i + 1]), L_shr(Q[j], 1)), L_shr(Q[j - 2], 1));
        }
        P[0] = L_shr(P[0], 1);
        Q[0] = L_shr(Q[0], 1);
        P[1] = L_shr(L_add(L_shr(L_deposit_h(c[2 * i]), i), P[1]), 1);
        Q[1] = L_shr(L_add(L_shr(L_deposit_h(c[2 * i + 1]), i), Q[1]), 1);
    }

    for (int i = 0; i < kOrder / 2; ++i)
    {
        int32_t acc = L_add(P[i], P[i + 1]);
        acc = L_add(L_sub(acc, Q[i]), Q[i + 1]);
        Out_pLpc[i] = negate(round16(L_shl(acc, 3)));
        acc = L_add(P[i], P[i + 1]);
        acc = L_sub(L_add(acc, Q[i]), Q[i + 1]);
        Out_pLpc[kOrder - 1 - i] = negate(round16(L_shl(acc, 3)));
    }
}

// ---------------------------------------------------------------------------------------------
// Random sources

// Erasure excitation generator: x = x * 521 + 259 in 16 bits.
int16_t nextRandom(int16_t& InOut_nValue)
{
    const uint32_t x = static_cast<uint16_t>(InOut_nValue) * 521u + 259u;
    InOut_nValue = static_cast<int16_t>(static_cast<uint16_t>(x));
    return InOut_nValue;
}

void comfortNoise(IcelpDecoder& D, int16_t* Out_pSamples)
{
    for (int n = 0; n < kFrame; ++n)
    {
        int32_t sum = 0;
        for (int k = 0; k < 16; ++k)
        {
            D.noiseSeed = D.noiseSeed * 1664525u + 32767u;
            sum += static_cast<int16_t>(static_cast<uint16_t>(D.noiseSeed >> 16));
        }
        Out_pSamples[n] = static_cast<int16_t>(((sum >> 4) * 50) >> 15);
    }
}

// ---------------------------------------------------------------------------------------------
// Excitation

// The five-tap adaptive codebook contribution of one subframe starting at In_nStart in the
// excitation buffer, with lag In_nLag (17..143) and the gain entry's taps.
void adaptiveContribution(const int16_t* In_pExc, int In_nStart, int In_nLag, const int16_t* In_pTaps,
                          int16_t* Out_pAdaptive)
{
    // 64 samples from two before the lagged position; where the segment would reach the subframe
    // itself it repeats the last In_nLag samples.
    int16_t segment[kSubframe + kAcbTaps - 1];
    segment[0] = In_pExc[In_nStart - In_nLag - 2];
    segment[1] = In_pExc[In_nStart - In_nLag - 1];
    for (int i = 0; i < kSubframe + 2; ++i)
        segment[2 + i] = In_pExc[In_nStart - In_nLag + i % In_nLag];
    for (int n = 0; n < kSubframe; ++n)
    {
        int32_t acc = 0;
        for (int j = 0; j < kAcbTaps; ++j)
            acc = L_mac(acc, segment[n + j], In_pTaps[j]);
        Out_pAdaptive[n] = round16(L_shl(acc, 1));
    }
}

void goodExcitation(IcelpDecoder& D, const Params& P)
{
    const IcelpTables& T = *D.tables;
    for (int k = 0; k < kSubframes; ++k)
    {
        const int start = kHistory + k * kSubframe;
        const int lag = P.lagCode[k / 2] + 18 + P.lagDelta[k] - 1; // 17..143
        const int gainIndex = P.acbGain[k];

        int16_t adaptive[kSubframe];
        adaptiveContribution(D.excitation, start, lag, T.acbGain[gainIndex], adaptive);

        // Three pulses on the grid; positions 60 and 61 fall outside the subframe.
        int16_t fixed[kSubframe] = {};
        const int16_t amplitude = kFixedGain[P.fixedGain[k]];
        for (int j = 0; j < 3; ++j)
        {
            const int pos = 8 * ((P.positions[k] >> (3 * j)) & 7) + 2 * j + P.grid[k];
            if (pos < kSubframe)
                fixed[pos] = ((P.signs[k] >> j) & 1) ? amplitude : negate(amplitude);
        }

        // Pitch sharpening, in order, so later samples see the sharpened earlier ones.
        const int offset = T.sharpLagOffset[gainIndex];
        const int period = lag + offset;
        if (offset != kNoSharpening && period > 0 && period < kSubframe - 2)
        {
            for (int n = period; n < kSubframe; ++n)
                fixed[n] = add(fixed[n], mult(fixed[n - period], T.sharpGain[gainIndex]));
        }

        for (int n = 0; n < kSubframe; ++n)
            D.excitation[start + n] = static_cast<int16_t>(2 * fixed[n] + adaptive[n]); // 16-bit
    }
    std::memcpy(D.frameExcitation, D.excitation + kHistory, sizeof(D.frameExcitation));
}

// Random excitation at the erasure gain for the first two bad frames in a row, silence from the
// third; the history is cleared either way.
void badExcitation(IcelpDecoder& D)
{
    if (D.badFrames >= 3)
    {
        std::fill(std::begin(D.frameExcitation), std::end(D.frameExcitation), int16_t{0});
    }
    else
    {
        for (int16_t& e : D.frameExcitation)
            e = mult(nextRandom(D.randomValue), D.erasureGain);
    }
    std::fill(std::begin(D.excitation), std::end(D.excitation), int16_t{0});
}

// ---------------------------------------------------------------------------------------------
// Pitch postfilter (G.723.1's, with the constant 0.25)

constexpr int16_t kPitchPostfilterConstant = 0x2000; // 0.25

struct PitchFilter
{
    int lag = 0;
    int16_t gain = 0;       // lag gain times the scaling gain
    int16_t scale = kMax16; // scaling gain
};

// Correlation of the subframe at In_nStart with the excitation In_nLag samples away.
int32_t correlation(const int16_t* In_pExc, int In_nStart, int In_nLag)
{
    int32_t acc = 0;
    for (int j = 0; j < kSubframe; ++j)
        acc = L_mac(acc, In_pExc[In_nStart + j], In_pExc[In_nStart + In_nLag + j]);
    return acc;
}

PitchFilter pitchGains(int In_nLag, int16_t In_nTen, int16_t In_nCcr, int16_t In_nEnr)
{
    PitchFilter pf;
    pf.lag = In_nLag;
    const int32_t bound = L_shr(L_mult(In_nTen, In_nEnr), 2);
    if (L_mult(In_nCcr, In_nCcr) > bound)
    {
        if (In_nCcr >= In_nEnr)
            pf.gain = kPitchPostfilterConstant;
        else
            pf.gain = mult(div_s(In_nCcr, In_nEnr), kPitchPostfilterConstant);
        // Scaling gain: back to the energy of the unfiltered subframe.
        int32_t acc = L_shr(L_deposit_h(In_nTen), 1);
        acc = L_mac(acc, In_nCcr, pf.gain);
        acc = L_add(acc, L_shr(L_mult(In_nEnr, mult(pf.gain, pf.gain)), 1));
        const int16_t denominator = round16(acc);
        const int32_t numerator = L_shr(L_deposit_h(In_nTen), 1);
        const int16_t ratio =
            (numerator >= L_deposit_h(denominator)) ? kMax16 : div_l(numerator, denominator);
        pf.scale = sqrtBits(L_deposit_h(ratio));
    }
    else
    {
        pf.gain = 0;
        pf.scale = kMax16;
    }
    pf.gain = mult(pf.gain, pf.scale);
    return pf;
}

PitchFilter pitchFilterFor(const int16_t* In_pExc, int In_nLagCode, int In_nSubframe)
{
    const int start = kHistory + In_nSubframe * kSubframe;
    const int center = std::min(In_nLagCode + 18, kPitchMax - 3);

    // Backward and forward lags of the largest positive correlation.
    int backward = 0;
    int forward = 0;
    int32_t best = 0;
    for (int lag = center - 3; lag <= center + 3; ++lag)
    {
        const int32_t c = correlation(In_pExc, start, -lag);
        if (c > best)
        {
            best = c;
            backward = -lag;
        }
    }
    best = 0;
    for (int lag = center - 3; lag <= center + 3; ++lag)
    {
        if (In_nSubframe * kSubframe + kSubframe + lag > kFrame)
            continue;
        const int32_t c = correlation(In_pExc, start, lag);
        if (c > best)
        {
            best = c;
            forward = lag;
        }
    }
    if (backward == 0 && forward == 0)
        return PitchFilter{};

    int32_t lcr[5] = {};
    for (int j = 0; j < kSubframe; ++j)
        lcr[0] = L_mac(lcr[0], In_pExc[start + j], In_pExc[start + j]);
    if (backward != 0)
    {
        lcr[1] = correlation(In_pExc, start, backward);
        for (int j = 0; j < kSubframe; ++j)
            lcr[2] = L_mac(lcr[2], In_pExc[start + backward + j], In_pExc[start + backward + j]);
    }
    if (forward != 0)
    {
        lcr[3] = correlation(In_pExc, start, forward);
        for (int j = 0; j < kSubframe; ++j)
            lcr[4] = L_mac(lcr[4], In_pExc[start + forward + j], In_pExc[start + forward + j]);
    }
    int32_t largest = 0;
    for (int32_t v : lcr)
        largest = std::max(largest, v);
    const int exp = norm_l(largest);
    int16_t scr[5];
    for (int i = 0; i < 5; ++i)
        scr[i] = extract_h(L_shl(lcr[i], exp));

    if (forward == 0)
        return pitchGains(backward, scr[0], scr[1], scr[2]);
    if (backward == 0)
        return pitchGains(forward, scr[0], scr[3], scr[4]);
    // Both: the larger C^2 / E wins, the forward lag on a tie.
    const int32_t backScore = L_mult(mult_r(scr[1], scr[1]), scr[4]);
    const int32_t foreScore = L_mult(mult_r(scr[3], scr[3]), scr[2]);
    if (backScore > foreScore)
        return pitchGains(backward, scr[0], scr[1], scr[2]);
    return pitchGains(forward, scr[0], scr[3], scr[4]);
}

// ---------------------------------------------------------------------------------------------
// Synthesis, formant postfilter and gain control

// Scales a vector to use the 16-bit range (G.723.1's Vec_Norm); returns the shift minus 3.
int normaliseVector(int16_t* InOut_pVect, int In_nLen)
{
    int16_t largest = 0;
    for (int i = 0; i < In_nLen; ++i)
        largest = std::max(largest, abs_s(InOut_pVect[i]));
    const int shift = norm_s(largest);
    const int16_t factor = kShiftTable[shift];
    for (int i = 0; i < In_nLen; ++i)
        InOut_pVect[i] = extract_l(L_shr(L_mult(factor, InOut_pVect[i]), 4));
    return shift - 3;
}

// y[n] = x[n] / 2 + sum a_i y[n - i], a_i in units of 1/8192.
void synthesise(IcelpDecoder& D, int16_t* InOut_pSubframe, const int16_t* In_pLpc)
{
    for (int n = 0; n < kSubframe; ++n)
    {
        int32_t acc = L_shr(L_deposit_h(InOut_pSubframe[n]), 3);
        for (int j = 0; j < kOrder; ++j)
            acc = L_mac(acc, In_pLpc[j], D.synthesisMemory[j]);
        for (int j = kOrder - 1; j > 0; --j)
            D.synthesisMemory[j] = D.synthesisMemory[j - 1];
        D.synthesisMemory[0] = round16(L_shl(acc, 2));
        InOut_pSubframe[n] = D.synthesisMemory[0];
    }
}

// Formant postfilter with tilt compensation; returns the energy of its input.
int32_t formantPostfilter(IcelpDecoder& D, int16_t* InOut_pSubframe, const int16_t* In_pLpc)
{
    int16_t fir[kOrder];
    int16_t iir[kOrder];
    for (int i = 0; i < kOrder; ++i)
    {
        fir[i] = mult_r(In_pLpc[i], kPostfilterZero[i]);
        iir[i] = mult_r(In_pLpc[i], kPostfilterPole[i]);
    }

    int16_t normalised[kSubframe];
    std::memcpy(normalised, InOut_pSubframe, sizeof(normalised));
    const int exp = normaliseVector(normalised, kSubframe);

    int32_t r1 = 0;
    int32_t r0 = L_mult(normalised[0], normalised[0]);
    for (int i = 1; i < kSubframe; ++i)
    {
        r1 = L_mac(r1, normalised[i], normalised[i - 1]);
        r0 = L_mac(r0, normalised[i], normalised[i]);
    }
    const int32_t energy = L_shr(r0, 2 * exp + 4);

    // First normalised autocorrelation, smoothed as (3 x previous + new) / 4.
    int16_t k1 = 0;
    const int16_t r0h = extract_h(r0);
    if (r0h != 0)
    {
        const int32_t half = L_shr(r1, 1);
        k1 = div_l(L_abs(half), r0h);
        if (half < 0)
            k1 = negate(k1);
    }
    int32_t acc = L_deposit_h(D.tilt);
    acc = L_msu(acc, D.tilt, 0x2000);
    acc = L_mac(acc, k1, 0x2000);
    D.tilt = round16(acc);
    const int16_t tiltCoef = static_cast<int16_t>(mult(D.tilt, static_cast<int16_t>(-0x4000)) & ~3);

    for (int n = 0; n < kSubframe; ++n)
    {
        acc = L_shr(L_deposit_h(InOut_pSubframe[n]), 2);
        for (int j = 0; j < kOrder; ++j)
            acc = L_msu(acc, fir[j], D.postFir[j]);
        for (int j = kOrder - 1; j > 0; --j)
            D.postFir[j] = D.postFir[j - 1];
        D.postFir[0] = InOut_pSubframe[n];
        for (int j = 0; j < kOrder; ++j)
            acc = L_mac(acc, iir[j], D.postIir[j]);
        for (int j = kOrder - 1; j > 0; --j)
            D.postIir[j] = D.postIir[j - 1];
        acc = L_shl(acc, 2);
        D.postIir[0] = round16(acc);
        acc = L_mac(acc, D.postIir[1], tiltCoef);
        InOut_pSubframe[n] = round16(acc);
    }
    return energy;
}

// Gain control: the gain follows sqrt(energy before / energy after) by 1/16 per sample; each
// sample is multiplied by 2 x 1.0625 x gain (4096 = 1.0).
void gainControl(IcelpDecoder& D, int16_t* InOut_pSubframe, int32_t In_nEnergyBefore)
{
    int32_t after = 0;
    for (int n = 0; n < kSubframe; ++n)
    {
        const int16_t v = shr(InOut_pSubframe[n], 2);
        after = L_mac(after, v, v);
    }
    int16_t target = 0x1000;
    if (after != 0 && In_nEnergyBefore != 0)
    {
        int exp = norm_l(after);
        const int32_t afterNorm = L_shl(after, exp);
        const int shiftBefore = norm_l(In_nEnergyBefore);
        const int32_t beforeNorm = L_shr(L_shl(In_nEnergyBefore, shiftBefore), 1);
        exp = 6 - (exp - shiftBefore + 1);
        if (exp < 0)
            exp = 0;
        const int16_t ratio = div_l(beforeNorm, extract_h(afterNorm));
        target = sqrtBits(L_shr(L_deposit_h(ratio), exp));
    }
    for (int n = 0; n < kSubframe; ++n)
    {
        int32_t acc = L_deposit_h(D.gain);
        acc = L_msu(acc, D.gain, 0x0800);
        acc = L_mac(acc, target, 0x0800);
        D.gain = round16(acc);
        const int16_t factor = add(D.gain, shr(D.gain, 4));
        InOut_pSubframe[n] = round16(L_shl(L_mult(InOut_pSubframe[n], factor), 4));
    }
}

// ---------------------------------------------------------------------------------------------
// Parameter decoding and synthesis of one frame

void decodeAndSynthesise(IcelpDecoder& D, const Params& P, int16_t* Out_pSamples)
{
    const IcelpTables& T = *D.tables;

    D.badFrames = P.bad ? static_cast<int16_t>(std::min(D.badFrames + 1, 3)) : int16_t{0};

    int16_t lsf[kOrder];
    lsfFromIndex(T, P, lsf);
    icelpStabiliseLsf(lsf);

    // Interpolation with the previous frame: (4 - k)/4 previous + k/4 current, k = 1..4.
    int16_t lpc[kSubframes][kOrder];
    for (int k = 0; k < kSubframes; ++k)
    {
        const int16_t weight = static_cast<int16_t>(-8192 * (k + 1)); // -k/4 in Q15
        int16_t interpolated[kOrder];
        for (int i = 0; i < kOrder; ++i)
        {
            int32_t acc = L_deposit_h(D.prevLsf[i]);
            acc = L_mac(acc, weight, D.prevLsf[i]);
            acc = L_msu(acc, weight, lsf[i]);
            interpolated[i] = round16(acc);
        }
        lsfToLpc(interpolated, lpc[k]);
    }
    std::memcpy(D.prevLsf, lsf, sizeof(lsf));

    if (P.bad)
        D.erasureGain = mult_r(D.erasureGain, 0x6000); // x 0.75
    else
        D.erasureGain = kFixedGain[(P.fixedGain[2] + P.fixedGain[3]) / 2];

    int16_t out[kFrame];
    if (P.bad)
    {
        badExcitation(D);
        std::memcpy(out, D.frameExcitation, sizeof(out));
    }
    else
    {
        goodExcitation(D, P);
        PitchFilter filters[kSubframes];
        for (int k = 0; k < kSubframes; ++k)
            filters[k] = pitchFilterFor(D.excitation, P.lagCode[k / 2], k);
        for (int k = 0; k < kSubframes; ++k)
        {
            const int start = kHistory + k * kSubframe;
            for (int n = 0; n < kSubframe; ++n)
            {
                int32_t acc = L_mult(D.excitation[start + n], filters[k].scale);
                acc = L_mac(acc, D.excitation[start + filters[k].lag + n], filters[k].gain);
                out[k * kSubframe + n] = round16(acc);
            }
        }
    }

    for (int k = 0; k < kSubframes; ++k)
    {
        int16_t* sub = out + k * kSubframe;
        synthesise(D, sub, lpc[k]);
        const int32_t energy = formantPostfilter(D, sub, lpc[k]);
        gainControl(D, sub, energy);
    }

    // The last 146 samples of the buffer become the history.
    std::memmove(D.excitation, D.excitation + kFrame, kHistory * sizeof(int16_t));

    const int shift = D.consecutiveErrors;
    for (int n = 0; n < kFrame; ++n)
        Out_pSamples[n] = shift > 0 ? shr(out[n], shift) : out[n];
}

// ---------------------------------------------------------------------------------------------
// Sync tracker

int chunkBit(const uint16_t* In_pChunk, int In_nBit)
{
    return (In_pChunk[In_nBit >> 4] >> (In_nBit & 15)) & 1;
}

void runSyncTracker(IcelpDecoder& D, const uint16_t* In_pChunk)
{
    const int capacity = static_cast<int>(D.syncHistory.size()) / kFrameWords;
    if (capacity > 0)
    {
        const int keep = std::min(D.keptChunks + 1, capacity);
        std::memmove(D.syncHistory.data() + kFrameWords, D.syncHistory.data(),
                     static_cast<size_t>(keep - 1) * kFrameWords * sizeof(uint16_t));
        std::memcpy(D.syncHistory.data(), In_pChunk, kFrameWords * sizeof(uint16_t));
        D.keptChunks = keep;
    }

    if (D.muted)
    {
        const int chunks = D.keptChunks;
        for (int p = kFrameBits - 1; p >= 0; --p)
        {
            int count = 0;
            for (int c = 0; c < chunks; ++c)
            {
                const int want = (c % 2 == 0) ? 1 : 0; // set in the newest, third, ...; clear in between
                if (chunkBit(D.syncHistory.data() + c * kFrameWords, p) == want)
                    ++count;
            }
            if (2 * count > chunks)
                count = chunks - count;
            if (count == 0)
            {
                D.muted = 0;
                D.synchronised = 1;
                D.syncOffset = static_cast<int16_t>(p);
                // The frame decoded now starts at bit p of the previous chunk (or is this chunk
                // for p = 0); after this frame's toggle the expected bit must be its sync bit.
                const int newest = chunks > 0 ? chunkBit(D.syncHistory.data(), p) : 0;
                D.expectedSyncBit = static_cast<int16_t>(p == 0 ? 1 - newest : newest);
                break;
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Interface

void icelpStabiliseLsf(int16_t* InOut_pLsf)
{
    int32_t lsf[kOrder];
    for (int i = 0; i < kOrder; ++i)
        lsf[i] = InOut_pLsf[i];

    // Up to ten bubble passes; a tenth pass that still swaps ends the stabilisation.
    for (int pass = 0; pass < 10; ++pass)
    {
        bool swapped = false;
        for (int i = 0; i < kOrder - 1; ++i)
        {
            if (lsf[i] > lsf[i + 1])
            {
                std::swap(lsf[i], lsf[i + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
        if (pass == 9)
        {
            for (int i = 0; i < kOrder; ++i)
                InOut_pLsf[i] = sat16(lsf[i]);
            return;
        }
    }

    // Ten passes pushing crowded neighbours apart, lowest pair first.
    for (int pass = 0; pass < 10; ++pass)
    {
        for (int i = 0; i < kOrder - 1; ++i)
        {
            const int32_t gap = lsf[i + 1] - lsf[i];
            if (gap >= kMinGap)
                continue;
            const int32_t half = (kMinGap - gap) >> 1;
            int32_t down = half;
            int32_t up = half;
            if (i == 0)
            {
                if (lsf[0] < kMinGap)
                    down = lsf[0] >> 1;
            }
            else
            {
                down = limitedMove(half, lsf[i] - lsf[i - 1]);
            }
            if (i + 1 == kOrder - 1)
            {
                if (lsf[i + 1] > 32767 - kMinGap)
                    up = (32767 - lsf[i + 1]) >> 1;
            }
            else
            {
                up = limitedMove(half, lsf[i + 2] - lsf[i + 1]);
            }
            lsf[i] -= down;
            lsf[i + 1] += up;
        }
    }
    for (int i = 0; i < kOrder; ++i)
        InOut_pLsf[i] = sat16(lsf[i]);
}

int icelpReset(IcelpDecoder* InOut_pDecoder, const IcelpSettings* In_pSettings)
{
    if (InOut_pDecoder == nullptr)
        return kIcelpNull;
    IcelpDecoder& D = *InOut_pDecoder;
    const IcelpTables* tables = D.tables;
    std::vector<uint16_t> history = std::move(D.syncHistory);
    D = IcelpDecoder{};
    D.tables = tables;
    D.settings = In_pSettings ? *In_pSettings : IcelpSettings{};
    D.noiseSeed = 1012110;
    D.gain = 4096;
    std::memcpy(D.prevLsf, kLspDc.data(), sizeof(D.prevLsf));

    const int frames = std::max<int>(0, D.settings.syncHistoryLength);
    try
    {
        history.assign(static_cast<size_t>(frames) * kFrameWords, 0);
    }
    catch (const std::bad_alloc&)
    {
        D.syncHistory.clear();
        return kIcelpNull;
    }
    D.syncHistory = std::move(history);
    return kIcelpOk;
}

IcelpDecoder* icelpCreateWithTables(const IcelpTables* In_pTables, const IcelpSettings* In_pSettings)
{
    if (In_pTables == nullptr || !icelpTablesValid(*In_pTables))
        return nullptr;
    IcelpDecoder* decoder = new (std::nothrow) IcelpDecoder;
    if (decoder == nullptr)
        return nullptr;
    decoder->tables = In_pTables;
    if (icelpReset(decoder, In_pSettings) != kIcelpOk)
    {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

IcelpDecoder* icelpCreate(const IcelpSettings* In_pSettings)
{
    return icelpCreateWithTables(icelpBuiltinTables(), In_pSettings);
}

void icelpFree(IcelpDecoder* In_pDecoder)
{
    delete In_pDecoder;
}

int icelpDecodeFrame(IcelpDecoder* InOut_pDecoder, const uint8_t* In_pFrame, int16_t* Out_pSamples)
{
    if (InOut_pDecoder == nullptr || In_pFrame == nullptr || Out_pSamples == nullptr)
        return kIcelpNull;
    IcelpDecoder& D = *InOut_pDecoder;

    // The frame as nine little-endian words, and the previous chunk in front of it.
    uint16_t* previous = D.twoFrames;
    uint16_t* current = D.twoFrames + kFrameWords;
    for (int i = 0; i < kFrameWords; ++i)
        current[i] = static_cast<uint16_t>(In_pFrame[2 * i] | (In_pFrame[2 * i + 1] << 8));

    // 1. Rewind the bit reader; 2. sync tracker or the muted flag from the settings.
    if (D.settings.syncSearch)
        runSyncTracker(D, current);
    else
        D.muted = D.settings.muteWithoutSearch ? 1 : 0;

    if (D.settings.syncSearch && D.synchronised && D.syncOffset > 0 && D.havePrevious)
    {
        D.readWords = previous;
        D.readBit = D.syncOffset;
    }
    else
    {
        D.readWords = current;
        D.readBit = 0;
    }
    for (int i = 0; i < kFrameBytes; ++i)
    {
        int byte = 0;
        for (int b = 0; b < 8; ++b)
        {
            const int bit = D.readBit + 8 * i + b;
            byte |= ((D.readWords[bit >> 4] >> (bit & 15)) & 1) << b;
        }
        D.lastFrame[i] = static_cast<uint8_t>(byte);
    }

    // 3. Sync loss window.
    if (D.windowCount != 0)
    {
        D.windowCount = add(D.windowCount, 1);
        if (D.windowCount >= D.settings.syncLossWindow && !D.settings.holdSync)
        {
            if (4 * int32_t{D.windowErrors} >= D.settings.syncLossWindow)
            {
                D.muted = 1;
                D.synchronised = 0;
            }
            D.windowCount = 0;
            D.windowErrors = 0;
            D.consecutiveErrors = 0;
        }
    }

    // 4. Toggle the expected sync bit.
    D.expectedSyncBit = static_cast<int16_t>(1 - D.expectedSyncBit);

    // 5. Muted: comfort noise, and a fade-in once decoding resumes.
    bool decoded = false;
    if (D.settings.muteOutput || D.muted)
    {
        comfortNoise(D, Out_pSamples);
        D.fadeShift = -5;
    }
    else
    {
        // 6. Read the frame and check its sync bit.
        const Params params = unpack(D);
        if (params.syncBit != D.expectedSyncBit && D.settings.syncSearch)
        {
            const bool pastWindow =
                D.windowCount != 0 && D.windowCount > D.settings.syncLossWindow && !D.settings.holdSync;
            if (!pastWindow)
            {
                D.consecutiveErrors = add(D.consecutiveErrors, 1);
                if (!D.settings.holdSync)
                {
                    D.windowErrors = add(D.windowErrors, 1);
                    if (D.windowCount == 0)
                        D.windowCount = 1;
                }
            }
        }
        else
        {
            D.consecutiveErrors = 0;
        }

        // 7. Decode and synthesise.
        decodeAndSynthesise(D, params, Out_pSamples);
        decoded = true;
    }

    // 8. Fade-in after a muted stretch: 1/32, 1/16, 1/8, 1/4, 1/2.
    if (decoded && D.fadeShift != 0)
    {
        for (int n = 0; n < kFrame; ++n)
            Out_pSamples[n] = shr(Out_pSamples[n], -D.fadeShift);
        D.fadeShift = static_cast<int16_t>(D.fadeShift + 1);
    }

    std::memcpy(previous, current, kFrameWords * sizeof(uint16_t));
    D.havePrevious = true;
    return kIcelpOk;
}

int icelpGetSettings(const IcelpDecoder* In_pDecoder, int16_t* Out_pValues)
{
    if (In_pDecoder == nullptr || Out_pValues == nullptr)
        return kIcelpNull;
    for (int i = 0; i < 5; ++i)
        icelpGetSetting(In_pDecoder, i, &Out_pValues[i]);
    return kIcelpOk;
}

int icelpSetSettings(IcelpDecoder* InOut_pDecoder, const int16_t* In_pValues)
{
    if (InOut_pDecoder == nullptr || In_pValues == nullptr)
        return kIcelpNull;
    for (int i = 0; i < 4; ++i)
        icelpSetSetting(InOut_pDecoder, In_pValues[i], i);
    return kIcelpOk;
}

int icelpGetSetting(const IcelpDecoder* In_pDecoder, int In_nIndex, int16_t* Out_pValue)
{
    if (In_pDecoder == nullptr || Out_pValue == nullptr)
        return kIcelpNull;
    const IcelpSettings& s = In_pDecoder->settings;
    switch (In_nIndex)
    {
    case 0:
        *Out_pValue = s.muteOutput;
        return kIcelpOk;
    case 1:
        *Out_pValue = s.holdSync;
        return kIcelpOk;
    case 2:
        *Out_pValue = s.syncSearch;
        return kIcelpOk;
    case 3:
        *Out_pValue = s.muteWithoutSearch;
        return kIcelpOk;
    case 4:
        *Out_pValue = In_pDecoder->synchronised;
        return kIcelpOk;
    default:
        return kIcelpBadIndex;
    }
}

int icelpSetSetting(IcelpDecoder* InOut_pDecoder, int16_t In_nValue, int In_nIndex)
{
    if (InOut_pDecoder == nullptr)
        return kIcelpNull;
    IcelpSettings& s = InOut_pDecoder->settings;
    switch (In_nIndex)
    {
    case 0:
        s.muteOutput = In_nValue;
        return kIcelpOk;
    case 1:
        s.holdSync = In_nValue;
        return kIcelpOk;
    case 2:
        s.syncSearch = In_nValue;
        return kIcelpOk;
    case 3:
        s.muteWithoutSearch = In_nValue;
        return kIcelpOk;
    default:
        return kIcelpBadIndex;
    }
}

int16_t icelpBadFrameCount(const IcelpDecoder* In_pDecoder)
{
    return In_pDecoder ? In_pDecoder->badFrames : int16_t{0};
}

const int16_t* icelpLastExcitation(const IcelpDecoder* In_pDecoder)
{
    return In_pDecoder ? In_pDecoder->frameExcitation : nullptr;
}

void icelpLastFrameBytes(const IcelpDecoder* In_pDecoder, uint8_t* Out_pBytes)
{
    if (In_pDecoder != nullptr && Out_pBytes != nullptr)
        std::memcpy(Out_pBytes, In_pDecoder->lastFrame, kFrameBytes);
}

} // namespace Zor::Icelp
