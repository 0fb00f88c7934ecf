#pragma once

namespace Zor
{

// Character sets known to the converter; the values index its function tables.
enum Charset
{
    CHARSET_NONE = 0,
    CHARSET_UCS4 = 1,
    CHARSET_UCS2 = 2, // UTF-16LE: surrogate pairs are one character
    CHARSET_ISO88591 = 3,
    CHARSET_CP1252 = 4,
    CHARSET_UTF8 = 5,
    CHARSET_GB2312 = 6,
    CHARSET_ISO88592 = 7,
    CHARSET_ISO88596 = 8
};

// Mapping applied to every code point on its way through the converter.
enum CharsetFilterMode
{
    FILTER_NONE = 0,
    FILTER_UPPER = 1,
    FILTER_LOWER = 2,
    FILTER_SORT = 3
};

// Result of a conversion step.
enum CSReturnCodes
{
    CS_OK = 0,
    CS_INVALID_INPUT = 1,     // the bytes are no character of the source charset
    CS_INCOMPLETE_INPUT = 2,  // the input ends inside a character
    CS_NOT_REPRESENTABLE = 3, // the target charset has no encoding for the code point
    CS_OUTPUT_FULL = 4        // the next character's encoding does not fit in the room left
};

} // namespace Zor
