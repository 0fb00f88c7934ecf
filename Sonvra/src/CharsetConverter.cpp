/*
 * Converts text between charsets one character at a time: a decoder turns input bytes into a code
 * point, an optional filter changes it, and an encoder writes it out. An open call selects these
 * functions and must succeed before convert or getByteByByte can use them. Equal charsets without
 * a filter skip the functions and are handled as plain bytes. compare and the offset look-ups take
 * their charsets as arguments and do not depend on what was opened. Charset names are mapped to
 * Charset values first, so the overloads taking names behave like those taking values.
 */
#include <Zor/CharsetConverter.h>

#include "CharsetConverterInternal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zor
{
namespace
{

// Answer of the offset look-ups when the charset has no decoder, a character does not decode or
// the position lies outside the data. It is the largest unsigned value, so test for it before
// using a result as an offset.
constexpr unsigned int kNotFound = 0xFFFFFFFF;

struct CharsetName
{
    const char* name;
    Charset charset;
};

// Searched in this order; the first whole, case-blind match wins.
constexpr CharsetName kCharsetNames[] = {
    {"latin1", CHARSET_ISO88591},     {"ISO 8859-1", CHARSET_ISO88591}, {"ISO-8859-1", CHARSET_ISO88591},
    {"ISO8859-1", CHARSET_ISO88591},  {"latin2", CHARSET_ISO88592},     {"ISO 8859-2", CHARSET_ISO88592},
    {"ISO-8859-2", CHARSET_ISO88592}, {"ISO8859-2", CHARSET_ISO88592},  {"ISO 8859-6", CHARSET_ISO88596},
    {"ISO-8859-6", CHARSET_ISO88596}, {"ISO8859-6", CHARSET_ISO88596},  {"UTF-8", CHARSET_UTF8},
    {"UCS-2", CHARSET_UCS2},          {"UCS-4", CHARSET_UCS4},          {"GB2312", CHARSET_GB2312},
};

// ASCII-only case folding: charset names must not depend on the locale.
bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
        {
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        }
        if (cb >= 'A' && cb <= 'Z')
        {
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        }
        // Testing for a difference before the end means a shorter string stops here, its zero
        // against the other's character, and neither string is read past its terminator.
        if (ca != cb)
        {
            return false;
        }
        if (ca == 0)
        {
            return true;
        }
    }
}

// Reads one character for compare: anything that does not decode counts as code point 0 and is
// stepped over (a cut-off character to the end, anything else by one unit of its charset), so the
// comparison always moves on.
uint32_t nextForCompare(const CharsetConverter* converter, const CharsetConverter::FromFunc* from,
                        const unsigned char*& p, const unsigned char* end, unsigned int unit)
{
    const unsigned int available = static_cast<unsigned int>(end - p);
    const unsigned char* const start = p;
    uint32_t cp = 0;
    // A charset without a decoder takes the same path as bad input, so its text reads as a run of
    // zeros.
    const CSReturnCodes result = from != nullptr ? (*from)(converter, p, cp, available) : CS_INVALID_INPUT;
    if (result == CS_OK && p > start)
    {
        return cp;
    }
    // Restarts from the saved position because a failed decoder may have moved p. With a unit of 2
    // and one byte left, it steps by 1 and stays within the data.
    p = start + (result == CS_INCOMPLETE_INPUT || unit > available ? available : unit);
    return 0;
}

} // namespace

// Conversion starts switched on with no functions set, so convert refuses non-empty input instead
// of copying it until something has been opened.
CharsetConverter::CharsetConverter()
    : m_nReplacement('?'), m_bConvert(true), m_pFrom(nullptr), m_pTo(nullptr), m_pFilter(nullptr)
{
}

bool CharsetConverter::open(const char* from, const char* to, uint32_t replacement, CharsetFilterMode filter)
{
    return open(getCharsetByName(from), getCharsetByName(to), replacement, filter);
}

bool CharsetConverter::open(Charset from, Charset to, uint32_t replacement, CharsetFilterMode filter)
{
    m_nReplacement = replacement;
    // Equal charsets turn conversion off, but the functions are still looked up below: with a
    // filter, the text has to go through the character path.
    m_bConvert = from != to;
    return setInputCharset(from) && setOutputCharset(to) && setFilterMode(filter);
}

// Takes the caller's own functions. Two nulls mean plain copying and count as success. A single
// null returns false and leaves conversion on, so convert then reports invalid input. The same
// charset on both sides is not detected here and is converted in full.
bool CharsetConverter::open(FromFunc* from, ToFunc* to, uint32_t replacement, FilterFunc* filter)
{
    m_nReplacement = replacement;
    m_pFrom = from;
    m_pTo = to;
    m_pFilter = filter;
    if (from == nullptr && to == nullptr)
    {
        m_bConvert = false;
        return true;
    }
    m_bConvert = true;
    return from != nullptr && to != nullptr;
}

// A failed step leaves its field empty, so a converter whose last open failed cannot convert
// with functions left over from an earlier open.
bool CharsetConverter::setInputCharset(Charset charset)
{
    m_pFrom = getInputCharsetFunction(charset);
    return m_pFrom != nullptr;
}

bool CharsetConverter::setOutputCharset(Charset charset)
{
    m_pTo = getOutputCharsetFunction(charset);
    return m_pTo != nullptr;
}

bool CharsetConverter::setFilterMode(CharsetFilterMode filter)
{
    m_pFilter = getFilterFunction(filter);
    // FILTER_NONE has no function to find, so a null is a failure only for the other modes.
    return filter == FILTER_NONE || m_pFilter != nullptr;
}

// inUsed and outUsed are offsets from the start of each buffer and are moved forward, so a caller
// can go on with the same buffers. inLength and outLength are total sizes, not what remains.
CSReturnCodes CharsetConverter::convert(const unsigned char* in, unsigned int& inUsed, unsigned int inLength,
                                        unsigned char* out, unsigned int& outUsed,
                                        unsigned int outLength) const
{
    // Comes before the null test, so empty input succeeds even with a null pointer. CS_OK can also
    // mean the output is full; compare inUsed with inLength to see whether everything was read.
    if (inUsed >= inLength || outUsed >= outLength)
    {
        return CS_OK;
    }
    if (in == nullptr)
    {
        return CS_INVALID_INPUT;
    }
    if (!m_bConvert && m_pFilter == nullptr)
    {
        const unsigned int inLeft = inLength - inUsed;
        const unsigned int outLeft = outLength - outUsed;
        const unsigned int n = inLeft < outLeft ? inLeft : outLeft;
        // A null output only counts: both offsets still advance by the smaller of the two
        // remainders. The bytes are copied without checking that they are valid in the charset.
        if (out != nullptr)
        {
            std::memmove(out + outUsed, in + inUsed, n);
        }
        inUsed += n;
        outUsed += n;
        return CS_OK;
    }
    // Not opened (or the last open failed), or counting without an output on the character path.
    if (m_pFrom == nullptr || m_pTo == nullptr || out == nullptr)
    {
        return CS_INVALID_INPUT;
    }

    if (m_pFilter == nullptr)
    {
        // Some pairs of functions have a combined loop that does the whole job. It has no place
        // for a filter, hence the test around it, and it works on offsets from the buffer starts,
        // as this method does.
        if (const CharsetDetail::BulkLoop loop = CharsetDetail::findBulkLoop(m_pFrom, m_pTo))
        {
            size_t p = inUsed;
            size_t q = outUsed;
            const CSReturnCodes result = loop(in, p, inLength, out, q, outLength, m_nReplacement);
            inUsed = static_cast<unsigned int>(p);
            outUsed = static_cast<unsigned int>(q);
            return result;
        }
    }

    const unsigned char* p = in + inUsed;
    const unsigned char* const inEnd = in + inLength;
    unsigned char* q = out + outUsed;
    unsigned char* const outEnd = out + outLength;
    CSReturnCodes result = CS_OK;
    while (p < inEnd && q < outEnd)
    {
        const unsigned char* next = p;
        uint32_t cp = 0;
        result = (*m_pFrom)(this, next, cp, static_cast<unsigned int>(inEnd - p));
        if (result == CS_OK && next <= p)
        {
            result = CS_INVALID_INPUT; // a decoder that reads nothing would never finish
        }
        if (result != CS_OK)
        {
            break;
        }
        if (m_pFilter != nullptr)
        {
            cp = (*m_pFilter)(cp);
        }
        // The encoder works on a copy of the output position, so a failed write does not move
        // outUsed.
        unsigned char* written = q;
        result = (*m_pTo)(this, written, cp, static_cast<unsigned int>(outEnd - q));
        if (result != CS_OK)
        {
            break;
        }
        // Both positions move only after decoding and encoding have succeeded. On an error, inUsed
        // therefore points at the first byte of the character that failed, and a later call reads
        // that character again.
        p = next;
        q = written;
    }
    inUsed = static_cast<unsigned int>(p - in);
    outUsed = static_cast<unsigned int>(q - out);
    return result;
}

// Orders two texts by code point, each decoded in its own charset, so the same text in UTF-8 and
// UCS-2 compares equal.
int CharsetConverter::compare(const unsigned char* a, unsigned int aOffset, unsigned int aLength,
                              Charset aCharset, const unsigned char* b, unsigned int bOffset,
                              unsigned int bLength, Charset bCharset, CharsetFilterMode filter) const
{
    const FromFunc* fromA = getInputCharsetFunction(aCharset);
    const FromFunc* fromB = getInputCharsetFunction(bCharset);
    const FilterFunc* filterFunc = getFilterFunction(filter);
    const unsigned int unitA = CharsetDetail::unitSize(aCharset);
    const unsigned int unitB = CharsetDetail::unitSize(bCharset);
    if (a == nullptr)
    {
        aLength = 0;
    }
    if (b == nullptr)
    {
        bLength = 0;
    }
    // The lengths count from the offsets, unlike in convert, where they count from the start of
    // the buffer. An offset of 3 with a length of 5 covers bytes 3 to 7.
    const unsigned char* pa = aLength != 0 ? a + aOffset : nullptr;
    const unsigned char* const aEnd = pa + aLength;
    const unsigned char* pb = bLength != 0 ? b + bOffset : nullptr;
    const unsigned char* const bEnd = pb + bLength;
    while (pa < aEnd && pb < bEnd)
    {
        uint32_t ca = nextForCompare(this, fromA, pa, aEnd, unitA);
        uint32_t cb = nextForCompare(this, fromB, pb, bEnd, unitB);
        if (filterFunc != nullptr)
        {
            ca = (*filterFunc)(ca);
            cb = (*filterFunc)(cb);
        }
        if (ca != cb)
        {
            // Two unsigned 32-bit values can differ by more than an int holds, so the difference
            // is taken in 64 bits and clamped to keep its sign. 'a' against 'b' gives 97 - 98 =
            // -1.
            const int64_t diff = int64_t(ca) - int64_t(cb);
            if (diff > INT32_MAX)
            {
                return INT32_MAX;
            }
            if (diff < INT32_MIN)
            {
                return INT32_MIN;
            }
            return static_cast<int>(diff);
        }
    }
    // One text is a prefix of the other, and the shorter one sorts first.
    if (pa < aEnd)
    {
        return 1;
    }
    if (pb < bEnd)
    {
        return -1;
    }
    return 0;
}

int CharsetConverter::compare(const unsigned char* a, unsigned int aOffset, unsigned int aLength,
                              const char* aCharset, const unsigned char* b, unsigned int bOffset,
                              unsigned int bLength, const char* bCharset, CharsetFilterMode filter) const
{
    return compare(a, aOffset, aLength, getCharsetByName(aCharset), b, bOffset, bLength,
                   getCharsetByName(bCharset), filter);
}

// Adds to byteCount the number of output bytes that the first count input bytes convert to. The
// total is not reset, so calls can accumulate; after an error it keeps what was added before the
// failing character.
unsigned int CharsetConverter::getByteByByte(unsigned int count, const unsigned char* data,
                                             unsigned int length, unsigned int& byteCount) const
{
    if (count == 0)
    {
        return CS_OK;
    }
    if (!m_bConvert && m_pFilter == nullptr)
    {
        // Without conversion, output and input sizes are equal, so data and length are not looked
        // at.
        byteCount += count;
        return CS_OK;
    }
    if (m_pFrom == nullptr || m_pTo == nullptr || data == nullptr)
    {
        return CS_INVALID_INPUT;
    }
    unsigned int p = 0;
    // Works in whole characters: if count ends inside one, that character is counted in full. With
    // count 1 on the UTF-8 bytes C3 A9 and ISO-8859-1 output, both bytes are read and 1 is added.
    while (p < count)
    {
        // Past the data there is nothing to read: the decoder reports the input incomplete.
        const unsigned int available = p < length ? length - p : 0;
        // Stops at the end of the data, so no pointer beyond it is formed when count is larger
        // than length.
        const unsigned char* cursor = data + (p < length ? p : length);
        const unsigned char* const start = cursor;
        uint32_t cp = 0;
        CSReturnCodes result = (*m_pFrom)(this, cursor, cp, available);
        if (result == CS_OK && cursor <= start)
        {
            result = CS_INVALID_INPUT;
        }
        if (result != CS_OK)
        {
            return result;
        }
        if (m_pFilter != nullptr)
        {
            cp = (*m_pFilter)(cp);
        }
        // Only the size of the encoded character matters; its bytes are thrown away. Four bytes
        // hold one UTF-8 or UCS-4 character.
        unsigned char scratch[4];
        unsigned char* written = scratch;
        result = (*m_pTo)(this, written, cp, sizeof scratch);
        if (result != CS_OK)
        {
            return result;
        }
        byteCount += static_cast<unsigned int>(written - scratch);
        p += static_cast<unsigned int>(cursor - start);
    }
    return CS_OK;
}

// Gives the byte offset just after the first charCount characters, which is where the next one
// starts. For the UTF-8 bytes 61 C3 A9, one character gives 1 and two give 3. Zero characters give
// 0 without looking at the data or charset.
unsigned int CharsetConverter::getByteByChar(unsigned int charCount, const unsigned char* data,
                                             unsigned int length, Charset charset) const
{
    if (charCount == 0)
    {
        return 0;
    }
    const FromFunc* from = getInputCharsetFunction(charset);
    if (from == nullptr || data == nullptr)
    {
        return kNotFound;
    }
    unsigned int p = 0;
    for (unsigned int n = 0; n < charCount; ++n)
    {
        // The data ended before enough characters were found; ending exactly on the last one
        // wanted is still a success.
        if (p >= length)
        {
            return kNotFound;
        }
        const unsigned char* cursor = data + p;
        uint32_t cp = 0;
        if ((*from)(this, cursor, cp, length - p) != CS_OK)
        {
            return kNotFound;
        }
        p = static_cast<unsigned int>(cursor - data);
    }
    return p;
}

unsigned int CharsetConverter::getByteByChar(unsigned int charCount, const unsigned char* data,
                                             unsigned int length, const char* charset) const
{
    return getByteByChar(charCount, data, length, getCharsetByName(charset));
}

// Gives the index of the character that contains the byte, or the number of characters when the
// offset equals the length. For 61 C3 A9, offsets 1 and 2 both give 1, and offset 3 gives 2.
unsigned int CharsetConverter::getCharByByte(unsigned int byteOffset, const unsigned char* data,
                                             unsigned int length, Charset charset) const
{
    const FromFunc* from = getInputCharsetFunction(charset);
    if (byteOffset > length || from == nullptr || (data == nullptr && length != 0))
    {
        return kNotFound;
    }
    unsigned int count = 0;
    unsigned int p = 0;
    while (p < length && p <= byteOffset)
    {
        const unsigned char* cursor = data + p;
        uint32_t cp = 0;
        if ((*from)(this, cursor, cp, length - p) != CS_OK)
        {
            return kNotFound;
        }
        p = static_cast<unsigned int>(cursor - data);
        ++count;
    }
    // The loop stops once it has passed the wanted byte, so the last character counted is the one
    // containing it. An offset below the length means at least one character was counted, so count
    // - 1 does not wrap.
    return byteOffset == length ? count : count - 1;
}

unsigned int CharsetConverter::getCharByByte(unsigned int byteOffset, const unsigned char* data,
                                             unsigned int length, const char* charset) const
{
    return getCharByByte(byteOffset, data, length, getCharsetByName(charset));
}

// Null and unknown names both give CHARSET_NONE, so callers see a single failure value.
Charset CharsetConverter::getCharsetByName(const char* name)
{
    if (name == nullptr)
    {
        return CHARSET_NONE;
    }
    for (const CharsetName& entry : kCharsetNames)
    {
        if (equalsIgnoringAsciiCase(name, entry.name))
        {
            return entry.charset;
        }
    }
    return CHARSET_NONE;
}

const char* CharsetConverter::getSupportedCharsets()
{
    // A fixed text that is not built from kCharsetNames: a name added to that table does not
    // appear here by itself.
    return "ISO-8859-1,ISO-8859-2,UTF-8,UCS-2,UCS-4";
}

} // namespace Zor
