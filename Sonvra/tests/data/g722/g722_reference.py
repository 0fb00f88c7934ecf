#!/usr/bin/env python3
"""ITU-T G.722 encoder and decoder as a test oracle, written in the fixed-point operators of the
ITU-T software tools (saturating 16- and 32-bit arithmetic), block by block as the
Recommendation names them. Slow and plain on purpose: it is compared sample for sample with the
library's engine.

    g722_reference.py encode IN.s16 OUT.g722          16 kHz samples to one octet per pair
    g722_reference.py decode MODE IN.g722 OUT.s16     MODE 1 (64 kbit/s), 2 (56) or 3 (48)

Samples are 16-bit little-endian. In modes 2 and 3 the octets carry the full code word and the
decoder ignores the one or two least significant bits of the lower sub-band code.
"""

import struct
import sys

MAX16, MIN16 = 32767, -32768
MAX32, MIN32 = 2**31 - 1, -(2**31)


def sat16(x):
    return MAX16 if x > MAX16 else MIN16 if x < MIN16 else x


def sat32(x):
    return MAX32 if x > MAX32 else MIN32 if x < MIN32 else x


def add(a, b):
    return sat16(a + b)


def sub(a, b):
    return sat16(a - b)


def negate(a):
    return MAX16 if a == MIN16 else -a


def mult(a, b):
    return sat16((a * b) >> 15)


def shl(a, n):
    return sat16(a << n)


def shr(a, n):
    return a >> n


def L_mac0(acc, a, b):
    return sat32(acc + a * b)


def L_shl(x, n):
    return sat32(x << n)


def extract_h(x):
    return x >> 16


def limit(x):
    return 16383 if x > 16383 else -16384 if x < -16384 else x


# Quantizer decision levels and inverse quantizer outputs (the tables of the Recommendation,
# unscaled: every use shifts them left by three).
Q6 = [0, 35, 72, 110, 150, 190, 233, 276, 323, 370, 422, 473, 530, 587, 650, 714, 786, 858, 940,
      1023, 1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 3200]
MISIL = [[0x00, 0x3F, 0x3E, 0x1F, 0x1E, 0x1D, 0x1C, 0x1B, 0x1A, 0x19, 0x18, 0x17, 0x16, 0x15,
          0x14, 0x13, 0x12, 0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07,
          0x06, 0x05, 0x04, 0x00],
         [0x00, 0x3D, 0x3C, 0x3B, 0x3A, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31,
          0x30, 0x2F, 0x2E, 0x2D, 0x2C, 0x2B, 0x2A, 0x29, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23,
          0x22, 0x21, 0x20, 0x00]]
MISIH = [[0, 1, 0], [0, 3, 2]]
Q2 = 564
OQ4 = [0, 150, 323, 530, 786, 1121, 1612, 2557]
OQ5 = [0, 35, 110, 190, 276, 370, 473, 587, 714, 858, 1023, 1219, 1458, 1765, 2195, 2919]
OQ6 = [0, 17, 54, 91, 130, 170, 211, 254, 300, 347, 396, 447, 501, 558, 618, 682, 750, 822, 899,
       982, 1072, 1170, 1279, 1399, 1535, 1689, 1873, 2088, 2376, 2738, 3101]
RIL4 = [0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0]
RISI4 = [0, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0]
RIL5 = [1, 1, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1]
RISI5 = [-1] * 16 + [0] * 15 + [-1]
RIL6 = [1, 1, 1, 1, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
        11, 10, 9, 8, 7, 6, 5, 4, 3, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 1]
RISI6 = [-1] * 32 + [0] * 30 + [-1, -1]
IH2 = [2, 1, 2, 1]
SIH = [-1, -1, 0, 0]
OQ2 = [0, 202, 926]
WL = [-60, -30, 58, 172, 334, 538, 1198, 3042]
WH = [0, -214, 798]
# Scale factor table ILA: the Recommendation's 2 ** (i / 32) steps, as printed in the standard.
ILA = [1] * 19 + [2] * 13 + [3] * 11 + [4] * 8 + [5] * 7 + [6] * 6 + [7] * 6 + [8] * 5 + [9] * 4 + [
    10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16, 16, 17,
    17, 18, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29,
    30, 31, 31, 32, 33, 33, 34, 35, 36, 37, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
    51, 52, 54, 55, 56, 57, 58, 60, 61, 63, 64, 65, 67, 68, 70, 71, 73, 75, 76, 78, 80, 82, 83, 85,
    87, 89, 91, 93, 95, 97, 99, 102, 104, 106, 109, 111, 113, 116, 118, 121, 124, 127, 129, 132,
    135, 138, 141, 144, 147, 151, 154, 157, 161, 165, 168, 172, 176, 180, 184, 188, 192, 196, 200,
    205, 209, 214, 219, 223, 228, 233, 238, 244, 249, 255, 260, 266, 272, 278, 284, 290, 296, 303,
    310, 316, 323, 331, 338, 345, 353, 361, 369, 377, 385, 393, 402, 411, 420, 429, 439, 448, 458,
    468, 478, 489, 500, 511, 522, 533, 545, 557, 569, 582, 594, 607, 621, 634, 648, 663, 677, 692,
    707, 723, 739, 755, 771, 788, 806, 823, 841, 860, 879, 898, 918, 938, 958, 979, 1001, 1023,
    1045, 1068, 1092, 1115, 1140, 1165, 1190, 1216, 1243, 1270, 1298, 1327, 1356, 1386, 1416, 1447,
    1479, 1511, 1544, 1578, 1613, 1648, 1684, 1721, 1759, 1797, 1837, 1877, 1918, 1960, 2003, 2047,
    2092, 2138, 2185, 2232, 2281, 2331, 2382, 2434, 2488, 2542, 2598, 2655, 2713, 2773, 2833, 2895,
    2959, 3024, 3090, 3157, 3227, 3297, 3370, 3443, 3519, 3596, 3675, 3755, 3837, 3921, 4007, 4095]
assert len(ILA) == 353
# QMF coefficients, doubled as the reference operators use them.
COEF_QMF = [2 * c for c in (3, -11, -11, 53, 12, -156, 32, 362, -210, -805, 951, 3876, 3876, 951,
                            -805, -210, 362, 32, -156, 12, 53, -11, -11, 3)]


class Band:
    """State of one sub-band ADPCM coder."""

    def __init__(self, det):
        self.a = [0, 0, 0]
        self.b = [0] * 7
        self.d = [0] * 7
        self.p = [0, 0, 0]
        self.r = [0, 0, 0]
        self.det = det
        self.nb = 0
        self.s = 0
        self.sp = 0
        self.sz = 0


def quantl(el, detl):
    sil = shr(el, 15)
    wd = sub(MAX16, el & MAX16) if sil else el
    mil = 0
    val = mult(shl(Q6[mil], 3), detl)
    while sub(val, wd) <= 0:
        if mil == 30:
            break
        mil += 1
        val = mult(shl(Q6[mil], 3), detl)
    return MISIL[sil + 1][mil]


def quanth(eh, deth):
    sih = shr(eh, 15)
    wd = sub(MAX16, eh & MAX16) if sih else eh
    mih = 2 if sub(wd, mult(shl(Q2, 3), deth)) >= 0 else 1
    return MISIH[sih + 1][mih]


def invqal(il, detl):
    ril = shr(il, 2)
    wd1 = shl(OQ4[RIL4[ril]], 3)
    wd2 = wd1 if RISI4[ril] == 0 else negate(wd1)
    return mult(detl, wd2)


def invqbl(ilr, detl, mode):
    if mode == 2:
        ril = shr(ilr, 1)
        wd1, sign = shl(OQ5[RIL5[ril]], 3), RISI5[ril]
    elif mode == 3:
        ril = shr(ilr, 2)
        wd1, sign = shl(OQ4[RIL4[ril]], 3), RISI4[ril]
    else:
        wd1, sign = shl(OQ6[RIL6[ilr]], 3), RISI6[ilr]
    wd2 = add(0, wd1) if sign == 0 else sub(0, wd1)
    return mult(detl, wd2)


def invqah(ih, deth):
    wd1 = shl(OQ2[IH2[ih]], 3)
    wd2 = wd1 if SIH[ih] == 0 else negate(wd1)
    return mult(wd2, deth)


def logscl(il, nbl):
    wd = mult(nbl, 32512)
    nbpl = add(wd, WL[RIL4[shr(il, 2)]])
    return min(max(nbpl, 0), 18432)


def logsch(ih, nbh):
    wd = mult(nbh, 32512)
    nbph = add(wd, WH[IH2[ih]])
    return min(max(nbph, 0), 22528)


def scalel(nbpl):
    wd1 = shr(nbpl, 6) & 511
    return shl(add(ILA[add(wd1, 64)], 1), 2)


def scaleh(nbph):
    wd = shr(nbph, 6) & 511
    return shl(add(ILA[wd], 1), 2)


def upzero(dlt, bl):
    wd1 = 0 if dlt[0] == 0 else 128
    sg0 = shr(dlt[0], 15)
    for i in range(6, 0, -1):
        sgi = shr(dlt[i], 15)
        wd3 = mult(bl[i], 32640)
        wd2 = add(0, wd1) if sg0 == sgi else sub(0, wd1)
        bl[i] = add(wd2, wd3)
        dlt[i] = dlt[i - 1]


def uppol2(al, plt):
    sg0, sg1, sg2 = shr(plt[0], 15), shr(plt[1], 15), shr(plt[2], 15)
    wd1 = shl(al[1], 2)
    wd2 = sub(0, wd1) if sg0 == sg1 else add(0, wd1)
    wd2 = shr(wd2, 7)
    wd3 = 128 if sg0 == sg2 else -128
    wd4 = add(wd2, wd3)
    wd5 = mult(al[2], 32512)
    apl2 = add(wd4, wd5)
    al[2] = min(max(apl2, -12288), 12288)


def uppol1(al, plt):
    sg0, sg1 = shr(plt[0], 15), shr(plt[1], 15)
    wd1 = 192 if sg0 == sg1 else -192
    wd2 = mult(al[1], 32640)
    apl1 = add(wd1, wd2)
    wd3 = sub(15360, al[2])
    if sub(apl1, wd3) > 0:
        apl1 = wd3
    elif add(apl1, wd3) < 0:
        apl1 = negate(wd3)
    plt[2] = plt[1]
    plt[1] = plt[0]
    al[1] = apl1


def filtez(dlt, bl):
    szl = 0
    for i in range(6, 0, -1):
        wd = add(dlt[i], dlt[i])
        wd = mult(wd, bl[i])
        szl = add(szl, wd)
    return szl


def filtep(rlt, al):
    rlt[2] = rlt[1]
    rlt[1] = rlt[0]
    wd1 = mult(al[1], add(rlt[1], rlt[1]))
    wd2 = mult(al[2], add(rlt[2], rlt[2]))
    return add(wd1, wd2)


def adapt(band, d, nbp, det):
    """The predictor and quantizer adaptation that encoder and decoder share."""
    band.d[0] = d
    band.nb = nbp
    band.det = det
    band.p[0] = add(band.d[0], band.sz)
    band.r[0] = add(band.s, band.d[0])
    upzero(band.d, band.b)
    uppol2(band.a, band.p)
    uppol1(band.a, band.p)
    band.sz = filtez(band.d, band.b)
    band.sp = filtep(band.r, band.a)
    band.s = add(band.sp, band.sz)


def lsbcod(xl, low):
    el = sub(xl, low.s)
    il = quantl(el, low.det)
    dlt = invqal(il, low.det)
    nbpl = logscl(il, low.nb)
    adapt(low, dlt, nbpl, scalel(nbpl))
    return il


def hsbcod(xh, high):
    eh = sub(xh, high.s)
    ih = quanth(eh, high.det)
    dh = invqah(ih, high.det)
    nbph = logsch(ih, high.nb)
    adapt(high, dh, nbph, scaleh(nbph))
    return ih


def lsbdec(ilr, mode, low):
    dl = invqbl(ilr, low.det, mode)
    yl = limit(add(low.s, dl))
    dlt = invqal(ilr, low.det)
    nbpl = logscl(ilr, low.nb)
    adapt(low, dlt, nbpl, scalel(nbpl))
    return yl


def hsbdec(ih, high):
    dh = invqah(ih, high.det)
    nbph = logsch(ih, high.nb)
    adapt(high, dh, nbph, scaleh(nbph))
    return limit(high.r[0])


def encode(samples):
    low, high = Band(32), Band(8)
    delay = [0] * 24
    out = bytearray()
    for k in range(0, len(samples) - 1, 2):
        # The later sample of the pair sits first in the delay line.
        delay[1] = samples[k]
        delay[0] = samples[k + 1]
        acca = accb = 0
        for i in range(0, 24, 2):
            acca = L_mac0(acca, COEF_QMF[i], delay[i])
            accb = L_mac0(accb, COEF_QMF[i + 1], delay[i + 1])
        delay[2:] = delay[:22]
        comp_low = sat32(2 * sat32(acca + accb))
        comp_high = sat32(2 * sat32(acca - accb))
        xl = limit(comp_low >> 16)
        xh = limit(comp_high >> 16)
        il = lsbcod(xl, low)
        ih = hsbcod(xh, high)
        out.append(add(shl(ih, 6), il) & 0xFF)
    return bytes(out)


def decode(code, mode):
    low, high = Band(32), Band(8)
    delay = [0] * 24
    out = []
    for octet in code:
        rl = lsbdec(octet & 0x3F, mode, low)
        rh = hsbdec((octet >> 6) & 0x03, high)
        delay[1] = add(rl, rh)
        delay[0] = sub(rl, rh)
        acca = accb = 0
        for i in range(0, 24, 2):
            acca = L_mac0(acca, delay[i], COEF_QMF[i])
            accb = L_mac0(accb, delay[i + 1], COEF_QMF[i + 1])
        delay[2:] = delay[:22]
        out.append(extract_h(L_shl(acca, 4)))
        out.append(extract_h(L_shl(accb, 4)))
    return out


def main(argv):
    if len(argv) == 4 and argv[1] == "encode":
        with open(argv[2], "rb") as f:
            data = f.read()
        samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
        with open(argv[3], "wb") as f:
            f.write(encode(samples))
        return 0
    if len(argv) == 5 and argv[1] == "decode" and argv[2] in ("1", "2", "3"):
        with open(argv[3], "rb") as f:
            code = f.read()
        out = decode(code, int(argv[2]))
        with open(argv[4], "wb") as f:
            f.write(struct.pack("<%dh" % len(out), *out))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
