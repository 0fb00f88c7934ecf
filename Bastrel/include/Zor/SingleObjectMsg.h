#pragma once

#include <Zor/Object.h>
#include <Zor/ObjectsMsg.h>

#include <cstdint>

namespace Zor
{

// A message that carries one value; its body is the value tagged.
class SingleObjectMsg : public ObjectsMsg
{
public:
    // Type "SingleObjectMsg", base "ObjectsMsg", no stream id.
    static TypeClass s_TypeClass;

    // A message of the type carrying the value (version 0).
    SingleObjectMsg(uint32_t In_nType, const Object& In_Value, SyncObject* In_pCreator,
                    SyncObject* In_pProcessor);
    // An empty message of the type and version: the form message factories use.
    SingleObjectMsg(uint32_t In_nType, uint32_t In_nVersion, SyncObject* In_pCreator);
    // Copies the message fields and the value.
    SingleObjectMsg& operator=(const SingleObjectMsg& In_Other);

    // Type "SingleObjectMsg" (or the derived message's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    using ObjectsMsg::GetByteLength;
    using ObjectsMsg::Read;
    using ObjectsMsg::Write;
    // The tagged value's length.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value tagged.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value tagged.
    bool Read(ObjectsByteFormat* In_pFormat) override;
    // A new message of this kind carrying the value (version 0); derived kinds answer their own.
    virtual SingleObjectMsg* getNewMessage(uint32_t In_nType, const Object& In_Value, SyncObject* In_pCreator,
                                           SyncObject* In_pProcessor);

    // The carried value.
    const Object& GetValue() const { return m_Value; }
    // Replaces the carried value.
    void SetValue(const Object& In_Value) { m_Value = In_Value; }

protected:
    // Copies the message fields and the value.
    SingleObjectMsg(const SingleObjectMsg& In_Other);

private:
    Object m_Value;
};

} // namespace Zor
