#pragma once

#include <Zor/IRefObject.h>
#include <Zor/SingleObjectMsg.h>

#include <cstdint>

namespace Zor
{

// A message that carries one value and, nested inside it, a whole frame of another message
// written through the format's protocol.
class SingleObjectTunnelMsg : public SingleObjectMsg
{
public:
    // Type "SingleObjectTunnelMsg", base "SingleObjectMsg", no stream id.
    static TypeClass s_TypeClass;

    // A message of the type carrying the value and the nested message (null: none); version 0.
    SingleObjectTunnelMsg(uint32_t In_nType, const Object& In_Value, Message* In_pInner,
                          SyncObject* In_pCreator, SyncObject* In_pProcessor);
    // An empty message of the type and version: the form message factories use.
    SingleObjectTunnelMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator);
    // Copies the message fields, the value and the nested message (shared).
    SingleObjectTunnelMsg(const SingleObjectTunnelMsg& In_Other);
    // Copies the message fields, the value and the nested message (shared).
    SingleObjectTunnelMsg& operator=(const SingleObjectTunnelMsg& In_Other);

    // Type "SingleObjectTunnelMsg".
    const TypeClass& getType() const override { return s_TypeClass; }

    using SingleObjectMsg::GetByteLength;
    using SingleObjectMsg::Read;
    using SingleObjectMsg::Write;
    // The tagged value, the flag byte and the nested message's whole frame.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value tagged, the flag and the nested frame (through the format's protocol).
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value, the flag and the nested frame (through the format's protocol).
    bool Read(ObjectsByteFormat* In_pFormat) override;
    // A new tunnel message carrying the value without a nested message.
    SingleObjectMsg* getNewMessage(uint32_t In_nType, const Object& In_Value, SyncObject* In_pCreator,
                                   SyncObject* In_pProcessor) override;

    // The nested message, null when none.
    Message* GetInner() const { return const_cast<Message*>(m_Inner.ptr()); }
    // Replaces the nested message (null: none).
    void SetInner(Message* In_pInner) { m_Inner.assign(In_pInner); }

private:
    IRefObject<Message> m_Inner;
};

} // namespace Zor
