#include <Zor/StringData.h>

#include <Zor/String.h>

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
    return String(const_cast<StringData*>(this));
}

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

} // namespace Zor
