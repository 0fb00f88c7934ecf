/*
 * Carries strings over a buffered stream as text that ends with the parameter delimiter of
 * MessageProtocol2. No length is sent, so the reader collects bytes until it meets the delimiter.
 * Both directions keep to the same maximum length.
 */
#include <Zor/ObjectsByteFormat2.h>

#include <Zor/MessageProtocol2.h>

#include "library/LoadOrder.h"

#include <algorithm>
#include <string>

namespace Zor
{

TypeClass ObjectsByteFormat2::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "ObjectsByteFormat2", &ByteBufferStream::s_TypeClass, nullptr, 0};

ObjectsByteFormat2::ObjectsByteFormat2(ByteStream* In_pLower, unsigned long In_nBufferSize)
    : ByteBufferStream(In_pLower, In_nBufferSize)
{
}

ObjectsByteFormat2::ObjectsByteFormat2(const ObjectsByteFormat2& In_Other) : ByteBufferStream(In_Other) {}

ObjectsByteFormat2::ObjectsByteFormat2(ObjectsByteFormat2&& In_Other) : ByteBufferStream(In_Other) {}

ObjectsByteFormat2& ObjectsByteFormat2::operator=(const ObjectsByteFormat2& In_Other)
{
    ByteBufferStream::operator=(In_Other);
    return *this;
}

ObjectsByteFormat2& ObjectsByteFormat2::operator=(ObjectsByteFormat2&& In_Other)
{
    ByteBufferStream::operator=(In_Other);
    return *this;
}

ObjectsByteFormat2::~ObjectsByteFormat2() = default;

const TypeClass& ObjectsByteFormat2::getType() const
{
    return s_TypeClass;
}

bool ObjectsByteFormat2::Write(const String& In_sText)
{
    // Longer text is cut here, because Read refuses a parameter above this length.
    const unsigned long length = std::min<unsigned long>(In_sText.size(), MaxParameterLength);
    if (length > 0 && !write(In_sText.c_str(), length, 2))
        return false;
    return MessageProtocol2::WriteParamDelimiter(this);
}

bool ObjectsByteFormat2::Read(String& Out_sText)
{
    std::string bytes;
    for (;;)
    {
        const int byte = get(2);
        // End of data or an error before the delimiter fails the read, and Out_sText keeps its old
        // content.
        if (byte < 0)
            return false;
        if (byte == MessageProtocol2::GetParamDelimiter())
            break;
        // Tested after the delimiter, so a parameter of exactly MaxParameterLength bytes is still
        // accepted.
        if (bytes.size() == MaxParameterLength)
            return false;
        bytes.push_back(static_cast<char>(byte));
    }
    Out_sText = String(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return true;
}

} // namespace Zor
