/*
 * Converts integers to digit text and back in bases 2 to 36. Two general routines do the work:
 * IntToStr() writes and StrToInt() reads, both with a digit table given by the caller. The conv
 * functions wrap them with baseChars, the narrow types going through the 64-bit versions and the
 * signed ones handling the '-' themselves. GetIntToStrLength() tells a caller beforehand how much
 * room the text needs, since the writers get no buffer size.
 */
#include <Zor/NumberText.h>

#include <cctype>
#include <cstring>
#include <limits>

namespace Zor
{

// The letters are upper case, so a reader that is to accept "ff" has to raise its input first, as
// convU64() does by passing upper().
const char baseChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const int baseCharsLength = sizeof baseChars;

namespace
{

constexpr uint32_t MaxBase = 36;

// Base 0 stands for 10; anything outside 2..36 (or beyond the digit table) is refused as 0.
uint32_t effectiveBase(uint32_t In_nBase, const char* In_pDigits)
{
    const uint32_t base = In_nBase == 0 ? 10 : In_nBase;
    // The table must hold at least as many digits as the base: base 16 with the table "01234567"
    // has 8 digits and is refused. strnlen() reads no further than 37 bytes of it.
    if (base < 2 || base > MaxBase || !In_pDigits || strnlen(In_pDigits, MaxBase + 1) < base)
        return 0;
    return base;
}

bool validWriterBase(int In_nBase)
{
    // Base 0 is refused here although effectiveBase() would read it as 10, so the conv writers
    // need an explicit base.
    return In_nBase >= 2 && In_nBase <= static_cast<int>(MaxBase);
}

int upper(int In_c)
{
    // Gives StrToInt() a function with the plain int(int) signature it takes as In_pTransform.
    return toupper(In_c);
}

bool isOctalDigit(char In_c)
{
    return In_c >= '0' && In_c <= '7';
}

} // namespace

// Out_pText needs room for the larger of digit count and In_nWidth, plus the terminating NUL,
// which Out_pWritten does not count. With In_nMaxDigits the low digits are kept and the rest is
// handed back: 12345 in base 10 with 3 digits writes "345" and sets Out_pRest to 12. A refused
// base returns false with nothing written.
bool IntToStr(char* Out_pText, uint32_t In_nMaxDigits, uint64_t In_nValue, uint32_t In_nWidth, char In_cFill,
              const char* In_pDigits, uint32_t In_nBase, uint32_t* Out_pWritten, uint64_t* Out_pRest)
{
    const uint32_t base = effectiveBase(In_nBase, In_pDigits);
    if (base == 0)
        return false;
    // Base 2 is the longest case, and a 64-bit value has at most 64 digits there.
    char digits[64];
    uint32_t count = 0;
    uint64_t value = In_nValue;
    // The digits come out lowest first and are written in reverse below. The test stands at the
    // end so that 0 still yields one digit.
    do
    {
        digits[count++] = In_pDigits[value % base];
        value /= base;
    } while (value != 0 && count < In_nMaxDigits);
    if (Out_pRest)
        *Out_pRest = value;
    // The width can only widen: a number longer than In_nWidth is written in full.
    const uint32_t length = count > In_nWidth ? count : In_nWidth;
    if (Out_pWritten)
        *Out_pWritten = length;
    char* out = Out_pText;
    for (uint32_t pad = length - count; pad > 0; --pad)
        *out++ = In_cFill;
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return true;
}

// Reads digits until the end, the character limit, a character that is no digit of the base, or a
// digit that would overflow. The character that stops it is not counted in Out_pConsumed, so a
// caller detects trailing text by comparing that count with the length.
uint64_t StrToInt(const char* In_pText, uint32_t In_nMaxChars, const char* In_pDigits, uint32_t In_nBase,
                  uint32_t* Out_pConsumed, int (*In_pTransform)(int))
{
    const uint32_t base = effectiveBase(In_nBase, In_pDigits);
    uint64_t value = 0;
    uint32_t used = 0;
    if (base != 0 && In_pText)
    {
        const uint64_t limit = std::numeric_limits<uint64_t>::max();
        while (used < In_nMaxChars && In_pText[used] != '\0')
        {
            int c = static_cast<unsigned char>(In_pText[used]);
            if (In_pTransform)
                c = In_pTransform(c);
            // memchr() looks at the low byte of c alone, so a transform result outside 1 to 255
            // must be sorted out first. Searching just the first base entries makes '8' no digit
            // in base 8.
            const void* hit = c > 0 && c < 256 ? memchr(In_pDigits, c, base) : nullptr;
            if (!hit)
                break;
            const uint64_t digit = static_cast<uint64_t>(static_cast<const char*>(hit) - In_pDigits);
            // Tests before multiplying, since the product itself could wrap. In base 10 with value
            // 1844674407370955161, the digit 5 still passes and gives the largest 64-bit number,
            // while 6 stops the loop.
            if (value > (limit - digit) / base)
                break;
            value = value * base + digit;
            ++used;
        }
    }
    if (Out_pConsumed)
        *Out_pConsumed = used;
    return value;
}

// Counts by the same division loop as IntToStr(), so both agree on the length; the NUL is not
// included, and 0 means a refused base.
uint32_t GetIntToStrLength(uint64_t In_nValue, uint32_t In_nWidth, uint32_t In_nBase)
{
    const uint32_t base = effectiveBase(In_nBase, baseChars);
    if (base == 0)
        return 0;
    uint32_t count = 0;
    do
    {
        In_nValue /= base;
        ++count;
    } while (In_nValue != 0);
    return count > In_nWidth ? count : In_nWidth;
}

uint32_t GetIntToStrLength(int64_t In_nValue, uint32_t In_nWidth, uint32_t In_nBase)
{
    const bool negative = In_nValue < 0;
    // Negating in unsigned arithmetic is defined for the most negative value too, whose magnitude,
    // 2 to the power 63, does not fit in int64_t.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(In_nValue) : static_cast<uint64_t>(In_nValue);
    const uint32_t length = GetIntToStrLength(magnitude, In_nWidth, In_nBase);
    // The sign comes on top of the width, matching convS64(): -5 with width 4 and fill '0' is
    // "-0005", 5 characters.
    return length == 0 ? 0 : length + (negative ? 1 : 0);
}

uint32_t convU64(uint64_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    if (!validWriterBase(In_nBase))
        return 0;
    uint32_t written = 0;
    IntToStr(Out_pText, std::numeric_limits<uint32_t>::max(), In_nValue, In_nWidth, In_cFill, baseChars,
             static_cast<uint32_t>(In_nBase), &written, nullptr);
    return written;
}

uint32_t convU8(uint8_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convU64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

uint32_t convU16(uint16_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convU64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

uint32_t convU32(uint32_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convU64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

// The '-' goes in front of the padding, and the magnitude is then written from the second
// character on.
uint32_t convS64(int64_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    if (!validWriterBase(In_nBase))
        return 0;
    if (In_nValue >= 0)
        return convU64(static_cast<uint64_t>(In_nValue), Out_pText, In_nBase, In_nWidth, In_cFill);
    *Out_pText = '-';
    return convU64(0 - static_cast<uint64_t>(In_nValue), Out_pText + 1, In_nBase, In_nWidth, In_cFill);
}

// Widening keeps the sign, so -1 in base 16 becomes "-1" and not "FF".
uint32_t convS8(int8_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convS64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

uint32_t convS16(int16_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convS64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

uint32_t convS32(int32_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill)
{
    return convS64(In_nValue, Out_pText, In_nBase, In_nWidth, In_cFill);
}

// Base 0 chooses the base from the prefix: "0x1F" gives 31 with 4 characters consumed, "017" gives
// 15, and "08" is decimal 8 because 8 is no octal digit. With an explicit base no prefix is
// skipped, so "0x1F" in base 16 stops at the 'x' after one character.
uint64_t convU64(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    if (!In_pText)
    {
        if (Out_pConsumed)
            *Out_pConsumed = 0;
        return 0;
    }
    uint32_t prefix = 0;
    uint32_t base = 0;
    if (In_nBase == 0)
    {
        // C notation: the prefix counts only when a digit of its base follows it.
        base = 10;
        // Each further character is looked at only when the one before it was not the NUL, so
        // short texts such as "0" are not read past their end.
        if (In_pText[0] == '0')
        {
            const char next = In_pText[1];
            if (isOctalDigit(next))
            {
                base = 8;
                prefix = 1;
            }
            else if ((next == 'b' || next == 'B') && (In_pText[2] == '0' || In_pText[2] == '1'))
            {
                base = 2;
                prefix = 2;
            }
            else if ((next == 'x' || next == 'X') && isxdigit(static_cast<unsigned char>(In_pText[2])))
            {
                base = 16;
                prefix = 2;
            }
        }
    }
    else if (In_nBase >= 2 && In_nBase <= static_cast<int>(MaxBase))
        base = static_cast<uint32_t>(In_nBase);
    else
        return 0;
    uint32_t used = 0;
    const uint64_t value =
        StrToInt(In_pText + prefix, std::numeric_limits<uint32_t>::max(), baseChars, base, &used, upper);
    if (Out_pConsumed)
        *Out_pConsumed = prefix + used;
    return value;
}

uint8_t convU8(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<uint8_t>(convU64(In_pText, In_nBase, Out_pConsumed));
}

uint16_t convU16(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<uint16_t>(convU64(In_pText, In_nBase, Out_pConsumed));
}

uint32_t convU32(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<uint32_t>(convU64(In_pText, In_nBase, Out_pConsumed));
}

// Needs an explicit base, as 0 is refused, and takes a leading '-' but no '+'. "-12" in base 10
// consumes 3 characters.
int64_t convS64(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    if (In_nBase < 2 || In_nBase > static_cast<int>(MaxBase))
        return 0;
    if (!In_pText)
    {
        if (Out_pConsumed)
            *Out_pConsumed = 0;
        return 0;
    }
    const uint32_t sign = In_pText[0] == '-' ? 1 : 0;
    uint32_t used = 0;
    const uint64_t magnitude = convU64(In_pText + sign, In_nBase, &used);
    if (Out_pConsumed)
        *Out_pConsumed = sign + used;
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return 0;
    // The magnitude now fits in int64_t, so neither the cast nor the negation can overflow.
    const int64_t value = static_cast<int64_t>(magnitude);
    return sign ? -value : value;
}

int8_t convS8(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<int8_t>(convS64(In_pText, In_nBase, Out_pConsumed));
}

int16_t convS16(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<int16_t>(convS64(In_pText, In_nBase, Out_pConsumed));
}

int32_t convS32(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed)
{
    return static_cast<int32_t>(convS64(In_pText, In_nBase, Out_pConsumed));
}

} // namespace Zor
