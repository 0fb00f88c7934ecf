#pragma once

#include <Zor/ByteBufferStream.h>
#include <Zor/String.h>

namespace Zor
{

// A buffered byte stream that writes and reads texts as parameters of the framed protocol
// ("NetFormat2"): the text's bytes followed by the parameter delimiter '|'.
class ObjectsByteFormat2 : public ByteBufferStream
{
public:
    // The most bytes of one parameter text.
    static constexpr unsigned long MaxParameterLength = 255;

    // Type "ObjectsByteFormat2", base "ByteBufferStream", no stream id.
    static TypeClass s_TypeClass;

    // Over the lower stream with the buffer size.
    explicit ObjectsByteFormat2(ByteStream* In_pLower = nullptr, unsigned long In_nBufferSize = 512);
    // The same lower stream and buffers.
    ObjectsByteFormat2(const ObjectsByteFormat2& In_Other);
    // The same lower stream and buffers.
    ObjectsByteFormat2(ObjectsByteFormat2&& In_Other);
    // Takes the other's lower stream and buffers.
    ObjectsByteFormat2& operator=(const ObjectsByteFormat2& In_Other);
    // Takes the other's lower stream and buffers.
    ObjectsByteFormat2& operator=(ObjectsByteFormat2&& In_Other);
    // Nothing of its own to release.
    ~ObjectsByteFormat2() override;

    // Type "ObjectsByteFormat2".
    const TypeClass& getType() const override;

    using ObjectData::Read;
    using ObjectData::Write;
    // Writes the first (at most 255) bytes of the text and '|'; true when all went out.
    bool Write(const String& In_sText);
    // Reads the bytes up to '|' (at most 255 of them) into the text.
    bool Read(String& Out_sText);
};

} // namespace Zor
