/*
 * Base for messages whose body is written through an ObjectsByteFormat. The overloads taking a
 * plain ByteStream look up the format behind it and pass the call on to the overloads taking the
 * format; a stream without such a format gives length 0 or failure.
 */
#include <Zor/ObjectsMsg.h>

#include <Zor/ObjectsByteFormat.h>

#include "AsObjectsFormat.h"
#include "library/LoadOrder.h"

namespace Zor
{

TypeClass ObjectsMsg::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){"ObjectsMsg", &Message::s_TypeClass,
                                                                         nullptr, 0};

ObjectsMsg::ObjectsMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator,
                       SyncObject* In_pProcessor)
    : Message(In_nType, In_nVersion, In_pCreator)
{
    SetProcessor(In_pProcessor);
}

ObjectsMsg::ObjectsMsg(const ObjectsMsg& In_Other) : Message(In_Other) {}

ObjectsMsg& ObjectsMsg::operator=(const ObjectsMsg& In_Other)
{
    assign(&In_Other);
    return *this;
}

uint32_t ObjectsMsg::GetByteLength(ByteStream* In_pStream) const
{
    ObjectsByteFormat* format = asObjectsFormat(In_pStream);
    return format ? GetByteLength(format) : 0;
}

bool ObjectsMsg::Write(ByteStream* In_pStream) const
{
    ObjectsByteFormat* format = asObjectsFormat(In_pStream);
    return format && Write(format);
}

bool ObjectsMsg::Read(ByteStream* In_pStream)
{
    ObjectsByteFormat* format = asObjectsFormat(In_pStream);
    return format && Read(format);
}

uint32_t ObjectsMsg::GetByteLength(ObjectsByteFormat*) const
{
    // A body is empty by default. A derived message has to replace length, writing and reading
    // together, since all three describe the same bytes.
    return 0;
}

bool ObjectsMsg::Write(ObjectsByteFormat*) const
{
    return true;
}

bool ObjectsMsg::Read(ObjectsByteFormat*)
{
    return true;
}

} // namespace Zor
