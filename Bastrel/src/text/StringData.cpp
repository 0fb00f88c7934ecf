/*
 * Keeps the bytes behind String and moves them to and from an ObjectsByteFormat. A text travels as
 * a two-byte length followed by its bytes in the format's charset, while in memory it stays in
 * String::s_defaultCharset. GetByteLength and Write both take their bytes from formatBytes and
 * apply the same cap, so the announced size fits what Write puts out; Read goes the opposite way.
 * Zero bytes count as content in copying and comparing, whereas the debug text ends at the first
 * one.
 */
#include <Zor/StringData.h>

#include <Zor/CharsetConverter.h>
#include <Zor/LogModule.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include <algorithm>
#include <cstring>

namespace Zor
{

StringData::StringData() : ObjectData(1) {}

StringData::StringData(const char* In_pBytes, size_t In_nLength)
    : ObjectData(1), m_Bytes(In_pBytes, In_nLength)
{
}

StringData::StringData(const StringData& In_Other) : ObjectData(In_Other), m_Bytes(In_Other.m_Bytes) {}

StringData::~StringData() = default;

ObjectData* StringData::getCopy() const
{
    // All bytes: a binary String keeps what follows a zero byte when it is copied on write.
    return new StringData(*this);
}

const TypeClass& StringData::getType() const
{
    return String::s_TypeClass;
}

// The shared prefix decides first and size only breaks a tie: "b" against "abc" gives 1 although
// it is shorter, while "ab" against "ab" plus a zero byte gives -1. In_Other is cast unchecked, so
// it must be a StringData.
int StringData::_compare(const ObjectData& In_Other) const
{
    // By size, like String::compare, so that Strings differing only after a zero byte stay distinct.
    const std::string& other = static_cast<const StringData&>(In_Other).m_Bytes;
    const size_t common = m_Bytes.size() < other.size() ? m_Bytes.size() : other.size();
    const int result = common ? memcmp(m_Bytes.data(), other.data(), common) : 0;
    if (result != 0)
        return result < 0 ? -1 : 1;
    if (m_Bytes.size() == other.size())
        return 0;
    return m_Bytes.size() < other.size() ? -1 : 1;
}

void StringData::toDebugString(String& Out_sText) const
{
    Out_sText += '"';
    Out_sText += m_Bytes.c_str();
    Out_sText += '"';
}

String StringData::toString() const
{
    // No AdoptTag here, unlike make and take: the uses this data already has belong to other
    // handles and are not this method's to give away.
    return String(const_cast<StringData*>(this));
}

String StringData::make(const char* In_pBytes, size_t In_nLength)
{
    // The new data's one use passes to the String: no counting.
    return String(new StringData(In_pBytes, In_nLength), String::AdoptTag{});
}

// Swapping avoids copying the bytes and leaves the caller's string empty.
String StringData::take(std::string& In_sBytes)
{
    StringData* data = new StringData();
    data->m_Bytes.swap(In_sBytes);
    return String(data, String::AdoptTag{});
}

// Overwrites the bytes in place, so every handle sharing this data sees the new text; a caller
// that wants only its own text changed needs its own copy first.
bool StringData::fromString(const String& In_sText)
{
    const StringData& other = In_sText.data();
    if (&other != this)
        m_Bytes = other.m_Bytes;
    return true;
}

bool StringData::isNullData() const
{
    return m_Bytes.empty();
}

const char* StringData::GetName() const
{
    return m_Bytes.c_str();
}

namespace
{

// True when texts pass the format unconverted: its charset is the memory charset.
bool sameCharset(const String& In_sFormatCharset)
{
    const String& memory = String::s_defaultCharset;
    if (In_sFormatCharset == memory)
        return true;
    const Charset format = CharsetConverter::getCharsetByName(In_sFormatCharset.c_str());
    // Two unknown names would both give CHARSET_NONE and look equal, hence the first test.
    return format != CHARSET_NONE && format == CharsetConverter::getCharsetByName(memory.c_str());
}

// The text's bytes as the format carries them: Out_pBytes points at the bytes, kept in
// Out_sConverted when they had to be converted. False for a charset that cannot convert.
bool formatBytes(const std::string& In_sBytes, ObjectsByteFormat* In_pFormat, String& Out_sConverted,
                 const char*& Out_pBytes, uint32_t& Out_nLength)
{
    // Set before any return, so GetByteLength, which ignores the result, still has a length to
    // count. The pointer is good only while In_sBytes and Out_sConverted live unchanged.
    Out_pBytes = In_sBytes.data();
    Out_nLength = static_cast<uint32_t>(In_sBytes.size());
    if (In_sBytes.empty() || sameCharset(In_pFormat->getCharset()))
        return true;
    // convertBuffer answers a converter that does not open with an empty String, which would pass
    // for an empty text.
    if (!String::isCharsetSupported(In_pFormat->getCharset()))
        return false;
    Out_sConverted =
        String::convertBuffer(reinterpret_cast<const unsigned char*>(In_sBytes.data()), Out_nLength,
                              In_pFormat->getCharset(), String::s_defaultCharset, '_');
    Out_pBytes = Out_sConverted.c_str();
    Out_nLength = Out_sConverted.size();
    return true;
}

} // namespace

uint32_t StringData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    String converted;
    const char* bytes = nullptr;
    uint32_t length = 0;
    formatBytes(m_Bytes, In_pFormat, converted, bytes, length);
    // Two bytes of length come first: a 5-byte text needs 7, an empty one 2.
    return 2 + std::min(length, MaxByteFormatLength);
}

bool StringData::Write(ObjectsByteFormat* In_pFormat) const
{
    String converted;
    const char* bytes = nullptr;
    uint32_t length = 0;
    // Conversion comes before the first write, so an unsupported charset fails with nothing
    // written.
    if (!formatBytes(m_Bytes, In_pFormat, converted, bytes, length))
        return false;
    if (length > MaxByteFormatLength)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "object byte format: a text of %u bytes is cut to %u bytes", length,
                        MaxByteFormatLength);
        length = MaxByteFormatLength;
    }
    if (!In_pFormat->writeNumber(length, 2))
        return false;
    return length == 0 || In_pFormat->writeBytes(bytes, length);
}

// Parses into a local string and swaps it in last, so a failed read leaves the old text in place,
// though the format may already have moved on.
bool StringData::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t count = 0;
    if (!In_pFormat->readNumber(count, 2) || !In_pFormat->mayFollow(count, 1))
        return false;
    std::string bytes(static_cast<size_t>(count), '\0');
    if (count > 0 && !In_pFormat->readBytes(bytes.data(), static_cast<unsigned long>(count)))
        return false;
    // Bytes already in the memory charset skip this block and keep their zero bytes.
    if (count > 0 && !sameCharset(In_pFormat->getCharset()))
    {
        if (!String::isCharsetSupported(In_pFormat->getCharset()))
            return false;
        const String converted = String::convertBuffer(
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
            String::s_defaultCharset, In_pFormat->getCharset(), '_');
        // A converted text ends at its first zero character.
        bytes.assign(converted.c_str());
    }
    m_Bytes.swap(bytes);
    return true;
}

} // namespace Zor
