#pragma once

#include <Zor/CharsetTypes.h>

#include <cstdint>

namespace Zor
{

// Converts byte strings between character sets one code point at a time, optionally passing each
// code point through a case or sort filter; also compares and measures strings in a charset.
// A converter keeps no state between calls: a character cut off at the end of a chunk must be
// passed again together with the bytes that follow it. Nothing here throws or allocates.
class CharsetConverter
{
public:
    // Decodes one character of a source charset.
    struct FromFunc
    {
        // Decodes the character at `in` (`available` bytes left), stores it and advances `in`;
        // `in` stays where it was on any result but CS_OK.
        virtual CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                         uint32_t& codePoint, unsigned int available) const = 0;
        // Destroys the function object.
        virtual ~FromFunc() = default;
    };

    // Encodes one code point into a target charset.
    struct ToFunc
    {
        // Writes the encoding of `codePoint` at `out` (`room` bytes free) and advances `out`;
        // on failure nothing is written and `out` stays.
        virtual CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out,
                                         uint32_t codePoint, unsigned int room) const = 0;
        // Destroys the function object.
        virtual ~ToFunc() = default;
    };

    // Maps one code point (case or sort key).
    struct FilterFunc
    {
        // Returns the mapped code point.
        virtual uint32_t operator()(uint32_t codePoint) const = 0;
        // Destroys the function object.
        virtual ~FilterFunc() = default;
    };

    // Decoder of UCS-4 (32-bit, most significant byte first).
    struct from_UCS4_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of UCS-2, read as UTF-16LE (a surrogate pair is one character).
    struct from_UCS2_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of ISO-8859-1.
    struct from_ISO88591_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of Windows-1252.
    struct from_CP1252_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of UTF-8.
    struct from_UTF8_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of GB2312 (none: always fails).
    struct from_GB2312_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of ISO-8859-2.
    struct from_ISO88592_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Decoder of ISO-8859-6.
    struct from_ISO88596_t : FromFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, const unsigned char*& in,
                                 uint32_t& codePoint, unsigned int available) const override;
    };

    // Encoder of UCS-4 (32-bit, most significant byte first).
    struct to_UCS4_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of UCS-2 as UTF-16LE (a code point above U+FFFF becomes a surrogate pair).
    struct to_UCS2_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of ISO-8859-1.
    struct to_ISO88591_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of Windows-1252.
    struct to_CP1252_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of UTF-8.
    struct to_UTF8_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of GB2312 (none: always fails).
    struct to_GB2312_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of ISO-8859-2.
    struct to_ISO88592_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Encoder of ISO-8859-6.
    struct to_ISO88596_t : ToFunc
    {
        CSReturnCodes operator()(const CharsetConverter* converter, unsigned char*& out, uint32_t codePoint,
                                 unsigned int room) const override;
    };

    // Upper-case filter.
    struct toUpper_UCS4_t : FilterFunc
    {
        uint32_t operator()(uint32_t codePoint) const override;
    };

    // Lower-case filter.
    struct toLower_UCS4_t : FilterFunc
    {
        uint32_t operator()(uint32_t codePoint) const override;
    };

    // Sort-key filter.
    struct toSortChar_UCS4_t : FilterFunc
    {
        uint32_t operator()(uint32_t codePoint) const override;
    };

    // The shared, stateless function objects (one each).
    static from_UCS4_t from_UCS4;
    static from_UCS2_t from_UCS2;
    static from_ISO88591_t from_ISO88591;
    static from_CP1252_t from_CP1252;
    static from_UTF8_t from_UTF8;
    static from_GB2312_t from_GB2312;
    static from_ISO88592_t from_ISO88592;
    static from_ISO88596_t from_ISO88596;
    static to_UCS4_t to_UCS4;
    static to_UCS2_t to_UCS2;
    static to_ISO88591_t to_ISO88591;
    static to_CP1252_t to_CP1252;
    static to_UTF8_t to_UTF8;
    static to_GB2312_t to_GB2312;
    static to_ISO88592_t to_ISO88592;
    static to_ISO88596_t to_ISO88596;
    static toUpper_UCS4_t toUpper_UCS4;
    static toLower_UCS4_t toLower_UCS4;
    static toSortChar_UCS4_t toSortChar_UCS4;

    // Builds an unopened converter (replacement '?'); open it before converting.
    CharsetConverter();

    // Opens by charset names (see getCharsetByName); false for an unknown or unconvertible name.
    bool open(const char* from, const char* to, uint32_t replacement, CharsetFilterMode filter);
    // Opens by charset values; false for a charset without functions or a filter past the table.
    bool open(Charset from, Charset to, uint32_t replacement, CharsetFilterMode filter);
    // Installs the given function objects; two nulls select the plain byte copy.
    bool open(FromFunc* from, ToFunc* to, uint32_t replacement, FilterFunc* filter);

    // Sets the character that 8-bit targets write for code points they cannot hold.
    void setReplacementChar(uint32_t replacement) { m_nReplacement = replacement; }
    // Returns the replacement character.
    uint32_t getReplacementChar() const { return m_nReplacement; }

    // Converts from in[inUsed..inLength) into out[outUsed..outLength); both offsets are advanced
    // past the last character that was read and written whole. `out` may be null only on the
    // copy path (counting). Never writes at or past out + outLength.
    CSReturnCodes convert(const unsigned char* in, unsigned int& inUsed, unsigned int inLength,
                          unsigned char* out, unsigned int& outUsed, unsigned int outLength) const;

    // Compares two strings character by character after the filter; <0, 0 or >0.
    int compare(const unsigned char* a, unsigned int aOffset, unsigned int aLength, Charset aCharset,
                const unsigned char* b, unsigned int bOffset, unsigned int bLength, Charset bCharset,
                CharsetFilterMode filter) const;
    // Compares as above with the charsets given by name.
    int compare(const unsigned char* a, unsigned int aOffset, unsigned int aLength, const char* aCharset,
                const unsigned char* b, unsigned int bOffset, unsigned int bLength, const char* bCharset,
                CharsetFilterMode filter) const;

    // Adds to byteCount the size that the first `count` bytes of data take after conversion;
    // returns a CSReturnCodes value.
    unsigned int getByteByByte(unsigned int count, const unsigned char* data, unsigned int length,
                               unsigned int& byteCount) const;

    // Returns the byte offset where character number charCount starts, 0xFFFFFFFF when short or bad.
    unsigned int getByteByChar(unsigned int charCount, const unsigned char* data, unsigned int length,
                               Charset charset) const;
    // Returns the byte offset of a character index with the charset given by name.
    unsigned int getByteByChar(unsigned int charCount, const unsigned char* data, unsigned int length,
                               const char* charset) const;

    // Returns the index of the character holding byteOffset (the count at length), 0xFFFFFFFF when bad.
    unsigned int getCharByByte(unsigned int byteOffset, const unsigned char* data, unsigned int length,
                               Charset charset) const;
    // Returns the character index of a byte offset with the charset given by name.
    unsigned int getCharByByte(unsigned int byteOffset, const unsigned char* data, unsigned int length,
                               const char* charset) const;

    // Returns the charset of a name (ASCII case ignored), CHARSET_NONE when unknown.
    static Charset getCharsetByName(const char* name);
    // Returns the decoder of a charset, null when it has none.
    static FromFunc* getInputCharsetFunction(Charset charset);
    // Returns the encoder of a charset, null when it has none.
    static ToFunc* getOutputCharsetFunction(Charset charset);
    // Returns the filter of a mode, null for FILTER_NONE or an unknown mode.
    static FilterFunc* getFilterFunction(CharsetFilterMode filter);
    // Returns the names of the charsets offered to users.
    static const char* getSupportedCharsets();

private:
    bool setInputCharset(Charset charset);
    bool setOutputCharset(Charset charset);
    bool setFilterMode(CharsetFilterMode filter);

    uint32_t m_nReplacement;
    bool m_bConvert;
    FromFunc* m_pFrom;
    ToFunc* m_pTo;
    FilterFunc* m_pFilter;
};

} // namespace Zor
