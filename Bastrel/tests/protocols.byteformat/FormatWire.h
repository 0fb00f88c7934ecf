#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ObjectsByteFormat.h>

#include "PipeByteStream.h"

#include <string>

namespace Zor::Testing
{

// How a format is set up for one case: its switches, its charset and the element type of
// untagged lists.
struct FormatSetup
{
    unsigned char state = 0;
    const char* charset = "UTF-8";
    const TypeClass* element = nullptr;

    void apply(ObjectsByteFormat& Out_Format) const
    {
        Out_Format.getState().SetValue(state);
        Out_Format.setCharset(String(charset));
        if (element)
            Out_Format.SetObjectData(*element);
    }
};

// The tagged bytes of the value as the format writes them; Out_bOk tells whether it wrote.
inline std::string writeTagged(const Object& In_Value, const FormatSetup& In_Setup, bool* Out_pOk = nullptr,
                               uint32_t* Out_pLength = nullptr)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*format);
    const bool ok = ObjectData::WriteByID(In_Value, format.ptr()) && format->flush();
    if (Out_pOk)
        *Out_pOk = ok;
    if (Out_pLength)
        *Out_pLength = ObjectData::GetByteLengthByID(In_Value, format.ptr());
    return pipe->bytes;
}

// Reads a tagged value from the bytes; Out_nLeft receives the bytes not read.
inline bool readTagged(const std::string& In_Bytes, Object& Out_Value, const FormatSetup& In_Setup,
                       size_t* Out_pLeft = nullptr)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(In_Bytes);
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*format);
    const bool ok = ObjectData::ReadByID(Out_Value, format.ptr());
    if (Out_pLeft)
        *Out_pLeft = pipe->left() + format->getReadBuffer().getBuffered();
    return ok;
}

// The bytes of hexadecimal digits (spaces ignored).
inline std::string bytesOf(const char* In_pHex)
{
    std::string out;
    int high = -1;
    for (const char* p = In_pHex; *p; ++p)
    {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        if (digit < 0)
            continue;
        if (high < 0)
            high = digit;
        else
        {
            out += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return out;
}

} // namespace Zor::Testing
