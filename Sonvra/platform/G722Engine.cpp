// G.722 (ITU-T G.722, sub-band ADPCM) encoder and decoder, written from the Recommendation's
// fixed-point description: every sum the standard saturates that can leave 16 bits is saturated
// here, the reconstructed sub-band signals are limited to -16384..16383 before the receive QMF and
// the output is saturated to 16 bits, so full-scale input decodes as the standard's decoder gives
// it (a library that casts the QMF sum to 16 bits wraps a full-scale sample to the opposite sign).
//
// One octet per two 16 kHz samples at every rate: bits 7-6 carry the upper sub-band code,
// bits 5-0 the lower. At 56 and 48 kbit/s the decoder ignores the one or two least significant
// bits of the lower code (they carry the data channel), as the standard's modes 2 and 3 do.
#include "CodecEngines.h"

#include <algorithm>
#include <cstring>

namespace Zor::Platform
{

namespace
{

int16_t sat16(int32_t In_nValue)
{
    return static_cast<int16_t>(std::clamp<int32_t>(In_nValue, -32768, 32767));
}

// The standard's 16-bit fractional product: (a * b) >> 15, saturated.
int16_t mul15(int32_t In_nA, int32_t In_nB)
{
    return sat16((In_nA * In_nB) >> 15);
}

// The same product where one factor is above -32768, so it cannot leave 16 bits.
int32_t mulq(int32_t In_nA, int32_t In_nB)
{
    return (In_nA * In_nB) >> 15;
}

// The limiter in front of the receive QMF (and on the transmit QMF's outputs).
int16_t limit15(int32_t In_nValue)
{
    return static_cast<int16_t>(std::clamp<int32_t>(In_nValue, -16384, 16383));
}

// Inverse quantizer outputs, scaled and signed, indexed by the code word: the lower sub-band
// with 6, 5 and 4 bits, the upper sub-band with 2.
constexpr int16_t kQm6[64] = {
    -136,  -136,  -136,  -136,  -24808, -21904, -19008, -16704, -14984, -13512, -12280, -11192, -10232,
    -9360, -8576, -7856, -7192, -6576,  -6000,  -5456,  -4944,  -4464,  -4008,  -3576,  -3168,  -2776,
    -2400, -2032, -1688, -1360, -1040,  -728,   24808,  21904,  19008,  16704,  14984,  13512,  12280,
    11192, 10232, 9360,  8576,  7856,   7192,   6576,   6000,   5456,   4944,   4464,   4008,   3576,
    3168,  2776,  2400,  2032,  1688,   1360,   1040,   728,    432,    136,    -432,   -136};
constexpr int16_t kQm5[32] = {-280,  -280,  -23352, -17560, -14120, -11664, -9752, -8184, -6864, -5712, -4696,
                              -3784, -2960, -2208,  -1520,  -880,   23352,  17560, 14120, 11664, 9752,  8184,
                              6864,  5712,  4696,   3784,   2960,   2208,   1520,  880,   280,   -280};
constexpr int16_t kQm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                              20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int16_t kQm2[4] = {-7408, -1616, 7408, 1616};

// Log scale factor steps by the 4-bit lower code and by the upper code.
constexpr int16_t kLowLogStep[16] = {-60,  3042, 1198, 538, 334, 172, 58,  -30,
                                     3042, 1198, 538,  334, 172, 58,  -30, -60};
constexpr int16_t kHighLogStep[4] = {798, -214, 798, -214};

// 2048 * 2^(i/32): the mantissa of the linear scale factor.
constexpr int16_t kIlb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                              2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                              3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};

// Lower sub-band quantizer decision levels and the 6-bit codes for negative and positive errors.
constexpr int16_t kQ6[30] = {0,    35,   72,   110,  150,  190,  233,  276,  323,  370,
                             422,  473,  530,  587,  650,  714,  786,  858,  940,  1023,
                             1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919};
constexpr uint8_t kIln[31] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                              18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4};
constexpr uint8_t kIlp[31] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                              46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32};

// The QMF's twelve coefficients; the 24-tap filters use them forwards and backwards.
constexpr int32_t kQmf[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

// One sub-band's adaptive predictor and quantizer scale.
struct Band
{
    int16_t s = 0;  // predicted signal
    int16_t sp = 0; // pole part
    int16_t sz = 0; // zero part
    int16_t r[3] = {};
    int16_t p[3] = {};
    int16_t d[7] = {};
    int16_t a[3] = {};
    int16_t b[7] = {};
    int16_t nb = 0;  // log scale factor
    int16_t det = 0; // linear scale factor

    explicit Band(int16_t In_nDet) : det(In_nDet) {}

    // Scale factor adaptation (LOGSCL/SCALEL, LOGSCH/SCALEH): In_nShift is 8 for the lower
    // sub-band, 10 for the upper.
    void adaptScale(int32_t In_nStep, int32_t In_nMax, int In_nShift)
    {
        nb = static_cast<int16_t>(std::clamp<int32_t>(mulq(nb, 32512) + In_nStep, 0, In_nMax));
        const int32_t mantissa = kIlb[(nb >> 6) & 31];
        const int shift = In_nShift - (nb >> 11);
        det = static_cast<int16_t>((shift < 0 ? mantissa << -shift : mantissa >> shift) << 2);
    }

    // The predictor update with the quantized difference In_nD (RECONS, PARREC, UPZERO, UPPOL2,
    // UPPOL1, FILTEZ, FILTEP, PREDIC). Sums the standard saturates but that cannot leave 16 bits
    // (the coefficients are bounded: |a1| <= 27648, |a2| <= 12288) are left plain.
    void adaptPredictor(int16_t In_nD)
    {
        const int16_t p0 = sat16(In_nD + sz);
        const int16_t r0 = sat16(s + In_nD);

        // b * 32640 >> 15 plus or minus 128 stays within 16 bits.
        const int32_t step = In_nD == 0 ? 0 : 128;
        for (int i = 6; i > 0; --i)
        {
            const int32_t sign = (d[i] ^ In_nD) < 0 ? -step : step;
            b[i] = static_cast<int16_t>(sign + mulq(b[i], 32640));
            d[i] = i > 1 ? d[i - 1] : In_nD;
        }

        const bool sg0 = p0 < 0;
        const bool sg1 = p[1] < 0;
        const bool sg2 = p[2] < 0;
        const int16_t a1Times4 = sat16(a[1] * 4);
        const int32_t wd2 = (sg0 == sg1 ? sat16(-a1Times4) : a1Times4) >> 7;
        const int32_t wd4 = wd2 + (sg0 == sg2 ? 128 : -128);
        a[2] = static_cast<int16_t>(std::clamp<int32_t>(wd4 + mulq(a[2], 32512), -12288, 12288));

        const int32_t bound = 15360 - a[2];
        a[1] = static_cast<int16_t>(
            std::clamp<int32_t>((sg0 == sg1 ? 192 : -192) + mulq(a[1], 32640), -bound, bound));
        p[2] = p[1];
        p[1] = p0;

        int16_t zero = 0;
        for (int i = 6; i > 0; --i)
            zero = sat16(zero + mul15(sat16(d[i] * 2), b[i]));
        sz = zero;

        r[2] = r[1];
        r[1] = r0;
        sp = sat16(mulq(a[1], sat16(r[1] * 2)) + mulq(a[2], sat16(r[2] * 2)));
        s = sat16(sp + sz);
    }
};

class G722Decoder : public FrameDecoderEngine
{
public:
    // In_nDroppedBits: lower code bits the rate does not carry (0, 1 or 2).
    explicit G722Decoder(int In_nDroppedBits) : m_nDroppedBits(In_nDroppedBits) {}

    uint32_t frameBytes() const override { return 1; }
    uint32_t frameSamples() const override { return 2; }

    void decode(const uint8_t* In_pFrames, uint32_t In_nFrames, int16_t* Out_pSamples) override
    {
        for (uint32_t n = 0; n < In_nFrames; ++n)
        {
            const uint8_t code = In_pFrames[n];
            const int il = code & 0x3F;
            const int ih = code >> 6;

            int16_t dl = 0;
            switch (m_nDroppedBits)
            {
            case 0:
                dl = mul15(m_Low.det, kQm6[il]);
                break;
            case 1:
                dl = mul15(m_Low.det, kQm5[il >> 1]);
                break;
            default:
                dl = mul15(m_Low.det, kQm4[il >> 2]);
                break;
            }
            const int16_t rl = limit15(m_Low.s + dl);
            const int16_t dlt = mul15(m_Low.det, kQm4[il >> 2]);
            m_Low.adaptScale(kLowLogStep[il >> 2], 18432, 8);
            m_Low.adaptPredictor(dlt);

            const int16_t dh = mul15(kQm2[ih], m_High.det);
            const int16_t rh = limit15(m_High.s + dh);
            m_High.adaptScale(kHighLogStep[ih], 22528, 10);
            m_High.adaptPredictor(dh);

            // Receive QMF: newest pair last; the sum feeds the second output, the difference
            // the first.
            std::memmove(m_X, m_X + 2, sizeof(m_X) - 2 * sizeof(m_X[0]));
            m_X[22] = sat16(rl + rh);
            m_X[23] = sat16(rl - rh);
            int32_t first = 0;
            int32_t second = 0;
            for (int i = 0; i < 12; ++i)
            {
                second += m_X[2 * i] * kQmf[i];
                first += m_X[2 * i + 1] * kQmf[11 - i];
            }
            Out_pSamples[2 * n] = sat16(first >> 11);
            Out_pSamples[2 * n + 1] = sat16(second >> 11);
        }
    }

private:
    int m_nDroppedBits;
    Band m_Low{32};
    Band m_High{8};
    int16_t m_X[24] = {};
};

class G722Encoder : public FrameEncoderEngine
{
public:
    uint32_t frameBytes() const override { return 1; }
    uint32_t frameSamples() const override { return 2; }

    void encode(const int16_t* In_pSamples, uint32_t In_nFrames, uint8_t* Out_pFrames) override
    {
        for (uint32_t n = 0; n < In_nFrames; ++n)
        {
            // Transmit QMF: newest pair last; the standard limits both sub-band signals.
            std::memmove(m_X, m_X + 2, sizeof(m_X) - 2 * sizeof(m_X[0]));
            m_X[22] = In_pSamples[2 * n];
            m_X[23] = In_pSamples[2 * n + 1];
            int32_t fromFirst = 0;
            int32_t fromSecond = 0;
            for (int i = 0; i < 12; ++i)
            {
                fromFirst += m_X[2 * i] * kQmf[i];
                fromSecond += m_X[2 * i + 1] * kQmf[11 - i];
            }
            const int16_t xl = limit15((fromSecond + fromFirst) >> 14);
            const int16_t xh = limit15((fromSecond - fromFirst) >> 14);

            // Lower sub-band: 6-bit quantizer.
            const int16_t el = sat16(xl - m_Low.s);
            const int32_t magnitude = el >= 0 ? el : -(el + 1);
            int level = 1;
            while (level < 30 && magnitude >= ((kQ6[level] * m_Low.det) >> 12))
                ++level;
            const int il = el < 0 ? kIln[level] : kIlp[level];
            const int16_t dlt = mul15(m_Low.det, kQm4[il >> 2]);
            m_Low.adaptScale(kLowLogStep[il >> 2], 18432, 8);
            m_Low.adaptPredictor(dlt);

            // Upper sub-band: 2-bit quantizer.
            const int16_t eh = sat16(xh - m_High.s);
            const int32_t magnitudeHigh = eh >= 0 ? eh : -(eh + 1);
            const bool outer = magnitudeHigh >= ((564 * m_High.det) >> 12);
            const int ih = eh < 0 ? (outer ? 0 : 1) : (outer ? 2 : 3);
            const int16_t dh = mul15(kQm2[ih], m_High.det);
            m_High.adaptScale(kHighLogStep[ih], 22528, 10);
            m_High.adaptPredictor(dh);

            Out_pFrames[n] = static_cast<uint8_t>((ih << 6) | il);
        }
    }

private:
    Band m_Low{32};
    Band m_High{8};
    int16_t m_X[24] = {};
};

} // namespace

std::unique_ptr<FrameDecoderEngine> createG722Decoder(int In_nBitRate)
{
    switch (In_nBitRate)
    {
    case 64000:
        return std::make_unique<G722Decoder>(0);
    case 56000:
        return std::make_unique<G722Decoder>(1);
    case 48000:
        return std::make_unique<G722Decoder>(2);
    default:
        return nullptr;
    }
}

std::unique_ptr<FrameEncoderEngine> createG722Encoder()
{
    return std::make_unique<G722Encoder>();
}

} // namespace Zor::Platform
