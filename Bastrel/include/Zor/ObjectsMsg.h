#pragma once

#include <Zor/Message.h>

#include <cstdint>

namespace Zor
{

class ObjectsByteFormat;

// A message whose body travels in the object byte format: its body operations on a byte
// stream work only when that stream is an ObjectsByteFormat. This class has no body itself.
class ObjectsMsg : public Message
{
public:
    // Type "ObjectsMsg", base "Message", no stream id.
    static TypeClass s_TypeClass;

    // A message with type, version, creator and processor.
    ObjectsMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator, SyncObject* In_pProcessor);
    // Copies the message fields.
    ObjectsMsg& operator=(const ObjectsMsg& In_Other);

    // Type "ObjectsMsg" (or the derived message's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // The body length on the stream (0 when it is no ObjectsByteFormat).
    uint32_t GetByteLength(ByteStream* In_pStream) const override;
    // Writes the body; false when the stream is no ObjectsByteFormat.
    bool Write(ByteStream* In_pStream) const override;
    // Reads the body; false when the stream is no ObjectsByteFormat.
    bool Read(ByteStream* In_pStream) override;
    // The body length in the format: none.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the body: nothing.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the body: nothing.
    bool Read(ObjectsByteFormat* In_pFormat) override;

protected:
    // Copies the message fields.
    ObjectsMsg(const ObjectsMsg& In_Other);
};

} // namespace Zor
