/*
 * Implements a byte string whose storage, a StringData, can be shared by several String objects
 * through m_pData. Code that changes the text asks isPrivate() or goes through writable();
 * setBytes(), adoptBytes() and overwrite() put a new StringData in place of one that is not
 * private. Sizes are checked against MaxSize before the data changes, so a position fits in 32
 * bits and s_nMaxPosition stays free to mean "not found" or "to the end". Number conversions are
 * built on the conv functions, and searches work on raw bytes.
 */
#include <Zor/String.h>

#include <Zor/LogModule.h>
#include <Zor/NumberText.h>
#include <Zor/StringData.h>

#include "library/LoadOrder.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Zor
{

// emptyStringData() takes its data from this object, and the String constructors start from that,
// so it has to be constructed before the String constants below.
TypeClass String::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_STRING){"String", &Object::s_TypeClass,
                                                                   new StringData(), 10};

// These are Strings themselves and need s_TypeClass to be ready.
const String String::Charset_UTF_8 ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_NAMES){"UTF-8"};
const String String::Charset_UCS_2 ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_NAMES){"UCS-2"};
const String String::Charset_ISO_8859_1 ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_NAMES){"ISO-8859-1"};
const String String::Charset_ISO_8859_2 ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_NAMES){"ISO-8859-2"};
const String String::Charset_ISO_8859_6 ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_NAMES){"ISO-8859-6"};
// Copied from Charset_UTF_8, so it has to be initialized after the charset names; hence the
// separate load step.
String String::s_defaultCharset ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_DEFAULTS){Charset_UTF_8};

namespace
{

// Largest size: s_nMaxPosition itself must never be a valid position.
constexpr size_t MaxSize = String::s_nMaxPosition - 1;
// The same value that length parameters read as "up to the end"; as a result it says that nothing
// was found.
constexpr uint32_t NotFound = String::s_nMaxPosition;

[[noreturn]] void throwPosition()
{
    throw std::out_of_range("invalid string position");
}

// Compares by subtraction, since a sum of the two sizes could wrap. In_nCurrent must itself be at
// most MaxSize; callers with a finished text pass 0 and its full size.
void checkGrowth(size_t In_nCurrent, size_t In_nAdded)
{
    if (In_nAdded > MaxSize - In_nCurrent)
        throw std::length_error("string too long");
}

// Null counts as the empty text. The limit check comes before the cast, so the 32-bit result is
// never a truncated length.
uint32_t textLength(const char* In_pText)
{
    if (!In_pText)
        return 0;
    const size_t length = strlen(In_pText);
    if (length > MaxSize)
        throw std::length_error("string too long");
    return static_cast<uint32_t>(length);
}

// Length of a text, reading at most In_nLimit bytes.
uint32_t textLength(const char* In_pText, uint64_t In_nLimit)
{
    const size_t limit = In_nLimit > MaxSize ? MaxSize : static_cast<size_t>(In_nLimit);
    return static_cast<uint32_t>(strnlen(In_pText, limit));
}

// Throws, whereas the number functions signal a bad base by returning 0, and refuses 0, which some
// of them accept.
void checkRadix(int In_nRadix)
{
    if (In_nRadix < 2 || In_nRadix > 36)
        throw std::invalid_argument("invalid radix");
}

StringData* emptyStringData()
{
    return static_cast<StringData*>(String::s_TypeClass.getDefaultData());
}

// Orders by unsigned byte value as memcmp() does, and a text that is a prefix of the other comes
// first: "ab" against "abc" has two equal common bytes and gives -1. The result is brought to
// exactly -1, 0 or 1.
int compareBytes(const char* In_pLeft, size_t In_nLeft, const char* In_pRight, size_t In_nRight)
{
    const size_t common = In_nLeft < In_nRight ? In_nLeft : In_nRight;
    const int result = common ? memcmp(In_pLeft, In_pRight, common) : 0;
    if (result != 0)
        return result < 0 ? -1 : 1;
    if (In_nLeft == In_nRight)
        return 0;
    return In_nLeft < In_nRight ? -1 : 1;
}

// Membership table of the bytes of a zero-terminated set.
class ByteSet
{
public:
    // A null pointer gives an empty set. NUL ends the list and so can never be a member. The casts
    // to unsigned char keep bytes from 0x80 up from becoming negative indexes where char is
    // signed.
    explicit ByteSet(const char* In_pCharacters)
    {
        memset(m_bIn, 0, sizeof m_bIn);
        for (const char* c = In_pCharacters; c && *c; ++c)
            m_bIn[static_cast<unsigned char>(*c)] = true;
    }
    bool contains(char In_c) const { return m_bIn[static_cast<unsigned char>(In_c)]; }

private:
    bool m_bIn[256];
};

bool isEmptyText(const char* In_pText)
{
    return !In_pText || !*In_pText;
}

// Position of the first CR or LF at or after In_nFrom, or In_nSize.
size_t nextLineBreak(const char* In_pBytes, size_t In_nFrom, size_t In_nSize)
{
    for (size_t i = In_nFrom; i < In_nSize; ++i)
    {
        if (In_pBytes[i] == '\r' || In_pBytes[i] == '\n')
            return i;
    }
    return In_nSize;
}

// The length of In_pText's piece from In_nStart: In_nLength, or for s_nMaxPosition the rest of the
// text (0 when In_nStart lies past its end).
uint32_t pieceLength(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength)
{
    // An explicit length is taken as it is, without looking at the text, so the caller vouches for
    // that many bytes.
    if (In_nLength != String::s_nMaxPosition)
        return In_nLength;
    const uint32_t textSize = textLength(In_pText);
    return In_nStart > textSize ? 0 : textSize - In_nStart;
}

// True when In_Bytes opens (or with In_bAtEnd closes) with the In_nLength bytes at In_pPiece; an
// empty piece never matches.
bool holdsAt(const std::string& In_Bytes, const char* In_pPiece, size_t In_nLength, bool In_bAtEnd)
{
    if (In_nLength == 0 || In_nLength > In_Bytes.size())
        return false;
    const size_t at = In_bAtEnd ? In_Bytes.size() - In_nLength : 0;
    return memcmp(In_Bytes.data() + at, In_pPiece, In_nLength) == 0;
}

} // namespace

// ---- construction and assignment ----

String::String() : Object(emptyStringData(), AdoptTag{}) {}

// Gets a StringData of its own even for a null or empty text, whereas assigning an empty text goes
// through clearRef().
String::String(const char* In_pText) : Object(emptyStringData(), AdoptTag{})
{
    const uint32_t length = textLength(In_pText);
    m_pData = new StringData(length ? In_pText : "", length);
}

// The base starts out with the empty data because assign() works on an existing m_pData.
String::String(const char* In_pText, uint32_t In_nLength) : Object(emptyStringData(), AdoptTag{})
{
    assign(In_pText, 0, In_nLength);
}

String::String(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength)
    : Object(emptyStringData(), AdoptTag{})
{
    assign(In_pText, In_nStart, In_nLength);
}

String::String(int32_t In_nValue) : Object(emptyStringData(), AdoptTag{})
{
    setSigned(In_nValue);
}

String::String(int64_t In_nValue) : Object(emptyStringData(), AdoptTag{})
{
    setSigned(In_nValue);
}

String::String(uint32_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
    : Object(emptyStringData(), AdoptTag{})
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

String::String(uint64_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
    : Object(emptyStringData(), AdoptTag{})
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

// Calls use() for the additional holder. The AdoptTag form below does not, and serves for a
// StringData just made with new, as in substr() and operator+.
String::String(StringData* In_pData) : Object(In_pData, AdoptTag{})
{
    In_pData->use();
}

String::String(StringData* In_pData, AdoptTag) : Object(In_pData, AdoptTag{}) {}

String& String::operator=(const String& In_sOther)
{
    // Both sides are Strings: the type test of a general assignment cannot fail.
    ObjectData::secure_assign(m_pData, In_sOther.m_pData);
    return *this;
}

// Null and "" both empty the String.
String& String::operator=(const char* In_pText)
{
    if (isEmptyText(In_pText))
        clearRef();
    else
        setBytes(In_pText, textLength(In_pText));
    return *this;
}

// Stores the character itself, a NUL included, while convert(char) writes its number: 'A' gives
// "A" here and "65" there.
String& String::operator=(char In_c)
{
    setBytes(&In_c, 1);
    return *this;
}

void String::convert(char In_nValue)
{
    setSigned(In_nValue);
}

void String::convert(short In_nValue)
{
    setSigned(In_nValue);
}

void String::convert(int32_t In_nValue)
{
    setSigned(In_nValue);
}

void String::convert(int64_t In_nValue)
{
    setSigned(In_nValue);
}

// In_nWidth is a minimum and In_cFill pads on the left: 10 with radix 16, width 4 and fill '0'
// becomes "000A". A radix outside 2 to 36 throws.
void String::convert(unsigned char In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

void String::convert(unsigned short In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

void String::convert(uint32_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

void String::convert(uint64_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
{
    setUnsigned(In_nValue, In_nRadix, In_nWidth, In_cFill);
}

void String::setInteger(const uint64_t& In_nValue)
{
    setUnsigned(In_nValue, 10, 0, ' ');
}

void String::setSignedInteger(const int64_t& In_nValue)
{
    setSigned(In_nValue);
}

const TypeClass& String::getType() const
{
    return s_TypeClass;
}

// ---- data access ----

void String::setBytes(const char* In_pBytes, size_t In_nLength)
{
    if (isPrivate())
    {
        static_cast<StringData*>(m_pData)->bytes().assign(In_pBytes, In_nLength);
        return;
    }
    ObjectData* old = m_pData;
    // The new data is built before the old is released, because In_pBytes may point into the old
    // bytes, as in assigning part of a String to itself. If the allocation throws, the String
    // still has its former text.
    m_pData = new StringData(In_pBytes, In_nLength);
    if (old)
        old->release();
}

// Takes over the buffer of a finished text without copying it. Callers build their result in a
// local std::string and hand it over last, so this String's old bytes stay readable until then.
void String::adoptBytes(std::string&& In_Bytes)
{
    if (In_Bytes.empty())
    {
        clearRef();
        return;
    }
    if (isPrivate())
    {
        static_cast<StringData*>(m_pData)->bytes() = std::move(In_Bytes);
        return;
    }
    auto* fresh = new StringData();
    // Filled before m_pData is switched, so the member never refers to half-built data.
    fresh->bytes() = std::move(In_Bytes);
    ObjectData* old = m_pData;
    m_pData = fresh;
    if (old)
        old->release();
}

void String::appendChecked(const char* In_pBytes, size_t In_nLength)
{
    // Returning before writable() spares the call for an append that changes nothing.
    if (In_nLength == 0)
        return;
    checkGrowth(size(), In_nLength);
    writable().bytes().append(In_pBytes, In_nLength);
}

// Undoes an append that went past the limit: the last In_nAppended bytes are cut off again before
// the exception leaves, so the caller sees the former text. It changes m_pData directly, so the
// data must already be private.
void String::takeBackTooLong(size_t In_nAppended)
{
    std::string& bytes = static_cast<StringData*>(m_pData)->bytes();
    bytes.resize(bytes.size() - In_nAppended);
    throw std::length_error("string too long");
}

// Hands out a buffer of exactly In_nLength bytes for the caller to fill. When the data is not
// private the old text is not copied over, since it is about to be replaced. The caller may also
// write a NUL at offset In_nLength, where the std::string keeps its terminator.
char* String::overwrite(uint32_t In_nLength)
{
    if (In_nLength > MaxSize)
        throw std::length_error("string too long");
    if (!isPrivate())
    {
        ObjectData* old = m_pData;
        m_pData = new StringData();
        if (old)
            old->release();
    }
    std::string& bytes = static_cast<StringData*>(m_pData)->bytes();
    bytes.resize(In_nLength);
    return bytes.data();
}

void String::setUnsigned(uint64_t In_nValue, int In_nRadix, uint32_t In_nWidth, char In_cFill)
{
    // Checked before overwrite(), so a bad radix throws while the old text is still intact.
    checkRadix(In_nRadix);
    // GetIntToStrLength() and convU64() must agree on the length, as the buffer is sized by the
    // first and filled by the second without a bound.
    const uint32_t length = GetIntToStrLength(In_nValue, In_nWidth, static_cast<uint32_t>(In_nRadix));
    convU64(In_nValue, overwrite(length), In_nRadix, In_nWidth, In_cFill);
}

void String::setSigned(int64_t In_nValue)
{
    // For -42 this is 3: two digits and the sign. convS64() then writes "-42" and its NUL falls on
    // the terminator.
    const uint32_t length = GetIntToStrLength(In_nValue, 0, 10);
    convS64(In_nValue, overwrite(length), 10, 0, ' ');
}

// ---- reading ----

uint32_t String::capacity() const
{
    return static_cast<uint32_t>(data().bytes().capacity());
}

// Goes through writable() even when the caller merely reads, because the returned reference allows
// a change. The index is not checked: it must lie inside the text, and a negative one turns into a
// huge size_t.
char& String::operator[](int In_nIndex)
{
    return writable().bytes()[static_cast<size_t>(In_nIndex)];
}

char& String::operator[](unsigned int In_nIndex)
{
    return writable().bytes()[In_nIndex];
}

char& String::operator[](size_t In_nIndex)
{
    return writable().bytes()[In_nIndex];
}

// Writes no terminating NUL and returns the number of bytes copied. A start equal to the size
// copies nothing; one beyond it throws.
uint32_t String::copy(char* Out_pTarget, uint32_t In_nCount, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (In_nStart > bytes.size())
        throwPosition();
    const size_t count = std::min<size_t>(In_nCount, bytes.size() - In_nStart);
    if (count)
        memcpy(Out_pTarget, bytes.data() + In_nStart, count);
    return static_cast<uint32_t>(count);
}

// A start past the end gives an empty String instead of throwing. The result also ends at the
// first NUL in the range, so it can be shorter than In_nLength even well inside the text.
String String::substr(uint32_t In_nStart, uint32_t In_nLength) const
{
    const std::string& bytes = data().bytes();
    if (In_nLength == 0 || In_nStart >= bytes.size())
        return String();
    size_t count = std::min<size_t>(In_nLength, bytes.size() - In_nStart);
    const char* from = bytes.data() + In_nStart;
    if (const void* zero = memchr(from, 0, count))
        count = static_cast<size_t>(static_cast<const char*>(zero) - from);
    if (count == 0)
        return String();
    return String(new StringData(from, count), AdoptTag{});
}

String String::right(uint32_t In_nCount) const
{
    // Returning *this for the whole text keeps embedded NULs, while the shorter case goes through
    // substr() and stops at one.
    const uint32_t length = size();
    if (In_nCount >= length)
        return *this;
    return substr(length - In_nCount, In_nCount);
}

// ---- changing ----

String& String::operator+=(const String& In_sOther)
{
    const std::string& other = In_sOther.data().bytes();
    // Takes the other text up to its first NUL, even if its size says more; the text already held
    // stays whole.
    appendBytes(other.data(), strnlen(other.data(), other.size()));
    return *this;
}

String String::operator+(const String& In_sOther) const
{
    const std::string& other = In_sOther.data().bytes();
    // As in operator+=, the right side counts up to its first NUL while the left side is copied in
    // full.
    const size_t otherLength = strnlen(other.data(), other.size());
    const std::string& mine = data().bytes();
    checkGrowth(mine.size(), otherLength);
    auto* result = new StringData();
    // Reserving the final size first lets both appends run without another allocation.
    result->bytes().reserve(mine.size() + otherLength);
    result->bytes().append(mine).append(other.data(), otherLength);
    return String(result, AdoptTag{});
}

String String::operator+(const char* In_pText) const
{
    const uint32_t textSize = textLength(In_pText);
    const std::string& mine = data().bytes();
    checkGrowth(mine.size(), textSize);
    auto* result = new StringData();
    result->bytes().reserve(mine.size() + textSize);
    result->bytes().append(mine).append(In_pText ? In_pText : "", textSize);
    return String(result, AdoptTag{});
}

String String::operator+(char In_c) const
{
    const std::string& mine = data().bytes();
    checkGrowth(mine.size(), 1);
    auto* result = new StringData();
    result->bytes().reserve(mine.size() + 1);
    // The character goes in as it is, so a NUL is stored here although the other + operators stop
    // at one.
    result->bytes().append(mine).push_back(In_c);
    return String(result, AdoptTag{});
}

String& String::append(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength)
{
    if (isEmptyText(In_pText) || In_nLength == 0)
        return *this;
    // Reads no more of In_pText than the piece needs, so a text without a NUL works if start plus
    // length bytes are readable. The sum is formed in 64 bits because a length of s_nMaxPosition
    // would wrap in 32.
    const uint32_t length = textLength(In_pText, uint64_t(In_nStart) + In_nLength);
    // The text ended before the piece begins. A start exactly at its end is allowed and appends
    // nothing.
    if (In_nStart > length)
        throwPosition();
    appendBytes(In_pText + In_nStart, std::min(In_nLength, length - In_nStart));
    return *this;
}

// Empty input or length 0 clears the String, even with a start that would otherwise be refused. A
// start past the end of a non-empty text throws, and the old text is then unchanged.
String& String::assign(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength)
{
    if (isEmptyText(In_pText) || In_nLength == 0)
    {
        clearRef();
        return *this;
    }
    const uint32_t length = textLength(In_pText, uint64_t(In_nStart) + In_nLength);
    if (In_nStart > length)
        throwPosition();
    const uint32_t count = std::min(In_nLength, length - In_nStart);
    if (count == 0)
        clearRef();
    else
        setBytes(In_pText + In_nStart, count);
    return *this;
}

String& String::insert(uint32_t In_nPosition, const char* In_pText, uint32_t In_nStart, uint32_t In_nLength)
{
    // Tested before the early return, so a bad position throws even when there is nothing to
    // insert. A position equal to the size appends.
    if (In_nPosition > size())
        throwPosition();
    if (isEmptyText(In_pText) || In_nLength == 0)
        return *this;
    const uint32_t length = textLength(In_pText, uint64_t(In_nStart) + In_nLength);
    if (In_nStart > length)
        throwPosition();
    const uint32_t count = std::min(In_nLength, length - In_nStart);
    if (count == 0)
        return *this;
    checkGrowth(size(), count);
    writable().bytes().insert(In_nPosition, In_pText + In_nStart, count);
    return *this;
}

// An empty replacement is an erase, with the position rules of erase(). Otherwise In_nCount is cut
// to what follows the position, so s_nMaxPosition replaces the whole rest.
String& String::replace(uint32_t In_nPosition, uint32_t In_nCount, const char* In_pText)
{
    if (isEmptyText(In_pText))
        return erase(In_nPosition, In_nCount);
    const uint32_t length = size();
    if (In_nPosition > length)
        throwPosition();
    const uint32_t count = std::min(In_nCount, length - In_nPosition);
    const uint32_t textSize = textLength(In_pText);
    // The replaced bytes are taken off first, so a text near the limit can still be changed when
    // it does not grow beyond it.
    checkGrowth(length - count, textSize);
    writable().bytes().replace(In_nPosition, count, In_pText, textSize);
    return *this;
}

String& String::erase(uint32_t In_nPosition, uint32_t In_nCount)
{
    const uint32_t length = size();
    // Erasing everything goes back to clearRef() instead of leaving a private buffer of size 0. On
    // an empty String, erase(0, n) ends here too.
    if (In_nPosition == 0 && In_nCount >= length)
    {
        clearRef();
        return *this;
    }
    if (In_nPosition > length)
        throwPosition();
    const uint32_t count = std::min(In_nCount, length - In_nPosition);
    // Skipped for a count of 0, as at a position equal to the size, so writable() is not called
    // without need.
    if (count)
        writable().bytes().erase(In_nPosition, count);
    return *this;
}

void String::resize(uint32_t In_nSize, char In_cFill)
{
    if (In_nSize > MaxSize)
        throw std::length_error("string too long");
    // An unchanged size returns before writable(), so the data is left as it is.
    if (In_nSize == size())
        return;
    writable().bytes().resize(In_nSize, In_cFill);
}

// Works in both directions: a request below the present capacity shrinks the buffer, but never
// below the size, so reserve(0) drops the spare room.
void String::reserve(uint32_t In_nCapacity)
{
    std::string& bytes = writable().bytes();
    const size_t wanted = std::max<size_t>(In_nCapacity, bytes.size());
    if (wanted > bytes.capacity())
        bytes.reserve(wanted);
    else if (wanted < bytes.capacity())
    {
        // The text is copied into a string that reserved just the wanted room, then swapped in;
        // asking std::string to reserve less is not certain to give memory back.
        std::string smaller;
        smaller.reserve(wanted);
        smaller.assign(bytes);
        bytes.swap(smaller);
    }
}

// Replaces each byte found in In_pCharacters by the replacement text, or removes it when that is
// null. In_nStart counts in the original text, In_nEnd in the changing one: "a-b-c" with '-'
// replaced by "::" and an end of 4 changes the hit at 1, but the hit at 3 now stands at 4 and is
// left, giving "a::b-c".
void String::replace_chars(const char* In_pCharacters, const char* In_pReplacement,
                           uint32_t In_nReplacementLength, uint32_t In_nStart, uint32_t In_nEnd)
{
    if (isEmptyText(In_pCharacters))
        return;
    uint32_t replacementLength = In_nReplacementLength;
    if (!In_pReplacement)
        replacementLength = 0;
    else if (replacementLength == s_nMaxPosition)
        replacementLength = textLength(In_pReplacement);
    const ByteSet set(In_pCharacters);
    const std::string& source = data().bytes();
    // One pass over the source; a hit at source offset q stands at q + shift in the changing String.
    std::string result;
    bool changed = false;
    size_t copied = 0;
    int64_t shift = 0;
    for (size_t q = In_nStart; q < source.size(); ++q)
    {
        if (!set.contains(source[q]))
            continue;
        if (static_cast<int64_t>(q) + shift >= static_cast<int64_t>(In_nEnd))
            break;
        // The result is begun at the first hit, so a text without one costs no allocation and
        // keeps its data.
        if (!changed)
        {
            result.reserve(source.size());
            changed = true;
        }
        result.append(source, copied, q - copied);
        result.append(In_pReplacement ? In_pReplacement : "", replacementLength);
        // Everything in the source before this offset is already in the result or was replaced.
        copied = q + 1;
        shift += static_cast<int64_t>(replacementLength) - 1;
    }
    if (!changed)
        return;
    result.append(source, copied, std::string::npos);
    // The result is checked and handed over after the loop, so if it is too long the String keeps
    // its old text.
    checkGrowth(0, result.size());
    adoptBytes(std::move(result));
}

// Explicit lengths are used as given, so search and replacement may contain NULs; s_nMaxPosition
// measures up to the first one. Replaced text is not searched again, and hits do not overlap:
// "aaa" with "aa" replaced by "x" becomes "xa".
void String::replace_string(const char* In_pSearch, uint32_t In_nSearchLength, const char* In_pReplacement,
                            uint32_t In_nReplacementLength, uint32_t In_nStart, uint32_t In_nEnd)
{
    uint32_t searchLength = In_nSearchLength == s_nMaxPosition ? textLength(In_pSearch) : In_nSearchLength;
    if (!In_pSearch || searchLength == 0)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS, "%s",
                        "replace_string(const char* In_pSearch, ...): empty search text refused");
        return;
    }
    uint32_t replacementLength = In_nReplacementLength;
    if (!In_pReplacement)
        replacementLength = 0;
    else if (replacementLength == s_nMaxPosition)
        replacementLength = textLength(In_pReplacement);
    const std::string& source = data().bytes();
    const size_t size = source.size();
    // One pass: the search goes on behind each replacement, which is where the original text resumes.
    std::string result;
    bool changed = false;
    size_t copied = 0;
    int64_t shift = 0;
    size_t from = In_nStart;
    // The first test covers a start past the end, where the subtraction in the second would wrap.
    while (from <= size && size - from >= searchLength)
    {
        const size_t q = std::string_view(source).find(std::string_view(In_pSearch, searchLength), from);
        if (q == std::string_view::npos)
            break;
        // The limit applies to the position in the changing text. In "abab" with "ab" replaced by
        // "x", the second hit is at 2 in the source but at 1 here, so an end of 2 still includes
        // it.
        if (static_cast<int64_t>(q) + shift >= static_cast<int64_t>(In_nEnd))
            break;
        if (!changed)
        {
            result.reserve(size);
            changed = true;
        }
        result.append(source, copied, q - copied);
        result.append(In_pReplacement ? In_pReplacement : "", replacementLength);
        copied = q + searchLength;
        shift += static_cast<int64_t>(replacementLength) - static_cast<int64_t>(searchLength);
        from = copied;
    }
    if (!changed)
        return;
    result.append(source, copied, std::string::npos);
    checkGrowth(0, result.size());
    adoptBytes(std::move(result));
}

void String::replace_string(const String& In_sSearch, const String& In_sReplacement, uint32_t In_nStart,
                            uint32_t In_nEnd)
{
    // Copies keep both byte blocks alive while this String changes (either may share its data).
    const String search(In_sSearch);
    const String replacement(In_sReplacement);
    replace_string(search.c_str(), search.size(), replacement.c_str(), replacement.size(), In_nStart,
                   In_nEnd);
}

String& String::trim_right(const char* In_pCharacters)
{
    if (isEmptyText(In_pCharacters))
        return *this;
    const ByteSet set(In_pCharacters);
    const std::string& bytes = data().bytes();
    size_t end = bytes.size();
    while (end > 0 && set.contains(bytes[end - 1]))
        --end;
    // erase() is called just when something is to go, so a text with nothing to trim keeps its
    // data. If all bytes are in the set, end is 0 and erase() clears the String.
    if (end < bytes.size())
        erase(static_cast<uint32_t>(end), s_nMaxPosition);
    return *this;
}

String& String::trim_left(const char* In_pCharacters)
{
    if (isEmptyText(In_pCharacters))
        return *this;
    const ByteSet set(In_pCharacters);
    const std::string& bytes = data().bytes();
    size_t begin = 0;
    while (begin < bytes.size() && set.contains(bytes[begin]))
        ++begin;
    // The reference to the bytes is not used after this call, which may replace the data.
    if (begin > 0)
        erase(0, static_cast<uint32_t>(begin));
    return *this;
}

String& String::trim(const char* In_pCharacters)
{
    // The right end goes first, which leaves fewer bytes to move when the left end is cut.
    trim_right(In_pCharacters);
    return trim_left(In_pCharacters);
}

// Replaces the text by the bytes up to the delimiter, which is taken from the stream but not
// stored. The line is collected locally, so one that is too long throws with the old text still in
// place.
std::istream& String::getline(std::istream& In_Stream, char In_cDelimiter)
{
    std::string line;
    char c;
    while (In_Stream.get(c))
    {
        if (c == In_cDelimiter)
            break;
        line.push_back(c);
    }
    checkGrowth(0, line.size());
    adoptBytes(std::move(line));
    return In_Stream;
}

// ---- searching ----

uint32_t String::findBytes(const char* In_pNeedle, uint32_t In_nNeedleLength, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    const size_t size = bytes.size();
    // The first test keeps the subtraction in the second from wrapping. It yields the last
    // possible start: for a needle of 2 in a text of 3 that is 1.
    if (In_nNeedleLength > size || In_nStart > size - In_nNeedleLength)
        return NotFound;
    // An empty needle is found at the start position itself, up to and including the size.
    if (In_nNeedleLength == 0)
        return In_nStart;
    // First byte by memchr, then a compare: faster than memmem for the short needles used here.
    const size_t at = std::string_view(bytes).find(std::string_view(In_pNeedle, In_nNeedleLength), In_nStart);
    return at == std::string_view::npos ? NotFound : static_cast<uint32_t>(at);
}

// Finds the last hit that begins at or before In_nStart. An empty needle is found at In_nStart or,
// if that is smaller, at the size.
uint32_t String::rfindBytes(const char* In_pNeedle, uint32_t In_nNeedleLength, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    const size_t size = bytes.size();
    if (In_nNeedleLength > size)
        return NotFound;
    if (In_nNeedleLength == 0)
        return static_cast<uint32_t>(std::min<size_t>(In_nStart, size));
    // The number of possible start positions, counted from 0. For "abac" and the needle "ab" it is
    // 3: the last 'a' among them, at 2, fails the compare, the count drops to 2, and the 'a' at 0
    // matches.
    size_t candidates = std::min<size_t>(In_nStart, size - In_nNeedleLength) + 1;
    while (candidates > 0)
    {
        const void* hit = memrchr(bytes.data(), In_pNeedle[0], candidates);
        if (!hit)
            return NotFound;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
        if (memcmp(bytes.data() + at, In_pNeedle, In_nNeedleLength) == 0)
            return static_cast<uint32_t>(at);
        // The failed position drops out, as the count is exclusive, so each round gets shorter and
        // the loop ends.
        candidates = at;
    }
    return NotFound;
}

uint32_t String::find(const String& In_sNeedle, uint32_t In_nStart) const
{
    return findBytes(In_sNeedle.c_str(), In_sNeedle.size(), In_nStart);
}

// A null needle is searched as an empty one, whatever length is given.
uint32_t String::find(const char* In_pNeedle, uint32_t In_nStart, uint32_t In_nNeedleLength) const
{
    const uint32_t length = In_nNeedleLength == s_nMaxPosition ? textLength(In_pNeedle) : In_nNeedleLength;
    return findBytes(In_pNeedle ? In_pNeedle : "", In_pNeedle ? length : 0, In_nStart);
}

uint32_t String::find(char In_c, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    // Unlike the search for an empty needle, a start equal to the size finds nothing, since a
    // character needs a byte to stand on.
    if (In_nStart >= bytes.size())
        return NotFound;
    const void* hit = memchr(bytes.data() + In_nStart, In_c, bytes.size() - In_nStart);
    return hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - bytes.data()) : NotFound;
}

uint32_t String::rfind(const String& In_sNeedle, uint32_t In_nStart) const
{
    return rfindBytes(In_sNeedle.c_str(), In_sNeedle.size(), In_nStart);
}

uint32_t String::rfind(const char* In_pNeedle, uint32_t In_nStart, uint32_t In_nNeedleLength) const
{
    const uint32_t length = In_nNeedleLength == s_nMaxPosition ? textLength(In_pNeedle) : In_nNeedleLength;
    return rfindBytes(In_pNeedle ? In_pNeedle : "", In_pNeedle ? length : 0, In_nStart);
}

uint32_t String::rfind(char In_c, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (bytes.empty())
        return NotFound;
    // The size is at least 1 here, so the subtraction cannot wrap; s_nMaxPosition as start becomes
    // the last byte.
    const size_t last = std::min<size_t>(In_nStart, bytes.size() - 1);
    const void* hit = memrchr(bytes.data(), In_c, last + 1);
    return hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - bytes.data()) : NotFound;
}

uint32_t String::find_first_of(const char* In_pCharacters, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (isEmptyText(In_pCharacters) || In_nStart >= bytes.size())
        return NotFound;
    // A set of one character needs no table and goes to the memchr() search.
    if (In_pCharacters[1] == '\0')
        return find(In_pCharacters[0], In_nStart);
    const ByteSet set(In_pCharacters);
    for (size_t i = In_nStart; i < bytes.size(); ++i)
    {
        if (set.contains(bytes[i]))
            return static_cast<uint32_t>(i);
    }
    return NotFound;
}

// With a null or empty set no byte is excluded, so the start position itself is the result, while
// find_first_of() finds nothing then.
uint32_t String::find_first_not_of(const char* In_pCharacters, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (In_nStart >= bytes.size())
        return NotFound;
    const ByteSet set(In_pCharacters);
    for (size_t i = In_nStart; i < bytes.size(); ++i)
    {
        if (!set.contains(bytes[i]))
            return static_cast<uint32_t>(i);
    }
    return NotFound;
}

uint32_t String::find_last_of(const char* In_pCharacters, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (bytes.empty() || isEmptyText(In_pCharacters))
        return NotFound;
    const ByteSet set(In_pCharacters);
    // The counter starts one above the first index to test and is lowered in the condition, so
    // index 0 is tested and the unsigned value never wraps inside the loop.
    for (size_t i = std::min<size_t>(In_nStart, bytes.size() - 1) + 1; i-- > 0;)
    {
        if (set.contains(bytes[i]))
            return static_cast<uint32_t>(i);
    }
    return NotFound;
}

// With a null or empty set the result is the last position at or before In_nStart.
uint32_t String::find_last_not_of(const char* In_pCharacters, uint32_t In_nStart) const
{
    const std::string& bytes = data().bytes();
    if (bytes.empty())
        return NotFound;
    const ByteSet set(In_pCharacters);
    for (size_t i = std::min<size_t>(In_nStart, bytes.size() - 1) + 1; i-- > 0;)
    {
        if (!set.contains(bytes[i]))
            return static_cast<uint32_t>(i);
    }
    return NotFound;
}

bool String::begins_with(const String& In_sPrefix) const
{
    // The stored bytes are compared in full, including any NUL. An empty prefix gives false.
    const std::string& prefix = In_sPrefix.data().bytes();
    return holdsAt(data().bytes(), prefix.data(), prefix.size(), false);
}

bool String::begins_with(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength) const
{
    if (!In_pText)
        return false;
    // No piece past the text's end: In_pText + In_nStart is only formed for a real one.
    const uint32_t length = pieceLength(In_pText, In_nStart, In_nLength);
    return length != 0 && holdsAt(data().bytes(), In_pText + In_nStart, length, false);
}

bool String::ends_with(const String& In_sSuffix) const
{
    const std::string& suffix = In_sSuffix.data().bytes();
    return holdsAt(data().bytes(), suffix.data(), suffix.size(), true);
}

bool String::ends_with(const char* In_pText, uint32_t In_nStart, uint32_t In_nLength) const
{
    if (!In_pText)
        return false;
    // No piece past the text's end: In_pText + In_nStart is only formed for a real one.
    const uint32_t length = pieceLength(In_pText, In_nStart, In_nLength);
    return length != 0 && holdsAt(data().bytes(), In_pText + In_nStart, length, true);
}

String String::getNthLine(int In_nLine, uint32_t* Out_pLineStart) const
{
    if (In_nLine == 0)
    {
        if (Out_pLineStart)
            *Out_pLineStart = 0;
        return *this;
    }
    const std::string& bytes = data().bytes();
    const size_t size = bytes.size();
    // Lines as (start, end) pairs; a text ending with a line break has an empty last line.
    std::vector<std::pair<size_t, size_t>> lines;
    // For a negative number this is 0, which switches off the early stop below: counting from the
    // end needs all lines.
    const size_t wanted = In_nLine > 0 ? static_cast<size_t>(In_nLine) : 0;
    size_t start = 0;
    for (;;)
    {
        const size_t lineBreak = nextLineBreak(bytes.data(), start, size);
        lines.emplace_back(start, lineBreak);
        if (lineBreak == size || (wanted && lines.size() == wanted))
            break;
        // After a break at the very end, start equals the size, and the next round adds the empty
        // last line and leaves the loop.
        start = lineBreak +
                ((bytes[lineBreak] == '\r' && lineBreak + 1 < size && bytes[lineBreak + 1] == '\n') ? 2 : 1);
    }
    size_t index;
    if (In_nLine > 0)
    {
        if (lines.size() < wanted)
            index = lines.size();
        else
            index = wanted - 1;
    }
    else
    {
        // Widened before the negation, because the smallest int has no positive counterpart in
        // int.
        const size_t fromEnd = static_cast<size_t>(-static_cast<int64_t>(In_nLine));
        index = fromEnd <= lines.size() ? lines.size() - fromEnd : lines.size();
    }
    // An index equal to the number of lines marks a line that does not exist; the start position
    // tells it from an empty line.
    if (index >= lines.size())
    {
        if (Out_pLineStart)
            *Out_pLineStart = NotFound;
        return String();
    }
    if (Out_pLineStart)
        *Out_pLineStart = static_cast<uint32_t>(lines[index].first);
    const size_t length = lines[index].second - lines[index].first;
    return length ? substr(static_cast<uint32_t>(lines[index].first), static_cast<uint32_t>(length))
                  : String();
}

// Splits the range from In_nStart to In_nEnd; two separators in a row give an empty piece between
// them. "a,b," split at "," gives "a", "b" and an empty piece, while an empty text gives no pieces
// at all. Pieces are made by substr(), so each ends at its first NUL.
std::vector<String> String::separate_strings(const char* In_pSeparator, uint32_t In_nSeparatorLength,
                                             uint32_t In_nStart, uint32_t In_nEnd) const
{
    std::vector<String> pieces;
    const uint32_t separatorLength =
        In_nSeparatorLength == s_nMaxPosition ? textLength(In_pSeparator) : In_nSeparatorLength;
    if (!In_pSeparator || separatorLength == 0)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS, "%s",
                        "separate_strings(const char* In_pSeparator, ...): empty separator refused");
        return pieces;
    }
    const uint32_t length = size();
    const uint32_t end = In_nEnd > length ? length : In_nEnd;
    uint32_t start = In_nStart;
    for (;;)
    {
        const uint32_t at = findBytes(In_pSeparator, separatorLength, start);
        // A separator that begins at or after the end does not count, and the rest up to the end
        // is the last piece.
        if (at == NotFound || at >= end)
        {
            if (start < end)
                pieces.push_back(substr(start, end - start));
            return pieces;
        }
        pieces.push_back(at == start ? String() : substr(start, at - start));
        start = at + separatorLength;
        // A separator closing the whole text is followed by one empty piece. The search above
        // would add none, because nothing lies between start and end.
        if (start == length)
        {
            pieces.emplace_back();
            return pieces;
        }
    }
}

// ---- comparing ----

int String::compare(const String& In_sOther) const
{
    // Strings sharing one StringData are equal without looking at the bytes.
    if (m_pData == In_sOther.m_pData)
        return 0;
    const std::string& mine = data().bytes();
    const std::string& other = In_sOther.data().bytes();
    return compareBytes(mine.data(), mine.size(), other.data(), other.size());
}

// Null compares like "". In_pText ends at its first NUL, but this String counts in full, so one
// holding 'a', NUL, 'b' is greater than "a".
int String::compare(const char* In_pText) const
{
    const uint32_t textSize = textLength(In_pText);
    const std::string& mine = data().bytes();
    if (mine.empty())
        return textSize == 0 ? 0 : -1;
    if (textSize == 0)
        return 1;
    return compareBytes(mine.data(), mine.size(), In_pText, textSize);
}

int String::compare(uint32_t In_nStart, uint32_t In_nCount, const char* In_pText) const
{
    const uint32_t textSize = textLength(In_pText);
    // Decided before the position is checked, so a count of 0 never throws, even with a start past
    // the end.
    if (In_nCount == 0)
        return textSize == 0 ? 0 : -1;
    if (textSize == 0)
        return 1;
    const std::string& mine = data().bytes();
    if (In_nStart > mine.size())
        throwPosition();
    const size_t count = std::min<size_t>(In_nCount, mine.size() - In_nStart);
    return compareBytes(mine.data() + In_nStart, count, In_pText, textSize);
}

// In_nDataLength is taken as given and NULs are compared like other bytes, so In_pData must have
// In_nDataStart plus In_nDataLength readable bytes.
int String::compare(uint32_t In_nStart, uint32_t In_nCount, const char* In_pData, uint32_t In_nDataStart,
                    uint32_t In_nDataLength) const
{
    if (In_nCount == 0)
        return In_nDataLength == 0 ? 0 : -1;
    if (In_nDataLength == 0)
        return 1;
    const std::string& mine = data().bytes();
    if (In_nStart > mine.size())
        throwPosition();
    const size_t count = std::min<size_t>(In_nCount, mine.size() - In_nStart);
    return compareBytes(mine.data() + In_nStart, count, In_pData + In_nDataStart, In_nDataLength);
}

// ---- numbers and formatting ----

uint64_t String::getInteger(int In_nRadix, uint32_t* Out_pUsed) const
{
    // Starts at 0 so that a radix refused by convU64() is reported as no characters used. Radix 0
    // selects C notation here, but getSignedInteger() does not accept it.
    uint32_t used = 0;
    const uint64_t value = convU64(c_str(), In_nRadix, &used);
    if (Out_pUsed)
        *Out_pUsed = used;
    return value;
}

int64_t String::getSignedInteger(int In_nRadix, uint32_t* Out_pUsed) const
{
    uint32_t used = 0;
    const int64_t value = convS64(c_str(), In_nRadix, &used);
    if (Out_pUsed)
        *Out_pUsed = used;
    return value;
}

// Returns the length of the new text, or s_nMaxPosition on failure, in which case the old text
// stays.
uint32_t String::vformat(const char* In_pFormat, va_list In_Args)
{
    if (!In_pFormat)
        return NotFound;
    // Measure first, then write into storage of exactly that size: no length can overflow a buffer.
    va_list measure;
    // A va_list can be walked just once, so the measuring pass uses a copy and In_Args is left for
    // the writing pass.
    va_copy(measure, In_Args);
    const int length = vsnprintf(nullptr, 0, In_pFormat, measure);
    va_end(measure);
    if (length < 0 || static_cast<size_t>(length) > MaxSize)
        return NotFound;
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is for the NUL, which lands on the terminator of the std::string. A length
    // different from the measured one counts as a failure.
    if (length > 0 && vsnprintf(text.data(), text.size() + 1, In_pFormat, In_Args) != length)
        return NotFound;
    // Handed over after formatting is done, since an argument may point into this String's own
    // bytes, as in s.format("<%s>", s.c_str()).
    adoptBytes(std::move(text));
    return static_cast<uint32_t>(length);
}

uint32_t String::format(const char* In_pFormat, ...)
{
    va_list args;
    va_start(args, In_pFormat);
    const uint32_t result = vformat(In_pFormat, args);
    va_end(args);
    return result;
}

// The result of vformat() is not passed on, so a failed format shows up as an empty String.
String String::getFormatted(const char* In_pFormat, ...)
{
    String result;
    va_list args;
    va_start(args, In_pFormat);
    result.vformat(In_pFormat, args);
    va_end(args);
    return result;
}

} // namespace Zor
