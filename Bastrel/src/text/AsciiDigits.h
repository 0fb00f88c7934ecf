#pragma once

namespace Zor
{

// A decimal digit of ASCII, whatever the locale.
constexpr bool isAsciiDigit(char In_c)
{
    return In_c >= '0' && In_c <= '9';
}

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hexDigitValue(unsigned char In_c)
{
    if (In_c >= '0' && In_c <= '9')
        return In_c - '0';
    if (In_c >= 'a' && In_c <= 'f')
        return In_c - 'a' + 10;
    if (In_c >= 'A' && In_c <= 'F')
        return In_c - 'A' + 10;
    return -1;
}

} // namespace Zor
