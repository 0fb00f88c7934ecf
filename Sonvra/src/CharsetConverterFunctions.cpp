// Decoders, encoders and filters of the character-set converter, and the bulk loops that run a pair
// of them without a virtual call per character.
#include "CharsetConverterInternal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zor
{
namespace
{

#include "CharsetConverterByteTables.inc"
#include "CharsetConverterCaseTable.inc"

// Marks a byte that has no character in the forward tables. decodeThrough turns it into
// CS_INVALID_INPUT, so those tables can never yield U+FFFD as a decoded character.
constexpr uint16_t kUndefined = 0xFFFD;

inline bool isSurrogate(uint32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Writes the replacement's low byte, or refuses when that byte is 0 (it would end the text).
inline CSReturnCodes writeReplacement(unsigned char*& out, uint32_t replacement)
{
    // There is no room check here: the single-byte encoders that call this have already refused
    // room == 0. Only the low byte counts, so a replacement of 0x13F is written as 3F.
    const unsigned char b = static_cast<unsigned char>(replacement & 0xFF);
    if (b == 0)
    {
        return CS_NOT_REPRESENTABLE;
    }
    *out++ = b;
    return CS_OK;
}

// Each codec gives decode/encode with the contract of FromFunc/ToFunc, plus the width of its ASCII
// unit (1: byte, 2: UTF-16LE unit, 0: no ASCII fast path) for the bulk loops.

struct Ucs4Codec
{
    // 0 selects the general AsciiRun, which moves nothing, so the bulk loops take every UCS-4
    // character through decode and encode.
    static constexpr int kAsciiUnit = 0;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        if (available < 4)
        {
            return CS_INCOMPLETE_INPUT;
        }
        // UCS-4 is read high byte first, unlike the UTF-16 units below: 00 01 F6 00 gives 0x1F600.
        // The casts keep the shift by 24 out of the sign bit of int.
        const uint32_t v = (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
        // Only values with the top bit set are refused here. Surrogates and values above U+10FFFF
        // pass, and it is the UTF-16 and UTF-8 encoders that reject them.
        if (v > 0x7FFFFFFF)
        {
            return CS_INVALID_INPUT;
        }
        cp = v;
        in += 4;
        return CS_OK;
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t)
    {
        if (room < 4)
        {
            return CS_OUTPUT_FULL;
        }
        if (cp > 0x7FFFFFFF)
        {
            return CS_NOT_REPRESENTABLE;
        }
        out[0] = static_cast<unsigned char>(cp >> 24);
        out[1] = static_cast<unsigned char>(cp >> 16);
        out[2] = static_cast<unsigned char>(cp >> 8);
        out[3] = static_cast<unsigned char>(cp);
        out += 4;
        return CS_OK;
    }
};

// UCS-2 text comes from UTF-16 strings: pairs are joined, lone surrogates refused.
struct Utf16Codec
{
    // The unit is the two-byte little-endian form, so an ASCII character is its own byte followed
    // by 0.
    static constexpr int kAsciiUnit = 2;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        if (available < 2)
        {
            return CS_INCOMPLETE_INPUT;
        }
        // Low byte first: 41 00 gives 0x0041.
        const uint32_t u = in[0] | (uint32_t(in[1]) << 8);
        if (!isSurrogate(u))
        {
            cp = u;
            in += 2;
            return CS_OK;
        }
        // A low surrogate in first place has no high half before it, and no further input can
        // repair that.
        if (u >= 0xDC00)
        {
            return CS_INVALID_INPUT;
        }
        // A high surrogate with fewer than two bytes after it may still become a pair, so it is
        // incomplete rather than invalid. The input pointer stays on the high half, so the pair is
        // read again as a whole.
        if (available < 4)
        {
            return CS_INCOMPLETE_INPUT;
        }
        const uint32_t low = in[2] | (uint32_t(in[3]) << 8);
        if (low < 0xDC00 || low > 0xDFFF)
        {
            return CS_INVALID_INPUT;
        }
        // Each half carries ten bits above the 0x10000 base. For 3D D8 00 DE, u is 0xD83D and low
        // is 0xDE00, so the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        in += 4;
        return CS_OK;
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t)
    {
        if (room < 2)
        {
            return CS_OUTPUT_FULL;
        }
        if (cp < 0x10000)
        {
            if (isSurrogate(cp))
            {
                return CS_NOT_REPRESENTABLE;
            }
            out[0] = static_cast<unsigned char>(cp);
            out[1] = static_cast<unsigned char>(cp >> 8);
            out += 2;
            return CS_OK;
        }
        if (cp > 0x10FFFF)
        {
            return CS_NOT_REPRESENTABLE;
        }
        // The room for the whole pair is checked before its first byte is written, so a full
        // buffer never ends in half a pair.
        if (room < 4)
        {
            return CS_OUTPUT_FULL;
        }
        // The reverse of decode: 0x1F600 leaves v = 0xF600, whose upper bits 0x3D give the high
        // half 0xD83D and whose lower ten bits 0x200 give the low half 0xDE00.
        const uint32_t v = cp - 0x10000;
        const uint32_t high = 0xD800 + (v >> 10);
        const uint32_t low = 0xDC00 + (v & 0x3FF);
        out[0] = static_cast<unsigned char>(high);
        out[1] = static_cast<unsigned char>(high >> 8);
        out[2] = static_cast<unsigned char>(low);
        out[3] = static_cast<unsigned char>(low >> 8);
        out += 4;
        return CS_OK;
    }
};

// Well-formed UTF-8 only (RFC 3629): overlong forms, surrogates, values above U+10FFFF and the
// old 5- and 6-byte forms are invalid. A sequence is reported incomplete only while the bytes
// present can still begin a valid character.
struct Utf8Codec
{
    // A codec may name an ASCII unit only if the characters below 0x80 stand for themselves in
    // both directions, because AsciiRun moves them without calling decode or encode.
    static constexpr int kAsciiUnit = 1;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        if (available == 0)
        {
            return CS_INCOMPLETE_INPUT;
        }
        const unsigned int b0 = in[0];
        if (b0 < 0x80)
        {
            cp = b0;
            ++in;
            return CS_OK;
        }
        size_t length;
        uint32_t v;
        // lo and hi bound the second byte only. The leads E0, ED, F0 and F4 narrow them, which
        // rules out bad values without a check of the finished code point; the later bytes need
        // only be continuation bytes.
        unsigned int lo = 0x80;
        unsigned int hi = 0xBF;
        if (b0 < 0xC2)
        {
            return CS_INVALID_INPUT; // continuation byte, or overlong lead C0/C1
        }
        else if (b0 < 0xE0)
        {
            length = 2;
            v = b0 & 0x1F;
        }
        else if (b0 < 0xF0)
        {
            length = 3;
            v = b0 & 0x0F;
            if (b0 == 0xE0)
            {
                // E0 9F BF would spell U+07FF, which fits in two bytes.
                lo = 0xA0; // overlong
            }
            else if (b0 == 0xED)
            {
                // ED A0 80 would spell U+D800, the first surrogate.
                hi = 0x9F; // surrogates
            }
        }
        else if (b0 < 0xF5)
        {
            length = 4;
            v = b0 & 0x07;
            if (b0 == 0xF0)
            {
                // F0 8F BF BF would spell U+FFFF, which fits in three bytes.
                lo = 0x90; // overlong
            }
            else if (b0 == 0xF4)
            {
                // F4 90 80 80 would spell 0x110000.
                hi = 0x8F; // above U+10FFFF
            }
        }
        else
        {
            return CS_INVALID_INPUT;
        }
        // The bytes at hand are checked before a short sequence is called incomplete. With two
        // bytes available, E0 80 is invalid at once, while E2 82 is incomplete because a third
        // byte can finish it.
        const size_t present = available < length ? available : length;
        if (present >= 2)
        {
            const unsigned int b1 = in[1];
            if (b1 < lo || b1 > hi)
            {
                return CS_INVALID_INPUT;
            }
            v = (v << 6) | (b1 & 0x3F);
        }
        for (size_t i = 2; i < present; ++i)
        {
            const unsigned int b = in[i];
            if ((b & 0xC0) != 0x80)
            {
                return CS_INVALID_INPUT;
            }
            // Each continuation byte adds six bits. For E2 82 AC, v goes from 0x2 to 0x82 to
            // 0x20AC.
            v = (v << 6) | (b & 0x3F);
        }
        // Neither in nor cp has been changed yet, so the caller can come back with the same start
        // and more bytes.
        if (present < length)
        {
            return CS_INCOMPLETE_INPUT;
        }
        cp = v;
        in += length;
        return CS_OK;
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t)
    {
        // Each branch checks room for its own full length before writing, so no partial sequence
        // is left behind. Surrogates and values above U+10FFFF are refused before room is looked
        // at, so they give CS_NOT_REPRESENTABLE even when the buffer is full.
        if (cp < 0x80)
        {
            if (room < 1)
            {
                return CS_OUTPUT_FULL;
            }
            *out++ = static_cast<unsigned char>(cp);
            return CS_OK;
        }
        if (cp < 0x800)
        {
            if (room < 2)
            {
                return CS_OUTPUT_FULL;
            }
            // U+00E9 becomes C3 A9: the upper bits give 3 for the lead and the lower six give
            // 0x29.
            out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            out += 2;
            return CS_OK;
        }
        if (cp < 0x10000)
        {
            if (isSurrogate(cp))
            {
                return CS_NOT_REPRESENTABLE;
            }
            if (room < 3)
            {
                return CS_OUTPUT_FULL;
            }
            out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            out += 3;
            return CS_OK;
        }
        if (cp > 0x10FFFF)
        {
            return CS_NOT_REPRESENTABLE;
        }
        if (room < 4)
        {
            return CS_OUTPUT_FULL;
        }
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        out += 4;
        return CS_OK;
    }
};

// Bytes and code points 0 to 0xFF coincide, so no table is needed and decode fails only on empty
// input. The encoder does not go through writeReplacement, so it never returns
// CS_NOT_REPRESENTABLE.
struct Latin1Codec
{
    static constexpr int kAsciiUnit = 1;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        if (available == 0)
        {
            return CS_INCOMPLETE_INPUT;
        }
        cp = *in++;
        return CS_OK;
    }

    // Code points above U+00FF become the replacement's low byte, even 0.
    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t replacement)
    {
        if (room == 0)
        {
            return CS_OUTPUT_FULL;
        }
        *out++ = static_cast<unsigned char>(cp < 0x100 ? cp : (replacement & 0xFF));
        return CS_OK;
    }
};

// Looks a byte up in a forward table whose first entry belongs to byte `first`.
inline CSReturnCodes decodeThrough(const unsigned char*& in, uint32_t& cp, size_t available,
                                   const uint16_t* table, unsigned int first, unsigned int last)
{
    if (available == 0)
    {
        return CS_INCOMPLETE_INPUT;
    }
    const unsigned int b = *in;
    // Bytes outside the table's range stand for themselves: with the CP1252 range 0x80 to 0x9F, E9
    // gives U+00E9. The table must hold last - first + 1 entries, 32 in that case and 96 for the
    // range 0xA0 to 0xFF.
    if (b < first || b > last)
    {
        cp = b;
    }
    else
    {
        const uint16_t mapped = table[b - first];
        // The return comes before ++in, so the input pointer stays on the undefined byte.
        if (mapped == kUndefined)
        {
            return CS_INVALID_INPUT;
        }
        cp = mapped;
    }
    ++in;
    return CS_OK;
}

// Differs from Latin-1 only for the bytes 0x80 to 0x9F. Decoding uses one table for them; encoding
// uses three reverse tables over the code point ranges where their characters lie, plus two single
// cases.
struct Cp1252Codec
{
    static constexpr int kAsciiUnit = 1;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        return decodeThrough(in, cp, available, kCp1252High, 0x80, 0x9F);
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t replacement)
    {
        if (room == 0)
        {
            return CS_OUTPUT_FULL;
        }
        unsigned int b;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        {
            b = cp;
        }
        else if (cp >= 0x150 && cp <= 0x197)
        {
            // The bounds in the condition must match the table's size: 0x150 to 0x197 is 72
            // entries, and U+0152 reads entry 2.
            b = kCp1252From0150[cp - 0x150];
        }
        else if (cp >= 0x2C0 && cp <= 0x2DF)
        {
            b = kCp1252From02C0[cp - 0x2C0];
        }
        else if (cp >= 0x2010 && cp <= 0x203F)
        {
            b = kCp1252From2010[cp - 0x2010];
        }
        else if (cp == 0x20AC)
        {
            // U+20AC and U+2122 lie outside the three table ranges, so their bytes are given
            // directly.
            b = 0x80;
        }
        else if (cp == 0x2122)
        {
            b = 0x99;
        }
        else
        {
            // The code points U+0080 to U+009F also end here, since CP1252 uses those byte values
            // for other characters.
            return writeReplacement(out, replacement);
        }
        // A 0 from a reverse table means that the code point has no byte. This case is refused
        // without trying the replacement. The test on cp lets U+0000 through, whose byte really is
        // 0.
        if (b == 0 && cp != 0)
        {
            return CS_NOT_REPRESENTABLE;
        }
        *out++ = static_cast<unsigned char>(b);
        return CS_OK;
    }
};

// Bytes below 0xA0 stand for themselves in both directions, including the controls 0x80 to 0x9F;
// the upper 96 go through tables.
struct Iso88592Codec
{
    static constexpr int kAsciiUnit = 1;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        return decodeThrough(in, cp, available, kIso88592High, 0xA0, 0xFF);
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t replacement)
    {
        if (room == 0)
        {
            return CS_OUTPUT_FULL;
        }
        unsigned int b;
        if (cp < 0xA0)
        {
            b = cp;
        }
        else if (cp <= 0x17F)
        {
            // Covers U+00A0 to U+017F in 224 entries. Entries without a byte hold 0 and are caught
            // by the check after the chain.
            b = kIso88592From00A0[cp - 0xA0];
        }
        else if (cp >= 0x2C0 && cp <= 0x2DF)
        {
            b = kIso88592From02C0[cp - 0x2C0];
        }
        else
        {
            return writeReplacement(out, replacement);
        }
        if (b == 0 && cp != 0)
        {
            return CS_NOT_REPRESENTABLE;
        }
        *out++ = static_cast<unsigned char>(b);
        return CS_OK;
    }
};

// Built like Iso88592Codec, with reverse tables for U+00A0 to U+00AF and for the Arabic range
// U+0608 to U+0657.
struct Iso88596Codec
{
    static constexpr int kAsciiUnit = 1;

    static CSReturnCodes decode(const unsigned char*& in, uint32_t& cp, size_t available)
    {
        return decodeThrough(in, cp, available, kIso88596High, 0xA0, 0xFF);
    }

    static CSReturnCodes encode(unsigned char*& out, uint32_t cp, size_t room, uint32_t replacement)
    {
        if (room == 0)
        {
            return CS_OUTPUT_FULL;
        }
        unsigned int b;
        if (cp < 0xA0)
        {
            b = cp;
        }
        else if (cp <= 0xAF)
        {
            b = kIso88596From00A0[cp - 0xA0];
        }
        else if (cp >= 0x608 && cp <= 0x657)
        {
            // 80 entries; U+0627 reads entry 31.
            b = kIso88596From0608[cp - 0x608];
        }
        else
        {
            return writeReplacement(out, replacement);
        }
        // As in the other table codecs, 0 means no byte, except for U+0000 itself.
        if (b == 0 && cp != 0)
        {
            return CS_NOT_REPRESENTABLE;
        }
        *out++ = static_cast<unsigned char>(b);
        return CS_OK;
    }
};

// Column of the case-and-sort table.
enum CaseColumn
{
    // The values are used directly as the last index into kCaseSortPages, so they must follow the
    // column order of that table.
    COLUMN_UPPER = 0,
    COLUMN_LOWER = 1,
    COLUMN_SORT = 2
};

inline uint32_t caseLookup(uint32_t cp, CaseColumn column)
{
    // The table covers 16-bit code points only. This check also keeps the page index cp >> 8
    // within 0 to 255.
    if (cp > 0xFFFF)
    {
        return cp;
    }
    // One page holds 256 rows of three columns: U+0451 is row 0x51 of page 4. A null page means
    // that its code points map to themselves, which saves storing a page without changes.
    const uint16_t(*page)[3] = kCaseSortPages[cp >> 8];
    return page ? page[cp & 0xFF][column] : cp;
}

// ASCII runs: moves the longest run of ASCII characters that fits, from the input unit width In to
// the output unit width Out. Characters are only moved whole.

template <int In, int Out>
struct AsciiRun
{
    // Serves the pairs without a specialization, which are those with UCS-4 on either side and
    // UTF-16 to UTF-16. It moves nothing, so bulkLoop handles their characters one by one.
    static void run(const unsigned char*&, const unsigned char*, unsigned char*&, unsigned char*) {}
};

template <>
struct AsciiRun<1, 1>
{
    static void run(const unsigned char*& p, const unsigned char* pe, unsigned char*& q, unsigned char* qe)
    {
        // n counts characters and is cut to what both sides can hold, so the loops below need only
        // n and no further bounds checks.
        size_t n = static_cast<size_t>(pe - p);
        const size_t room = static_cast<size_t>(qe - q);
        if (room < n)
        {
            n = room;
        }
#if defined(__SSE2__)
        while (n >= 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int mask = _mm_movemask_epi8(v);
            if (mask != 0)
            {
                // The mask has one bit for each byte with its top bit set, so its lowest set bit
                // gives the number of ASCII bytes in front. If the first such byte is at position
                // 3, k is 3 and three bytes are copied. __builtin_ctz is undefined for 0, which
                // the test above excludes.
                const int k = __builtin_ctz(static_cast<unsigned int>(mask));
                std::memcpy(q, p, static_cast<size_t>(k));
                p += k;
                q += k;
                return;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
            p += 16;
            q += 16;
            n -= 16;
        }
#endif
        // Takes the last bytes when fewer than 16 are left, or the whole run in a build without
        // SSE2.
        while (n != 0 && *p < 0x80)
        {
            *q++ = *p++;
            --n;
        }
    }
};

template <>
struct AsciiRun<1, 2>
{
    static void run(const unsigned char*& p, const unsigned char* pe, unsigned char*& q, unsigned char* qe)
    {
        size_t n = static_cast<size_t>(pe - p);
        // Room is counted in whole two-byte units, so an odd last byte of the output stays unused.
        const size_t room = static_cast<size_t>(qe - q) / 2;
        if (room < n)
        {
            n = room;
        }
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (n >= 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(v) != 0)
            {
                // Leaves the block unwritten; the byte loop below then moves the up to 15 ASCII
                // bytes in front of the first other byte.
                break;
            }
            // Interleaving with zero widens each byte to a little-endian unit, 41 to 41 00. The
            // low eight bytes fill the first 16 output bytes and the high eight the next 16.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_unpackhi_epi8(v, zero));
            p += 16;
            q += 32;
            n -= 16;
        }
#endif
        while (n != 0 && *p < 0x80)
        {
            q[0] = *p++;
            q[1] = 0;
            q += 2;
            --n;
        }
    }
};

template <>
struct AsciiRun<2, 1>
{
    static void run(const unsigned char*& p, const unsigned char* pe, unsigned char*& q, unsigned char* qe)
    {
        // An odd last input byte is not counted. It stays for Utf16Codec::decode, which reports it
        // as incomplete.
        size_t n = static_cast<size_t>(pe - p) / 2;
        const size_t room = static_cast<size_t>(qe - q);
        if (room < n)
        {
            n = room;
        }
#if defined(__SSE2__)
        // These are the bits that must be clear in a unit below 0x80.
        const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (n >= 16)
        {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // With both halves joined by OR, one comparison tests all 16 units: a forbidden bit in
            // either half makes its lane nonzero, and the mask then falls short of 0xFFFF.
            const __m128i high = _mm_and_si128(_mm_or_si128(v0, v1), notAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
            {
                break;
            }
            // The pack saturates to 0 to 255, which changes nothing here because each unit has
            // been shown to be below 0x80.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(v0, v1));
            p += 32;
            q += 16;
            n -= 16;
        }
#endif
        // The high byte must be tested too: the unit 0x0141 has the low byte 41 and would
        // otherwise be written as the letter A.
        while (n != 0 && p[0] < 0x80 && p[1] == 0)
        {
            *q++ = p[0];
            p += 2;
            --n;
        }
    }
};

// Alternates between an ASCII run and one character through the codecs, until the input ends, the
// output is full or a codec fails. CS_OK covers both of the first two cases, so the caller has to
// compare the offsets with the ends to tell them apart. Offsets must not exceed their ends on
// entry. No filter function is applied.
template <class Dec, class Enc>
CSReturnCodes bulkLoop(const unsigned char* in, size_t& pOffset, size_t inEnd, unsigned char* out,
                       size_t& qOffset, size_t outEnd, uint32_t replacement)
{
    const unsigned char* p = in + pOffset;
    const unsigned char* const pe = in + inEnd;
    unsigned char* q = out + qOffset;
    unsigned char* const qe = out + outEnd;
    CSReturnCodes result = CS_OK;
    while (p < pe && q < qe)
    {
        AsciiRun<Dec::kAsciiUnit, Enc::kAsciiUnit>::run(p, pe, q, qe);
        // The run may have used up either side; stopping here keeps the result CS_OK instead of
        // asking a codec for a character that is not there.
        if (p >= pe || q >= qe)
        {
            break;
        }
        // Decoding and encoding work on copies of the pointers, which are committed only when both
        // succeed. If U+20AC is to go out as UTF-8 with two bytes left, the result is
        // CS_OUTPUT_FULL and p still points at that character.
        const unsigned char* np = p;
        uint32_t cp;
        result = Dec::decode(np, cp, static_cast<size_t>(pe - p));
        if (result != CS_OK)
        {
            break;
        }
        unsigned char* nq = q;
        result = Enc::encode(nq, cp, static_cast<size_t>(qe - q), replacement);
        if (result != CS_OK)
        {
            break;
        }
        p = np;
        q = nq;
    }
    // The offsets are stored on failure as well. They then mark the start of the character that
    // could not be converted and the end of the output written so far.
    pOffset = static_cast<size_t>(p - in);
    qOffset = static_cast<size_t>(q - out);
    return result;
}

// The library's own charsets in the order of the bulk-loop table.
template <class Enc>
constexpr CharsetDetail::BulkLoop kLoopsTo[7] = {
    &bulkLoop<Ucs4Codec, Enc>,     &bulkLoop<Utf16Codec, Enc>, &bulkLoop<Latin1Codec, Enc>,
    &bulkLoop<Cp1252Codec, Enc>,   &bulkLoop<Utf8Codec, Enc>,  &bulkLoop<Iso88592Codec, Enc>,
    &bulkLoop<Iso88596Codec, Enc>,
};

// The first index is the target and the second the source, both in the order of the bulkIndex
// arrays: [4][1] is UTF-16 to UTF-8. Reordering one of these lists means reordering all of them.
constexpr const CharsetDetail::BulkLoop* kBulkLoops[7] = {
    kLoopsTo<Ucs4Codec>, kLoopsTo<Utf16Codec>,    kLoopsTo<Latin1Codec>,   kLoopsTo<Cp1252Codec>,
    kLoopsTo<Utf8Codec>, kLoopsTo<Iso88592Codec>, kLoopsTo<Iso88596Codec>,
};

} // namespace

// Function objects: thin virtual shells over the codecs.

#define ZOR_DEFINE_CODEC_FUNCS(NAME, CODEC)                                                                  \
    CSReturnCodes CharsetConverter::from_##NAME##_t::operator()(                                             \
        const CharsetConverter*, const unsigned char*& in, uint32_t& codePoint, unsigned int available)      \
        const                                                                                                \
    {                                                                                                        \
        return CODEC::decode(in, codePoint, available);                                                      \
    }                                                                                                        \
    CSReturnCodes CharsetConverter::to_##NAME##_t::operator()(                                               \
        const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint, unsigned int room) const \
    {                                                                                                        \
        return CODEC::encode(out, codePoint, room, converter ? converter->getReplacementChar() : '?');       \
    }

// The decoders ignore the converter argument. The encoders take only the replacement character
// from it and use '?' when it is null.
ZOR_DEFINE_CODEC_FUNCS(UCS4, Ucs4Codec)
ZOR_DEFINE_CODEC_FUNCS(UCS2, Utf16Codec)
ZOR_DEFINE_CODEC_FUNCS(ISO88591, Latin1Codec)
ZOR_DEFINE_CODEC_FUNCS(CP1252, Cp1252Codec)
ZOR_DEFINE_CODEC_FUNCS(UTF8, Utf8Codec)
ZOR_DEFINE_CODEC_FUNCS(ISO88592, Iso88592Codec)
ZOR_DEFINE_CODEC_FUNCS(ISO88596, Iso88596Codec)

#undef ZOR_DEFINE_CODEC_FUNCS

CSReturnCodes CharsetConverter::from_GB2312_t::operator()(const CharsetConverter*, const unsigned char*&,
                                                          uint32_t&, unsigned int) const
{
    // Refuses each call, even with no bytes available, and leaves the input pointer alone.
    return CS_INVALID_INPUT;
}

CSReturnCodes CharsetConverter::to_GB2312_t::operator()(const CharsetConverter*, unsigned char*&, uint32_t,
                                                        unsigned int) const
{
    return CS_NOT_REPRESENTABLE;
}

uint32_t CharsetConverter::toUpper_UCS4_t::operator()(uint32_t codePoint) const
{
    return caseLookup(codePoint, COLUMN_UPPER);
}

uint32_t CharsetConverter::toLower_UCS4_t::operator()(uint32_t codePoint) const
{
    return caseLookup(codePoint, COLUMN_LOWER);
}

uint32_t CharsetConverter::toSortChar_UCS4_t::operator()(uint32_t codePoint) const
{
    return caseLookup(codePoint, COLUMN_SORT);
}

// The addresses of these objects serve as their identity. bulkIndex compares pointers, so another
// instance of the same type counts as foreign and gets no bulk loop.
CharsetConverter::from_UCS4_t CharsetConverter::from_UCS4;
CharsetConverter::from_UCS2_t CharsetConverter::from_UCS2;
CharsetConverter::from_ISO88591_t CharsetConverter::from_ISO88591;
CharsetConverter::from_CP1252_t CharsetConverter::from_CP1252;
CharsetConverter::from_UTF8_t CharsetConverter::from_UTF8;
CharsetConverter::from_GB2312_t CharsetConverter::from_GB2312;
CharsetConverter::from_ISO88592_t CharsetConverter::from_ISO88592;
CharsetConverter::from_ISO88596_t CharsetConverter::from_ISO88596;
CharsetConverter::to_UCS4_t CharsetConverter::to_UCS4;
CharsetConverter::to_UCS2_t CharsetConverter::to_UCS2;
CharsetConverter::to_ISO88591_t CharsetConverter::to_ISO88591;
CharsetConverter::to_CP1252_t CharsetConverter::to_CP1252;
CharsetConverter::to_UTF8_t CharsetConverter::to_UTF8;
CharsetConverter::to_GB2312_t CharsetConverter::to_GB2312;
CharsetConverter::to_ISO88592_t CharsetConverter::to_ISO88592;
CharsetConverter::to_ISO88596_t CharsetConverter::to_ISO88596;
CharsetConverter::toUpper_UCS4_t CharsetConverter::toUpper_UCS4;
CharsetConverter::toLower_UCS4_t CharsetConverter::toLower_UCS4;
CharsetConverter::toSortChar_UCS4_t CharsetConverter::toSortChar_UCS4;

namespace
{

// Indexed by Charset; GB2312 has function objects but no entry.
CharsetConverter::FromFunc* const kFromFuncs[9] = {
    nullptr,
    &CharsetConverter::from_UCS4,
    &CharsetConverter::from_UCS2,
    &CharsetConverter::from_ISO88591,
    &CharsetConverter::from_CP1252,
    &CharsetConverter::from_UTF8,
    nullptr,
    &CharsetConverter::from_ISO88592,
    &CharsetConverter::from_ISO88596,
};

// Same index as kFromFuncs, with the same two null entries; a new charset needs its slot in both
// arrays and a higher bound in both getters.
CharsetConverter::ToFunc* const kToFuncs[9] = {
    nullptr,
    &CharsetConverter::to_UCS4,
    &CharsetConverter::to_UCS2,
    &CharsetConverter::to_ISO88591,
    &CharsetConverter::to_CP1252,
    &CharsetConverter::to_UTF8,
    nullptr,
    &CharsetConverter::to_ISO88592,
    &CharsetConverter::to_ISO88596,
};

// Indexed by CharsetFilterMode; mode 0 has no function object and gives null.
CharsetConverter::FilterFunc* const kFilterFuncs[4] = {
    nullptr,
    &CharsetConverter::toUpper_UCS4,
    &CharsetConverter::toLower_UCS4,
    &CharsetConverter::toSortChar_UCS4,
};

// Position of a decoder in the bulk-loop table, -1 for a foreign one.
int bulkIndex(const CharsetConverter::FromFunc* f)
{
    // The order must be that of the entries in kLoopsTo, since the position found here becomes the
    // source index. A null pointer matches nothing and gives -1, and so does from_GB2312.
    const CharsetConverter::FromFunc* const own[7] = {
        &CharsetConverter::from_UCS4,     &CharsetConverter::from_UCS2, &CharsetConverter::from_ISO88591,
        &CharsetConverter::from_CP1252,   &CharsetConverter::from_UTF8, &CharsetConverter::from_ISO88592,
        &CharsetConverter::from_ISO88596,
    };
    for (int i = 0; i < 7; ++i)
    {
        if (own[i] == f)
        {
            return i;
        }
    }
    return -1;
}

int bulkIndex(const CharsetConverter::ToFunc* f)
{
    // The order must be that of the rows in kBulkLoops, since the position becomes the target
    // index.
    const CharsetConverter::ToFunc* const own[7] = {
        &CharsetConverter::to_UCS4,     &CharsetConverter::to_UCS2, &CharsetConverter::to_ISO88591,
        &CharsetConverter::to_CP1252,   &CharsetConverter::to_UTF8, &CharsetConverter::to_ISO88592,
        &CharsetConverter::to_ISO88596,
    };
    for (int i = 0; i < 7; ++i)
    {
        if (own[i] == f)
        {
            return i;
        }
    }
    return -1;
}

} // namespace

CharsetConverter::FromFunc* CharsetConverter::getInputCharsetFunction(Charset charset)
{
    // The cast turns a negative value into a very large one, so a single comparison guards both
    // ends of the array. The caller must be ready for null, which also comes back for the empty
    // entries.
    const unsigned int i = static_cast<unsigned int>(charset);
    return i < 9 ? kFromFuncs[i] : nullptr;
}

CharsetConverter::ToFunc* CharsetConverter::getOutputCharsetFunction(Charset charset)
{
    const unsigned int i = static_cast<unsigned int>(charset);
    return i < 9 ? kToFuncs[i] : nullptr;
}

CharsetConverter::FilterFunc* CharsetConverter::getFilterFunction(CharsetFilterMode filter)
{
    // The same guard as for the charsets, with four modes instead of nine.
    const unsigned int i = static_cast<unsigned int>(filter);
    return i < 4 ? kFilterFuncs[i] : nullptr;
}

namespace CharsetDetail
{

// Gives null unless both functions are among the library's own seven for their direction. A
// foreign function object on either side is enough to rule out a bulk loop.
BulkLoop findBulkLoop(const CharsetConverter::FromFunc* from, const CharsetConverter::ToFunc* to)
{
    const int f = bulkIndex(from);
    const int t = bulkIndex(to);
    if (f < 0 || t < 0)
    {
        return nullptr;
    }
    // Target first, then source. Swapped indexes would still compile, but would pick the loop for
    // the opposite direction.
    return kBulkLoops[t][f];
}

// Gives the size in bytes of one code unit, not of one character: a UTF-8 character takes up to
// four units and a UTF-16 character up to two.
unsigned int unitSize(Charset charset)
{
    switch (charset)
    {
    case CHARSET_UCS4:
        return 4;
    case CHARSET_UCS2:
        return 2;
    // Every other value counts as byte-based, including ones outside the enumeration.
    default:
        return 1;
    }
}

} // namespace CharsetDetail
} // namespace Zor
