/*
 * A message that carries one object and optionally a complete inner message. The body is the
 * tagged object, one flag byte and, if the flag is 1, the frame of the inner message, which the
 * protocol attached to the format writes and reads. Since an inner message may be a tunnel again,
 * reading and writing count nesting levels.
 */
#include <Zor/SingleObjectTunnelMsg.h>

#include <Zor/MessageToByteStream.h>
#include <Zor/ObjectsByteFormat.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass SingleObjectTunnelMsg::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "SingleObjectTunnelMsg", &SingleObjectMsg::s_TypeClass, nullptr, 0};

namespace
{

// The protocol that writes and reads nested frames on this format, null when there is none.
MessageToByteStream* nestedProtocol(ObjectsByteFormat* In_pFormat)
{
    MessageToByteStream* protocol = In_pFormat->GetProtocol();
    // The protocol must work on this very format, otherwise the inner frame would go to another
    // stream than the bytes around it.
    return protocol && protocol->GetStream() == In_pFormat ? protocol : nullptr;
}

} // namespace

SingleObjectTunnelMsg::SingleObjectTunnelMsg(uint32_t In_nType, const Object& In_Value, Message* In_pInner,
                                             SyncObject* In_pCreator, SyncObject* In_pProcessor)
    : SingleObjectMsg(In_nType, In_Value, In_pCreator, In_pProcessor), m_Inner(In_pInner)
{
}

SingleObjectTunnelMsg::SingleObjectTunnelMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator)
    : SingleObjectMsg(In_nType, In_nVersion, In_pCreator)
{
}

SingleObjectTunnelMsg::SingleObjectTunnelMsg(const SingleObjectTunnelMsg& In_Other)
    : SingleObjectMsg(In_Other), m_Inner(In_Other.m_Inner)
{
}

SingleObjectTunnelMsg& SingleObjectTunnelMsg::operator=(const SingleObjectTunnelMsg& In_Other)
{
    SingleObjectMsg::operator=(In_Other);
    m_Inner = In_Other.m_Inner;
    return *this;
}

uint32_t SingleObjectTunnelMsg::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    // The added byte is the flag that says whether an inner message follows. Without a usable
    // protocol no inner frame is counted, and Write refuses such a message.
    uint32_t length = SingleObjectMsg::GetByteLength(In_pFormat) + 1;
    MessageToByteStream* protocol = nestedProtocol(In_pFormat);
    if (m_Inner.ptr() && protocol)
        length += protocol->GetFrameLength(m_Inner.ptr());
    return length;
}

bool SingleObjectTunnelMsg::Write(ObjectsByteFormat* In_pFormat) const
{
    // Each tunnel takes a level, so a chain of tunnels ends at the nesting limit instead of using
    // up the stack.
    ObjectsByteFormat::Nesting level(In_pFormat);
    if (!level || !SingleObjectMsg::Write(In_pFormat))
        return false;
    Message* inner = GetInner();
    if (!In_pFormat->writeNumber(inner ? 1 : 0, 1))
        return false;
    if (!inner)
        return true;
    MessageToByteStream* protocol = nestedProtocol(In_pFormat);
    return protocol && protocol->write(inner);
}

bool SingleObjectTunnelMsg::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    uint64_t flag = 0;
    if (!level || !SingleObjectMsg::Read(In_pFormat) || !In_pFormat->readNumber(flag, 1))
        return false;
    // Flag 0 also removes an inner message left from before, so a reused object shows what was
    // read.
    if (flag == 0)
    {
        m_Inner = IRefObject<Message>();
        return true;
    }
    MessageToByteStream* protocol = nestedProtocol(In_pFormat);
    // Values other than 0 and 1 are refused.
    if (flag != 1 || !protocol)
        return false;
    Message* inner = nullptr;
    if (!protocol->read(inner) || !inner)
        return false;
    // The message comes out of read with one use for the caller. The member takes its own use,
    // then the caller's is given back.
    m_Inner.assign(inner);
    inner->release();
    return true;
}

SingleObjectMsg* SingleObjectTunnelMsg::getNewMessage(uint32_t In_nType, const Object& In_Value,
                                                      SyncObject* In_pCreator, SyncObject* In_pProcessor)
{
    return new SingleObjectTunnelMsg(In_nType, In_Value, nullptr, In_pCreator, In_pProcessor);
}

} // namespace Zor
