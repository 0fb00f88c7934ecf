#pragma once

#include <Zor/CharsetTypes.h>
#include <Zor/Object.h>
#include <Zor/StringData.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Zor
{

class ByteBuffer;
class CharsetConverter;

// The library's text: bytes (UTF-8 by convention) shared between copies, copied on write.
// Positions and lengths are byte counts; s_nMaxPosition is "not found" and "to the end".
class String : public Object
{
public:
    // Type "String", stream id 10; its default data is the shared empty String.
    static TypeClass s_TypeClass;
    // Not-found result of the searches and to-the-end value of range arguments.
    static constexpr uint32_t s_nMaxPosition = 0xFFFFFFFF;
    // Charset of String bytes in memory ("UTF-8").
    static String s_defaultCharset;
    // Charset name "UTF-8".
    static const String Charset_UTF_8;
    // Charset name "UCS-2".
    static const String Charset_UCS_2;
    // Charset name "ISO-8859-1".
    static const String Charset_ISO_8859_1;
    // Charset name "ISO-8859-2".
    static const String Charset_ISO_8859_2;
    // Charset name "ISO-8859-6".
    static const String Charset_ISO_8859_6;

    // ---- construction and assignment ----

    // The shared empty String.
    String();
    // Shares the other's bytes.
    String(const String& In_sOther) : Object(In_sOther, TrustedTag{}) {}
    // Own bytes: the text up to its zero byte (null or empty: own empty data).
    String(const char* In_pText);
    // Own bytes: assign (In_pText, 0, In_nLength).
    String(const char* In_pText, uint32_t In_nLength);
    // Own bytes: assign (In_pText, In_nStart, In_nLength).
    String(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength);
    // Own bytes: the decimal text of the value.
    explicit String(int32_t In_nValue);
    // Own bytes: the decimal text of the value.
    explicit String(int64_t In_nValue);
    // Own bytes: the value in In_nRadix (2..36) padded left with In_cFill to In_nWidth; throws
    // std::invalid_argument for a bad radix.
    explicit String(uint32_t In_nValue, int In_nRadix = 10, uint32_t In_nWidth = 0, char In_cFill = ' ');
    // Own bytes: the value in In_nRadix (2..36) padded left with In_cFill to In_nWidth; throws
    // std::invalid_argument for a bad radix.
    explicit String(uint64_t In_nValue, int In_nRadix = 10, uint32_t In_nWidth = 0, char In_cFill = ' ');
    // Releases the bytes.
    ~String() override = default;

    // Shares the other's bytes.
    String& operator=(const String& In_sOther);
    // Copies the text; null or empty gives the shared empty String.
    String& operator=(const char* In_pText);
    // Exchanges the bytes of two Strings (no use is counted).
    void swap(String& In_sOther) noexcept { std::swap(m_pData, In_sOther.m_pData); }
    // The String becomes the single byte In_c.
    String& operator=(char In_c);

    // The decimal text of the value.
    void convert(char In_nValue);
    // The decimal text of the value.
    void convert(short In_nValue);
    // The decimal text of the value.
    void convert(int32_t In_nValue);
    // The decimal text of the value.
    void convert(int64_t In_nValue);
    // The value's text as for the numeric constructors; throws std::invalid_argument for a bad radix.
    void convert(unsigned char In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill);
    // The value's text as for the numeric constructors; throws std::invalid_argument for a bad radix.
    void convert(unsigned short In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill);
    // The value's text as for the numeric constructors; throws std::invalid_argument for a bad radix.
    void convert(uint32_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill);
    // The value's text as for the numeric constructors; throws std::invalid_argument for a bad radix.
    void convert(uint64_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill);
    // The decimal text of the value.
    void setInteger(const uint64_t& In_nValue);
    // The decimal text of the value.
    void setSignedInteger(const int64_t& In_nValue);

    // Type "String".
    const TypeClass& getType() const override;

    // ---- reading ----

    // Number of bytes.
    uint32_t size() const { return data().size(); }
    // True when there are no bytes.
    bool isEmpty() const { return size() == 0; }
    // Capacity of the byte buffer.
    uint32_t capacity() const;
    // The bytes as zero-terminated text; valid while the String lives unchanged.
    const char* c_str() const { return data().bytes().c_str(); }
    // The bytes as zero-terminated text.
    operator const char*() const { return c_str(); }
    // The byte at In_nIndex (below size; not tested).
    char operator[](int In_nIndex) const { return c_str()[In_nIndex]; }
    // The byte at In_nIndex (below size; not tested).
    char operator[](unsigned int In_nIndex) const { return c_str()[In_nIndex]; }
    // The byte at In_nIndex (below size; not tested).
    char operator[](size_t In_nIndex) const { return c_str()[In_nIndex]; }
    // Makes the bytes private and answers the byte at In_nIndex (below size; not tested).
    char& operator[](int In_nIndex);
    // Makes the bytes private and answers the byte at In_nIndex (below size; not tested).
    char& operator[](unsigned int In_nIndex);
    // Makes the bytes private and answers the byte at In_nIndex (below size; not tested).
    char& operator[](size_t In_nIndex);
    // Copies up to In_nCount bytes from In_nStart (no terminator); answers the number copied.
    uint32_t copy(char* Out_pTarget, uint32_t In_nCount, uint32_t In_nStart = 0) const;
    // Bytes from In_nStart, at most In_nLength, up to the first zero byte; shared empty when none.
    String substr(uint32_t In_nStart = 0, uint32_t In_nLength = s_nMaxPosition) const;
    // The first In_nCount bytes.
    String left(uint32_t In_nCount) const { return substr(0, In_nCount); }
    // In_nCount bytes from In_nStart.
    String mid(uint32_t In_nStart, uint32_t In_nCount = s_nMaxPosition) const
    {
        return substr(In_nStart, In_nCount);
    }
    // The last In_nCount bytes (the whole String when it is not longer).
    String right(uint32_t In_nCount) const;

    // ---- changing ----

    // Appends the other's bytes up to its first zero byte.
    String& operator+=(const String& In_sOther);
    // Appends the text.
    String& operator+=(const char* In_pText)
    {
        if (In_pText)
            appendBytes(In_pText, __builtin_strlen(In_pText));
        return *this;
    }
    // Appends the byte.
    String& operator+=(char In_c)
    {
        appendBytes(&In_c, 1);
        return *this;
    }
    // A new String: this one followed by the other's bytes up to its first zero byte.
    String operator+(const String& In_sOther) const;
    // A new String: this one followed by the text.
    String operator+(const char* In_pText) const;
    // A new String: this one followed by the byte.
    String operator+(char In_c) const;
    // Appends min(In_nLength, text length - In_nStart) bytes of the text from In_nStart.
    String& append(const char* In_pText, uint32_t In_nStart = 0, uint32_t In_nLength = s_nMaxPosition);
    // Replaces the content by the same selection as append; empty selection gives the shared empty String.
    String& assign(const char* In_pText, uint32_t In_nStart = 0, uint32_t In_nLength = s_nMaxPosition);
    // Inserts the same selection as append before In_nPosition.
    String& insert(uint32_t In_nPosition, const char* In_pText, uint32_t In_nStart = 0,
                   uint32_t In_nLength = s_nMaxPosition);
    // Replaces up to In_nCount bytes at In_nPosition by the text (erases them for an empty text).
    String& replace(uint32_t In_nPosition, uint32_t In_nCount, const char* In_pText);
    // Removes up to In_nCount bytes at In_nPosition; all of them gives the shared empty String.
    String& erase(uint32_t In_nPosition = 0, uint32_t In_nCount = s_nMaxPosition);
    // Sets the size, appending In_cFill bytes when it grows.
    void resize(uint32_t In_nSize, char In_cFill = '\0');
    // Sets the capacity (never below the size).
    void reserve(uint32_t In_nCapacity);
    // Replaces (or, without a replacement, removes) every byte of the set In_pCharacters found before
    // In_nEnd.
    void replace_chars(const char* In_pCharacters, const char* In_pReplacement,
                       uint32_t In_nReplacementLength = s_nMaxPosition, uint32_t In_nStart = 0,
                       uint32_t In_nEnd = s_nMaxPosition);
    // Replaces (or removes) every occurrence of the search bytes found before In_nEnd; an empty search is
    // refused.
    void replace_string(const char* In_pSearch, uint32_t In_nSearchLength, const char* In_pReplacement,
                        uint32_t In_nReplacementLength = s_nMaxPosition, uint32_t In_nStart = 0,
                        uint32_t In_nEnd = s_nMaxPosition);
    // Replaces every occurrence of In_sSearch by In_sReplacement (all bytes of both).
    void replace_string(const String& In_sSearch, const String& In_sReplacement, uint32_t In_nStart = 0,
                        uint32_t In_nEnd = s_nMaxPosition);
    // Removes trailing bytes of the set.
    String& trim_right(const char* In_pCharacters = " \t\r\n");
    // Removes leading bytes of the set.
    String& trim_left(const char* In_pCharacters = " \t\r\n");
    // Removes trailing, then leading bytes of the set.
    String& trim(const char* In_pCharacters = " \t\r\n");
    // Reads bytes up to In_cDelimiter (not stored) or until a read fails.
    std::istream& getline(std::istream& In_Stream, char In_cDelimiter = '\n');

    // ---- searching ----

    // First occurrence of the needle at or after In_nStart.
    uint32_t find(const String& In_sNeedle, uint32_t In_nStart = 0) const;
    // First occurrence of the needle (In_nNeedleLength bytes, or its text length) at or after In_nStart.
    uint32_t find(const char* In_pNeedle, uint32_t In_nStart = 0,
                  uint32_t In_nNeedleLength = s_nMaxPosition) const;
    // First byte In_c at or after In_nStart.
    uint32_t find(char In_c, uint32_t In_nStart = 0) const;
    // Last occurrence of the needle starting at or before In_nStart.
    uint32_t rfind(const String& In_sNeedle, uint32_t In_nStart = s_nMaxPosition) const;
    // Last occurrence of the needle (In_nNeedleLength bytes, or its text length) starting at or before
    // In_nStart.
    uint32_t rfind(const char* In_pNeedle, uint32_t In_nStart = s_nMaxPosition,
                   uint32_t In_nNeedleLength = s_nMaxPosition) const;
    // Last byte In_c at or before In_nStart.
    uint32_t rfind(char In_c, uint32_t In_nStart = s_nMaxPosition) const;
    // First byte at or after In_nStart that is in the set.
    uint32_t find_first_of(const char* In_pCharacters, uint32_t In_nStart = 0) const;
    // First byte at or after In_nStart that is not in the set.
    uint32_t find_first_not_of(const char* In_pCharacters, uint32_t In_nStart = 0) const;
    // Last byte at or before In_nStart that is in the set.
    uint32_t find_last_of(const char* In_pCharacters, uint32_t In_nStart = s_nMaxPosition) const;
    // Last byte at or before In_nStart that is not in the set.
    uint32_t find_last_not_of(const char* In_pCharacters, uint32_t In_nStart = s_nMaxPosition) const;
    // True when the String starts with the (non-empty) prefix.
    bool begins_with(const String& In_sPrefix) const;
    // True when the first In_nLength bytes equal the text's bytes from In_nStart.
    bool begins_with(const char* In_pText, uint32_t In_nStart = 0,
                     uint32_t In_nLength = s_nMaxPosition) const;
    // True when the String ends with the (non-empty) suffix.
    bool ends_with(const String& In_sSuffix) const;
    // True when the last In_nLength bytes equal the text's bytes from In_nStart.
    bool ends_with(const char* In_pText, uint32_t In_nStart = 0, uint32_t In_nLength = s_nMaxPosition) const;
    // Line In_nLine (1 first, -1 last, 0 all) without its line break; Out_pLineStart gets its offset.
    String getNthLine(int In_nLine, uint32_t* Out_pLineStart = nullptr) const;
    // The pieces between separators in [In_nStart, In_nEnd); an empty separator is refused (no pieces).
    std::vector<String> separate_strings(const char* In_pSeparator,
                                         uint32_t In_nSeparatorLength = s_nMaxPosition,
                                         uint32_t In_nStart = 0, uint32_t In_nEnd = s_nMaxPosition) const;

    // ---- comparing ----

    using Object::compare;
    // Byte order as unsigned values; when one is a prefix of the other, the shorter is less.
    int compare(const String& In_sOther) const;
    // The same against a zero-terminated text.
    int compare(const char* In_pText) const;
    // Bytes from In_nStart (at most In_nCount) against the text.
    int compare(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText) const;
    // Bytes from In_nStart (at most In_nCount) against In_nDataLength bytes of In_pData from In_nDataStart.
    int compare(uint32_t In_nStart, uint32_t In_nCount, const char* In_pData, uint32_t In_nDataStart,
                uint32_t In_nDataLength) const;
    // compare gives 0.
    bool operator==(const String& In_sOther) const { return compare(In_sOther) == 0; }
    // compare gives 0.
    bool operator==(const char* In_pText) const { return compare(In_pText) == 0; }
    // compare is not 0.
    bool operator!=(const String& In_sOther) const { return compare(In_sOther) != 0; }
    // compare is not 0.
    bool operator!=(const char* In_pText) const { return compare(In_pText) != 0; }
    // compare is negative.
    bool operator<(const String& In_sOther) const { return compare(In_sOther) < 0; }
    // compare is negative.
    bool operator<(const char* In_pText) const { return compare(In_pText) < 0; }
    // compare is at most 0.
    bool operator<=(const String& In_sOther) const { return compare(In_sOther) <= 0; }
    // compare is at most 0.
    bool operator<=(const char* In_pText) const { return compare(In_pText) <= 0; }
    // compare is positive.
    bool operator>(const String& In_sOther) const { return compare(In_sOther) > 0; }
    // compare is positive.
    bool operator>(const char* In_pText) const { return compare(In_pText) > 0; }
    // compare is at least 0.
    bool operator>=(const String& In_sOther) const { return compare(In_sOther) >= 0; }
    // compare is at least 0.
    bool operator>=(const char* In_pText) const { return compare(In_pText) >= 0; }

    // ---- numbers and formatting ----

    // Reads an unsigned number from the start: radix 2..36, or 0 for C notation; Out_pUsed gets the bytes
    // used.
    uint64_t getInteger(int In_nRadix = 0, uint32_t* Out_pUsed = nullptr) const;
    // Reads an optionally negative number from the start in radix 2..36; Out_pUsed gets the bytes used.
    int64_t getSignedInteger(int In_nRadix = 10, uint32_t* Out_pUsed = nullptr) const;
    // printf-style formatting into this String; answers the length, or 0xFFFFFFFF (String unchanged) on
    // failure.
    uint32_t format(const char* In_pFormat, ...) __attribute__((format(printf, 2, 3)));
    // format with an argument list.
    uint32_t vformat(const char* In_pFormat, va_list In_Args) __attribute__((format(printf, 2, 0)));
    // printf-style formatting into a new String; empty on failure.
    static String getFormatted(const char* In_pFormat, ...) __attribute__((format(printf, 1, 2)));

    // ---- character sets (StringConversions.cpp) ----

    // Compares character by character: this String in In_nOwnCharset against the other in
    // In_nOtherCharset, each character passed through In_nFilter (FILTER_UPPER ignores case).
    int compareExt(const String& In_sOther, Charset In_nOtherCharset, Charset In_nOwnCharset,
                   CharsetFilterMode In_nFilter) const;
    // The same on the range [In_nStart, +In_nCount) against In_nTextCount bytes of the text from
    // In_nTextStart; both ranges are clamped to their lengths.
    int compareExt(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText, uint32_t In_nTextStart,
                   uint32_t In_nTextCount, Charset In_nTextCharset, Charset In_nOwnCharset,
                   CharsetFilterMode In_nFilter) const;
    // The same on the range [In_nStart, +In_nCount) against the whole text.
    int compareExt(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText, Charset In_nTextCharset,
                   Charset In_nOwnCharset, CharsetFilterMode In_nFilter) const;
    // The same on the whole String against the whole text.
    int compareExt(const char* In_pText, Charset In_nTextCharset, Charset In_nOwnCharset,
                   CharsetFilterMode In_nFilter) const;

    // True when the converter knows the charset name.
    static bool isCharsetSupported(const String& In_sName);
    // The bytes converted between the named charsets. A character that cannot be converted becomes
    // the replacement character and clears the ok flag; an unknown charset gives an empty String and
    // a cleared flag. Every produced byte is kept, zero bytes included.
    static String convertBuffer(const unsigned char* In_pData, uint32_t In_nLength,
                                const String& In_sToCharset, const String& In_sFromCharset,
                                char In_cReplacement = '?', CharsetFilterMode In_nFilter = FILTER_NONE,
                                bool* Out_pOk = nullptr);
    // The bytes converted with an opened converter, with the same rules.
    static String convertBuffer(const unsigned char* In_pData, uint32_t In_nLength,
                                const CharsetConverter& In_Converter, bool* Out_pOk = nullptr);
    // Converts this String in place; false (text kept for an unknown charset, replacement characters
    // for characters that cannot be converted) on failure.
    bool convert(const String& In_sToCharset, const String& In_sFromCharset, char In_cReplacement = '?',
                 CharsetFilterMode In_nFilter = FILTER_NONE);
    // A converted copy; a copy sharing the bytes when the two names are equal.
    String convertToString(const String& In_sToCharset, const String& In_sFromCharset,
                           char In_cReplacement = '?') const;
    // The converted bytes followed by the converted terminating zero character, in Out_Buffer.
    bool convertToBuffer(ByteBuffer& Out_Buffer, const String& In_sToCharset, const String& In_sFromCharset,
                         char In_cReplacement = '?', CharsetFilterMode In_nFilter = FILTER_NONE) const;
    // The converted bytes in Out_Buffer; false at the first character that cannot be converted (the
    // buffer keeps what was converted before it) and, with the buffer untouched, for an unknown charset.
    static bool convertToBuffer(ByteBuffer& Out_Buffer, const unsigned char* In_pData, uint32_t In_nLength,
                                const String& In_sToCharset, const String& In_sFromCharset,
                                char In_cReplacement = '?', CharsetFilterMode In_nFilter = FILTER_NONE);
    // Lower-cases in place (replacement '_').
    bool lower(const String& In_sCharset = s_defaultCharset);
    // Upper-cases in place (replacement '_').
    bool upper(const String& In_sCharset = s_defaultCharset);
    // A lower-cased copy.
    String to_lower(const String& In_sCharset = s_defaultCharset) const;
    // An upper-cased copy.
    String to_upper(const String& In_sCharset = s_defaultCharset) const;
    // Number of characters in the charset; 0xFFFFFFFF when a character cannot be decoded.
    uint32_t getCharCount(const String& In_sCharset = s_defaultCharset) const;
    // Index of the character holding the byte offset; 0xFFFFFFFF when out of range or undecodable.
    uint32_t getCharByByte(int In_nByteOffset, const String& In_sCharset = s_defaultCharset) const;
    // Index of the character holding the byte offset; 0xFFFFFFFF when out of range or undecodable.
    uint32_t getCharByByte(uint32_t In_nByteOffset, const String& In_sCharset = s_defaultCharset) const;
    // Byte offset where character In_nCharIndex starts; 0xFFFFFFFF when short or undecodable.
    uint32_t getByteByChar(int In_nCharIndex, const String& In_sCharset = s_defaultCharset) const;
    // Byte offset where character In_nCharIndex starts; 0xFFFFFFFF when short or undecodable.
    uint32_t getByteByChar(uint32_t In_nCharIndex, const String& In_sCharset = s_defaultCharset) const;

    // ---- Base64 (StringConversions.cpp) ----

    // The Base64 text of the bytes.
    static String convertBufferToBase64(const unsigned char* In_pData, uint32_t In_nLength);
    // The Base64 text of the buffer's used bytes.
    static String convertBufferToBase64(const ByteBuffer& In_Buffer);
    // This String becomes the Base64 text of the bytes.
    void convertToBase64(const unsigned char* In_pData, uint32_t In_nLength);
    // This String becomes the Base64 text of the buffer's used bytes.
    void convertToBase64(const ByteBuffer& In_Buffer);
    // This String becomes the Base64 text of its own bytes.
    void convertToBase64();
    // Out_Buffer becomes the bytes decoded from the text (CR and LF skipped); always true.
    static bool convertBufferFromBase64(ByteBuffer& Out_Buffer, const char* In_pText, uint32_t In_nLength);
    // Out_Buffer becomes the bytes decoded from this String's text; always true.
    bool convertFromBase64(ByteBuffer& Out_Buffer) const;
    // This String becomes the bytes decoded from its text, zero bytes included; always true.
    bool convertFromBase64();

    // ---- system texts (StringConversions.cpp) ----

    // A new String with the system's message for an error number; empty when there is none.
    static String ErrorText(int In_nCode);
    // The logged-on user as the host reports it, in s_defaultCharset; empty when unknown.
    static String getLoginUser();

private:
    // This String becomes the system's message for an error number without trailing line breaks;
    // false when the system has none.
    bool getErrorText(int In_nCode);
    // Converts this String in place with an opened converter; the answer is the ok flag.
    bool convert(const CharsetConverter& In_Converter);

    friend class StringData;
    // Shares In_pData (counts a use).
    explicit String(StringData* In_pData);
    // Takes over In_pData with its use count.
    String(StringData* In_pData, AdoptTag);

    // The bytes; a handle emptied through a base-class assignment reads as empty.
    const StringData& data() const
    {
        return m_pData ? static_cast<const StringData&>(*m_pData)
                       : static_cast<const StringData&>(*s_TypeClass.getDefaultData());
    }
    // True when the bytes belong to this handle alone (neither shared nor the shared empty default).
    bool isPrivate() const
    {
        // The shared empty default is static (use count -1), so a count of 1 excludes it.
        return m_pData && m_pData->getUseCount() == 1;
    }
    // The bytes, made private first.
    StringData& writable()
    {
        if (!isPrivate())
            initRef();
        return static_cast<StringData&>(*m_pData);
    }
    void setUnsigned(uint64_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill);
    void setSigned(int64_t In_nValue);
    void setBytes(const char* In_pBytes, size_t In_nLength);
    void adoptBytes(std::string&& In_Bytes);
    // Appends bytes; the common case (private bytes) stays inline. The size limit is checked
    // afterwards, where a too long result is taken back before the error is thrown.
    void appendBytes(const char* In_pBytes, size_t In_nLength)
    {
        if (!isPrivate())
        {
            appendChecked(In_pBytes, In_nLength);
            return;
        }
        std::string& bytes = static_cast<StringData*>(m_pData)->bytes();
        bytes.append(In_pBytes, In_nLength);
        if (bytes.size() >= s_nMaxPosition) [[unlikely]]
            takeBackTooLong(In_nLength);
    }
    void appendChecked(const char* In_pBytes, size_t In_nLength);
    [[noreturn]] void takeBackTooLong(size_t In_nAppended);
    char* overwrite(uint32_t In_nLength);
    uint32_t findBytes(const char* In_pNeedle, uint32_t In_nNeedleLength, uint32_t In_nStart) const;
    uint32_t rfindBytes(const char* In_pNeedle, uint32_t In_nNeedleLength, uint32_t In_nStart) const;
};

} // namespace Zor
