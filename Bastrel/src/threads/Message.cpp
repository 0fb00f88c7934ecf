/*
 * Provides the base of all messages: an id, a version, an extra number and the objects that
 * created and will process it, with defaults for handling and storing. ProcessDirect() locks the
 * object and calls Process() with it, which by default falls back to the form without arguments
 * and answers not handled. A derived message can override either form.
 */
#include <Zor/Message.h>

#include <Zor/LockGuard.h>
#include <Zor/String.h>
#include <Zor/SyncObject.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Message::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){"Message", &RefObject::s_TypeClass,
                                                                      nullptr, 0};

Message::Message(uint32_t In_nId, uint32_t In_nVersion, SyncObject* In_pCreator)
    : m_nId(In_nId), m_nVersion(In_nVersion), m_nExtra(0), m_pCreator(In_pCreator)
{
}

Message::Message(uint32_t In_nId, SyncObject* In_pCreator, SyncObject* In_pProcessor)
    : m_nId(In_nId), m_nVersion(0), m_nExtra(0), m_pCreator(In_pCreator), m_pProcessor(In_pProcessor)
{
}

Message::Message(uint32_t In_nId, SyncObject* In_pCreator, SyncObject* In_pProcessor, uint32_t In_nExtra)
    : m_nId(In_nId), m_nVersion(0), m_nExtra(In_nExtra), m_pCreator(In_pCreator), m_pProcessor(In_pProcessor)
{
}

Message::Message(const Message& In_Other)
    : RefObject(), m_nId(In_Other.m_nId), m_nVersion(In_Other.m_nVersion), m_nExtra(In_Other.m_nExtra),
      m_pCreator(In_Other.m_pCreator), m_pProcessor(In_Other.m_pProcessor)
{
}

// The pointer is dereferenced at once and must not be null, unlike in assign().
Message::Message(const Message* In_pOther) : Message(*In_pOther) {}

Message::~Message() = default;

void Message::toDebugString(String& Out_sText) const
{
    Out_sText = String::getFormatted("Id: 0x%x Version: %u Extra: %u", m_nId, m_nVersion, m_nExtra);
}

Message* Message::operator=(const Message* In_pOther)
{
    assign(In_pOther);
    return this;
}

void Message::assign(const Message* In_pOther)
{
    // Null and self-assignment leave the message unchanged.
    if (!In_pOther || In_pOther == this)
        return;
    m_nId = In_pOther->m_nId;
    m_nVersion = In_pOther->m_nVersion;
    m_nExtra = In_pOther->m_nExtra;
    m_pCreator = In_pOther->m_pCreator;
    m_pProcessor = In_pOther->m_pProcessor;
}

Message::ProcessResult Message::ProcessAfterRead(Receiver*)
{
    return PR_NOT_HANDLED;
}

Message::ProcessResult Message::ProcessDirect(SyncObject* In_pObject)
{
    // The object must not be null. Its lock is held for the whole of Process(), which is what
    // DedicatedMessage counts on when it releases it.
    LockGuard guard(In_pObject->GetLock());
    return Process(In_pObject);
}

Message::ProcessResult Message::Process()
{
    return PR_NOT_HANDLED;
}

Message::ProcessResult Message::Process(SyncObject*)
{
    return Process();
}

void Message::PostProcess(SyncObject*) {}

uint32_t Message::GetByteLength(ByteStream*) const
{
    // The base stores nothing: its length is 0, and Write() and Read() succeed without touching
    // the stream. A message with content has to override all three so that they agree.
    return 0;
}

bool Message::Write(ByteStream*) const
{
    return true;
}

bool Message::Read(ByteStream*)
{
    return true;
}

void Message::SetCreator(SyncObject* In_pCreator)
{
    m_pCreator = In_pCreator;
}

void Message::SetProcessor(SyncObject* In_pProcessor)
{
    m_pProcessor = In_pProcessor;
}

} // namespace Zor
