#include <Zor/Base64.h>

#include <cstddef>
#include <cstring>

namespace Zor
{

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two symbols for every 12-bit value, so the encoder stores pairs.
struct PairTable
{
    char pairs[4096][2];
    constexpr PairTable() : pairs{}
    {
        for (unsigned v = 0; v < 4096; ++v)
        {
            pairs[v][0] = kAlphabet[v >> 6];
            pairs[v][1] = kAlphabet[v & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

constexpr uint8_t kSkip = 0x40;     // CR and LF
constexpr uint8_t kNoSymbol = 0x80; // '=' and everything else

struct SymbolTable
{
    uint8_t value[256];
    // The symbol value shifted into place for each of the four positions of a group; bit 24
    // marks a character that is not a symbol.
    uint32_t shifted[4][256];
    constexpr SymbolTable() : value{}, shifted{}
    {
        for (unsigned c = 0; c < 256; ++c)
            value[c] = kNoSymbol;
        value['\r'] = kSkip;
        value['\n'] = kSkip;
        for (unsigned i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
        for (unsigned c = 0; c < 256; ++c)
        {
            const bool symbol = value[c] < 64;
            const uint32_t v = symbol ? value[c] : 0;
            const uint32_t bad = symbol ? 0 : 0x01000000u;
            shifted[0][c] = (v << 18) | bad;
            shifted[1][c] = (v << 12) | bad;
            shifted[2][c] = (v << 6) | bad;
            shifted[3][c] = v | bad;
        }
    }
};
constexpr SymbolTable kSymbols;

} // namespace

void convToBase64(const void* In_pInput, uint32_t& InOut_nInputLength, void* Out_pOutput,
                  uint32_t& InOut_nOutputLength)
{
    const auto* in = static_cast<const uint8_t*>(In_pInput);
    auto* out = static_cast<char*>(Out_pOutput);
    const uint32_t inLength = InOut_nInputLength;
    const uint32_t room = InOut_nOutputLength & ~3u;

    uint32_t groups = inLength / 3;
    if (groups > room / 4)
        groups = room / 4;
    const uint8_t* p = in;
    char* q = out;
    for (uint32_t g = 0; g < groups; ++g)
    {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        std::memcpy(q, kPairs.pairs[v >> 12], 2);
        std::memcpy(q + 2, kPairs.pairs[v & 0xFFF], 2);
        p += 3;
        q += 4;
    }
    const uint32_t left = inLength - static_cast<uint32_t>(p - in);
    if (left > 0 && left < 3 && static_cast<uint32_t>(q - out) + 4 <= room)
    {
        const uint32_t v = (uint32_t(p[0]) << 16) | (left == 2 ? uint32_t(p[1]) << 8 : 0);
        q[0] = kAlphabet[v >> 18];
        q[1] = kAlphabet[(v >> 12) & 0x3F];
        q[2] = left == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        q[3] = '=';
        p += left;
        q += 4;
    }
    InOut_nInputLength = static_cast<uint32_t>(p - in);
    InOut_nOutputLength = static_cast<uint32_t>(q - out);
}

void convFromBase64(const void* In_pInput, uint32_t& InOut_nInputLength, void* Out_pOutput,
                    uint32_t& InOut_nOutputLength)
{
    const auto* const in = static_cast<const uint8_t*>(In_pInput);
    const uint8_t* const end = in + InOut_nInputLength;
    auto* const out = static_cast<uint8_t*>(Out_pOutput);
    uint8_t* const outEnd = out + (InOut_nOutputLength / 3) * 3;
    const uint8_t* p = in;
    uint8_t* q = out;

    while (p < end && q < outEnd)
    {
        // Whole groups of four symbols in a row, the common case.
        size_t groups = static_cast<size_t>(end - p) / 4;
        const size_t fit = static_cast<size_t>(outEnd - q) / 3;
        if (groups > fit)
            groups = fit;
        for (; groups > 0; --groups)
        {
            const uint32_t v = kSymbols.shifted[0][p[0]] | kSymbols.shifted[1][p[1]] |
                               kSymbols.shifted[2][p[2]] | kSymbols.shifted[3][p[3]];
            if (v & 0x01000000u)
                break;
            q[0] = static_cast<uint8_t>(v >> 16);
            q[1] = static_cast<uint8_t>(v >> 8);
            q[2] = static_cast<uint8_t>(v);
            p += 4;
            q += 3;
        }
        if (p >= end || q >= outEnd)
            break;

        // One group with line breaks, padding or other characters in it.
        const uint8_t* const groupStart = p;
        uint8_t symbol[4] = {kNoSymbol, kNoSymbol, kNoSymbol, kNoSymbol};
        int taken = 0;
        while (taken < 4 && p < end)
        {
            const uint8_t t = kSymbols.value[*p++];
            if (t != kSkip)
                symbol[taken++] = t;
        }
        if (taken == 0)
            break;
        // Such a group may give fewer than 3 bytes, so the room left may no longer be a whole
        // multiple of 3: the group is decoded only when its bytes fit, else it stays unread.
        const ptrdiff_t yield = 1 + (symbol[2] < 64) + (symbol[3] < 64);
        if (yield > outEnd - q)
        {
            p = groupStart;
            break;
        }
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 6) | (symbol[i] < 64 ? symbol[i] : 0u);
        *q++ = static_cast<uint8_t>(bits >> 16);
        if (symbol[2] < 64)
            *q++ = static_cast<uint8_t>(bits >> 8);
        if (symbol[3] < 64)
            *q++ = static_cast<uint8_t>(bits);
    }
    InOut_nInputLength = static_cast<uint32_t>(p - in);
    InOut_nOutputLength = static_cast<uint32_t>(q - out);
}

} // namespace Zor
