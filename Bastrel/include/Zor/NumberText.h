#pragma once

#include <cstdint>

namespace Zor
{

// Digit symbols of every number text: "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ".
extern const char baseChars[];
// Size of baseChars with its terminating zero (37).
extern const int baseCharsLength;

// Writes In_nValue in In_nBase (0 means 10; 2..36 and at most the number of In_pDigits symbols),
// padded on the left with In_cFill to In_nWidth, then a zero byte. Out_pWritten receives the
// length, Out_pRest what did not fit in In_nMaxDigits digits. False (nothing written) for a bad base.
bool IntToStr(char* Out_pText, uint32_t In_nMaxDigits, uint64_t In_nValue, uint32_t In_nWidth, char In_cFill,
              const char* In_pDigits, uint32_t In_nBase, uint32_t* Out_pWritten, uint64_t* Out_pRest);
// Reads digits of In_nBase (0 means 10) from In_pText until a non-digit, In_nMaxChars characters
// or an overflow; no sign, no blanks. Out_pConsumed receives the characters used (0 for a bad base).
uint64_t StrToInt(const char* In_pText, uint32_t In_nMaxChars, const char* In_pDigits, uint32_t In_nBase,
                  uint32_t* Out_pConsumed, int (*In_pTransform)(int));
// Length of the text of a signed value (minus sign included) with the given width; 0 for a bad base.
uint32_t GetIntToStrLength(int64_t In_nValue, uint32_t In_nWidth, uint32_t In_nBase);
// Length of the text of an unsigned value with the given width; 0 for a bad base.
uint32_t GetIntToStrLength(uint64_t In_nValue, uint32_t In_nWidth, uint32_t In_nBase);

// Writes the value in base 2..36 with width and fill; answers the characters written (0 for a bad base).
uint32_t convU8(uint8_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes the value in base 2..36 with width and fill; answers the characters written (0 for a bad base).
uint32_t convU16(uint16_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes the value in base 2..36 with width and fill; answers the characters written (0 for a bad base).
uint32_t convU32(uint32_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes the value in base 2..36 with width and fill; answers the characters written (0 for a bad base).
uint32_t convU64(uint64_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes '-' for a negative value, then the magnitude with width and fill; answers the characters after the
// sign.
uint32_t convS8(int8_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes '-' for a negative value, then the magnitude with width and fill; answers the characters after the
// sign.
uint32_t convS16(int16_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes '-' for a negative value, then the magnitude with width and fill; answers the characters after the
// sign.
uint32_t convS32(int32_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);
// Writes '-' for a negative value, then the magnitude with width and fill; answers the characters after the
// sign.
uint32_t convS64(int64_t In_nValue, char* Out_pText, int In_nBase, uint32_t In_nWidth, char In_cFill);

// Reads an unsigned number: base 2..36, or 0 for C notation (0x, 0b, leading 0 octal); cut to 8 bits.
uint8_t convU8(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an unsigned number: base 2..36, or 0 for C notation; cut to 16 bits.
uint16_t convU16(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an unsigned number: base 2..36, or 0 for C notation; cut to 32 bits.
uint32_t convU32(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an unsigned number: base 2..36, or 0 for C notation (0x1F, 017, 0b101).
uint64_t convU64(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an optionally negative number in base 2..36; a magnitude above 2^63 - 1 gives 0; cut to 8 bits.
int8_t convS8(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an optionally negative number in base 2..36; cut to 16 bits.
int16_t convS16(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an optionally negative number in base 2..36; cut to 32 bits.
int32_t convS32(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);
// Reads an optionally negative number in base 2..36; a magnitude above 2^63 - 1 gives 0.
int64_t convS64(const char* In_pText, int In_nBase, uint32_t* Out_pConsumed);

} // namespace Zor
