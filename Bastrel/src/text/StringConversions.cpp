// Charset conversion, character comparison, case, character counts, Base64 and the system texts of
// String. Every charset operation goes through CharsetConverter, one converter per call.

#include <Zor/String.h>

#include <Zor/Base64.h>
#include <Zor/ByteBuffer.h>
#include <Zor/CharsetConverter.h>
#include <Zor/HostInfo.h>
#include <Zor/LogModule.h>

#include "SystemErrorText.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zor
{

namespace
{

// Output chunk of every conversion step.
constexpr uint32_t ChunkSize = 128;
// Largest text a String holds.
constexpr uint64_t MaxStringSize = String::s_nMaxPosition - 1;

// What the conversion loop needs to step over a character the converter could not take.
class ConversionRepair
{
public:
    explicit ConversionRepair(const CharsetConverter& In_Converter) : m_Converter(In_Converter) {}

    // Bytes to step over after a failure at In_nOffset: the whole character when it decoded but has
    // no encoding in the target, the rest of an input that ends inside a character, else one unit.
    uint32_t skipLength(CSReturnCodes In_nResult, const unsigned char* In_pData, uint32_t In_nOffset,
                        uint32_t In_nLength)
    {
        const uint32_t left = In_nLength - In_nOffset;
        if (In_nResult == CS_INCOMPLETE_INPUT)
            return left;
        const uint32_t unit = sourceUnit();
        if (In_nResult == CS_NOT_REPRESENTABLE)
        {
            // Widen the input until the converter stops asking for more: then the whole character is in.
            unsigned char scratch[16];
            for (uint32_t length = unit; length <= left && length <= 8; length += unit)
            {
                uint32_t in = 0;
                uint32_t out = 0;
                if (m_Converter.convert(In_pData + In_nOffset, in, length, scratch, out, sizeof scratch) !=
                    CS_INCOMPLETE_INPUT)
                    return length;
            }
        }
        return unit < left ? unit : left;
    }

    // The replacement character in the target charset (empty when the target cannot hold it).
    const std::string& replacement()
    {
        if (!m_bReplacementKnown)
        {
            m_bReplacementKnown = true;
            if (!encodeReplacement(m_Converter.getReplacementChar(), m_Replacement) &&
                !encodeReplacement('?', m_Replacement))
                m_Replacement.clear();
        }
        return m_Replacement;
    }

private:
    // Bytes of the smallest character of the source charset (1, 2 or 4). The converter names no
    // charset, so ask it which length of zero bytes it takes as one character.
    uint32_t sourceUnit()
    {
        if (m_nUnit == 0)
        {
            m_nUnit = 1;
            for (uint32_t unit : {1u, 2u, 4u})
            {
                std::string ignored;
                if (convertsWhole(Zeros, unit, ignored))
                {
                    m_nUnit = unit;
                    break;
                }
            }
        }
        return m_nUnit;
    }

    // True when the bytes convert whole; their conversion is then in Out_Bytes.
    bool convertsWhole(const unsigned char* In_pBytes, uint32_t In_nLength, std::string& Out_Bytes)
    {
        unsigned char out[16];
        uint32_t in = 0;
        uint32_t written = 0;
        if (m_Converter.convert(In_pBytes, in, In_nLength, out, written, sizeof out) != CS_OK ||
            in != In_nLength)
            return false;
        Out_Bytes.assign(reinterpret_cast<const char*>(out), written);
        return true;
    }

    // Encodes the code point in the source charset and converts it to the target.
    bool encodeReplacement(uint32_t In_nCodePoint, std::string& Out_Bytes)
    {
        const uint32_t unit = sourceUnit();
        unsigned char bytes[4] = {};
        if (unit == 4)
        {
            bytes[0] = static_cast<unsigned char>(In_nCodePoint >> 24);
            bytes[1] = static_cast<unsigned char>(In_nCodePoint >> 16);
            bytes[2] = static_cast<unsigned char>(In_nCodePoint >> 8);
            bytes[3] = static_cast<unsigned char>(In_nCodePoint);
            return convertsWhole(bytes, 4, Out_Bytes);
        }
        if (unit == 2)
        {
            if (In_nCodePoint > 0xFFFF)
                return false;
            bytes[0] = static_cast<unsigned char>(In_nCodePoint);
            bytes[1] = static_cast<unsigned char>(In_nCodePoint >> 8);
            return convertsWhole(bytes, 2, Out_Bytes);
        }
        if (In_nCodePoint > 0xFF)
            return false;
        // A byte charset: the code point as one byte, or, for UTF-8, its two-byte form.
        bytes[0] = static_cast<unsigned char>(In_nCodePoint);
        if (convertsWhole(bytes, 1, Out_Bytes))
            return true;
        bytes[0] = static_cast<unsigned char>(0xC0 | (In_nCodePoint >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (In_nCodePoint & 0x3F));
        return In_nCodePoint >= 0x80 && convertsWhole(bytes, 2, Out_Bytes);
    }

    static constexpr unsigned char Zeros[4] = {};

    const CharsetConverter& m_Converter;
    uint32_t m_nUnit = 0;
    bool m_bReplacementKnown = false;
    std::string m_Replacement;
};

// Converts the bytes chunk by chunk into Out_Bytes. With In_bRepair a character that cannot be
// converted becomes the replacement character and the loop goes on; without, the loop stops there.
// Answers true when every character converted.
bool convertBytes(const CharsetConverter& In_Converter, const unsigned char* In_pData, uint32_t In_nLength,
                  bool In_bRepair, std::string& Out_Bytes)
{
    bool clean = true;
    ConversionRepair repair(In_Converter);
    unsigned char chunk[ChunkSize];
    uint32_t in = 0;
    while (in < In_nLength)
    {
        const uint32_t before = in;
        uint32_t produced = 0;
        const CSReturnCodes result =
            In_Converter.convert(In_pData, in, In_nLength, chunk, produced, ChunkSize);
        Out_Bytes.append(reinterpret_cast<const char*>(chunk), produced);
        if (Out_Bytes.size() > MaxStringSize)
            throw std::length_error("string too long");
        if (result == CS_OK || result == CS_OUTPUT_FULL)
        {
            // A chunk always holds a character; no progress would mean a broken converter.
            if (in == before && produced == 0)
                return false;
            continue;
        }
        clean = false;
        if (!In_bRepair)
            break;
        Out_Bytes += repair.replacement();
        in += repair.skipLength(result, In_pData, in, In_nLength);
    }
    return clean;
}

// Opens a converter by names; logs a warning naming the operation when that fails.
bool openByName(CharsetConverter& Out_Converter, const String& In_sFrom, const String& In_sTo,
                char In_cReplacement, CharsetFilterMode In_nFilter, const char* In_pOperation)
{
    if (Out_Converter.open(In_sFrom.c_str(), In_sTo.c_str(), static_cast<unsigned char>(In_cReplacement),
                           In_nFilter))
        return true;
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS, "%s: no conversion from '%s' to '%s'",
                    In_pOperation, In_sFrom.c_str(), In_sTo.c_str());
    return false;
}

const unsigned char* bytesOf(const String& In_sText)
{
    return reinterpret_cast<const unsigned char*>(In_sText.c_str());
}

uint32_t clampedLength(uint32_t In_nStart, uint32_t In_nCount, uint32_t In_nSize)
{
    if (In_nStart >= In_nSize)
        return 0;
    return In_nCount < In_nSize - In_nStart ? In_nCount : In_nSize - In_nStart;
}

} // namespace

// ---- character comparison ----

int String::compareExt(const String& In_sOther, Charset In_nOtherCharset, Charset In_nOwnCharset,
                       CharsetFilterMode In_nFilter) const
{
    const CharsetConverter converter;
    return converter.compare(bytesOf(*this), 0, size(), In_nOwnCharset, bytesOf(In_sOther), 0,
                             In_sOther.size(), In_nOtherCharset, In_nFilter);
}

int String::compareExt(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText, uint32_t In_nTextStart,
                       uint32_t In_nTextCount, Charset In_nTextCharset, Charset In_nOwnCharset,
                       CharsetFilterMode In_nFilter) const
{
    const uint32_t ownLength = clampedLength(In_nStart, In_nCount, size());
    const size_t textSize = In_pText ? std::strlen(In_pText) : 0;
    const uint32_t textLength = clampedLength(In_nTextStart, In_nTextCount,
                                              textSize > MaxStringSize ? static_cast<uint32_t>(MaxStringSize)
                                                                       : static_cast<uint32_t>(textSize));
    if (ownLength == 0)
        return textLength == 0 ? 0 : -1;
    if (textLength == 0)
        return 1;
    const CharsetConverter converter;
    return converter.compare(bytesOf(*this), In_nStart, ownLength, In_nOwnCharset,
                             reinterpret_cast<const unsigned char*>(In_pText), In_nTextStart, textLength,
                             In_nTextCharset, In_nFilter);
}

int String::compareExt(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText, Charset In_nTextCharset,
                       Charset In_nOwnCharset, CharsetFilterMode In_nFilter) const
{
    return compareExt(In_nStart, In_nCount, In_pText, 0, s_nMaxPosition, In_nTextCharset, In_nOwnCharset,
                      In_nFilter);
}

int String::compareExt(const char* In_pText, Charset In_nTextCharset, Charset In_nOwnCharset,
                       CharsetFilterMode In_nFilter) const
{
    return compareExt(0, s_nMaxPosition, In_pText, 0, s_nMaxPosition, In_nTextCharset, In_nOwnCharset,
                      In_nFilter);
}

// ---- charsets ----

bool String::isCharsetSupported(const String& In_sName)
{
    return CharsetConverter::getCharsetByName(In_sName.c_str()) != CHARSET_NONE;
}

String String::convertBuffer(const unsigned char* In_pData, uint32_t In_nLength, const String& In_sToCharset,
                             const String& In_sFromCharset, char In_cReplacement,
                             CharsetFilterMode In_nFilter, bool* Out_pOk)
{
    CharsetConverter converter;
    if (!openByName(converter, In_sFromCharset, In_sToCharset, In_cReplacement, In_nFilter,
                    "convertBuffer(const unsigned char* In_pData, ...)"))
    {
        if (Out_pOk)
            *Out_pOk = false;
        return String();
    }
    return convertBuffer(In_pData, In_nLength, converter, Out_pOk);
}

String String::convertBuffer(const unsigned char* In_pData, uint32_t In_nLength,
                             const CharsetConverter& In_Converter, bool* Out_pOk)
{
    std::string bytes;
    bool ok = true;
    if (In_nLength > 0)
    {
        if (In_pData)
        {
            bytes.reserve(In_nLength);
            ok = convertBytes(In_Converter, In_pData, In_nLength, true, bytes);
        }
        else
            ok = false;
    }
    if (Out_pOk)
        *Out_pOk = ok;
    String result;
    result.adoptBytes(std::move(bytes));
    return result;
}

bool String::convert(const String& In_sToCharset, const String& In_sFromCharset, char In_cReplacement,
                     CharsetFilterMode In_nFilter)
{
    if (In_nFilter == FILTER_NONE && In_sToCharset.size() == In_sFromCharset.size() &&
        std::memcmp(In_sToCharset.c_str(), In_sFromCharset.c_str(), In_sToCharset.size()) == 0)
        return true;
    CharsetConverter converter;
    // An unknown charset leaves the text as it is rather than losing it.
    if (!openByName(converter, In_sFromCharset, In_sToCharset, In_cReplacement, In_nFilter,
                    "convert(const String& In_sToCharset, const String& In_sFromCharset, ...)"))
        return false;
    return convert(converter);
}

bool String::convert(const CharsetConverter& In_Converter)
{
    // The String's bytes alone: a terminating zero would only come back as a converted zero.
    bool ok = false;
    String result = convertBuffer(bytesOf(*this), size(), In_Converter, &ok);
    *this = result;
    return ok;
}

String String::convertToString(const String& In_sToCharset, const String& In_sFromCharset,
                               char In_cReplacement) const
{
    if (In_sToCharset.size() == In_sFromCharset.size() &&
        std::memcmp(In_sToCharset.c_str(), In_sFromCharset.c_str(), In_sToCharset.size()) == 0)
        return *this;
    return convertBuffer(bytesOf(*this), size(), In_sToCharset, In_sFromCharset, In_cReplacement, FILTER_NONE,
                         nullptr);
}

bool String::convertToBuffer(ByteBuffer& Out_Buffer, const String& In_sToCharset,
                             const String& In_sFromCharset, char In_cReplacement,
                             CharsetFilterMode In_nFilter) const
{
    CharsetConverter converter;
    if (!openByName(converter, In_sFromCharset, In_sToCharset, In_cReplacement, In_nFilter,
                    "convertToBuffer(ByteBuffer& Out_Buffer, const String& In_sToCharset, ...)"))
        return false;
    // The text, then one zero character of the source charset (as wide as its smallest character,
    // so that a UCS-2 or UCS-4 text ends with a whole zero character too).
    std::string bytes;
    bytes.reserve(size() + 8);
    bool ok = convertBytes(converter, bytesOf(*this), size(), false, bytes);
    if (ok)
    {
        static const unsigned char Zeros[4] = {};
        for (uint32_t unit : {1u, 2u, 4u})
        {
            std::string terminator;
            if (convertBytes(converter, Zeros, unit, false, terminator))
            {
                bytes += terminator;
                break;
            }
        }
    }
    Out_Buffer.fillBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
    return ok;
}

bool String::convertToBuffer(ByteBuffer& Out_Buffer, const unsigned char* In_pData, uint32_t In_nLength,
                             const String& In_sToCharset, const String& In_sFromCharset, char In_cReplacement,
                             CharsetFilterMode In_nFilter)
{
    CharsetConverter converter;
    if (!openByName(converter, In_sFromCharset, In_sToCharset, In_cReplacement, In_nFilter,
                    "convertToBuffer(ByteBuffer& Out_Buffer, const unsigned char* In_pData, ...)"))
        return false;
    std::string bytes;
    bool ok = true;
    if (In_nLength > 0)
    {
        bytes.reserve(In_nLength);
        ok = In_pData && convertBytes(converter, In_pData, In_nLength, false, bytes);
    }
    Out_Buffer.fillBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
    return ok;
}

bool String::lower(const String& In_sCharset)
{
    return convert(In_sCharset, In_sCharset, '_', FILTER_LOWER);
}

bool String::upper(const String& In_sCharset)
{
    return convert(In_sCharset, In_sCharset, '_', FILTER_UPPER);
}

String String::to_lower(const String& In_sCharset) const
{
    String copy(*this);
    copy.lower(In_sCharset);
    return copy;
}

String String::to_upper(const String& In_sCharset) const
{
    String copy(*this);
    copy.upper(In_sCharset);
    return copy;
}

uint32_t String::getCharCount(const String& In_sCharset) const
{
    const CharsetConverter converter;
    return converter.getCharByByte(size(), bytesOf(*this), size(), In_sCharset.c_str());
}

uint32_t String::getCharByByte(int In_nByteOffset, const String& In_sCharset) const
{
    return getCharByByte(static_cast<uint32_t>(In_nByteOffset), In_sCharset);
}

uint32_t String::getCharByByte(uint32_t In_nByteOffset, const String& In_sCharset) const
{
    const CharsetConverter converter;
    return converter.getCharByByte(In_nByteOffset, bytesOf(*this), size(), In_sCharset.c_str());
}

uint32_t String::getByteByChar(int In_nCharIndex, const String& In_sCharset) const
{
    return getByteByChar(static_cast<uint32_t>(In_nCharIndex), In_sCharset);
}

uint32_t String::getByteByChar(uint32_t In_nCharIndex, const String& In_sCharset) const
{
    const CharsetConverter converter;
    return converter.getByteByChar(In_nCharIndex, bytesOf(*this), size(), In_sCharset.c_str());
}

// ---- Base64 ----

String String::convertBufferToBase64(const unsigned char* In_pData, uint32_t In_nLength)
{
    if (!In_pData || In_nLength == 0)
        return String();
    const uint64_t total = (static_cast<uint64_t>(In_nLength) + 2) / 3 * 4;
    if (total > MaxStringSize)
        throw std::length_error("string too long");
    std::string text(static_cast<size_t>(total), '\0');
    uint32_t offset = 0;
    uint32_t written = 0;
    // Steps of at most ChunkSize characters, each ending on a whole group.
    while (offset < In_nLength)
    {
        uint32_t used = In_nLength - offset;
        uint32_t room = ChunkSize;
        convToBase64(In_pData + offset, used, text.data() + written, room);
        offset += used;
        written += room;
    }
    text.resize(written);
    String result;
    result.adoptBytes(std::move(text));
    return result;
}

String String::convertBufferToBase64(const ByteBuffer& In_Buffer)
{
    return convertBufferToBase64(In_Buffer.getData(), In_Buffer.getSize());
}

void String::convertToBase64(const unsigned char* In_pData, uint32_t In_nLength)
{
    *this = convertBufferToBase64(In_pData, In_nLength);
}

void String::convertToBase64(const ByteBuffer& In_Buffer)
{
    *this = convertBufferToBase64(In_Buffer);
}

void String::convertToBase64()
{
    *this = convertBufferToBase64(bytesOf(*this), size());
}

namespace
{

// Decodes Base64 text in steps of at most ChunkSize output bytes.
std::string decodeBase64(const char* In_pText, uint32_t In_nLength)
{
    std::string bytes;
    if (!In_pText || In_nLength == 0)
        return bytes;
    // A group of k characters gives at most k bytes and never more than 3.
    bytes.resize(static_cast<size_t>(In_nLength / 4) * 3 + 3);
    uint32_t offset = 0;
    size_t written = 0;
    while (offset < In_nLength)
    {
        uint32_t used = In_nLength - offset;
        uint32_t room = ChunkSize;
        convFromBase64(In_pText + offset, used, bytes.data() + written, room);
        if (used == 0)
            break;
        offset += used;
        written += room;
    }
    bytes.resize(written);
    return bytes;
}

} // namespace

bool String::convertBufferFromBase64(ByteBuffer& Out_Buffer, const char* In_pText, uint32_t In_nLength)
{
    const std::string bytes = decodeBase64(In_pText, In_nLength);
    Out_Buffer.fillBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
    return true;
}

bool String::convertFromBase64(ByteBuffer& Out_Buffer) const
{
    return convertBufferFromBase64(Out_Buffer, c_str(), size());
}

bool String::convertFromBase64()
{
    // Every decoded byte stays, zero bytes included.
    adoptBytes(decodeBase64(c_str(), size()));
    return true;
}

// ---- system texts ----

bool String::getErrorText(int In_nCode)
{
    std::string text;
    if (!SystemErrorText::lookup(In_nCode, text))
        return false;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    adoptBytes(std::move(text));
    return true;
}

String String::ErrorText(int In_nCode)
{
    String text;
    text.getErrorText(In_nCode);
    return text;
}

String String::getLoginUser()
{
    uint32_t length = 0;
    if (::getLoginUser(nullptr, &length) != -1 || length == 0)
        return String();
    std::vector<char16_t> name(length);
    uint32_t units = length;
    if (::getLoginUser(name.data(), &units) != 0 || units > length)
        return String();
    return convertBuffer(reinterpret_cast<const unsigned char*>(name.data()), units * 2, s_defaultCharset,
                         Charset_UCS_2, '?', FILTER_NONE, nullptr);
}

} // namespace Zor
