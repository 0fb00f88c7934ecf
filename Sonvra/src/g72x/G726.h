#pragma once

// ITU-T G.726 ADPCM at 40, 32, 24 and 16 kbit/s, one code word per call. The caller owns one
// state record per stream; the functions keep nothing else, so streams run in parallel.

#include <cstdint>

namespace Zor::G72x
{

// Sample representation at the PCM side of the G.726 functions.
enum G726Coding : int
{
    G726_CODING_ULAW = 1,   // mu-law byte
    G726_CODING_ALAW = 2,   // A-law byte
    G726_CODING_LINEAR = 3, // 16-bit signed linear
};

// The state of one stream, in the standard's variables. Floating-format values (DQ, SR) carry a
// sign, a 4-bit exponent and a 6-bit mantissa.
struct G726State
{
    int32_t yl;    // slow (locked) quantizer scale factor
    int16_t yu;    // fast (unlocked) quantizer scale factor
    int16_t dms;   // short-term average of the quantizer output magnitude function
    int16_t dml;   // long-term average of the same
    int16_t ap;    // adaptation speed control
    int16_t a[2];  // pole predictor coefficients A1, A2
    int16_t b[6];  // zero predictor coefficients B1..B6
    int16_t pk[2]; // signs of the two previous partial signal estimates
    int16_t dq[6]; // previous quantized differences, floating format
    int16_t sr[2]; // previous reconstructed signals, floating format
    uint8_t td;    // tone detector flag
};

// One code word to one output sample (or -1 for an unsupported output coding).
using G726DecodeFn = int (*)(int In_nCode, int In_nOutCoding, G726State& InOut_State);
// One input sample (a linear sample or a law byte) to one code word (or -1).
using G726EncodeFn = int (*)(int In_nSample, int In_nInCoding, G726State& InOut_State);

// Sets the standard's initial values; once before a stream.
void g726Reset(G726State& Out_State);

// Encoders: the code word in the low 5, 4, 3 or 2 bits, or -1 for an unsupported input coding.
int g726Encode40(int In_nSample, int In_nInCoding, G726State& InOut_State);
int g726Encode32(int In_nSample, int In_nInCoding, G726State& InOut_State);
int g726Encode24(int In_nSample, int In_nInCoding, G726State& InOut_State);
int g726Encode16(int In_nSample, int In_nInCoding, G726State& InOut_State);

// Decoders: only the rate's low bits of the code word are used. Linear output is the
// reconstructed signal times 4 as a 16-bit sample; law output is a byte after the synchronous
// coding adjustment. -1 for an unsupported output coding (the state is then left unchanged).
int g726Decode40(int In_nCode, int In_nOutCoding, G726State& InOut_State);
int g726Decode32(int In_nCode, int In_nOutCoding, G726State& InOut_State);
int g726Decode24(int In_nCode, int In_nOutCoding, G726State& InOut_State);
int g726Decode16(int In_nCode, int In_nOutCoding, G726State& InOut_State);

} // namespace Zor::G72x
