/*
 * A message whose whole body is one object, written with its type ID so that the receiver can
 * restore the object without knowing its type beforehand. Length, writing and reading all use the
 * tagged functions of ObjectData and therefore agree on the bytes.
 */
#include <Zor/SingleObjectMsg.h>

#include <Zor/ObjectsByteFormat.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass SingleObjectMsg::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "SingleObjectMsg", &ObjectsMsg::s_TypeClass, nullptr, 0};

SingleObjectMsg::SingleObjectMsg(uint32_t In_nType, const Object& In_Value, SyncObject* In_pCreator,
                                 SyncObject* In_pProcessor)
    : ObjectsMsg(In_nType, 0, In_pCreator, In_pProcessor), m_Value(In_Value)
{
}

// Leaves the value empty and sets no processor; Read can fill the value afterwards.
SingleObjectMsg::SingleObjectMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator)
    : ObjectsMsg(In_nType, In_nVersion, In_pCreator, nullptr)
{
}

SingleObjectMsg::SingleObjectMsg(const SingleObjectMsg& In_Other)
    : ObjectsMsg(In_Other), m_Value(In_Other.m_Value)
{
}

SingleObjectMsg& SingleObjectMsg::operator=(const SingleObjectMsg& In_Other)
{
    ObjectsMsg::operator=(In_Other);
    m_Value = In_Other.m_Value;
    return *this;
}

uint32_t SingleObjectMsg::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    return GetByteLengthByID(m_Value, In_pFormat);
}

bool SingleObjectMsg::Write(ObjectsByteFormat* In_pFormat) const
{
    return WriteByID(m_Value, In_pFormat);
}

bool SingleObjectMsg::Read(ObjectsByteFormat* In_pFormat)
{
    return ReadByID(m_Value, In_pFormat);
}

SingleObjectMsg* SingleObjectMsg::getNewMessage(uint32_t In_nType, const Object& In_Value,
                                                SyncObject* In_pCreator, SyncObject* In_pProcessor)
{
    // Takes over nothing from this message, so an existing object can serve as a mere prototype,
    // as it does in XMLProtocol::read.
    return new SingleObjectMsg(In_nType, In_Value, In_pCreator, In_pProcessor);
}

} // namespace Zor
